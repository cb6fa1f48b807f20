// The host's import of an indexing program's output file: the importer the program names reads
// the file into a new grid document, which is printed sheet by sheet as tab-separated text.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "demo/demo_host.h"
#include "host/grid_document.h"
#include "host/memory_stream.h"
#include "qor/qor_types.h"

namespace demo {

int ImportOutput(const std::string& program, const std::string& path) {
    // The importers of the programs whose output comes back as a listing.
    const std::map<std::string, std::string> kImporters = {
        {"DICVOL91", "KTXQuarzel.QuarzelDicvol91Import"},
        {"TREOR90", "KTXQuarzel.QuarzelTreor90Import"},
        {"ITO15", "KTXQuarzel.QuarzelIto15Import"},
    };
    auto importer = kImporters.find(program);
    if (importer == kImporters.end()) {
        std::fprintf(stderr, "Unknown program \"%s\": DICVOL91, TREOR90 or ITO15.\n",
                     program.c_str());
        return 2;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "Cannot read %s\n", path.c_str());
        return 2;
    }
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    CLSID clsid;
    Check(WemuExports::CLSIDFromProgIDUtf8(importer->second, &clsid), importer->second);
    QorComPtr<IHFImporter> component;
    Check(WemuExports::CoCreateInstance(clsid, nullptr, WemuExports::CLSCTX_INPROC_SERVER,
                                        IID_IHFImporter, component.OutVoid()),
          importer->second);
    QorComPtr<IHFStream> input =
        QorComPtr<IHFStream>::Adopt(Host::NewMemoryStream(bytes, false, path));
    QorComPtr<IPKGridDocument> grid = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    Check(component->Import(input.Get(), grid.Get()), "Import");
    std::fputs(Host::GridDocumentAsText(grid.Get()).c_str(), stdout);
    return 0;
}

}  // namespace demo

// The host's import of an indexing program's output file: the importer the program names reads
// the file into a new grid document, which is printed sheet by sheet as tab-separated text.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "demo/demo_host.h"
#include "host/grid_document.h"
#include "host/memory_stream.h"
#include "qor/qor_types.h"

namespace demo {
namespace {

// The programs whose output comes back as a listing, their importers, and a text that every
// listing of the program carries (its banner), by which the host tells a listing from other files.
struct ListingProgram {
    const char* name;
    const char* importer;
    const char* banner;
};
const ListingProgram kPrograms[] = {
    {"DICVOL91", "KTXQuarzel.QuarzelDicvol91Import", "DICVOL91"},
    {"TREOR90", "KTXQuarzel.QuarzelTreor90Import", "VERSION JANUARY 1990"},
    {"ITO15", "KTXQuarzel.QuarzelIto15Import", "PROGRAMMED BY VISSER"},
};

// The bytes of the file, or a failure that says why they cannot be had.
std::string ReadOutputFile(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (error) Fail("cannot read " + path + ": " + error.message());
    if (fs::is_directory(status)) Fail(path + " is a folder, not an output file");
    std::ifstream file(path, std::ios::binary);
    if (!file) Fail("cannot read " + path + ": " + std::strerror(errno));
    std::string bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        // The stream buffer raises a failed read whatever the stream's exception mask.
        Fail("cannot read " + path + ": " + std::strerror(errno));
    }
    if (file.bad()) Fail("cannot read " + path + ": " + std::strerror(errno));
    return bytes;
}

}  // namespace

int ImportOutput(const std::string& modulePath, const std::string& program,
                 const std::string& path) {
    const ListingProgram* chosen = nullptr;
    for (const ListingProgram& known : kPrograms)
        if (program == known.name) chosen = &known;
    if (!chosen) {
        std::fprintf(stderr, "quarzel-host: unknown program \"%s\": DICVOL91, TREOR90 or ITO15\n",
                     program.c_str());
        return 2;
    }
    std::string bytes = ReadOutputFile(path);

    LoadModule(modulePath);
    CLSID clsid;
    Check(WemuExports::CLSIDFromProgIDUtf8(chosen->importer, &clsid), chosen->importer);
    QorComPtr<IHFImporter> component;
    Check(WemuExports::CoCreateInstance(clsid, nullptr, WemuExports::CLSCTX_INPROC_SERVER,
                                        IID_IHFImporter, component.OutVoid()),
          chosen->importer);
    QorComPtr<IHFStream> input =
        QorComPtr<IHFStream>::Adopt(Host::NewMemoryStream(bytes, false, path));
    QorComPtr<IPKGridDocument> grid = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    Check(component->Import(input.Get(), grid.Get()), "importing " + path + " as " + program);
    std::fputs(Host::GridDocumentAsText(grid.Get()).c_str(), stdout);
    if (bytes.find(chosen->banner) == std::string::npos) {
        std::fflush(stdout);
        std::fprintf(stderr,
                     "quarzel-host: %s holds no %s listing (its banner \"%s\" is absent); the grid "
                     "above is what the importer made of it\n",
                     path.c_str(), program.c_str(), chosen->banner);
        return 1;
    }
    return 0;
}

}  // namespace demo

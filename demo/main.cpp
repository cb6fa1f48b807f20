// quarzel-host: a small command-line host that loads the module as the host application would and
// plays its main road on bundled example data, leaving its documents in the project folder.
//
//   quarzel-host [PROJECT_FOLDER]
//   quarzel-host import PROGRAM FILE      (PROGRAM: DICVOL91, TREOR90 or ITO15)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "demo/demo_host.h"
#include "demo/demo_indexing_job.h"
#include "demo/demo_indexing_settings.h"
#include "demo/demo_linked_documents.h"
#include "host/in_memory_host.h"
#include "qor/qor_unknown.h"

int main(int argc, char** argv) {
    std::string modulePath =
        std::getenv("QUARZEL_MODULE") ? std::getenv("QUARZEL_MODULE") : QUARZEL_MODULE_PATH;
    if (argc > 1 && std::string(argv[1]) == "import") {
        if (argc != 4) {
            std::fprintf(stderr, "usage: quarzel-host import PROGRAM FILE\n");
            return 2;
        }
        demo::LoadModule(modulePath, false);
        int result = demo::ImportOutput(argv[2], argv[3]);
        QorShutdownCaller::GetSingleton().Shutdown();
        return result;
    }
    std::string project = argc > 1 ? argv[1] : "quarzel-demo-project";
    demo::Module module = demo::LoadModule(modulePath);
    demo::ShowComponents(module);
    {
        Host::InMemoryHost host(std::filesystem::absolute(project).string());
        std::printf("\nProject folder: %s\n", host.ProjectFolder().c_str());
        demo::ShowDiffractionState(host);
        demo::ShowIndexingSettings(host);
        demo::WriteInputFiles(host, QUARZEL_DEMO_DATA);
        QorComPtr<IPKAtomistic3dDocument> rutile = demo::BuildRutile(host);
        QorComPtr<IPKChart2dDocument> pattern = demo::SimulatePattern(host, rutile.Get());
        demo::ShowFiguresOfMerit(host, rutile.Get(), pattern.Get());
        demo::ShowLinkedDocuments(host);
        demo::FindPeaks(host, pattern.Get());
        QorComPtr<IHFDocumentRoot> peaks(pattern.Get(), IID_IHFDocumentRoot, true);
        QorComPtr<IPKGridDocument> results =
            demo::RunIndexingJob(host, QUARZEL_DEMO_DATA, peaks.Get(), pattern.Get());
        if (results) {
            QorComPtr<IPKAtomistic3dDocument> crystal =
                demo::BuildChosenCrystal(host, results.Get());
            demo::DetermineSpaceGroups(host, crystal.Get(), pattern.Get());
        }
    }
    QorShutdownCaller::GetSingleton().Shutdown();
    std::printf("\nDone.\n");
    return 0;
}

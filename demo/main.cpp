// quarzel-host: a small command-line host that loads the module as the host application would and
// plays its main road on bundled example data, leaving its documents in the project folder.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "demo/demo_host.h"
#include "host/host_log.h"
#include "qor/qor_unknown.h"

namespace {

constexpr char kUsage[] =
    "usage: quarzel-host [PROJECT_FOLDER]      play the indexing road on rutile, leaving its\n"
    "                                          documents in PROJECT_FOLDER (by default\n"
    "                                          quarzel-demo-project)\n"
    "       quarzel-host import PROGRAM FILE   import an output file of PROGRAM (DICVOL91,\n"
    "                                          TREOR90 or ITO15; a listing of at most 64 MiB)\n"
    "                                          and print its results grid\n"
    "       quarzel-host components            list the module's components\n"
    "       quarzel-host --help | --version\n";

int Usage(FILE* to, int exitCode) {
    std::fputs(kUsage, to);
    return exitCode;
}

int Refuse(const std::string& what) {
    std::fprintf(stderr, "quarzel-host: %s\n", what.c_str());
    return Usage(stderr, 2);
}

std::string ModulePath() {
    const char* path = std::getenv("QUARZEL_MODULE");
    return path ? path : QUARZEL_MODULE_PATH;
}

int Run(const std::vector<std::string>& args) {
    if (args.empty()) return demo::PlayMainRoad(ModulePath(), "quarzel-demo-project");
    const std::string& first = args[0];
    if (first == "--help" || first == "-h" || first == "help") return Usage(stdout, 0);
    if (first == "--version") {
        std::printf("Quarzel %s\n", QUARZEL_VERSION);
        return 0;
    }
    if (first == "import") {
        if (args.size() != 3) return Refuse("import needs a program and a file");
        return demo::ImportOutput(ModulePath(), args[1], args[2]);
    }
    if (first == "components") {
        if (args.size() != 1) return Refuse("components takes no argument");
        return demo::ListComponents(ModulePath());
    }
    if (first.empty() || first[0] == '-') return Refuse("unknown option \"" + first + "\"");
    if (args.size() != 1) return Refuse("one project folder at most");
    return demo::PlayMainRoad(ModulePath(), first);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int exitCode = 1;
    // A user's host keeps no log of the calls it serves (the stand-in logs them for tests).
    Host::CallLog::SetRecording(false);
    // Every failure ends as one line on standard error, an exhausted heap as much as any other.
    try {
        exitCode = Run(args);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fputs("quarzel-host: out of memory\n", stderr);
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "quarzel-host: %s\n", demo::OneLine(error.what()).c_str());
    } catch (...) {
        std::fflush(stdout);
        std::fputs("quarzel-host: an unknown failure\n", stderr);
    }
    QorShutdownCaller::GetSingleton().Shutdown();
    return exitCode;
}

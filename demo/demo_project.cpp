// The main road of the demo host: the project folder made and checked, the steps played one after
// the other in an in-memory host on it, and what the run left there listed at the end.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "demo/demo_host.h"
#include "demo/demo_indexing_job.h"
#include "demo/demo_indexing_settings.h"
#include "demo/demo_linked_documents.h"
#include "demo/demo_refinement.h"
#include "demo/demo_structure_solution.h"
#include "demo/demo_trajectory_analysis.h"
#include "host/in_memory_host.h"

namespace demo {
namespace {

namespace fs = std::filesystem;

// The project folder as an absolute path, made when it does not exist yet.
std::string MakeProjectFolder(const std::string& name) {
    std::error_code error;
    fs::path folder = fs::absolute(name, error);
    if (error) Fail("cannot find the project folder " + name + ": " + error.message());
    fs::file_status status = fs::status(folder, error);
    if (fs::exists(status) && !fs::is_directory(status))
        Fail("the project folder " + folder.string() + " is a file, not a folder");
    fs::create_directories(folder, error);
    if (error) Fail("cannot make the project folder " + folder.string() + ": " + error.message());
    return folder.string();
}

// The host makes its documents, results, server and installation folders in the project folder.
std::unique_ptr<Host::InMemoryHost> OpenProject(const std::string& folder) {
    try {
        return std::make_unique<Host::InMemoryHost>(folder);
    } catch (const fs::filesystem_error& error) {
        Fail("cannot write in the project folder " + folder + ": " + error.code().message());
    }
}

// Every file and empty folder under the project folder, relative to it, in name order.
void ListProjectFolder(const std::string& folder) {
    std::vector<std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::string relative = fs::relative(it->path(), folder).string();
        if (it->is_directory()) {
            if (fs::is_empty(it->path())) entries.push_back(relative + "/ (empty)");
        } else {
            entries.push_back(relative);
        }
    }
    if (error) Fail("cannot list the project folder " + folder + ": " + error.message());
    std::sort(entries.begin(), entries.end());
    std::printf("\nThe project folder %s now holds:\n", folder.c_str());
    for (const std::string& entry : entries) std::printf("  %s\n", entry.c_str());
}

// The in-process structure solution, run by quarzel-in-process beside this program on the same
// project folder (the component has no registered path: the companion is linked with the module's
// sources); its output goes to this program's.
void SolveInProcess(const std::string& modulePath, const std::string& folder) {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) Fail("cannot find quarzel-host's own folder: " + error.message());
    const std::string companion = (self.parent_path() / "quarzel-in-process").string();
    std::vector<std::string> args = {companion, modulePath, folder};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, companion.c_str(), nullptr, nullptr, argv.data(), environ);
    if (spawned != 0) Fail("cannot start " + companion + ": " + std::strerror(spawned));
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) Fail("lost " + companion + ": " + std::strerror(errno));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail("the in-process structure solution failed");
}

}  // namespace

int PlayMainRoad(const std::string& modulePath, const std::string& projectFolder) {
    const std::string folder = MakeProjectFolder(projectFolder);
    LoadModule(modulePath);
    {
        std::unique_ptr<Host::InMemoryHost> project = OpenProject(folder);
        Host::InMemoryHost& host = *project;
        std::printf("Project folder: %s\n", host.ProjectFolder().c_str());
        ShowDiffractionState(host);
        QorComPtr<IPKGridDocument> peaks = ShowIndexingSettings(host);
        WriteInputFiles(host, peaks.Get());
        QorComPtr<IPKAtomistic3dDocument> rutile = BuildRutile(host);
        QorComPtr<IPKChart2dDocument> pattern = SimulatePattern(host, rutile.Get());
        ShowFiguresOfMerit(host, rutile.Get(), pattern.Get());
        ShowLinkedDocuments(host);
        FindPeaks(host, pattern.Get());
        QorComPtr<IPKGridDocument> results =
            RunIndexingJob(host, DemoDataFolder() + "/ito15_rutile_job", pattern.Get());
        QorComPtr<IPKAtomistic3dDocument> crystal = BuildChosenCrystal(host, results.Get());
        DetermineSpaceGroups(host, crystal.Get(), pattern.Get());
        LaunchStructureSolution(host);
        RefineRutile(host, rutile.Get(), pattern.Get());
        AnalyseDemoSearch(host);
    }
    SolveInProcess(modulePath, folder);
    std::printf(
        "\nThe module %s served every step (\"quarzel-host components\" lists its components).\n",
        modulePath.c_str());
    ListProjectFolder(folder);
    std::printf("\nDone.\n");
    return 0;
}

}  // namespace demo

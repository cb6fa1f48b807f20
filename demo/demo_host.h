// The demo host: loads the module as the host application does and plays its main road.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/in_memory_host.h"
#include "interfaces/pk_chart.h"
#include "interfaces/pk_model.h"
#include "wemu/wemu.h"
#include "xpcom/xpcom.h"

namespace demo {

struct Module {
    void* handle = nullptr;
    HRESULT (*getClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT (*canUnloadNow)() = nullptr;
    HRESULT (*registerServer)() = nullptr;
    BOOL (*attach)(HMODULE, DWORD, void*) = nullptr;
    nsresult (*getModule)(nsIComponentManager*, nsIFile*, nsIModule**) = nullptr;
};

// The three commands of quarzel-host; each answers its exit code.
// The main road in the project folder (made when it does not exist), then a list of what the run
// left there.
int PlayMainRoad(const std::string& modulePath, const std::string& projectFolder);
// The largest listing quarzel-host import reads; the programs' listings are well under 1 MiB.
constexpr std::uintmax_t kMaxListingBytes = std::uintmax_t(64) << 20;
// quarzel-host import PROGRAM FILE: prints the results grid of the program's output file; fails
// (after printing the grid) when the file does not carry the program's banner or the import
// dropped solutions without a cell.
int ImportOutput(const std::string& modulePath, const std::string& program,
                 const std::string& path);
// quarzel-host components: the component table through both registration routes.
int ListComponents(const std::string& modulePath);

// Loads the library, runs the attach hook and registers its components; exits on failure.
Module LoadModule(const std::string& path);

// The steps of the main road, each printing what it did.
void ShowComponents(const Module& module);
void ShowDiffractionState(Host::InMemoryHost& host);
QorComPtr<IPKAtomistic3dDocument> BuildRutile(Host::InMemoryHost& host);
QorComPtr<IPKChart2dDocument> SimulatePattern(Host::InMemoryHost& host,
                                              IPKAtomistic3dDocument* crystal);
void ShowFiguresOfMerit(Host::InMemoryHost& host, IPKAtomistic3dDocument* crystal,
                        IPKChart2dDocument* pattern);
void FindPeaks(Host::InMemoryHost& host, IPKChart2dDocument* pattern);
QorComPtr<IPKAtomistic3dDocument> BuildChosenCrystal(Host::InMemoryHost& host,
                                                     IPKGridDocument* results);
void DetermineSpaceGroups(Host::InMemoryHost& host, IPKAtomistic3dDocument* crystal,
                          IPKChart2dDocument* pattern);

// The pattern's graph, the first of its first chart, read through the chart interfaces.
QorComPtr<IPKChart2dGraph> PatternGraph(IPKChart2dDocument* pattern);

// Prints a failing status with the error description the module left, on one line, and exits.
void Check(HRESULT status, const std::string& what);
// The description of the error info the last call left, empty when it left none.
std::string ErrorDescription();
// The bundled example data: $QUARZEL_DEMO_DATA, else demo/data of the source tree.
std::string DemoDataFolder();
// A status as eight hexadecimal digits.
std::string HexStatus(HRESULT status);
// Prints the failure on one line and exits with the code: 1, or 2 for a refused argument.
[[noreturn]] void Fail(const std::string& what, int exitCode = 1);
// The text with every run of blanks and line breaks made one blank, trimmed.
std::string OneLine(const std::string& text);

}  // namespace demo

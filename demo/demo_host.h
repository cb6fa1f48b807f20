// The demo host: loads the module as the host application does and plays its main road.
#pragma once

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

// Loads the library, runs the attach hook and registers its components; exits on failure.
Module LoadModule(const std::string& path, bool verbose = true);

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

// quarzel-host import PROGRAM FILE: prints the results grid of the program's output file.
int ImportOutput(const std::string& program, const std::string& path);

// Prints a failing status with the error description the module left, and exits.
void Check(HRESULT status, const std::string& what);

}  // namespace demo

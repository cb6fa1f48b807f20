// The indexing settings kept consistent with each program, and the observed peaks of rutile.
#include "demo/demo_indexing_settings.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "demo/demo_host.h"
#include "host/grid_document.h"
#include "qor/qor_types.h"

namespace demo {
namespace {

// Writes indexing settings through the host's state interface and prints what the state holds
// afterwards, then prints the peaks an indexing run would read. ShowPrograms sets a starting set
// of values once and chooses the programs one after another; the differences between two printed
// lines are what the write in between and the rules changed. Nothing is reset between programs, so
// each one starts from what the one before it left, and the order of this list affects the output.
// ShowPeakGrid then loads the bundled grid, saves a copy and returns the loaded grid.
const char* const kPrograms[] = {"DICVOL91", "TREOR90", "ITO15", "Vormix"};
// Runs parallel to kSystemNames: Print uses one index for both, from 0 to 5. A system added or
// moved here needs the same change there and in that loop's limit.
const char* const kSystems[] = {"UseCubic",        "UseHexagonal",  "UseTetragonal",
                                "UseOrthorhombic", "UseMonoclinic", "UseTriclinic"};
const char* const kSystemNames[] = {"cubic",        "hexagonal",  "tetragonal",
                                    "orthorhombic", "monoclinic", "triclinic"};

// Host calls leave their reason as the last error (the module's failures too), not always as
// error info.
void CheckHost(HRESULT status, const std::string& what) {
    // SUCCEEDED accepts every non-negative status, so S_FALSE passes as well as S_OK.
    if (SUCCEEDED(status)) return;
    Fail(QorFormat("%1 failed: 0x%2 %3", what, HexStatus(status), QorResult::LastDescription()));
}

std::u16string Wide(const char* name) {
    return WemuExports::Utf8ToUtf16(name);
}

// Compares with VARIANT_FALSE and not with VARIANT_TRUE, which is -1, so any other non-zero value
// also reads as true.
bool ReadBool(IHFStateValues* values, const char* name) {
    VARIANT_BOOL value = VARIANT_FALSE;
    CheckHost(values->GetBool(Wide(name).c_str(), &value), name);
    return value != VARIANT_FALSE;
}

double ReadDouble(IHFStateValues* values, const char* name) {
    double value = 0.0;
    CheckHost(values->GetDouble(Wide(name).c_str(), &value), name);
    return value;
}

// The string comes back in COM task memory that the caller owns. It is copied first and freed
// afterwards, and a null pointer gives an empty label.
std::string ReadLabel(IHFStateValues* values, const char* name) {
    char* text = nullptr;
    CheckHost(values->GetString(Wide(name).c_str(), &text), name);
    std::string label = text ? text : "";
    WemuExports::CoTaskMemFree(text);
    return label;
}

QorComPtr<IHFStateValues> StateValues(Host::InMemoryHost& host, const char* logic) {
    QorComPtr<IHFStateValues> values = host.StateValues(logic);
    // The last status is fetched right after the call, before another call can replace it. If it
    // holds no failure although the state is missing, E_FAIL stands in, because CheckHost returns
    // quietly on a success code and the null pointer would go on to the caller.
    HRESULT status = QorResult::LastStatus();
    if (!values) CheckHost(FAILED(status) ? status : E_FAIL, logic);
    return values;
}

// Reads the values from the state anew on each call, so a line shows what the rules left and not
// what was last written.
void Print(IHFStateValues* indexing, IHFStateValues* jobTemplate, const char* heading) {
    std::string systems;
    for (int i = 0; i < 6; ++i) {
        if (!ReadBool(indexing, kSystems[i])) continue;
        if (!systems.empty()) systems += ", ";
        systems += kSystemNames[i];
    }
    // The temporary strings behind the c_str() calls live until the whole printf statement ends,
    // so their pointers stay valid while it prints.
    std::printf("  %-26s %-8s  edges %g / %g / %g A  synchronous %-3s  systems: %s\n", heading,
                ReadLabel(indexing, "IndexingProgram").c_str(), ReadDouble(indexing, "MaxAEdge"),
                ReadDouble(indexing, "MaxBEdge"), ReadDouble(indexing, "MaxCEdge"),
                ReadBool(jobTemplate, "CanRunSynchronously") ? "yes" : "no",
                systems.empty() ? "none" : systems.c_str());
}

void ShowPrograms(Host::InMemoryHost& host) {
    QorComPtr<IHFStateValues> indexing = StateValues(host, "PowderIndexing");
    QorComPtr<IHFStateValues> jobTemplate = StateValues(host, "DiffJobTemplate");
    std::printf("\nThe indexing settings, kept consistent with each program by its rules:\n");
    // Unequal edges and hexagonal without tetragonal: what TREOR90's rules will not allow.
    CheckHost(indexing->SetDouble(u"MaxAEdge", 10.0), "MaxAEdge");
    CheckHost(indexing->SetDouble(u"MaxBEdge", 25.0), "MaxBEdge");
    CheckHost(indexing->SetDouble(u"MaxCEdge", 15.0), "MaxCEdge");
    CheckHost(indexing->SetBool(u"UseCubic", VARIANT_FALSE), "UseCubic");
    CheckHost(indexing->SetBool(u"UseTetragonal", VARIANT_FALSE), "UseTetragonal");
    CheckHost(indexing->SetBool(u"UseOrthorhombic", VARIANT_FALSE), "UseOrthorhombic");
    Print(indexing.Get(), jobTemplate.Get(), "as set");
    for (const char* program : kPrograms) {
        CheckHost(indexing->SetTextValue(u"IndexingProgram", program), "IndexingProgram");
        Print(indexing.Get(), jobTemplate.Get(), (std::string(program) + " chosen").c_str());
        // TREOR90 gets two more writes, each followed by a print: first a crystal system, then one
        // cell edge alone. The program that comes next starts from the result of both.
        if (std::string(program) != "TREOR90") continue;
        CheckHost(indexing->SetBool(u"UseTriclinic", VARIANT_TRUE), "UseTriclinic");
        Print(indexing.Get(), jobTemplate.Get(), "  triclinic added");
        CheckHost(indexing->SetDouble(u"MaxCEdge", 12.0), "MaxCEdge");
        Print(indexing.Get(), jobTemplate.Get(), "  c edge set to 12");
    }
}

// The host cannot call the module's peak readers; it shows what the grid holds, which is what
// an indexing run started on this grid reads.
QorComPtr<IPKGridDocument> ShowPeakGrid(Host::InMemoryHost& host) {
    std::string path = DemoDataFolder() + "/rutile_peaks.xgd";
    auto grid = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    std::string copy = host.DocumentsFolder() + "/rutile_peaks.xgd";
    CheckHost(Host::LoadGridDocumentFile(grid.Get(), path), "Loading " + path);
    CheckHost(Host::SaveGridDocumentFile(grid.Get(), copy), "Saving " + copy);
    std::printf("\nObserved peaks of rutile, Cu K-alpha-1 (%s, copied to %s):\n", path.c_str(),
                copy.c_str());
    std::istringstream rows(Host::GridDocumentAsText(grid.Get()));
    for (std::string row; std::getline(rows, row);) std::printf("  %s\n", row.c_str());
    return grid;
}

}  // namespace

QorComPtr<IPKGridDocument> ShowIndexingSettings(Host::InMemoryHost& host) {
    // Leaves the state with Vormix, the last program in the list, chosen. A later run that needs
    // another program has to set it itself.
    ShowPrograms(host);
    return ShowPeakGrid(host);
}

}  // namespace demo

// The host's procedural document functions on the stand-in's chart and model documents.
#include "interfaces/procedural.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "host/chart_document.h"
#include "host/document_manager.h"
#include "host/host_log.h"
#include "host/model_document.h"
#include "server/numerics/angles.h"

namespace {

using Host::SymmetryOperator;

// General positions of the groups the module can ask for, as International Tables list them
// (Vol. A, standard settings); centred groups list the positions of one lattice point and their
// centring translations separately.
struct GroupSetting {
    // FindGroup compares this with case after stripping the caller's symbol, so "P 42/m n m" and
    // "P_42/mnm" both reach "P42/mnm".
    const char* symbol;  // without blanks or underscores
    // Empty for a group listed in one setting; compared without regard to case.
    const char* setting;
    std::vector<const char*> positions;
    // Translations besides the identity, which Operators adds itself; empty for a primitive
    // lattice.
    std::vector<const char*> centring;
};

// The order of entries matters where a symbol occurs more than once: the first is the one
// FindGroup falls back on, which makes B-Unique the default for P2 and Hexagonal the default for
// R3. A new entry must be readable by SymmetryOperator::Parse, since Operators uses the result
// unchecked.
const std::vector<GroupSetting>& GroupTable() {
    static const std::vector<GroupSetting> table = {
        {"P1", "", {"x,y,z"}, {}},
        {"P2", "B-Unique", {"x,y,z", "-x,y,-z"}, {}},
        {"P2", "C-Unique", {"x,y,z", "-x,-y,z"}, {}},
        {"P2", "A-Unique", {"x,y,z", "x,-y,-z"}, {}},
        {"P222", "", {"x,y,z", "-x,-y,z", "-x,y,-z", "x,-y,-z"}, {}},
        {"P4", "", {"x,y,z", "-x,-y,z", "-y,x,z", "y,-x,z"}, {}},
        {"P3", "", {"x,y,z", "-y,x-y,z", "-x+y,-x,z"}, {}},
        {"P23",
         "",
         {"x,y,z", "-x,-y,z", "-x,y,-z", "x,-y,-z", "z,x,y", "z,-x,-y", "-z,-x,y", "-z,x,-y",
          "y,z,x", "-y,z,-x", "y,-z,-x", "-y,-z,x"},
         {}},
        {"R3",
         "Hexagonal",
         {"x,y,z", "-y,x-y,z", "-x+y,-x,z"},
         {"x+2/3,y+1/3,z+1/3", "x+1/3,y+2/3,z+2/3"}},
        {"R3", "Rhombohedral", {"x,y,z", "z,x,y", "y,z,x"}, {}},
        {"Pmmm",
         "",
         {"x,y,z", "-x,-y,z", "-x,y,-z", "x,-y,-z", "-x,-y,-z", "x,y,-z", "x,-y,z", "-x,y,z"},
         {}},
        {"Pma2", "", {"x,y,z", "-x,-y,z", "x+1/2,-y,z", "-x+1/2,y,z"}, {}},
        {"Cmmm",
         "",
         {"x,y,z", "-x,-y,z", "-x,y,-z", "x,-y,-z", "-x,-y,-z", "x,y,-z", "x,-y,z", "-x,y,z"},
         {"x+1/2,y+1/2,z"}},
        {"P21212", "", {"x,y,z", "-x,-y,z", "-x+1/2,y+1/2,-z", "x+1/2,-y+1/2,-z"}, {}},
        {"P42/mnm",
         "",
         {"x,y,z", "-x,-y,z", "-y+1/2,x+1/2,z+1/2", "y+1/2,-x+1/2,z+1/2", "-x+1/2,y+1/2,-z+1/2",
          "x+1/2,-y+1/2,-z+1/2", "y,x,-z", "-y,-x,-z", "-x,-y,-z", "x,y,-z", "y+1/2,-x+1/2,-z+1/2",
          "-y+1/2,x+1/2,-z+1/2", "x+1/2,-y+1/2,z+1/2", "-x+1/2,y+1/2,z+1/2", "-y,-x,z", "y,x,z"},
         {}},
    };
    return table;
}

// Null counts as empty text. Underscores are dropped for symbols and kept for settings, whose
// names are joined by hyphens here.
std::string Compact(const char* text, bool dropUnderscores) {
    std::string compact;
    for (const char* c = text ? text : ""; *c; ++c)
        if (*c != ' ' && *c != '\t' && !(dropUnderscores && *c == '_')) compact.push_back(*c);
    return compact;
}

bool SameLetters(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char may hold.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The entry for a symbol and setting: the named setting, or the group's first (standard) entry
// for an empty setting or a unique-axis choice the group does not depend on.
const GroupSetting* FindGroup(const char* spaceGroup, const char* setting) {
    std::string symbol = Compact(spaceGroup, true);
    // A caller that names no group gets P1, the group without symmetry.
    if (symbol.empty()) symbol = "P1";
    std::string wanted = Compact(setting, false);
    const GroupSetting* standard = nullptr;
    for (const GroupSetting& entry : GroupTable()) {
        if (symbol != entry.symbol) continue;
        if (!standard) standard = &entry;
        // An exact setting wins at once. An empty setting matches here for groups listed without
        // one, such as P4; for P2 it matches nothing and the search goes on to the fallback.
        if (SameLetters(wanted, entry.setting)) return &entry;
    }
    // "C-Unique" asked of P4 gives P4's sole entry, and an empty setting asked of R3 gives the
    // hexagonal one. "Rhombohedral" asked of P4 is refused, as is a symbol the table lacks, for
    // which the fallback is still null.
    bool axisChoice = wanted.empty() || SameLetters(wanted, "A-Unique") ||
                      SameLetters(wanted, "B-Unique") || SameLetters(wanted, "C-Unique");
    return axisChoice ? standard : nullptr;
}

// Combines each position with each lattice translation. Hexagonal R3 has 3 positions and 2
// translations besides the identity, which makes 9 operators; Cmmm has 8 and 1, which makes 16.
std::vector<SymmetryOperator> Operators(const GroupSetting& group) {
    // The identity comes first, so the group's plain positions lead the list, with "x,y,z" at its
    // head.
    std::vector<SymmetryOperator> centring = {*SymmetryOperator::Parse("x,y,z")};
    for (const char* translation : group.centring)
        centring.push_back(*SymmetryOperator::Parse(translation));
    std::vector<SymmetryOperator> operators;
    for (const SymmetryOperator& lattice : centring)
        for (const char* position : group.positions)
            operators.push_back(SymmetryOperator::Parse(position)->Then(lattice));
    return operators;
}

// This interface and the next carry no methods of their own. They give the handles a type, and the
// functions below find the object behind a handle by dynamic_cast, so a handle of the wrong kind
// ends as a bad argument.
struct IHostSymmetrySystem : IUnknown {
    static constexpr IID kIid = MakeGuid("{6B1E2A80-5D3C-4F7B-9A21-3C8E5F0D7A01}");

protected:
    // Protected, so that nobody deletes through the interface; the object lives by its reference
    // count.
    ~IHostSymmetrySystem() = default;
};

struct IHostSymmetryDefinition : IUnknown {
    static constexpr IID kIid = MakeGuid("{6B1E2A81-5D3C-4F7B-9A21-3C8E5F0D7A01}");

protected:
    ~IHostSymmetryDefinition() = default;
};

// The model a crystal is built into; the model document is kept alive by the system.
class CSymmetrySystem final : public WemuObject<IHostSymmetrySystem> {
public:
    explicit CSymmetrySystem(IUnknown* model) : m_model(model) {}
    // Null when the object held is not a model document; BuildCrystal checks for that.
    Host::CModelDocument* Model() const {
        return dynamic_cast<Host::CModelDocument*>(Host::DocumentOf(m_model.Get()));
    }

private:
    QorComPtr<IUnknown> m_model;
};

class CSymmetryDefinition final : public WemuObject<IHostSymmetryDefinition> {
public:
    explicit CSymmetryDefinition(std::vector<SymmetryOperator> operators)
        : m_operators(std::move(operators)) {}

    const std::vector<SymmetryOperator>& Operators() const { return m_operators; }
    // Empty until cvD_SGR_SetCellParameters has accepted a cell; BuildCrystal refuses a definition
    // without one.
    const std::optional<Host::ModelCell>& Cell() const { return m_cell; }
    void SetCell(const Host::ModelCell& cell) { m_cell = cell; }

private:
    std::vector<SymmetryOperator> m_operators;
    std::optional<Host::ModelCell> m_cell;
};

// Logs the call, answers a planned fault, else runs the body; the code goes to both outputs.
template <typename Body>
LONG Procedure(const char* name, const std::string& arguments, LONG* error, Body body) {
    // On a planned fault the body does not run, so the function's other outputs stay untouched.
    // The body must return a LONG, hence the explicit return type on the lambdas below.
    LONG code = FAILED(Host::Enter(name, arguments)) ? kProceduralHostFault : body();
    if (error) *error = code;
    return code;
}

// Accepts a graph, a chart or a chart document, and takes the first graph of the first chart where
// there is a choice; charts and graphs count from 1. Null input, another kind of object or a
// document without a chart gives null, which the callers report as a bad argument.
Host::CChartGraph* PatternGraph(IUnknown* chartData) {
    if (auto* graph = dynamic_cast<Host::CChartGraph*>(chartData)) return graph;
    if (auto* chart = dynamic_cast<Host::CChart2d*>(chartData)) return chart->Graph(1);
    if (auto* document = dynamic_cast<Host::CChartDocument*>(chartData))
        return document->Chart(1) ? document->Chart(1)->Graph(1) : nullptr;
    return nullptr;
}

template <typename T>
void Put(T* out, T value) {
    // Outputs passed through here are optional: a null pointer means the caller does not want that
    // value.
    if (out) *out = value;
}

}  // namespace

LONG cvD_CHT_GetLimits(IUnknown* chartData, LONG* pointCount, double* firstTwoTheta,
                       double* lastTwoTheta, double* unused, double* maxIntensity, double* step,
                       LONG* error) {
    return Procedure("cvD_CHT_GetLimits", "", error, [&]() -> LONG {
        const Host::CChartGraph* graph = PatternGraph(chartData);
        if (!graph) return kProceduralBadArgument;
        std::size_t count = graph->PointCount();
        // Checked before the first point is read below; an empty graph leaves the outputs unset.
        if (count == 0) return kProceduralNoData;
        const std::vector<double>& x = graph->X();
        const std::vector<double>& y = graph->Y();
        double largest = y[0];
        double smallest = y[0];
        for (std::size_t i = 1; i < count; ++i) {
            largest = std::max(largest, y[i]);
            smallest = std::min(smallest, y[i]);
        }
        Put(pointCount, static_cast<LONG>(count));
        // First and last are taken by position, not by size, so they are the pattern's limits as
        // long as its points are stored in rising order.
        Put(firstTwoTheta, x[0]);
        Put(lastTwoTheta, x[count - 1]);
        // Despite the parameter's name, it receives the smallest intensity.
        Put(unused, smallest);
        Put(maxIntensity, largest);
        // The mean spacing, not a measured one: 3 points from 10.00 to 10.04 give 0.04 / 2 = 0.02.
        // A single point has no spacing and gives 0.
        Put(step, count > 1 ? (x[count - 1] - x[0]) / static_cast<double>(count - 1) : 0.0);
        return kProceduralOk;
    });
}

LONG cvD_CHT_GetYData(IUnknown* chartData, LONG n, double* y, LONG* error) {
    return Procedure("cvD_CHT_GetYData", "n=" + std::to_string(n), error, [&]() -> LONG {
        const Host::CChartGraph* graph = PatternGraph(chartData);
        // A null buffer is accepted when no values are asked for.
        if (!graph || n < 0 || (n > 0 && !y)) return kProceduralBadArgument;
        // A request for more points than the graph holds is refused whole; nothing is copied in
        // part.
        if (static_cast<std::size_t>(n) > graph->PointCount()) return kProceduralNoData;
        std::copy(graph->Y().begin(), graph->Y().begin() + n, y);
        return kProceduralOk;
    });
}

LONG cvD_MOD_NumAtoms(IUnknown* scope, IUnknown*, LONG flag, LONG* count, LONG* error) {
    return Procedure("cvD_MOD_NumAtoms", "flag=" + std::to_string(flag), error, [&]() -> LONG {
        // The count is written on success alone, and a scope without atoms is a success with 0.
        if (!count || !Host::DocumentOf(scope)) return kProceduralBadArgument;
        LONG atoms = 0;
        for (IUnknown* object : Host::ScopeObjects(scope))
            if (dynamic_cast<Host::CAtomObject*>(object)) ++atoms;
        *count = atoms;
        return kProceduralOk;
    });
}

LONG cvD_SYM_CreateSystem(IUnknown* targetModel, IUnknown** system, LONG* error) {
    return Procedure("cvD_SYM_CreateSystem", "", error, [&]() -> LONG {
        auto* model = dynamic_cast<Host::CModelDocument*>(Host::DocumentOf(targetModel));
        if (!system || !model) return kProceduralBadArgument;
        *system = WemuNew<CSymmetrySystem>(model->Unknown());
        return kProceduralOk;
    });
}

LONG cvD_SYM_CreateDefinition(IUnknown* targetModel, const char* spaceGroup, const char* setting,
                              IUnknown** definition, LONG* error) {
    std::string arguments = QorFormat("spaceGroup=%1 setting=%2", spaceGroup, setting);
    return Procedure("cvD_SYM_CreateDefinition", arguments, error, [&]() -> LONG {
        // The target model is checked but not kept: the definition is tied to a model later, when
        // BuildCrystal pairs it with a system.
        if (!definition || !dynamic_cast<Host::CModelDocument*>(Host::DocumentOf(targetModel)))
            return kProceduralBadArgument;
        const GroupSetting* group = FindGroup(spaceGroup, setting);
        if (!group) return kProceduralUnknownSymbol;
        *definition = WemuNew<CSymmetryDefinition>(Operators(*group));
        return kProceduralOk;
    });
}

LONG cvD_SGR_SetCellParameters(IUnknown* definition, double a, double b, double c, double alpha,
                               double beta, double gamma, LONG* error) {
    std::string arguments = QorFormat("%1 %2 %3 %4 %5 %6", a, b, c, alpha, beta, gamma);
    return Procedure("cvD_SGR_SetCellParameters", arguments, error, [&]() -> LONG {
        // The cell belongs to the definition, so a second call replaces the first. A cell that
        // fails the check below leaves the earlier one in place.
        auto* target = dynamic_cast<CSymmetryDefinition*>(definition);
        if (!target) return kProceduralBadArgument;
        using Numerics::kDegreesPerRadian;
        // The angles arrive in radians and the model's cell holds degrees: 1.5708 becomes about
        // 90. The lengths are passed on as they are.
        Host::ModelCell cell{a,
                             b,
                             c,
                             alpha * kDegreesPerRadian,
                             beta * kDegreesPerRadian,
                             gamma * kDegreesPerRadian};
        if (!Host::IsValidCell(cell)) return kProceduralBadCell;
        target->SetCell(cell);
        return kProceduralOk;
    });
}

LONG cvA_CRY_BuildCrystal(IUnknown* system, IUnknown* definition, LONG flag, double tolerance,
                          LONG options, LONG* error) {
    std::string arguments = QorFormat("flag=%1 tolerance=%2 options=%3", flag, tolerance, options);
    return Procedure("cvA_CRY_BuildCrystal", arguments, error, [&]() -> LONG {
        auto* source = dynamic_cast<CSymmetrySystem*>(system);
        auto* group = dynamic_cast<CSymmetryDefinition*>(definition);
        Host::CModelDocument* model = source ? source->Model() : nullptr;
        if (!model || !group) return kProceduralBadArgument;
        // The order of calls shows here: create the definition, set its cell, then build. Without
        // the cell nothing in the model is changed.
        if (!group->Cell()) return kProceduralNoData;
        // The checks are behind us, so the model gets cell, periodicity and operators together.
        // The flag, tolerance and options are logged and have no influence on the result.
        model->SetCell(*group->Cell());
        model->SetPeriodicity(3);
        model->SetOperators(group->Operators());
        return kProceduralOk;
    });
}

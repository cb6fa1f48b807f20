// The automatic space-group determination through the loaded module: a rutile model and a chart
// whose markers are rutile's lines, the arguments the server library receives, the candidates it
// leaves in the grid (read back and built as the user would), and the failures with messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "host/chart_document.h"
#include "host/host_log.h"
#include "host/model_document.h"
#include "indexing_test_support.h"

namespace {

using Host::CallLog;
using indexing_test::RutileAtoms;

// The markers are simulated from this cell, while RutileModel carries it rounded to 4.59 and 2.96.
// The experimental lines therefore do not coincide exactly with those of the model's own cell.
constexpr double kRutileA = 4.594;
constexpr double kRutileC = 2.959;

// One row of the result sheet. row keeps the grid's own number, counted from 1, so a candidate
// found by symbol can be selected in the grid again and sits at index row - 1 of the vector.
struct Candidate {
    LONG row;
    std::string rank;
    std::string extinctionClass;
    std::string symbol;
    double a, c;
};

// The check is an EXPECT because googletest's fatal ASSERT macros work only in functions returning
// void. A failed read is recorded and the test carries on with whatever the value holds.
std::string Text(IPKGridSheet* sheet, LONG column, LONG row) {
    QorVariant value;
    EXPECT_EQ(sheet->get_Cell(column, row, value.Out()), S_OK);
    return value.Text();
}

double Number(IPKGridSheet* sheet, LONG column, LONG row) {
    QorVariant value;
    EXPECT_EQ(sheet->get_Cell(column, row, value.Out()), S_OK);
    return value.Double();
}

// SetUp prepares a complete, valid set of arguments, so each test replaces just the one it wants
// to be missing or wrong. Determine runs the call and Candidates reads its result back from the
// same grid.
class SpaceGroupTest : public ::testing::Test {
protected:
    // An ASSERT that fails here keeps the test body from running at all. The grid is left without
    // sheets, which the test of missing collaborators relies on when it expects a sheet count of
    // 0.
    void SetUp() override {
        indexing = indexing_test::PowderIndexingOf(project);
        ASSERT_TRUE(indexing);
        model = RutileModel();
        ASSERT_EQ(static_cast<IHFDocumentRoot*>(model.Get())->get_ContentAsScope(scope.Out()),
                  S_OK);
        chart = RutileMarkers();
        grid = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    }

    // Rutile's cell as indexing found it, its atoms in P1.
    static QorComPtr<Host::CModelDocument> RutileModel() {
        QorComPtr<Host::CModelDocument> rutile =
            QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
        EXPECT_EQ(rutile->put_Periodicity(3), S_OK);
        EXPECT_EQ(rutile->SetCell(4.59, 4.59, 2.96, 90, 90, 90), S_OK);
        // The atoms come from the same RutileAtoms list that RutileMarkers simulates with, so
        // model and chart describe one structure and differ in the rounding of the cell alone.
        for (const Numerics::Atom& atom : RutileAtoms())
            EXPECT_EQ(
                rutile->AddAtom(QorBSTR(atom.element).Get(), atom.x, atom.y, atom.z, 1, atom.uIso),
                S_OK);
        return rutile;
    }

    // A chart whose visible 'x' markers stand at the lines of rutile (Cu K-alpha-1, 20 to 100
    // degrees) stronger than 1 % of the strongest, as a peak search leaves them.
    static QorComPtr<Host::CChartDocument> RutileMarkers() {
        Numerics::PatternSettings settings;
        settings.twoThetaMin = 20;
        settings.twoThetaMax = 100;
        const Numerics::PowderPattern pattern = Numerics::SimulatePowderPattern(
            {kRutileA, kRutileA, kRutileC, 90, 90, 90}, RutileAtoms(), settings);
        // The threshold is relative, so a first pass has to find the strongest line before the
        // second can select. Without any reflections the set would stay empty and the count check
        // below would report it.
        double strongest = 0;
        for (const Numerics::Reflection& r : pattern.reflections)
            strongest = std::max(strongest, r.intensity);
        // Reflections whose angles round to the same thousandth collapse into one entry: 27.4461
        // and 27.4463 both become 27446 and give a single marker at 27.446. The set also hands the
        // positions out in ascending order.
        std::set<long> positions;  // in thousandths of a degree: one marker per line
        for (const Numerics::Reflection& r : pattern.reflections)
            if (r.intensity > 0.01 * strongest) positions.insert(std::lround(r.twoTheta * 1000));
        QorComPtr<Host::CChartDocument> document =
            QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
        for (long position : positions) {
            Host::CChartMarker* marker = document->Chart(1)->Markers().AddMarker();
            // Only the position carries information, since Y is the same 100 for all markers.
            // Orientation and visibility stay as AddMarker leaves them.
            marker->SetX(QorVariant::Real(position / 1000.0));
            marker->SetY(QorVariant::Real(100.0));
        }
        EXPECT_GE(positions.size(), 15u);
        return document;
    }

    // The cast chooses the interface through which the document is passed as IUnknown. No
    // reference is added, so the pointer is good only while the chart member holds the document.
    IUnknown* ChartData() const { return static_cast<IPKChart2dDocument*>(chart.Get()); }

    // The call log and any pending error description are emptied first, so what is found
    // afterwards belongs to this call. The description is fetched right after the call and kept in
    // message for the assertions.
    HRESULT Determine(IUnknown* scopeArgument, IUnknown* data, IUnknown* document) {
        CallLog::Clear();
        TakeErrorDescription();
        HRESULT status = indexing->DetermineSpaceGroup(scopeArgument, data, document);
        message = TakeErrorDescription();
        return status;
    }

    // Reads the columns the tests need: 1 rank, 3 extinction class, 4 symbol, 8 and 10 the cell
    // lengths a and c. Rows and columns count from 1, and a change of the sheet's layout shows
    // first in the check for 14 columns.
    std::vector<Candidate> Candidates() {
        std::vector<Candidate> candidates;
        LONG sheets = 0;
        EXPECT_EQ(grid->get_SheetCount(&sheets), S_OK);
        EXPECT_EQ(sheets, 1);
        QorComPtr<IPKGridSheet> sheet;
        EXPECT_EQ(grid->get_Sheet(1, sheet.Out()), S_OK);
        LONG columns = 0;
        LONG rows = 0;
        EXPECT_EQ(sheet->get_ColumnCount(&columns), S_OK);
        EXPECT_EQ(columns, 14);
        EXPECT_EQ(sheet->get_RowCount(&rows), S_OK);
        for (LONG row = 1; row <= rows; ++row)
            candidates.push_back({row, Text(sheet.Get(), 1, row), Text(sheet.Get(), 3, row),
                                  Text(sheet.Get(), 4, row), Number(sheet.Get(), 8, row),
                                  Number(sheet.Get(), 10, row)});
        return candidates;
    }

    // Members are destroyed in reverse order of declaration, so the project outlives the interface
    // pointers and documents declared below it.
    TestProject project;
    QorComPtr<IKTPowderIndexing> indexing;
    QorComPtr<Host::CModelDocument> model;
    QorComPtr<IHFScope> scope;
    QorComPtr<Host::CChartDocument> chart;
    QorComPtr<IPKGridDocument> grid;
    std::string message;
};

TEST_F(SpaceGroupTest, RanksTheGroupsOfRutilesExtinctionClassFirst) {
    ASSERT_EQ(Determine(scope.Get(), ChartData(), grid.Get()), S_OK) << message;
    // Comparing with a vector of one element also checks that the library was entered exactly
    // once.
    EXPECT_EQ(CallLog::EntriesOf("asgMain"),
              std::vector<std::string>{"asgMain argumentCount=8 set=0,2"});
    // The indexing component's own state is neither read nor written.
    for (const std::string& entry : CallLog::Entries()) {
        // rfind with start position 0 can match only at the beginning of the entry, so a result of
        // 0 means the entry starts with this name.
        EXPECT_NE(entry.rfind("IHFStateValues::Set", 0), 0u) << entry;
        EXPECT_NE(entry.rfind("IHFStateProperty::put_Value", 0), 0u) << entry;
    }

    std::vector<Candidate> candidates = Candidates();
    ASSERT_FALSE(candidates.empty());
    // If no row had rank 1, the loop would check nothing, but the three counts after it would then
    // fail. Further groups of the same class may share the rank without breaking the test.
    std::set<std::string> best;
    for (const Candidate& candidate : candidates) {
        if (candidate.rank != "1") continue;
        best.insert(candidate.symbol);
        // Groups of one extinction class allow the same lines: P4_2/mnm's class is P - n -.
        EXPECT_EQ(candidate.extinctionClass, "P - n -") << candidate.symbol;
        // The cell refined on the lines of the true cell (0.005 angstrom: the markers' rounding).
        EXPECT_NEAR(candidate.a, kRutileA, 0.005);
        EXPECT_NEAR(candidate.c, kRutileC, 0.005);
    }
    EXPECT_EQ(best.count("P4_2/mnm"), 1u) << candidates.front().symbol;
    EXPECT_EQ(best.count("P4_2nm"), 1u);
    EXPECT_EQ(best.count("P-4n2"), 1u);
}

TEST_F(SpaceGroupTest, TheChosenCandidateIsReadBackAndBuilt) {
    ASSERT_EQ(Determine(scope.Get(), ChartData(), grid.Get()), S_OK) << message;
    std::vector<Candidate> candidates = Candidates();
    // Returns 0 for a symbol that is absent, which cannot be mistaken for a row because rows start
    // at 1. The ASSERT_GT in the loop depends on this.
    auto rowOf = [&](const std::string& symbol) {
        auto found =
            std::find_if(candidates.begin(), candidates.end(),
                         [&](const Candidate& candidate) { return candidate.symbol == symbol; });
        return found == candidates.end() ? 0 : found->row;
    };
    // The 16 operators are the general positions of P4_2/mnm. For the symbol the host does not
    // know, the build fails and the model must be left without operators.
    struct Case {
        const char* symbol;  // P4_2/mnm is among the host's symbols, P4_2nm is not
        HRESULT status;
        std::size_t operators;
    };
    for (const Case& c : {Case{"P4_2/mnm", S_OK, 16}, Case{"P4_2nm", E_FAIL, 0}}) {
        SCOPED_TRACE(c.symbol);
        LONG row = rowOf(c.symbol);
        ASSERT_GT(row, 0);
        // The row is given as both first and last, together with columns 1 to 14, so exactly one
        // complete candidate is selected. For row 3 the call reads (1, 3, 3, 1, 14).
        ASSERT_EQ(grid->SetSelection(1, row, row, 1, 14), S_OK);

        QorComPtr<IPKGridDocument> chosen;
        LONG number = 0;
        ASSERT_EQ(indexing->GetSelectedSolution(grid.Get(), chosen.Out(), 1, &number), S_OK);
        EXPECT_EQ(chosen.Get(), grid.Get());
        EXPECT_EQ(number, 1);  // the rank in column 1

        // Each case builds into a new model, otherwise the operators of the first case could still
        // be there when the second expects none.
        QorComPtr<Host::CModelDocument> target =
            QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
        CallLog::Clear();
        TakeErrorDescription();
        EXPECT_EQ(indexing->BuildCrystalFromSolution(
                      grid.Get(), static_cast<IPKAtomistic3dDocument*>(target.Get()), 1),
                  c.status);
        // The failed build reports itself by its status alone, so the description is expected to
        // be empty in both cases.
        EXPECT_EQ(TakeErrorDescription(), "");
        // The symbol is tried in both cases, but the cell parameters are set only once the
        // symmetry definition has succeeded. That order is why the failing case expects no cell
        // call.
        EXPECT_EQ(CallLog::EntriesOf("cvD_SYM_CreateDefinition"),
                  std::vector<std::string>{std::string("cvD_SYM_CreateDefinition spaceGroup=") +
                                           c.symbol + " setting="});
        EXPECT_EQ(CallLog::EntriesOf("cvD_SGR_SetCellParameters").size(),
                  c.status == S_OK ? 1u : 0u);
        EXPECT_EQ(target->Operators().size(), c.operators);
        if (c.status == S_OK) {
            EXPECT_NEAR(target->Cell().a, candidates[row - 1].a, 1e-12);
            EXPECT_NEAR(target->Cell().c, candidates[row - 1].c, 1e-12);
            EXPECT_NEAR(target->Cell().gamma, 90.0, 1e-9);
        }
    }
}

TEST_F(SpaceGroupTest, MissingCollaboratorsAreReportedBeforeTheLibraryRuns) {
    struct Case {
        const char* name;
        bool scope;
        bool data;
        bool document;
        const char* fault;  // a host call that fails on its nth call
        int nth;
        const char* message;
    };
    // The first row lacks both scope and data and expects the scope message, which fixes the order
    // of the checks. The last two rows fail the first and the second Item call, so they depend on
    // the order of the two lookups.
    const Case kCases[] = {
        {"scope and experimental data missing", false, false, true, nullptr, 0,
         "Invalid scope component."},
        {"experimental data missing", true, false, true, nullptr, 0, "Invalid Experimental Data."},
        {"document missing", true, true, false, nullptr, 0, "Invalid Graph Document."},
        // The library looks up QuarzelState first, then PowderRefinement.
        {"diffraction state holder unreachable", true, true, true, "IHFLogicCollection::Item", 1,
         "Invalid state component."},
        {"refinement logic unreachable", true, true, true, "IHFLogicCollection::Item", 2,
         "Invalid refinement state component."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Host::ResetObservations();
        if (c.fault) Host::PlanFault(c.fault, E_FAIL, "", c.nth);
        // The status is E_POINTER in every row, so the message is what tells the causes apart.
        EXPECT_EQ(Determine(c.scope ? scope.Get() : nullptr, c.data ? ChartData() : nullptr,
                            c.document ? grid.Get() : nullptr),
                  E_POINTER);
        EXPECT_EQ(message, c.message);
        EXPECT_TRUE(CallLog::EntriesOf("asgMain").empty());
    }
    // Starting from -1 shows that the count was really written. A grid still without sheets means
    // none of the refused calls touched it.
    LONG sheets = -1;
    EXPECT_EQ(grid->get_SheetCount(&sheets), S_OK);
    EXPECT_EQ(sheets, 0);
}

// The scope manager stays missing during the second call, yet the document manager is the one
// reported then. The document manager is thus checked first.
TEST_F(SpaceGroupTest, MissingManagersAreReported) {
    project.Host().SetScopeManager(nullptr);
    EXPECT_EQ(Determine(scope.Get(), ChartData(), grid.Get()), E_POINTER);
    EXPECT_EQ(message, "Invalid scope manager component.");
    project.Host().SetDocumentManager(nullptr);
    EXPECT_EQ(Determine(scope.Get(), ChartData(), grid.Get()), E_POINTER);
    EXPECT_EQ(message, "Invalid document manager component.");
}

TEST_F(SpaceGroupTest, ALibraryFailureCarriesTheLibrarysDescription) {
    // Unlike RutileModel, this document is never given a periodicity, which is what the first case
    // needs.
    QorComPtr<Host::CModelDocument> molecule =
        QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
    struct Case {
        const char* name;
        IUnknown* scope;
        IUnknown* document;
        bool planned;
        const char* description;
    };
    // The second row passes the chart both as data and as the document for the results. It gets
    // past the null checks and is refused only by the library.
    const Case kCases[] = {
        {"a model that is not periodic", static_cast<IPKAtomistic3dDocument*>(molecule.Get()),
         grid.Get(), false, "the structure is not periodic in three dimensions"},
        {"a document that is no grid", scope.Get(), ChartData(), false,
         "the candidates can only be left in a grid document"},
        {"the library's planned failure", scope.Get(), grid.Get(), true, "the server is busy"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Host::ResetObservations();
        if (c.planned) Host::PlanFault("asgMain", E_FAIL, "the server is busy");
        // The library's own status is not passed through: the planned E_FAIL also arrives as
        // E_UNEXPECTED. The cause survives only as the text after the fixed first line of the
        // message.
        EXPECT_EQ(Determine(c.scope, ChartData(), c.document), E_UNEXPECTED);
        EXPECT_EQ(message, std::string("Powder Refinement calculation failed.\n") + c.description);
    }
}

}  // namespace

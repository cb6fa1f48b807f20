// The crystal of a chosen solution through the loaded module: the texts and the cell that reach
// the host's procedural functions, the model they build, the order in which they run and stop,
// and the failures with and without a message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_log.h"
#include "host/model_document.h"
#include "indexing_test_support.h"
#include "wemu/wemu_object.h"

namespace {

using Host::CallLog;

using namespace indexing_test;

// The angles of the grid's cells, 90 / 57.2957795130823 radians, as the host logs them.
constexpr char kRightAngles[] = "1.5707963267949 1.5707963267949 1.5707963267949";

// Selects a single row. The qualified name is needed: this function hides the four-argument one of
// the support header, so an unqualified call would find only itself and not compile.
void Select(IPKGridDocument* grid, LONG sheet, LONG row) {
    indexing_test::Select(grid, sheet, row, row);
}

// Keeps the log entries that begin with cvD_ or cvA_, in the order of the calls. The log also
// holds interface calls such as IPKGridDocument::get_Sheet, which the readers make and which would
// blur the comparison.
std::vector<std::string> ProceduralCalls() {
    std::vector<std::string> calls;
    for (const std::string& entry : CallLog::Entries())
        if (entry.rfind("cvD_", 0) == 0 || entry.rfind("cvA_", 0) == 0) calls.push_back(entry);
    return calls;
}

// The operators as texts in the model's own order, which the comparisons below rely on.
std::vector<std::string> Triplets(const Host::CModelDocument& model) {
    std::vector<std::string> triplets;
    for (const Host::SymmetryOperator& op : model.Operators()) triplets.push_back(op.ToText());
    return triplets;
}

// Holds one project, its indexing component and a model to build into. Build leaves its findings
// in leaked and message, so a test reads them after the call and before the next one.
class CrystalBuildingTest : public ::testing::Test {
protected:
    void SetUp() override {
        indexing = PowderIndexingOf(project);
        ASSERT_TRUE(indexing);
        model = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
    }

    // The build as the host's user interface asks for it, with the log and the error slot empty
    // and the platform's live objects counted before and after.
    HRESULT Build(IPKGridDocument* grid, LONG symmetryFlag) {
        CallLog::Clear();
        TakeErrorDescription();
        // Counted only after the error slot is emptied: an old error object released later would
        // lower the difference and could hide a leak.
        long before = WemuExports::PlatformObjectCount();
        LONG systemsBefore = model->SymmetrySystemCount();
        HRESULT status = indexing->BuildCrystalFromSolution(
            grid, static_cast<IPKAtomistic3dDocument*>(model.Get()), symmetryFlag);
        // The error information the call leaves is an object too: taken first. The symmetry
        // system a crystal gets is the model's own.
        message = TakeErrorDescription();
        // A build that makes one symmetry system for the model raises both counts by one, giving 1
        // - 1 = 0; an object still held beyond that shows as a positive number.
        leaked = WemuExports::PlatformObjectCount() - before -
                 (model->SymmetrySystemCount() - systemsBefore);
        return status;
    }

    // Declared first and so destroyed last: the interface pointers below are released while the
    // project still exists.
    TestProject project;
    QorComPtr<IKTPowderIndexing> indexing;
    QorComPtr<Host::CModelDocument> model;
    long leaked = 0;
    // The description left by the latest Build, empty when the call left none.
    std::string message;
};

TEST_F(CrystalBuildingTest, BuildsTheChosenCellWithOrWithoutItsSymmetry) {
    struct Case {
        const char* name;
        const char* fixture;
        Arrange arrange;
        LONG symmetryFlag;
        std::vector<std::string> calls;
        Host::ModelCell cell;  // degrees, as the model holds it after the build
        std::vector<std::string> operators;
    };
    // The flag in this entry is 0 in each case, whatever symmetryFlag was passed. The choice of
    // symmetry shows in the definition call instead: "P 4" with the flag set, an empty space group
    // without it.
    const std::string kBuild = "cvA_CRY_BuildCrystal flag=0 tolerance=0.05 options=0";
    const std::string kSystem = "cvD_SYM_CreateSystem";
    const std::string kRutileCell =
        std::string("cvD_SGR_SetCellParameters 4.59 4.59 2.96 ") + kRightAngles;
    // Each case lists the full sequence: system, definition, cell, build. The first two rows
    // choose the same solution and differ only in the flag, which takes the operators from the
    // four of P 4 down to the identity.
    const Case kCases[] = {
        {"tetragonal rutile with symmetry",
         kResults,
         [](IPKGridDocument* g) { Select(g, 1, 1); },
         1,
         {kSystem, "cvD_SYM_CreateDefinition spaceGroup=P 4 setting=", kRutileCell, kBuild},
         {4.59, 4.59, 2.96, 90, 90, 90},
         {"x,y,z", "-x,-y,z", "-y,x,z", "y,-x,z"}},
        {"tetragonal rutile without symmetry",
         kResults,
         [](IPKGridDocument* g) { Select(g, 1, 1); },
         0,
         {kSystem, "cvD_SYM_CreateDefinition spaceGroup= setting=", kRutileCell, kBuild},
         {4.59, 4.59, 2.96, 90, 90, 90},
         {"x,y,z"}},
        {"orthorhombic row found by its solution sheet",
         kResults,
         [](IPKGridDocument* g) { Select(g, 3, 2); },
         1,
         {kSystem, "cvD_SYM_CreateDefinition spaceGroup=P 2 2 2 setting=",
          std::string("cvD_SGR_SetCellParameters 4.5901 4.5895 2.9602 ") + kRightAngles, kBuild},
         {4.5901, 4.5895, 2.9602, 90, 90, 90},
         {"x,y,z", "-x,-y,z", "-x,y,-z", "x,-y,-z"}},
        {"space-group candidate with its setting",
         kSpaceGroups,
         [](IPKGridDocument* g) { Select(g, 1, 2); },
         1,
         {kSystem, "cvD_SYM_CreateDefinition spaceGroup=P 2 setting=C-Unique",
          "cvD_SGR_SetCellParameters 5.1 6.2 7.3 1.5707963267949 1.5707963267949 1.77150919077425",
          kBuild},
         {5.1, 6.2, 7.3, 90, 90, 101.5},
         {"x,y,z", "-x,-y,z"}},
        {"Vormix 2D -1 with pm",
         kVormix,
         [](IPKGridDocument* g) { Select(g, 1, 1); },
         1,
         {kSystem, "cvD_SYM_CreateDefinition spaceGroup=Pmmm setting=C-Unique",
          std::string("cvD_SGR_SetCellParameters 5.1 6.2 0.1 ") + kRightAngles, kBuild},
         {5.1, 6.2, 0.1, 90, 90, 90},
         {"x,y,z", "-x,-y,z", "-x,y,-z", "x,-y,-z", "-x,-y,-z", "x,y,-z", "x,-y,z", "-x,y,z"}},
        {"Vormix grid without cell columns: the default cell",
         kVormix,
         [](IPKGridDocument* g) {
             // Retitling columns 3 to 8 leaves the reader no column it knows as a cell parameter,
             // so the lengths come out as 0.1 and the angles as 90 degrees.
             for (LONG column = 3; column <= 8; ++column)
                 ASSERT_EQ(SheetOf(g, 1)->put_ColumnTitle(column, QorBSTR("unused").Get()), S_OK);
             Select(g, 1, 3);
         },
         0,
         {kSystem, "cvD_SYM_CreateDefinition spaceGroup= setting=",
          std::string("cvD_SGR_SetCellParameters 0.1 0.1 0.1 ") + kRightAngles, kBuild},
         {0.1, 0.1, 0.1, 90, 90, 90},
         {"x,y,z"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, so that the cell, the operators and the periodicity can only
        // come from this build.
        model = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
        QorComPtr<IPKGridDocument> grid = LoadGrid(c.fixture);
        c.arrange(grid.Get());
        ASSERT_EQ(Build(grid.Get(), c.symmetryFlag), S_OK) << message;
        EXPECT_EQ(ProceduralCalls(), c.calls);
        EXPECT_EQ(model->Periodicity(), 3);
        // The host turns the radians back into degrees with its own value of pi.
        const double kDegrees = 1e-9;
        EXPECT_NEAR(model->Cell().a, c.cell.a, 1e-12);
        EXPECT_NEAR(model->Cell().b, c.cell.b, 1e-12);
        EXPECT_NEAR(model->Cell().c, c.cell.c, 1e-12);
        EXPECT_NEAR(model->Cell().alpha, c.cell.alpha, kDegrees);
        EXPECT_NEAR(model->Cell().beta, c.cell.beta, kDegrees);
        // The monoclinic case sends 101.5 degrees out as 1.77150919077425 radians and has to get
        // 101.5 back.
        EXPECT_NEAR(model->Cell().gamma, c.cell.gamma, kDegrees);
        EXPECT_EQ(Triplets(*model.Get()), c.operators);
        EXPECT_EQ(leaked, 0);
        EXPECT_EQ(message, "");
    }
}

// E_FAIL without a message wherever no cell comes out or the host refuses to build it; the
// procedural sequence stops at its first failure and its objects are released.
TEST_F(CrystalBuildingTest, NoCellOrARefusedBuildFailsWithoutAMessage) {
    struct Case {
        const char* name;
        const char* fixture;  // null: a grid without sheets
        Arrange arrange;
        // How many procedural calls are logged, the failing one included: a refused definition
        // gives 2, for the system and the definition.
        std::size_t proceduralCalls;
    };
    const Case kCases[] = {
        {"a grid without sheets", nullptr, kAsLoaded, 0},
        {"two summary rows chosen", kResults,
         [](IPKGridDocument* g) { ASSERT_EQ(g->SetSelection(1, 1, 2, 1, 1), S_OK); }, 0},
        {"nothing chosen among three candidates", kSpaceGroups, kAsLoaded, 0},
        {"a 14-column first sheet in a grid of two sheets", kSpaceGroups,
         [](IPKGridDocument* g) {
             // The same row of the same sheet builds in the test above; the added second sheet is
             // the only difference, and it is enough for no cell to be found.
             ASSERT_EQ(g->AddSheets(1), S_OK);
             Select(g, 1, 2);
         },
         0},
        {"the system cannot be made", kResults,
         [](IPKGridDocument* g) {
             Select(g, 1, 1);
             // Planned after the selection, so that only the build itself runs with the fault in
             // place.
             Host::PlanFault("cvD_SYM_CreateSystem", E_FAIL);
         },
         1},
        {"a symbol the host does not know", kSpaceGroups,
         [](IPKGridDocument* g) { Select(g, 1, 1); }, 2},
        {"the definition cannot be made", kResults,
         [](IPKGridDocument* g) {
             Select(g, 1, 1);
             Host::PlanFault("cvD_SYM_CreateDefinition", E_FAIL);
         },
         2},
        {"a cell length that is no number", kResults,
         [](IPKGridDocument* g) {
             // The bad length is noticed only at the third procedural call, when the system and
             // the definition already exist and have to be released again.
             PutText(g, 1, 5, 1, "abc");
             Select(g, 1, 1);
         },
         3},
        {"the crystal cannot be built", kResults,
         [](IPKGridDocument* g) {
             Select(g, 1, 1);
             Host::PlanFault("cvA_CRY_BuildCrystal", E_FAIL);
         },
         4},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The traces of the previous case are reset before arrange runs, because arrange is where
        // a case plans its fault.
        Host::ResetObservations();
        QorComPtr<IPKGridDocument> grid =
            c.fixture ? LoadGrid(c.fixture)
                      : QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
        c.arrange(grid.Get());
        EXPECT_EQ(Build(grid.Get(), 1), E_FAIL);
        EXPECT_EQ(message, "");
        EXPECT_EQ(ProceduralCalls().size(), c.proceduralCalls);
        EXPECT_EQ(leaked, 0);
        // A successful build gives 3. The model is shared by all the cases here, so 0 also shows
        // that none of the earlier failures left a crystal in it.
        EXPECT_EQ(model->Periodicity(), 0);
    }
}

// Unlike the failures above, these come from reading the grid and carry a text for the user. They
// end before the first procedural call, so the model is never reached.
TEST_F(CrystalBuildingTest, ReaderFailuresComeBackWithTheirMessages) {
    struct Case {
        const char* name;
        const char* fixture;
        Arrange arrange;
        HRESULT status;
        const char* message;
    };
    const Case kCases[] = {
        {"a solution number that is not a whole number", kResults,
         [](IPKGridDocument* g) { PutText(g, 1, 1, 1, "1a"); }, E_INVALIDARG,
         "\nInvalid data in numeric field: 1a"},
        {"a Vormix row without a solution number", kVormix,
         [](IPKGridDocument* g) {
             // The blanked number is on the second sheet while the chosen row is on the first, so
             // the reader has to consult both sheets to come to this failure.
             PutText(g, 2, 1, 1, "");
             Select(g, 1, 5);
         },
         E_FAIL,
         " Unable to extract unit cell information.\nPlease check that this is a valid results "
         "grid from Vormix."},
        // The summary reader's first own host call is the second get_Sheet of the build.
        {"the summary reader failing", kResults,
         [](IPKGridDocument* g) {
             Select(g, 1, 1);
             // The last argument picks the second call, so the first get_Sheet still succeeds and
             // the failure falls inside the reader. The planned description is empty, and the
             // reader's own text is reported.
             Host::PlanFault("IPKGridDocument::get_Sheet", E_FAIL, "", 2);
         },
         E_FAIL,
         "Unable to extract unit cell information.\nPlease check that this is a valid results grid "
         "from Powder "
         "Indexing."},
        // The space-group reader's first own host call is the second GetSelection of the build.
        {"the space-group reader failing", kSpaceGroups,
         [](IPKGridDocument* g) {
             Select(g, 1, 1);
             // GetSelection also succeeds once before it fails. The selection is made first, so
             // that the grid is otherwise ready to be read.
             Host::PlanFault("IPKGridDocument::GetSelection", E_FAIL, "", 2);
         },
         E_FAIL,
         " Unable to extract unit cell information.\nPlease check that this is a valid results "
         "grid from automatic "
         "space group determination."},
        {"the grid refusing its sheet count", kResults,
         [](IPKGridDocument*) {
             // This fault brings its own description, which comes back unchanged instead of a
             // reader's text.
             Host::PlanFault("IPKGridDocument::get_SheetCount", E_FAIL, "Host says no.");
         },
         E_FAIL, "Host says no."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Host::ResetObservations();
        QorComPtr<IPKGridDocument> grid = LoadGrid(c.fixture);
        c.arrange(grid.Get());
        EXPECT_EQ(Build(grid.Get(), 1), c.status);
        EXPECT_EQ(message, c.message);
        // No symmetry system or definition was asked for, so there is nothing of the model to
        // undo.
        EXPECT_TRUE(ProceduralCalls().empty());
        EXPECT_EQ(leaked, 0);
    }
}

}  // namespace

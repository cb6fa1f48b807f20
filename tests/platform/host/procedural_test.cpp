// The host's procedural document functions on the stand-in's documents.
#include "interfaces/procedural.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "documents_test_support.h"
#include "host/chart_document.h"
#include "host/model_document.h"
#include "host/scope.h"

namespace {

using Host::CChartDocument;
using Host::CModelDocument;
using Host::SymmetryOperator;

using ProceduralTest = HostDocumentTest;

// The cosine of pi is -1, so acos(-1) is pi and 90 degrees become pi / 2. The tests write angles
// in degrees, while cvD_SGR_SetCellParameters takes radians.
const double kRadiansPerDegree = std::acos(-1.0) / 180.0;

// 501 points from 10 to 20 degrees in steps of 0.02, a peak of 2000 at 15 degrees.
QorComPtr<CChartDocument> PatternDocument() {
    auto document = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(1));
    std::vector<double> twoTheta;
    std::vector<double> intensity;
    for (int i = 0; i <= 500; ++i) {
        // Each angle is worked out from i rather than added to the one before, so rounding does
        // not pile up: i = 250 gives 15 and i = 500 gives 20. The peak is so narrow that at both
        // ends the exponential vanishes beside the base of 50.
        twoTheta.push_back(10.0 + 0.02 * i);
        intensity.push_back(50.0 + 1950.0 * std::exp(-std::pow((twoTheta.back() - 15.0) / 0.1, 2)));
    }
    document->Chart(1)->AddGraph()->SetPoints(twoTheta, intensity);
    return document;
}

// The functions report a failure twice, as their return value and through the error pointer. Both
// are kept so that a test can check that they agree.
struct BuildResult {
    LONG code;
    LONG error;
};

// The four calls of a crystal build, stopping at the first failure as the module does.
BuildResult BuildCrystal(CModelDocument* model, const char* symbol, const char* setting, double a,
                         double b, double c, double alpha, double beta, double gamma) {
    // Starts at a value that is not success, so a function that forgets to write its error shows
    // up even when it returns 0.
    LONG error = -1;
    QorComPtr<IUnknown> system;
    QorComPtr<IUnknown> definition;
    IUnknown* target = static_cast<IPKAtomistic3dDocument*>(model);
    LONG code = cvD_SYM_CreateSystem(target, system.Out(), &error);
    // Each step runs only if the one before it returned 0. After a failure, code and error
    // therefore keep what the failing call left, and the objects of the later steps are never
    // asked for.
    if (code == 0)
        code = cvD_SYM_CreateDefinition(target, symbol, setting, definition.Out(), &error);
    if (code == 0)
        code =
            cvD_SGR_SetCellParameters(definition.Get(), a, b, c, alpha * kRadiansPerDegree,
                                      beta * kRadiansPerDegree, gamma * kRadiansPerDegree, &error);
    // Needs the results of all three steps before it: the system, the definition and the cell
    // stored in the definition. The tolerance of 0.05 is the one the log entry shows later.
    if (code == 0) code = cvA_CRY_BuildCrystal(system.Get(), definition.Get(), 0, 0.05, 0, &error);
    return BuildResult{code, error};
}

TEST_F(ProceduralTest, LimitsAndIntensitiesOfAGraphAChartOrADocument) {
    QorComPtr<CChartDocument> document = PatternDocument();
    struct Case {
        const char* name;
        IUnknown* chartData;
    };
    // The same graph reached in three ways; a chart and a document must both lead to their first
    // graph and give the same numbers. The charts and graphs are counted from 1.
    const Case kCases[] = {
        {"graph", static_cast<IPKChart2dGraph*>(document->Chart(1)->Graph(1))},
        {"chart", static_cast<IPKChart2d*>(document->Chart(1))},
        {"document", static_cast<IPKChart2dDocument*>(document.Get())},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LONG points = 0, error = -1;
        double first = 0, last = 0, smallest = 0, largest = 0, step = 0;
        ASSERT_EQ(cvD_CHT_GetLimits(c.chartData, &points, &first, &last, &smallest, &largest, &step,
                                    &error),
                  0);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(points, 501);
        EXPECT_DOUBLE_EQ(first, 10.0);
        EXPECT_DOUBLE_EQ(last, 20.0);
        EXPECT_NEAR(step, 0.02, 1e-12);  // (last - first) / 500 in double precision
        EXPECT_DOUBLE_EQ(largest, 2000.0);
        // Far from the peak the exponential is practically 0 and the intensity is 50 + 1950 * 0 =
        // 50.
        EXPECT_NEAR(smallest, 50.0, 1e-9);

        // The number of points from the first call sizes the buffer for the second, which is the
        // order a caller has to keep.
        std::vector<double> y(points);
        ASSERT_EQ(cvD_CHT_GetYData(c.chartData, points, y.data(), &error), 0);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(y, document->Chart(1)->Graph(1)->Y());
    }
}

TEST_F(ProceduralTest, ChartFunctionsRefuseWhatHoldsNoPattern) {
    QorComPtr<CChartDocument> document = PatternDocument();
    // This chart has a graph without points, which is told apart from a chart without graphs: the
    // first has no data, the second is a bad argument.
    auto empty = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(1));
    empty->Chart(1)->AddGraph();
    auto model = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    IUnknown* graph = static_cast<IPKChart2dGraph*>(document->Chart(1)->Graph(1));
    LONG points = 0, error = 0;
    double first, last, unused, largest, step;
    struct Case {
        const char* name;
        IUnknown* chartData;
        LONG expected;
    };
    // The third entry holds the one reference to a document made on the spot. It is released by
    // its index after the loop, so moving the entry means changing that index as well.
    const Case kCases[] = {
        {"no object", nullptr, kProceduralBadArgument},
        {"a model", static_cast<IPKAtomistic3dDocument*>(model.Get()), kProceduralBadArgument},
        {"a chart without graphs", static_cast<IPKChart2dDocument*>(Host::NewChartDocument(1)),
         kProceduralBadArgument},
        {"an empty graph", static_cast<IPKChart2d*>(empty->Chart(1)), kProceduralNoData},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cvD_CHT_GetLimits(c.chartData, &points, &first, &last, &unused, &largest, &step,
                                    &error),
                  c.expected);
        EXPECT_EQ(error, c.expected);
    }
    kCases[2].chartData->Release();

    // The buffer has room for 502 values, so the refusal below comes from the graph having just
    // 501 points and not from a short buffer.
    std::vector<double> y(502);
    EXPECT_EQ(cvD_CHT_GetYData(graph, 502, y.data(), &error), kProceduralNoData);
    EXPECT_EQ(cvD_CHT_GetYData(graph, 3, nullptr, &error), kProceduralBadArgument);
    EXPECT_EQ(cvD_CHT_GetYData(graph, -1, y.data(), &error), kProceduralBadArgument);
    // Asking for no values needs no buffer, so a null pointer is accepted here, while it is
    // refused for a count of 3.
    EXPECT_EQ(cvD_CHT_GetYData(graph, 0, nullptr, &error), 0);
}

TEST_F(ProceduralTest, AtomCountOfAScopeADocumentAndAFilteredScope) {
    QorComPtr<CModelDocument> crystal =
        QorComPtr<CModelDocument>::Adopt(Host::NewTrajectoryDocument(4));
    crystal->AddAtom(Host::ModelAtom{"Ti"});
    crystal->AddAtom(Host::ModelAtom{"O", 0.3, 0.3, 0.0});
    QorComPtr<IHFScope> content;
    ASSERT_EQ(crystal->get_ContentAsScope(content.Out()), S_OK);
    // A scope that lists one object and no atoms. Counting in it must give 0 with success, which
    // shows that the function goes by the scope and not by the document behind it.
    auto onlyTrajectory = QorComPtr<IUnknown>::Adopt(
        Host::NewScope(crystal->Unknown(), {static_cast<IPKModelObject*>(crystal->Trajectory())}));

    struct Case {
        const char* name;
        IUnknown* scope;
        LONG code;
        LONG atoms;
    };
    // Without a scope the count is not written: it keeps the -1 it started with, so a caller must
    // look at the code before using it.
    const Case kCases[] = {
        {"content scope", content.Get(), 0, 2},
        {"the document", crystal->Unknown(), 0, 2},
        {"a scope of the trajectory object", onlyTrajectory.Get(), 0, 0},
        {"no scope", nullptr, kProceduralBadArgument, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LONG atoms = -1, error = -1;
        EXPECT_EQ(cvD_MOD_NumAtoms(c.scope, nullptr, 1, &atoms, &error), c.code);
        EXPECT_EQ(error, c.code);
        EXPECT_EQ(atoms, c.atoms);
    }
    EXPECT_TRUE(Host::CallLog::Contains("cvD_MOD_NumAtoms flag=1"));
}

TEST_F(ProceduralTest, RutileCrystalGetsItsCellPeriodicityAndSixteenOperators) {
    auto model = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    model->AddAtom(Host::ModelAtom{"Ti"});
    model->AddAtom(Host::ModelAtom{"O", 0.3048, 0.3048, 0.0});
    BuildResult built =
        BuildCrystal(model.Get(), "P4_2/mnm", "", 4.594, 4.594, 2.959, 90.0, 90.0, 90.0);
    ASSERT_EQ(built.code, 0);
    EXPECT_EQ(built.error, 0);
    EXPECT_EQ(model->Periodicity(), 3);
    EXPECT_DOUBLE_EQ(model->Cell().a, 4.594);
    EXPECT_DOUBLE_EQ(model->Cell().c, 2.959);
    // Degrees come back from radians through two roundings.
    EXPECT_NEAR(model->Cell().gamma, 90.0, 1e-12);
    LONG operators = 0;
    EXPECT_EQ(model->get_SymmetryOperatorCount(&operators), S_OK);
    EXPECT_EQ(operators, 16);
    QorBSTR third;
    // Operators are counted from 1 here, while the vector from Operators() starts at 0. The third
    // one takes the oxygen at (0.3048, 0.3048, 0) to (0.1952, 0.8048, 0.5).
    EXPECT_EQ(model->GetSymmetryOperator(3, third.Out()), S_OK);
    EXPECT_EQ(third.ToString(), "-y+1/2,x+1/2,z+1/2");
    // Building the crystal adds symmetry and a cell but no atoms: the two given atoms stay two,
    // and the copies follow from the operators.
    EXPECT_EQ(model->AtomCount(), 2);
    // One log entry for each of the four functions, found by the beginning they share.
    EXPECT_EQ(Host::CallLog::EntriesOf("cv").size(), 4u);
    EXPECT_TRUE(Host::CallLog::Contains("cvA_CRY_BuildCrystal flag=0 tolerance=0.05 options=0"));
}

// Every symbol the module can hand over gives a closed group of the right order, so a typing
// error in the table of positions shows here.
TEST_F(ProceduralTest, EverySymbolGivesAClosedGroupOfItsOrder) {
    struct Case {
        const char* symbol;
        const char* setting;
        std::size_t order;
        const char* second;  // the second operator, which tells settings apart
    };
    // The same group may be written with or without blanks. Centring multiplies the order: "R 3"
    // has 3 operators on rhombohedral axes and 3 * 3 = 9 in the default setting, and "Cmmm" has 8
    // * 2 = 16.
    const Case kCases[] = {
        {"", "", 1, nullptr},
        {"P 1", "", 1, nullptr},
        {"P 2", "", 2, "-x,y,-z"},
        {"P2", "C-Unique", 2, "-x,-y,z"},
        {"P 2", "a-unique", 2, "x,-y,-z"},
        {"P 2 2 2", "", 4, "-x,-y,z"},
        {"P222", "", 4, "-x,-y,z"},
        {"P 4", "", 4, "-x,-y,z"},
        {"P 3", "", 3, "-y,x-y,z"},
        {"P 2 3", "", 12, "-x,-y,z"},
        {"R 3", "", 9, "-y,x-y,z"},
        {"R 3", "Rhombohedral", 3, "z,x,y"},
        {"Pmmm", "", 8, "-x,-y,z"},
        {"Pmmm", "C-Unique", 8, "-x,-y,z"},
        {"Pma2", "", 4, "-x,-y,z"},
        {"Cmmm", "", 16, "-x,-y,z"},
        {"P21212", "", 4, "-x,-y,z"},
        {"P4_2/mnm", "", 16, "-x,-y,z"},
        {"P 42/m n m", "", 16, "-x,-y,z"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.symbol) + " / " + c.setting);
        auto model = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
        // The cell 5, 6, 7 with right angles is used for every symbol, also for "P 4" and "P 3",
        // whose axes would have to match. The build accepts it, so it does not check the cell
        // against the group.
        ASSERT_EQ(BuildCrystal(model.Get(), c.symbol, c.setting, 5, 6, 7, 90, 90, 90).code, 0);
        const std::vector<SymmetryOperator>& group = model->Operators();
        ASSERT_EQ(group.size(), c.order);
        EXPECT_EQ(group[0].ToText(), "x,y,z");
        // A group of order 1 has no second operator, and its null entry keeps the loop from
        // reading past the end.
        if (c.second) {
            EXPECT_EQ(group[1].ToText(), c.second);
        }
        // Operators are compared by their text. A set smaller than the group would mean that the
        // same operator was listed twice.
        std::set<std::string> distinct;
        for (const SymmetryOperator& op : group) distinct.insert(op.ToText());
        EXPECT_EQ(distinct.size(), c.order);
        // Applying any two operators one after the other must give one of the group again; for
        // order 16 these are 256 pairs. This works on texts only if Then brings shifts back into
        // one cell, so that 1/2 + 1/2 reads as no shift.
        for (const SymmetryOperator& first : group)
            for (const SymmetryOperator& second : group)
                EXPECT_EQ(distinct.count(first.Then(second).ToText()), 1u)
                    << first.ToText() << " then " << second.ToText();
    }
}

TEST_F(ProceduralTest, BuildStopsAtTheFirstRefusal) {
    // All cases work on the same model, so the two checks after the loop show that none of the
    // refused builds left anything behind in it.
    auto model = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    struct Case {
        const char* name;
        const char* symbol;
        const char* setting;
        double gamma;
        LONG expected;
    };
    // Symbols are matched with their case, and a setting has to belong to the group it is given
    // with. An angle of 180 degrees lays two axes on one line, which leaves the cell without a
    // volume.
    const Case kCases[] = {
        {"unknown symbol", "P 6", "", 90.0, kProceduralUnknownSymbol},
        {"lower-case symbol", "pmmm", "", 90.0, kProceduralUnknownSymbol},
        {"setting of another group", "P 2", "Rhombohedral", 90.0, kProceduralUnknownSymbol},
        {"unknown setting", "P 2 2 2", "ba-c", 90.0, kProceduralUnknownSymbol},
        {"flat cell", "P 1", "", 180.0, kProceduralBadCell},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Host::ResetObservations();
        BuildResult built =
            BuildCrystal(model.Get(), c.symbol, c.setting, 5, 5, 5, 90, 90, c.gamma);
        EXPECT_EQ(built.code, c.expected);
        EXPECT_EQ(built.error, c.expected);
        EXPECT_TRUE(Host::CallLog::EntriesOf("cvA_CRY_BuildCrystal").empty());
    }
    EXPECT_EQ(model->Periodicity(), 0);
    EXPECT_TRUE(model->Operators().empty());

    LONG error = -1;
    QorComPtr<IUnknown> system;
    QorComPtr<IUnknown> definition;
    IUnknown* target = static_cast<IPKAtomistic3dDocument*>(model.Get());
    ASSERT_EQ(cvD_SYM_CreateSystem(target, system.Out(), &error), 0);
    ASSERT_EQ(cvD_SYM_CreateDefinition(target, "P 1", "", definition.Out(), &error), 0);
    // The definition has a symbol but no cell yet, since cvD_SGR_SetCellParameters was skipped.
    // Swapping the two objects, as below, is a bad argument instead.
    EXPECT_EQ(cvA_CRY_BuildCrystal(system.Get(), definition.Get(), 0, 0.05, 0, &error),
              kProceduralNoData);
    EXPECT_EQ(cvA_CRY_BuildCrystal(definition.Get(), system.Get(), 0, 0.05, 0, &error),
              kProceduralBadArgument);
    auto chart = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(1));
    EXPECT_EQ(cvD_SYM_CreateSystem(chart->Unknown(), system.Out(), &error), kProceduralBadArgument);
    // The pointer held the system made above, so finding it empty shows that a failed creation
    // does not leave the caller with the old object.
    EXPECT_EQ(system.Get(), nullptr);
}

TEST_F(ProceduralTest, PlannedFaultFailsTheFunctionAndIsLogged) {
    auto model = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    Host::PlanFault("cvD_SYM_CreateDefinition", E_FAIL);
    BuildResult built = BuildCrystal(model.Get(), "P 2 2 2", "", 5, 6, 7, 90, 90, 90);
    EXPECT_EQ(built.code, kProceduralHostFault);
    EXPECT_EQ(built.error, kProceduralHostFault);
    // The failing call is logged with its arguments before it fails, and nothing follows it. The
    // planned E_FAIL reaches the caller as kProceduralHostFault, not as the HRESULT itself.
    EXPECT_EQ(Host::CallLog::Entries(),
              (std::vector<std::string>{"cvD_SYM_CreateSystem",
                                        "cvD_SYM_CreateDefinition spaceGroup=P 2 2 2 setting="}));
}

}  // namespace

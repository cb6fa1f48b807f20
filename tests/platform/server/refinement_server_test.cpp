// The server library's refinement component as the host's lookup hands it out: Pawley and
// Rietveld refinements of a model's cell against a graph, written back into the model and the
// refinement state, and the failures it reports.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/chart_document.h"
#include "host/host_log.h"
#include "host/model_document.h"
#include "interfaces/simulation_server.h"
#include "qor/qor_result.h"
#include "refinement/refinement_test_support.h"
#include "server/refinement_server.h"
#include "server/server_library.h"
#include "support/loaded_module.h"

namespace {

using refinement_test::kRutileA;
using refinement_test::kRutileC;

// Runs the refinement component through the same lookup the host uses, then checks three places a
// run can leave its mark: the model's cell, the named values of the refinement state, and the
// host's call log. Each test gets a fresh project from the fixture, sets RefineType in the state,
// looks the component up by name and calls it. RefineType has to be set before Refine, because the
// server takes its choice of method from the state and not from an argument. Failures come back as
// E_FAIL plus a text, which is read from the last result's description. Pointer renders an
// interface pointer as the call log does, so expected entries can be built from live objects.
std::string Pointer(const void* p) {
    if (!p) return "null";
    std::ostringstream text;
    text << p;
    return text.str();
}

// The refinement tests' project: the rutile crystal and its pattern as the experimental graph.
class RefinementServerTest : public ::testing::Test {
protected:
    // The raw pointers kept here all come out of m_project, and the calculated graph is added to
    // the same chart as a second, separate graph, so a run can write its curve without touching
    // the measured pattern.
    RefinementServerTest()
        : m_host(m_project.HostApp()),
          m_model(&m_project.Model()),
          m_scope(m_project.Scope()),
          m_pattern(m_project.PatternGraph()),
          m_calculated(m_project.Chart().Chart(1)->AddGraph()),
          m_refinement(m_project.Settings()) {}

    QorComPtr<IUnknown> Lookup(const char* name = "PowderRefinement") {
        return Nbu::CSimBase::GetServer(m_host.ContainerRoot(), QorBSTR(name), m_host.Extension());
    }
    // Does a new lookup on each call and asks the result for the refinement interface. The pointer
    // is empty when the object lacks that interface, so callers that use it at once rely on the
    // full component being served.
    QorComPtr<IKTPowderRefinementServer> ServerComponent() {
        return QorComPtr<IKTPowderRefinementServer>(Lookup().Get(), IID_IKTPowderRefinementServer,
                                                    false);
    }
    // Sets b equal to a and all angles to 90 degrees, so the start keeps the tetragonal shape of
    // rutile and differs from the true cell in lengths alone.
    void StartFrom(double a, double c) { m_model->SetCell({a, a, c, 90, 90, 90}); }
    // The value starts at -1, so a read that fails leaves a figure that stands out beside the
    // failed expectation.
    double Value(const char16_t* name) {
        double value = -1;
        EXPECT_EQ(m_refinement->GetDouble(name, &value), S_OK);
        return value;
    }
    LONG Integer(const char16_t* name) {
        LONG value = -1;
        EXPECT_EQ(m_refinement->GetLong(name, &value), S_OK);
        return value;
    }

    // Must stay the first member: members are initialised in declaration order, and those below
    // are taken from it.
    refinement_test::RefinementProject m_project;
    Host::InMemoryHost& m_host;
    Host::CModelDocument* m_model;
    IUnknown* m_scope;
    Host::CChartGraph* m_pattern;
    Host::CChartGraph* m_calculated;
    IHFStateValues* m_refinement;
};

TEST_F(RefinementServerTest, PawleyAndRietveldFindTheCellAndReportTheirFigures) {
    struct Case {
        LONG type;
        double tolerance;
        double finalRwp;
    };
    // Pawley (1) is held to 0.001 in the cell and 0.02 in the final Rwp, Rietveld (2) to the
    // tighter 0.0001 and 0.001.
    for (const Case c : {Case{1, 1e-3, 0.02}, Case{2, 1e-4, 0.001}}) {
        SCOPED_TRACE(c.type);
        // Reset for each case, since the run before has written its refined cell into the model.
        // Both axes start 1% too long.
        StartFrom(kRutileA * 1.01, kRutileC * 1.01);
        ASSERT_EQ(m_refinement->SetLong(u"RefineType", c.type), S_OK);
        // The casts fix which interface pointer is passed. The log entry checked at the end is
        // built with the same casts, because another base of the graph could have another address.
        ASSERT_EQ(ServerComponent()->Refine(m_scope, static_cast<IPKChart2dGraph*>(m_pattern),
                                            static_cast<IPKChart2dGraph*>(m_calculated)),
                  S_OK)
            << TakeErrorDescription();
        EXPECT_NEAR(m_model->Cell().a, kRutileA, c.tolerance);
        EXPECT_NEAR(m_model->Cell().b, kRutileA, c.tolerance);
        EXPECT_NEAR(m_model->Cell().c, kRutileC, c.tolerance);
        // Shows that the start really was a poor fit, so that the low final figure is the work of
        // the refinement.
        EXPECT_GT(Value(u"InitialRwp"), 0.1);
        EXPECT_LT(Value(u"FinalRwp"), c.finalRwp);
        EXPECT_GE(Integer(u"RefinementCycles"), 1);
        EXPECT_LE(Integer(u"RefinementCycles"), 20);  // MaxCycles
        // The calculated curve has to lie on the pattern's own X values, point for point, for the
        // two to be compared.
        EXPECT_EQ(m_calculated->X(), m_pattern->X());
        ASSERT_EQ(m_calculated->Y().size(), m_pattern->Y().size());
    }
    EXPECT_TRUE(Host::CallLog::Contains("IKTPowderRefinementServer::Refine " + Pointer(m_scope) +
                                        " " + Pointer(static_cast<IPKChart2dGraph*>(m_pattern)) +
                                        " " +
                                        Pointer(static_cast<IPKChart2dGraph*>(m_calculated))));
}

TEST_F(RefinementServerTest, AFailureLeavesTheModelAndReportsTheLibrarysDescription) {
    // Adopt takes over the reference that NewModelDocument returns. This copy of the crystal
    // differs from a good one only in its periodicity, the next one only in its missing atoms.
    QorComPtr<Host::CModelDocument> flat =
        QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
    EXPECT_EQ(flat->Load(std::string(QUARZEL_TEST_DATA) + "/host/rutile_crystal.xsd"), S_OK);
    flat->SetPeriodicity(2);
    QorComPtr<Host::CModelDocument> empty =
        QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
    EXPECT_EQ(empty->Load(std::string(QUARZEL_TEST_DATA) + "/host/rutile_crystal.xsd"), S_OK);
    empty->RemoveAllAtoms();
    Host::CChartGraph* none = m_project.Chart().Chart(1)->AddGraph();
    // Converted once to the graph interface, so the table below can hold it as a plain IUnknown.
    IPKChart2dGraph* pattern = m_pattern;
    struct Case {
        const char* name;
        IUnknown* scope;
        IUnknown* graph;
        LONG type;
        const char* description;
    };
    // Each row spoils one input and keeps the others good, so the text names that one cause. The
    // row without atoms asks for Rietveld, and the two type rows take values on either side of the
    // valid 1 and 2.
    const Case cases[] = {
        {"no scope", nullptr, pattern, 1, "no structure was given"},
        {"no graph", m_scope, nullptr, 1, "no experimental pattern was given"},
        {"two-dimensional", flat->Unknown(), pattern, 1,
         "the structure is not periodic in three dimensions"},
        {"no atoms", empty->Unknown(), pattern, 2, "the structure holds no atoms"},
        {"empty pattern", m_scope, static_cast<IPKChart2dGraph*>(none), 1,
         "the experimental pattern is empty"},
        {"type 8", m_scope, pattern, 8,
         "RefineType 8 is no refinement this server runs (1 Pawley, 2 Rietveld)"},
        {"type 0", m_scope, pattern, 0,
         "RefineType 0 is no refinement this server runs (1 Pawley, 2 Rietveld)"},
    };
    // Set once, ahead of the loop: a failure that wrote to the cell would show in its own row and
    // in those after it. Only a and b are stretched.
    StartFrom(kRutileA * 1.01, kRutileC);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_refinement->SetLong(u"RefineType", c.type);
        EXPECT_EQ(ServerComponent()->Refine(c.scope, c.graph, nullptr), E_FAIL);
        // The caller sees the text behind a general prefix, while the server's own record of the
        // failure, checked next, holds the bare text.
        EXPECT_EQ(QorResult::LastDescription(),
                  std::string("Powder refinement failed: ") + c.description);
        EXPECT_EQ(Server::LastFailure(), c.description);
        EXPECT_DOUBLE_EQ(m_model->Cell().a, kRutileA * 1.01);
        // A failed run leaves 0 here and not a figure that could pass for a result.
        EXPECT_EQ(Value(u"FinalRwp"), 0.0);
    }
}

TEST_F(RefinementServerTest, TheLookupServesOneComponentPerExtensionUnderItsName) {
    QorComPtr<IUnknown> first = Lookup();
    QorComPtr<IUnknown> second = Lookup();
    // Needed before the comparison, as two empty pointers would also be equal.
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_FALSE(Lookup("PowderDiffraction"));
    EXPECT_TRUE(Host::CallLog::Contains("CSimBase::GetServer PowderRefinement"));

    // Its state is the refinement logic's: the client and the launcher read one "RefineType".
    QorComPtr<IHFState> state;
    ASSERT_EQ(ServerComponent()->get_State(state.Out()), S_OK);
    EXPECT_EQ(state.Get(), m_host.State("PowderRefinement").Get());

    // With a planned fault the lookup returns an empty pointer, and the reason is found only in
    // the last description. The fault has to be cleared before the lookups below can succeed.
    Host::PlanFault("CSimBase::GetServer", E_FAIL, "The server library is not installed.");
    EXPECT_FALSE(Lookup());
    EXPECT_EQ(QorResult::LastDescription(), "The server library is not installed.");
    Host::ClearFaults();

    // In this mode the lookup still returns an object, but one that does not answer for the
    // refinement interface. A client must therefore test the query as well as the lookup.
    m_host.SetBareRefinementServer(true);
    QorComPtr<IUnknown> bare = Lookup();
    ASSERT_TRUE(bare);
    EXPECT_FALSE(
        QorComPtr<IKTPowderRefinementServer>(bare.Get(), IID_IKTPowderRefinementServer, false));
    m_host.SetBareRefinementServer(false);
    // Switching back gives the very object served at the start, so the bare one did not displace
    // it.
    EXPECT_EQ(Lookup().Get(), first.Get());
}

TEST_F(RefinementServerTest, TheSevenOperationsRecordTheirArgumentsOrAPlannedFault) {
    QorComPtr<IKTPowderRefinementServer> server = ServerComponent();
    // Two different pointers, mixed with nulls in a different pattern per operation, so that
    // swapped or dropped arguments would change the logged text.
    IUnknown* a = m_scope;
    IUnknown* b = static_cast<IPKChart2dGraph*>(m_pattern);
    QorComPtr<IHFState> diffraction = m_host.State("QuarzelState");
    EXPECT_EQ(server->Operation1(a, nullptr, b, nullptr, nullptr, a, 7), S_OK);
    EXPECT_EQ(server->Operation2(a, b), S_OK);
    EXPECT_EQ(server->Operation3(a, b, nullptr), S_OK);
    EXPECT_EQ(server->Operation4(nullptr, b, a), S_OK);
    EXPECT_EQ(server->Operation5(a, diffraction.Get(), b, nullptr), S_OK);
    EXPECT_EQ(server->Operation6(a, a, a, b, b, b), S_OK);
    EXPECT_EQ(server->Operation7(b, nullptr, a, nullptr, b, nullptr), S_OK);
    const std::string pa = Pointer(a);
    const std::string pb = Pointer(b);
    // An entry is the operation's name followed by its arguments in call order, separated by
    // single spaces, with null spelled out and the number in decimal.
    for (const std::string& entry :
         {"IKTPowderRefinementServer::Operation1 " + pa + " null " + pb + " null null " + pa + " 7",
          "IKTPowderRefinementServer::Operation2 " + pa + " " + pb,
          "IKTPowderRefinementServer::Operation3 " + pa + " " + pb + " null",
          "IKTPowderRefinementServer::Operation4 null " + pb + " " + pa,
          "IKTPowderRefinementServer::Operation5 " + pa + " " + Pointer(diffraction.Get()) + " " +
              pb + " null",
          "IKTPowderRefinementServer::Operation6 " + pa + " " + pa + " " + pa + " " + pb + " " +
              pb + " " + pb,
          "IKTPowderRefinementServer::Operation7 " + pb + " null " + pa + " null " + pb + " null"})
        EXPECT_TRUE(Host::CallLog::Contains(entry)) << entry;
    // The same call succeeded above, so the changed code and text come from the plan alone.
    Host::PlanFault("IKTPowderRefinementServer::Operation3", E_ACCESSDENIED, "Not now.");
    EXPECT_EQ(server->Operation3(a, b, nullptr), E_ACCESSDENIED);
    EXPECT_EQ(QorResult::LastDescription(), "Not now.");
}

}  // namespace

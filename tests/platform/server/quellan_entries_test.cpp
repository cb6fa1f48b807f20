// qlExeMain: the input file of a structure search written from the states, the job's model and the
// experimental pattern, and the failures it reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "host/chart_document.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "host/in_memory_host.h"
#include "host/model_document.h"
#include "host/state_definitions.h"
#include "host/whole_file.h"
#include "server/quellan_input.h"
#include "server/server_library.h"

namespace {

class QuellanEntryTest : public ::testing::Test {
protected:
    QuellanEntryTest()
        : m_folder((std::filesystem::temp_directory_path() /
                    ("quarzel-qlexe-" + std::to_string(::getpid())))
                       .string()),
          m_host(std::make_unique<Host::InMemoryHost>(m_folder)) {
        m_model = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
        m_model->SetPeriodicity(3);
        m_model->SetCell({4.594, 4.594, 2.959, 90, 90, 90});
        m_model->SetOperators(
            {*Host::SymmetryOperator::Parse("x,y,z"), *Host::SymmetryOperator::Parse("-x,-y,z")});
        m_model->AddAtom({"Ti", 0, 0, 0, 1, 0.006, 40});
        m_model->AddAtom({"O", 0.22, 0.22, 0, 1, 0.007, 7});
        m_model->get_ContentAsScope(m_scope.Out());
        m_chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
        m_graph = m_chart->Chart(1)->AddGraph();
        m_graph->SetPoints({20, 20.02, 20.04}, {100, 250.5, 1.0 / 3.0});
        for (const char* logic : {"QuarzelState", "Quellan", "PowderRefinement"})
            m_states.push_back(
                QorComPtr<IHFState>::Adopt(Host::NewState(logic, Host::FindLogicState(logic))));
        Host::ResetObservations();
        Server::ReportFailure("");
    }
    ~QuellanEntryTest() override {
        m_host.reset();
        std::filesystem::remove_all(m_folder);
    }

    std::string InputPath() const { return m_host->DocumentsFolder() + "/Job1/dcInFile.dat"; }
    LONG Write(const std::string& path, IUnknown* scope, IPKChart2dGraph* graph,
               const char* trajectory = "Job1.trj") {
        LONG status = -1;
        qlExeMain(path.c_str(), trajectory, m_states[0].Get(), m_states[1].Get(), m_states[2].Get(),
                  m_host->ContainerRoot(), nullptr, scope, graph, &status);
        return status;
    }

    std::string m_folder;
    std::unique_ptr<Host::InMemoryHost> m_host;
    QorComPtr<Host::CModelDocument> m_model;
    QorComPtr<IHFScope> m_scope;
    QorComPtr<Host::CChartDocument> m_chart;
    Host::CChartGraph* m_graph = nullptr;
    std::vector<QorComPtr<IHFState>> m_states;
};

TEST_F(QuellanEntryTest, TheInputHoldsTheStatesTheModelInScopeOrderAndThePattern) {
    ASSERT_EQ(Write(InputPath(), m_scope.Get(), m_graph), 0) << Server::LastFailure();
    EXPECT_TRUE(Host::CallLog::Contains("qlExeMain " + InputPath() + " trajectory=Job1.trj"));
    std::string text;
    ASSERT_EQ(Host::ReadWholeFile(InputPath(), &text), S_OK);
    Server::QuellanInput input = Server::ReadQuellanInput(text);
    EXPECT_EQ(input.trajectoryFile, "Job1.trj");
    const Host::StateDefinition& diffraction = *Host::FindLogicState("QuarzelState");
    ASSERT_EQ(input.diffractionState.size(), diffraction.size());
    for (std::size_t i = 0; i < diffraction.size(); ++i) {
        EXPECT_EQ(input.diffractionState[i].first, diffraction[i].name);
        EXPECT_EQ(input.diffractionState[i].second.Double(), diffraction[i].defaultValue.Double());
    }
    ASSERT_EQ(input.solutionState.size(), 2u);
    EXPECT_EQ(input.solutionState[0].first, "WriteTrajectory");
    EXPECT_TRUE(input.solutionState[0].second.Bool());
    EXPECT_EQ(input.refinementState.size(), Host::FindLogicState("PowderRefinement")->size());
    EXPECT_EQ(input.cell.c, 2.959);
    EXPECT_EQ(input.symmetryOperators, (std::vector<std::string>{"x,y,z", "-x,-y,z"}));
    ASSERT_EQ(input.atoms.size(), 2u);
    EXPECT_EQ(input.atoms[1].element, "O");
    EXPECT_EQ(input.atoms[1].x, 0.22);
    EXPECT_EQ(input.atoms[1].uIso, 0.007);
    EXPECT_EQ(input.twoTheta, m_graph->X());
    EXPECT_EQ(input.intensity, m_graph->Y());
}

TEST_F(QuellanEntryTest, ItFailsWithADescriptionTheModuleCompletesItsMessageWith) {
    auto emptyChart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    Host::CChartGraph* empty = emptyChart->Chart(1)->AddGraph();
    QorComPtr<IHFScope> chartScope;
    ASSERT_EQ(m_chart->get_ContentAsScope(chartScope.Out()), S_OK);
    struct Case {
        const char* name;
        std::string path;
        IUnknown* scope;
        IPKChart2dGraph* graph;
        const char* fault;
        std::string description;
    };
    const Case kCases[] = {
        {"a pattern without points", InputPath(), m_scope.Get(), empty, nullptr,
         "the experimental pattern holds no points"},
        {"no pattern", InputPath(), m_scope.Get(), nullptr, nullptr,
         "no experimental pattern was given"},
        {"no scope", InputPath(), nullptr, m_graph, nullptr,
         "the job's scope leads to no 3D model"},
        {"a scope of a chart", InputPath(), chartScope.Get(), m_graph, nullptr,
         "the job's scope leads to no 3D model"},
        {"a file that cannot be written", m_host->DocumentsFolder(), m_scope.Get(), m_graph,
         nullptr, "the input file " + m_host->DocumentsFolder() + " cannot be written"},
        {"a planned failure", InputPath(), m_scope.Get(), m_graph, "qlExeMain",
         "The search's input cannot be made."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Host::ResetObservations();
        if (c.fault) Host::PlanFault(c.fault, E_FAIL, c.description);
        EXPECT_NE(Write(c.path, c.scope, c.graph), 0);
        EXPECT_EQ(CQuarzelCommon::GetErrorMessage("Quellan input file generation failed."),
                  "Quellan input file generation failed.\n" + c.description);
        EXPECT_FALSE(std::filesystem::exists(InputPath()));
    }
}

}  // namespace

// qlExeMain: the input file of a structure search written from the states, the job's model and the
// experimental pattern, and the failures it reports; qlCorvaneUpdateFromFile: the search's output
// back into the target model and the solution chart.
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
#include "server/numerics/unit_cell.h"
#include "server/quellan_input.h"
#include "server/server_library.h"

namespace {

// Fixture with what a caller of the two entries holds: a host on a temporary folder, a model of
// two atoms and its scope, a chart graph of three points, and one state per logic name. The order
// of m_states matters, because Write and the tests pass the states by index: 0 is QuarzelState, 1
// is Quellan and 2 is PowderRefinement.
class QuellanEntryTest : public ::testing::Test {
protected:
    // The process ID keeps test processes that run at the same time out of each other's folder.
    // m_folder is declared before m_host and so is initialised first, which the host's constructor
    // argument needs.
    QuellanEntryTest()
        : m_folder((std::filesystem::temp_directory_path() /
                    ("quarzel-qlexe-" + std::to_string(::getpid())))
                       .string()),
          m_host(std::make_unique<Host::InMemoryHost>(m_folder)) {
        m_model = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
        m_model->SetPeriodicity(3);
        // c differs from a and b, so cell lengths written in another order would show in the check
        // of 2.959.
        m_model->SetCell({4.594, 4.594, 2.959, 90, 90, 90});
        m_model->SetOperators(
            {*Host::SymmetryOperator::Parse("x,y,z"), *Host::SymmetryOperator::Parse("-x,-y,z")});
        // The last field is the atom's ID. Scope order is Ti (40), then O (7), the reverse of ID
        // order, so an input sorted by ID would put O first and fail.
        m_model->AddAtom({"Ti", 0, 0, 0, 1, 0.006, 40});
        m_model->AddAtom({"O", 0.22, 0.22, 0, 1, 0.007, 7});
        m_model->get_ContentAsScope(m_scope.Out());
        m_chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
        m_graph = m_chart->Chart(1)->AddGraph();
        // 1.0 / 3.0 has no finite decimal form; it comes back equal only when the file carries
        // enough digits to restore the same double.
        m_graph->SetPoints({20, 20.02, 20.04}, {100, 250.5, 1.0 / 3.0});
        for (const char* logic : {"QuarzelState", "Quellan", "PowderRefinement"})
            m_states.push_back(
                QorComPtr<IHFState>::Adopt(Host::NewState(logic, Host::FindLogicState(logic))));
        // The call log and the last failure are reached through static calls and not through the
        // fixture, so each test starts by clearing them.
        Host::ResetObservations();
        Server::ReportFailure("");
    }
    ~QuellanEntryTest() override {
        // Members are destroyed after this body, so without the reset the host would outlive its
        // folder.
        m_host.reset();
        std::filesystem::remove_all(m_folder);
    }

    std::string InputPath() const { return m_host->DocumentsFolder() + "/Job1/dcInFile.dat"; }
    // Calls qlExeMain with the fixture's states and returns the status it sets. Starting at -1
    // means that a 0 can only come from the entry. A null scope or graph is passed on as it is,
    // which the failure cases use.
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
    // The loop below indexes both lists with the same i, so a difference in length has to stop the
    // test here. Equal names at equal positions also fix the order: the properties follow the
    // state's definition.
    ASSERT_EQ(input.diffractionState.size(), diffraction.size());
    for (std::size_t i = 0; i < diffraction.size(); ++i) {
        EXPECT_EQ(input.diffractionState[i].first, diffraction[i].name);
        EXPECT_EQ(input.diffractionState[i].second.Double(), diffraction[i].defaultValue.Double());
    }
    ASSERT_EQ(input.solutionState.size(), Host::FindLogicState("Quellan")->size());
    EXPECT_EQ(input.solutionState[0].first, "WriteTrajectory");
    EXPECT_TRUE(input.solutionState[0].second.Bool());
    EXPECT_EQ(input.refinementState.size(), Host::FindLogicState("PowderRefinement")->size());
    EXPECT_EQ(input.cell.c, 2.959);
    EXPECT_EQ(input.symmetryOperators, (std::vector<std::string>{"x,y,z", "-x,-y,z"}));
    ASSERT_EQ(input.atoms.size(), 2u);
    EXPECT_EQ(input.atoms[1].element, "O");
    // Atoms are written with fractional coordinates: 0.22 as given to AddAtom, not 0.22 * 4.594 =
    // 1.01068 along the axis.
    EXPECT_EQ(input.atoms[1].x, 0.22);
    EXPECT_EQ(input.atoms[1].uIso, 0.007);
    EXPECT_EQ(input.twoTheta, m_graph->X());
    EXPECT_EQ(input.intensity, m_graph->Y());
}

TEST_F(QuellanEntryTest, ItFailsWithADescriptionTheModuleCompletesItsMessageWith) {
    auto emptyChart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    Host::CChartGraph* empty = emptyChart->Chart(1)->AddGraph();
    // A working scope, but that of a chart document: it is refused in the same words as a null
    // scope, since neither leads to a model.
    QorComPtr<IHFScope> chartScope;
    ASSERT_EQ(m_chart->get_ContentAsScope(chartScope.Out()), S_OK);
    // One failing call. fault names the entry whose failure is planned, or is null when the
    // arguments alone must cause it; description is the line expected under the module's own
    // message.
    struct Case {
        const char* name;
        std::string path;
        IUnknown* scope;
        IPKChart2dGraph* graph;
        const char* fault;
        std::string description;
    };
    // Each case but the planned one spoils a single argument and leaves the others usable, so the
    // description can only be due to that argument. The path that cannot be written is the
    // documents folder itself, as a directory cannot be opened as a file for writing. A missing
    // pattern and a pattern without points have descriptions of their own.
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
        // The module's sentence comes first and the server's description follows on the next line;
        // both parts and the break between them are compared.
        EXPECT_EQ(CQuarzelCommon::GetErrorMessage("Quellan input file generation failed."),
                  "Quellan input file generation failed.\n" + c.description);
        // InputPath() is looked at even in the case that writes elsewhere: no case may leave an
        // input that a search could pick up.
        EXPECT_FALSE(std::filesystem::exists(InputPath()));
    }
}

// The best structure reaches the target's atoms in place (IDs kept) and the three curves the
// chart's first three graphs; a fourth graph is left alone.
TEST_F(QuellanEntryTest, TheOutputFillsTheTargetModelAndTheSolutionChart) {
    Server::QuellanOutput output;
    output.bestRwp = 9.5;
    // The output holds Cartesian positions, so the fractional ones are converted with the target's
    // own cell: (0.5, 0.5, 0.5) becomes (2.297, 2.297, 1.4795).
    const Numerics::Orthogonalisation frame({4.594, 4.594, 2.959, 90, 90, 90});
    output.atoms = {{"Ti", frame.ToCartesian({0.5, 0.5, 0.5})},
                    {"O", frame.ToCartesian({0.3048, 0.3048, 0})}};
    output.twoTheta = {20, 20.02, 20.04};
    output.observed = {100, 250.5, 4};
    output.calculated = {90, 260, 1.0 / 3.0};
    const std::string path = m_host->DocumentsFolder() + "/Job1/dcOutFile.dat";
    ASSERT_EQ(Host::WriteWholeFile(path, Server::WriteQuellanOutput(output)), S_OK);
    auto solution = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    // Three graphs take the curves. The fourth gets a point of its own, so that clearing or
    // refilling it would be noticed.
    for (int i = 0; i < 4; ++i) solution->Chart(1)->AddGraph();
    solution->Chart(1)->Graph(4)->SetPoints({1}, {2});

    LONG status = -1;
    qlCorvaneUpdateFromFile(path.c_str(), m_states[0].Get(), m_host->ContainerRoot(), nullptr,
                            m_scope.Get(), solution->Chart(1), &status);
    ASSERT_EQ(status, 0) << Server::LastFailure();
    EXPECT_TRUE(Host::CallLog::Contains("qlCorvaneUpdateFromFile " + path));
    // The model counts its atoms from 1, the output from 0. The 1e-12 leaves room for rounding, as
    // the model was built from fractional coordinates and the file gives Cartesian ones.
    for (LONG atom = 1; atom <= 2; ++atom)
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(m_model->CartesianPosition(atom)[axis],
                        output.atoms[std::size_t(atom - 1)].cartesian[axis], 1e-12);
    EXPECT_EQ(m_model->Atom(1).id, 40);
    EXPECT_EQ(m_model->Atom(2).id, 7);
    EXPECT_EQ(m_model->Atom(2).element, "O");
    Host::CChart2d* chart = solution->Chart(1);
    EXPECT_EQ(chart->Graph(1)->X(), output.twoTheta);
    EXPECT_EQ(chart->Graph(1)->Y(), output.observed);
    EXPECT_EQ(chart->Graph(2)->Y(), output.calculated);
    EXPECT_EQ(chart->Graph(3)->X(), output.twoTheta);
    // The third curve is observed minus calculated: 100 - 90 = 10, 250.5 - 260 = -9.5 and 4 - 1/3.
    // The exact comparison of the last one needs both values to come through the file unrounded.
    EXPECT_EQ(chart->Graph(3)->Y(), (std::vector<double>{10, -9.5, 4 - 1.0 / 3.0}));
    EXPECT_EQ(chart->Graph(4)->Y(), std::vector<double>{2});
}

TEST_F(QuellanEntryTest, AnOutputThatDoesNotFitChangesNothing) {
    const std::string folder = m_host->DocumentsFolder() + "/Job1/";
    // Builds an output text with a chosen atom count and Rwp. The rest is well formed, so only the
    // chosen part can be refused.
    auto outputWith = [&](std::size_t atoms, const char* rwp) {
        std::string text =
            "dcOutFile 1\nrwp " + std::string(rwp) + "\natoms " + std::to_string(atoms) + "\n";
        for (std::size_t i = 0; i < atoms; ++i) text += "O 1 1 1\n";
        return text + "pattern 1\n20 1 2\nend\n";
    };
    const std::pair<const char*, std::string> kFiles[] = {
        {"three.dat", outputWith(3, "1")},
        {"two.dat", outputWith(2, "1")},
        {"nan.dat", outputWith(2, "nan")},
        {"cut.dat", outputWith(2, "1").substr(0, 30)},
    };
    for (const auto& [name, text] : kFiles)
        ASSERT_EQ(Host::WriteWholeFile(folder + name, text), S_OK);
    auto chartOf = [](int graphs) {
        auto chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
        for (int i = 0; i < graphs; ++i) chart->Chart(1)->AddGraph();
        return chart;
    };
    // Held here for the whole test, because the cases keep only raw pointers to these charts.
    QorComPtr<Host::CChartDocument> three = chartOf(3), two = chartOf(2);
    struct Case {
        const char* name;
        const char* file;
        Host::CChartDocument* chart;
        std::string description;
    };
    // two.dat fits the model, so its two cases fail on the chart alone; three.dat is well formed
    // as well and fails only against the model's two atoms.
    const Case kCases[] = {
        {"one atom too many", "three.dat", three.Get(),
         "the output file holds 3 atoms, the target model 2"},
        {"a chart of two graphs", "two.dat", two.Get(),
         "the chart has 2 graphs, fewer than the 3 of the final curves"},
        {"an Rwp that is not finite", "nan.dat", three.Get(),
         "the output file " + folder + "nan.dat: line 2: 'nan' is not a finite number"},
        {"a cut file", "cut.dat", three.Get(),
         "the output file " + folder +
             "cut.dat: line 3: 2 lines announced, more than the 5 bytes left can hold"},
        {"a missing file", "none.dat", three.Get(),
         "the output file " + folder + "none.dat cannot be read"},
        {"no chart", "two.dat", nullptr, "no chart for the final curves was given"},
    };
    // All cases run on the same model and are compared with this one text, so a partial change,
    // such as atoms moved before the chart was checked, would be seen.
    const std::string before = m_model->ToText();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Starts at 0, the reverse of the success test, so the entry itself has to report the
        // failure.
        LONG status = 0;
        qlCorvaneUpdateFromFile((folder + c.file).c_str(), m_states[0].Get(),
                                m_host->ContainerRoot(), nullptr, m_scope.Get(),
                                c.chart ? c.chart->Chart(1) : nullptr, &status);
        EXPECT_NE(status, 0);
        // No two cases expect the same description, so one left over from the case before cannot
        // pass.
        EXPECT_EQ(Server::LastFailure(), c.description);
        EXPECT_EQ(m_model->ToText(), before);
        EXPECT_TRUE(three->Chart(1)->Graph(1)->X().empty());
    }
}

}  // namespace

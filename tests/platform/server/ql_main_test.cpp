// qlMain on a hand-built list of run documents: the search of the solution model against the
// experimental graph, its trial in the working model, its best in the solution model, the final
// curves, the status text and the trajectory; and the lists it refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "host/chart_document.h"
#include "host/host_state.h"
#include "host/in_memory_host.h"
#include "host/model_document.h"
#include "host/state_definitions.h"
#include "host/text_document.h"
#include "platform/server/numerics/search_problems.h"
#include "server/numerics/pattern_fit.h"
#include "server/quellan_run.h"
#include "server/server_library.h"
#include "server/server_state.h"
#include "support/model_atoms.h"
#include "trajectory/trj_handle.h"

namespace {

using namespace NumericsTest;

// Drives qlMain against real documents kept in memory, with files only in a temporary folder. The
// constructor builds a starting state in which a short search can succeed: states, two equal
// models, an experimental pattern computed from a known structure, an empty three-graph chart and
// a text document. List then arranges these as the run's eight slots and Run makes the call, so a
// test changes one slot or the count to get a different run. What the search writes is read back
// from the same fixture documents, and they must outlive the call because the list holds bare
// pointers.
class QlMainTest : public ::testing::Test {
protected:
    QlMainTest()
        : m_folder((std::filesystem::temp_directory_path() /
                    ("quarzel-qlmain-" + std::to_string(::getpid())))
                       .string()),
          m_host(std::make_unique<Host::InMemoryHost>(m_folder)) {
        // Run passes these states by index, 0, 1 and 2, and the property settings below address
        // index 1, so the order of the names matters.
        for (const char* logic : {"QuarzelState", "Quellan", "PowderRefinement"})
            m_states.push_back(
                QorComPtr<IHFState>::Adopt(Host::NewState(logic, Host::FindLogicState(logic))));
        // One cycle of 300 trials with a report every 100 keeps the run short and fixes what the
        // first test expects: "Cycle 1 of 1", "Trials 300 of 300" and 300 / 100 = 3 trajectory
        // frames.
        CQuarzelCommon::SetPropertyValue(Server::kNumberOfCycles, m_states[1].Get(),
                                         QorVariant::Int(1));
        CQuarzelCommon::SetPropertyValue(Server::kTrialsPerCycle, m_states[1].Get(),
                                         QorVariant::Int(300));
        CQuarzelCommon::SetPropertyValue(Server::kReportInterval, m_states[1].Get(),
                                         QorVariant::Int(100));
        // Two separate documents from the same recipe, so that a change to one model during the
        // search can't show up in the other.
        m_solution = Model();
        m_working = Model();
        m_solution->get_ContentAsScope(m_solutionScope.Out());
        m_working->get_ContentAsScope(m_workingScope.Out());

        // The truth's pattern under the state's own settings, to 30 degrees.
        m_settings = Server::PatternSettingsOf(m_states[0].Get());
        // The range and step are kept in m_settings because the first test simulates the
        // solution's pattern with the same settings; 5 to 30 degrees in steps of 0.02 is about
        // 1250 points.
        m_settings.twoThetaMin = 5.0;
        m_settings.twoThetaMax = 30.0;
        m_settings.twoThetaStep = 0.02;
        const ObservedPattern truth = TruthPattern(m_settings);
        m_experiment = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
        m_experiment->Chart(1)->AddGraph()->SetPoints(truth.twoTheta, truth.intensity);
        m_final = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
        // The final chart gets its three graphs before the run; the first test reads them as
        // observed, calculated and difference, numbered from 1.
        for (int i = 0; i < 3; ++i) m_final->Chart(1)->AddGraph();
        m_text = QorComPtr<Host::CTextDocument>::Adopt(Host::NewTextDocument());
        m_trajectory = m_folder + "/run.trj";
        std::filesystem::create_directories(m_folder);
    }
    // The host was built on the folder, so it is released before the folder and everything in it
    // is deleted.
    ~QlMainTest() override {
        m_host.reset();
        std::filesystem::remove_all(m_folder);
    }

    // The displaced recovery molecule, one motion group and the carboxyl's twister, user IDs 101...
    static QorComPtr<Host::CModelDocument> Model() {
        auto model = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
        model->SetPeriodicity(3);
        model->SetCell(RecoveryCell());
        // These four operators have to describe the same symmetry as P21c(), which the first test
        // uses to recompute the pattern from this model's atoms.
        model->SetOperators({*Host::SymmetryOperator::Parse("x,y,z"),
                             *Host::SymmetryOperator::Parse("-x,y+1/2,-z+1/2"),
                             *Host::SymmetryOperator::Parse("-x,-y,-z"),
                             *Host::SymmetryOperator::Parse("x,-y+1/2,z+1/2")});
        LONG id = 101;
        std::vector<LONG> all;
        for (const Numerics::Atom& atom : DisplacedReference(70.0)) {
            model->AddAtom({atom.element, atom.x, atom.y, atom.z, atom.occupancy, atom.uIso, id++});
            // Positions count from 1, unlike the user IDs: the size before the push is 0 for the
            // first atom, which gives 1, and 12 for the thirteenth, which gives 13 beside ID 113.
            all.push_back(static_cast<LONG>(all.size()) + 1);
        }
        model->AddMotionGroup(all);
        model->AddTorsionTwister({2, 1, 7, 8, {8, 9}});
        return model;
    }

    // The slots are positional: 0 the solution model, 2 the experimental graph, 3 the final chart,
    // 5 the status text, 6 the working model, and 1, 4 and 7 empty. Each cast selects the
    // interface through which the object is passed as IUnknown. The pointers carry no ownership,
    // and each call returns a fresh vector that a test may alter.
    std::vector<IUnknown*> List() {
        return {m_solutionScope.Get(),
                nullptr,
                static_cast<IPKChart2dGraph*>(m_experiment->Chart(1)->Graph(1)),
                static_cast<IPKChart2d*>(m_final->Chart(1)),
                nullptr,
                static_cast<IPKTextDocument*>(m_text.Get()),
                m_workingScope.Get(),
                nullptr};
    }

    // The count is separate from the list's size so that a test can state a wrong one. Status
    // starts at -1, so a call that never writes it isn't taken for the success value 0.
    LONG Run(std::vector<IUnknown*> list, LONG count, const std::string& trajectory) {
        LONG status = -1;
        qlMain(m_states[0].Get(), m_states[1].Get(), m_states[2].Get(), m_host->ContainerRoot(),
               nullptr, list.data(), count, trajectory.c_str(), &status);
        return status;
    }

    // Declared ahead of m_host because members are initialised in declaration order and the host
    // is constructed from this path.
    std::string m_folder;
    std::unique_ptr<Host::InMemoryHost> m_host;
    std::vector<QorComPtr<IHFState>> m_states;
    QorComPtr<Host::CModelDocument> m_solution, m_working;
    QorComPtr<IHFScope> m_solutionScope, m_workingScope;
    Numerics::PatternSettings m_settings;
    QorComPtr<Host::CChartDocument> m_experiment, m_final;
    QorComPtr<Host::CTextDocument> m_text;
    std::string m_trajectory;
};

TEST_F(QlMainTest, TheSolutionModelTheChartTheStatusAndTheTrajectoryHoldTheSearch) {
    std::string windows = m_trajectory;
    // The run gets the path with backslashes, while the file is opened below under its
    // forward-slash name, so the test also requires the separators to be translated.
    for (char& c : windows)
        if (c == '/') c = '\\';
    ASSERT_EQ(Run(List(), 8, windows), 0) << Server::LastFailure();

    // The solution model: the same atoms, IDs and groups, moved rigidly.
    ASSERT_EQ(m_solution->AtomCount(), 13);
    EXPECT_EQ(m_solution->Atom(1).id, 101);
    EXPECT_EQ(m_solution->Atom(13).id, 113);
    EXPECT_EQ(m_solution->MotionGroupCount(), 1);
    EXPECT_EQ(m_solution->TorsionTwisterCount(), 1);
    const auto distance = [](const Numerics::Vector3& u, const Numerics::Vector3& v) {
        return std::hypot(u[0] - v[0], u[1] - v[1], u[2] - v[2]);
    };
    // A fresh model supplies the starting positions, since the run has moved the atoms of
    // m_solution.
    QorComPtr<Host::CModelDocument> reference = Model();
    // Without this check a search that left the model untouched would still pass the rigidity
    // check that follows.
    EXPECT_GT(distance(m_solution->CartesianPosition(1), reference->CartesianPosition(1)), 1e-3);
    // The twister doesn't name atom 10, so its distance to atom 1 has to survive both the group's
    // motion and the twist.
    EXPECT_NEAR(distance(m_solution->CartesianPosition(1), m_solution->CartesianPosition(10)),
                distance(reference->CartesianPosition(1), reference->CartesianPosition(10)), 1e-9);

    // The chart: observed, calculated (the solution model's simulated pattern after the scale)
    // and difference.
    Host::CChart2d* chart = m_final->Chart(1);
    const std::vector<double>& x = m_experiment->Chart(1)->Graph(1)->X();
    const std::vector<double>& y = m_experiment->Chart(1)->Graph(1)->Y();
    EXPECT_EQ(chart->Graph(1)->X(), x);
    EXPECT_EQ(chart->Graph(1)->Y(), y);
    std::vector<double> calculated;
    // An independent fit of the solution's atoms to the observed points; it fills the curve
    // compared with graph 2 and yields the Rwp compared with the status text.
    const Numerics::FitFigures fit = Numerics::FitToPattern(
        RecoveryCell(), Numerics::CellContent(AtomsOf(*m_solution.Get()), P21c()), P21c(),
        m_settings, x, y, &calculated);
    ASSERT_EQ(chart->Graph(2)->Y().size(), calculated.size());
    // Every fiftieth point is enough of a sample. The tolerance is absolute near zero and relative
    // for strong points: an intensity of 1000 allows about 1e-6.
    for (std::size_t i = 0; i < calculated.size(); i += 50)
        EXPECT_NEAR(chart->Graph(2)->Y()[i], calculated[i], 1e-9 * (1.0 + calculated[i]));
    EXPECT_NEAR(chart->Graph(3)->Y()[100], y[100] - chart->Graph(2)->Y()[100], 1e-9);

    // The status text: its lines, the best Rwp that of the solution's pattern.
    QorBSTR text;
    ASSERT_EQ(m_text->get_Text(text.Out()), S_OK);
    const std::string status = text.ToString();
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(status.rfind("Quellan structure search", 0), 0u) << status;
    EXPECT_NE(status.find("\nCycle 1 of 1\n"), std::string::npos) << status;
    EXPECT_NE(status.find("\nTrials 300 of 300\n"), std::string::npos) << status;
    EXPECT_NE(status.find("\nfinished\n"), std::string::npos) << status;
    const std::size_t best = status.find("Best Rwp ");
    ASSERT_NE(best, std::string::npos);
    // "Best Rwp " is 9 characters long, so the number starts at best + 9. The text gives a
    // percentage and the fit a fraction: 0.12 must read as 12, within 1.2e-5.
    EXPECT_NEAR(std::stod(status.substr(best + 9)), 100.0 * fit.rwp, 1e-6 * 100.0 * fit.rwp);

    // The trajectory: three frames, the last one where the working model stands.
    std::int32_t id = 0, code = 0, frames = 0, count = 0;
    TrjOpen(m_trajectory.c_str(), 100, id, code);
    ASSERT_EQ(code, 0);
    TrjGetHeaderInt(id, 2021, &frames, 1, count, code);
    EXPECT_EQ(frames, 3);
    TrjGoToFrame(id, 3, code);
    std::vector<double> xyz(3 * 13);
    TrjGetFrameValue(id, 1071, xyz.data(), 3 * 13, count, code);
    TrjClose(id, code);
    // Coordinates lie atom by atom in one flat array while atoms count from 1: atom 1 takes
    // indices 0 to 2, and the z of atom 13 is at 3 * 12 + 2 = 38.
    for (LONG i = 1; i <= 13; ++i)
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(m_working->CartesianPosition(i)[a], xyz[3 * (i - 1) + a], 1e-9);
}

TEST_F(QlMainTest, AListItCannotSearchFailsWithItsDescription) {
    struct Case {
        const char* name;
        std::vector<IUnknown*> list;
        LONG count;
        const char* says;
    };
    // Each list starts out complete and has a single slot changed, so the expected message can be
    // tied to that one defect.
    std::vector<IUnknown*> noSolution = List(), noPattern = List(), still = List();
    noSolution[0] = nullptr;
    noPattern[2] = nullptr;
    QorComPtr<Host::CModelDocument> molecule = Model();
    molecule->SetPeriodicity(0);
    // The scope stays in a local variable until the cases have run, because the list stores only
    // its raw pointer.
    QorComPtr<IHFScope> moleculeScope;
    molecule->get_ContentAsScope(moleculeScope.Out());
    std::vector<IUnknown*> notCrystal = List();
    notCrystal[0] = moleculeScope.Get();
    auto bare = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
    bare->SetPeriodicity(3);
    bare->SetCell(RecoveryCell());
    // An atom in a periodic cell, but with no motion group or twister, which leaves the search no
    // degree of freedom.
    bare->AddAtom({"C", 0.1, 0.1, 0.1, 1, 0.01, 1});
    QorComPtr<IHFScope> bareScope;
    bare->get_ContentAsScope(bareScope.Out());
    still[0] = bareScope.Get();
    auto flat = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    // The graph exists but never receives points, which separates an empty pattern from the
    // missing one in noPattern.
    flat->Chart(1)->AddGraph();
    std::vector<IUnknown*> empty = List();
    empty[2] = static_cast<IPKChart2dGraph*>(flat->Chart(1)->Graph(1));
    // The first case passes a full list of eight with a count of 7, so the refusal must come from
    // the count alone.
    const Case cases[] = {
        {"seven documents", List(), 7, "the run documents are a list of 8, not 7"},
        {"no solution model", noSolution, 8, "the run documents hold no solution model"},
        {"no experimental pattern", noPattern, 8, "the run documents hold no experimental pattern"},
        {"nothing to move", still, 8, "nothing to move"},
        {"a model that is not a 3D crystal", notCrystal, 8, "the model is not a 3D crystal"},
        {"an empty pattern", empty, 8, "the experimental pattern holds no points"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(Run(c.list, c.count, ""), 0);
        // The description has to arrive by two routes: the server's last failure, and the error
        // message a caller obtains with its own default text.
        EXPECT_NE(Server::LastFailure().find(c.says), std::string::npos) << Server::LastFailure();
        EXPECT_NE(CQuarzelCommon::GetErrorMessage("Quellan failed.").find(c.says),
                  std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(m_trajectory));
}

}  // namespace

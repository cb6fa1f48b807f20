// What the refinement tests share: a project with a job manager, the rutile crystal "Rutile" and
// its simulated pattern (Cu K-alpha-1 and 2, 15 to 70 degrees, counts up to 10000) as the
// experimental graph, and a logic of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/module_interfaces.h"
#include "host/chart_document.h"
#include "host/host_log.h"
#include "host/job_manager.h"
#include "host/model_document.h"
#include "server/numerics/powder_pattern.h"
#include "server/server_state.h"
#include "server/symmetry_expansion.h"
#include "support/loaded_module.h"
#include "wemu/wemu_object.h"

namespace refinement_test {

constexpr double kRutileA = 4.594;
constexpr double kRutileC = 2.959;

// A logic of the extension answering the given faces besides IHFLogic; dispatch is not used.
template <typename... Faces>
class TestLogicOf : public WemuUndispatchedObject<IHFLogic, Faces...> {
public:
    // The out pointer is nulled before the refusal, so a caller that reads it after the failed
    // call finds null; a null out pointer is tolerated. The text is set along with the status, for
    // tests that compare both.
    HRESULT get_State(IHFState** state) override {
        if (state) *state = nullptr;
        QorResult::SetLastError(E_ACCESSDENIED, "The test's logic keeps its state to itself.");
        return E_ACCESSDENIED;
    }
    HRESULT OnConnect(IHFExtension*, VARIANT) override { return S_OK; }
    HRESULT get_Extension(IHFExtension**) override { return E_NOTIMPL; }
};

// The members build on one another in the order they are declared: m_host refers into m_project,
// so the project has to be constructed first and destroyed last. m_pattern is a bare pointer to a
// graph of the document m_chart holds.
class RefinementProject {
public:
    RefinementProject() : m_host(m_project.Host()) {
        m_jobs = QorComPtr<Host::CJobManager>::Adopt(Host::NewJobManager(m_host));
        m_host.SetJobManager(m_jobs.Get());
        m_model = NewRutile("Rutile");
        m_model->get_ContentAsScope(m_scope.Out());
        QorComPtr<IHFStateValues> diffraction = m_host.StateValues("QuarzelState");
        // The range must be in the state before PatternSettingsOf reads it below, because the
        // pattern is simulated from those settings.
        diffraction->SetDouble(u"TwoThetaMin", 15.0);
        diffraction->SetDouble(u"TwoThetaMax", 70.0);
        const Server::ModelCrystal crystal = Server::ReadModelCrystal(m_model->Unknown());
        const Numerics::PowderPattern pattern = Numerics::SimulatePowderPattern(
            crystal.cell, crystal.atoms, crystal.operators,
            Server::PatternSettingsOf(m_host.State("QuarzelState").Get()));
        std::vector<double> counts = pattern.intensity;
        // max_element needs at least one point, and the scale needs a peak above zero. The peak is
        // copied before the loop, so the factor stays fixed while the counts change: a strongest
        // count of 250 gives a factor of 40 and itself becomes 10000.
        const double strongest = *std::max_element(counts.begin(), counts.end());
        for (double& y : counts) y *= 10000.0 / strongest;
        m_chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
        m_pattern = m_chart->Chart(1)->AddGraph();
        m_pattern->SetPoints(pattern.twoTheta, counts);
        m_refinement = m_host.StateValues("PowderRefinement");
        // Building the project already made host calls and may have left an error text behind.
        // Both are dropped here, so a test's log and its first Result() start from the test's own
        // calls.
        Host::ResetObservations();
        TakeErrorDescription();
    }

    // A failed load is recorded as a test failure but does not stop the caller, which still gets
    // the renamed model.
    static QorComPtr<Host::CModelDocument> NewRutile(const std::string& name) {
        auto model = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
        EXPECT_EQ(model->Load(std::string(QUARZEL_TEST_DATA) + "/host/rutile_crystal.xsd"), S_OK);
        model->SetName(name);
        return model;
    }

    Host::InMemoryHost& HostApp() { return m_host; }
    Host::CJobManager& Jobs() { return *m_jobs.Get(); }
    // Null while no job exists; otherwise a borrowed pointer to the newest entry of the manager's
    // list.
    Host::CManagedJob* LastJob() {
        return m_jobs->Jobs().empty() ? nullptr : m_jobs->Jobs().back().Get();
    }
    Host::CModelDocument& Model() { return *m_model.Get(); }
    IUnknown* Scope() { return m_scope.Get(); }
    IPKChart2dGraph* Pattern() { return m_pattern; }
    Host::CChartGraph* PatternGraph() { return m_pattern; }
    Host::CChartDocument& Chart() { return *m_chart.Get(); }
    IHFStateValues* Settings() { return m_refinement.Get(); }
    // The settings of the "PowderRefinement" logic the host holds now (a new one after the
    // logics were disconnected).
    void RefreshSettings() { m_refinement = m_host.StateValues("PowderRefinement"); }
    void Set(bool synchronous, LONG refineType) {
        EXPECT_EQ(
            m_refinement->SetBool(u"IsSynchronousJob", synchronous ? VARIANT_TRUE : VARIANT_FALSE),
            S_OK);
        EXPECT_EQ(m_refinement->SetLong(u"RefineType", refineType), S_OK);
    }
    // The start value of -1 is what a failed read returns, next to the failure it records.
    double Value(const char16_t* name) {
        double value = -1;
        EXPECT_EQ(m_refinement->GetDouble(name, &value), S_OK);
        return value;
    }
    // The host is asked for the logic at each call, so unlike Settings() this needs no refresh
    // after a disconnect.
    QorComPtr<IKTPowderRefinement> Refinement() {
        return QorComPtr<IKTPowderRefinement>(m_host.Logic("PowderRefinement").Get(),
                                              IID_IKTPowderRefinement, true);
    }
    QorComPtr<IKTPowderRefinementJobLauncher> Launcher() {
        return QorComPtr<IKTPowderRefinementJobLauncher>(
            m_host.Logic("PowderRefinementJobLauncher").Get(), IID_IKTPowderRefinementJobLauncher,
            true);
    }

private:
    TestProject m_project;
    Host::InMemoryHost& m_host;
    QorComPtr<Host::CJobManager> m_jobs;
    QorComPtr<Host::CModelDocument> m_model;
    QorComPtr<IHFScope> m_scope;
    QorComPtr<Host::CChartDocument> m_chart;
    Host::CChartGraph* m_pattern = nullptr;
    QorComPtr<IHFStateValues> m_refinement;
};

struct Outcome {
    HRESULT status;
    std::string message;
};
inline bool operator==(const Outcome& a, const Outcome& b) {
    return a.status == b.status && a.message == b.message;
}
// The base is put back to decimal after the status, so integers printed later on the same stream
// are not shown in hex.
inline std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    return out << "0x" << std::hex << static_cast<unsigned long>(outcome.status) << std::dec
               << " \"" << outcome.message << "\"";
}
// The error text is taken on failure alone. A success status, S_FALSE included, therefore has an
// empty message and compares equal to an Outcome written as {status, ""}.
inline Outcome Result(HRESULT status) {
    return {status, SUCCEEDED(status) ? std::string() : TakeErrorDescription()};
}

}  // namespace refinement_test

// What the tests of the structure-solution launch share: a project with a job manager, the
// "Rutile start" model and an experimental pattern, and a "Quellan" component built from the
// module's sources compiled into the test, so that its steps can be called one by one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/module_interfaces.h"
#include "host/chart_document.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "host/job_manager.h"
#include "host/model_document.h"
#include "host/whole_file.h"
#include "server/numerics/powder_pattern.h"
#include "server/quellan_run.h"
#include "server/server_library.h"
#include "server/server_state.h"
#include "server/symmetry_expansion.h"
#include "solve/quellan_exe.h"
#include "support/loaded_module.h"
#include "wemu/wemu_object.h"

HRESULT CreateQuellanExe(CQorUnknown** out);

namespace launch_test {

inline std::string TestFile(const std::string& path) {
    std::string bytes;
    EXPECT_EQ(Host::ReadWholeFile(path, &bytes), S_OK) << path;
    return bytes;
}

// A "Quellan" component of the compiled-in sources, connected to the container root and the
// extension as the host connects the module's, and disconnected at the end.
class DirectQuellan {
public:
    explicit DirectQuellan(Host::InMemoryHost& host) : m_host(host) {
        CQorUnknown* made = nullptr;
        EXPECT_EQ(CreateQuellanExe(&made), S_OK);
        EXPECT_EQ(made->FinalConstruct(), S_OK);
        m_component = static_cast<CQuellanExe*>(made);
        m_face = QorComPtr<IKTQuellan>(made->GetInnerUnknown(), IID_IKTQuellan, true);
        made->GetInnerUnknown()->Release();
        Connect();
    }
    // Connected to the container root only: no contained state.
    DirectQuellan(Host::InMemoryHost& host, bool withState) : DirectQuellan(host) {
        if (!withState) {
            Disconnect();
            QorComPtr<IHFContainerRootConsumer>(m_face.Get(), IID_IHFContainerRootConsumer, true)
                ->OnConnect(m_host.ContainerRoot());
        }
    }
    ~DirectQuellan() { Disconnect(); }
    DirectQuellan(const DirectQuellan&) = delete;
    DirectQuellan& operator=(const DirectQuellan&) = delete;

    CQuellanExe& operator*() const { return *m_component; }
    CQuellanExe* operator->() const { return m_component; }
    IKTQuellan* Face() const { return m_face.Get(); }
    IHFStateValues* Settings() const { return m_component->StateValues().Get(); }

private:
    void Connect() {
        QorComPtr<IHFContainerRootConsumer> consumer(m_face.Get(), IID_IHFContainerRootConsumer,
                                                     true);
        EXPECT_EQ(consumer->OnConnect(m_host.ContainerRoot()), S_OK);
        QorVariant context = QorVariant::Text("Quellan");
        EXPECT_EQ(m_face->OnConnect(m_host.Extension(), context.Get()), S_OK);
    }
    void Disconnect() {
        QorComPtr<IHFContainerRootConsumer>(m_face.Get(), IID_IHFContainerRootConsumer, true)
            ->OnDisconnect(m_host.ContainerRoot());
    }

    Host::InMemoryHost& m_host;
    CQuellanExe* m_component = nullptr;
    QorComPtr<IKTQuellan> m_face;
};

// A project with a job manager, the model "Rutile start" (rutile's cell and symmetry, Ti at 2a and
// O moved to (0.22, 0.22, 0); atoms with IDs of the user's own) and a pattern of 50 points.
class LaunchProject {
public:
    LaunchProject() : m_host(m_project.Host()) {
        m_jobs = QorComPtr<Host::CJobManager>::Adopt(Host::NewJobManager(m_host));
        m_host.SetJobManager(m_jobs.Get());
        m_model = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
        EXPECT_EQ(m_model->Load(std::string(QUARZEL_TEST_DATA) + "/host/rutile_crystal.xsd"), S_OK);
        m_model->SetName("Rutile start");
        m_model->RemoveAllAtoms();
        m_model->AddAtom({"Ti", 0, 0, 0, 1, 0.006, 40});
        m_model->AddAtom({"O", 0.22, 0.22, 0, 1, 0.007, 7});
        m_model->get_ContentAsScope(m_scope.Out());
        m_patternDocument = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
        m_pattern = m_patternDocument->Chart(1)->AddGraph();
        std::vector<double> x, y;
        for (int i = 0; i < 50; ++i) {
            x.push_back(20.0 + 0.02 * i);
            y.push_back(100.0 + 1000.0 / (1.0 + (i - 25) * (i - 25)) + 1.0 / 3.0);
        }
        m_pattern->SetPoints(x, y);
    }

    Host::InMemoryHost& HostApp() { return m_host; }
    Host::CJobManager& Jobs() { return *m_jobs.Get(); }
    Host::CManagedJob* LastJob() {
        return m_jobs->Jobs().empty() ? nullptr : m_jobs->Jobs().back().Get();
    }
    Host::CModelDocument& Model() { return *m_model.Get(); }
    IUnknown* Scope() { return m_scope.Get(); }
    Host::CChartGraph* Pattern() { return m_pattern; }
    std::string Installed(const std::string& name) {
        return m_host.InstallationFolder() + "/Resources/Analytical/Quellan/" + name;
    }
    // The module's own "Quellan" logic, as the host makes it.
    QorComPtr<IKTQuellan> ModuleQuellan() {
        return QorComPtr<IKTQuellan>(m_host.Logic("Quellan").Get(), IID_IKTQuellan, true);
    }
    // A job made as the launch makes one, its scope given, for the steps called one by one.
    QorComPtr<IHFManagedJob> NewJob(bool withScope = true) {
        QorComPtr<IUnknown> made;
        QorVariant state = QorVariant::Unknown(m_host.State("Quellan").Get());
        EXPECT_EQ(m_jobs->CreateJob(QorBSTR("Quellan").Get(), state.Get(), QorVariant().Get(),
                                    made.Out()),
                  S_OK);
        QorComPtr<IHFManagedJob> job(made.Get(), IID_IHFManagedJob, true);
        if (withScope) {
            EXPECT_EQ(job->put_Scope(m_scope.Get()), S_OK);
        }
        return job;
    }

private:
    TestProject m_project;
    Host::InMemoryHost& m_host;
    QorComPtr<Host::CJobManager> m_jobs;
    QorComPtr<Host::CModelDocument> m_model;
    QorComPtr<IHFScope> m_scope;
    QorComPtr<Host::CChartDocument> m_patternDocument;
    Host::CChartGraph* m_pattern = nullptr;
};

// The rutile start model's pattern, simulated from rutile itself under the project's settings, and
// a search of a few hundred trials.
inline void PrepareProgramRun(LaunchProject& project) {
    Host::InMemoryHost& host = project.HostApp();
    Numerics::PatternSettings settings =
        Server::PatternSettingsOf(host.State("QuarzelState").Get());
    settings.twoThetaMin = 20.0;
    settings.twoThetaMax = 60.0;
    settings.twoThetaStep = 0.02;
    Server::ModelCrystal rutile = Server::ReadModelCrystal(project.Scope());
    const Numerics::PowderPattern pattern =
        Numerics::SimulatePowderPattern(rutile.cell, rutile.atoms, rutile.operators, settings);
    project.Pattern()->SetPoints(pattern.twoTheta, pattern.intensity);
    IHFState* quellan = host.State("Quellan").Get();
    CQuarzelCommon::SetPropertyValue(Server::kNumberOfCycles, quellan, QorVariant::Int(2));
    CQuarzelCommon::SetPropertyValue(Server::kTrialsPerCycle, quellan, QorVariant::Int(100));
    CQuarzelCommon::SetPropertyValue(Server::kReportInterval, quellan, QorVariant::Int(50));
}

// A logic of a test's own for the extension: its state is what a case hands it, or a failure.
class StandInLogic final : public WemuUndispatchedObject<IHFLogic, IHFManagedJobEvents> {
public:
    StandInLogic(HRESULT stateStatus, IHFState* state) : m_status(stateStatus), m_state(state) {}
    HRESULT get_State(IHFState** state) override {
        *state = m_state.Get();
        if (*state) (*state)->AddRef();
        return m_status;
    }
    HRESULT OnConnect(IHFExtension*, VARIANT) override { return S_OK; }
    HRESULT get_Extension(IHFExtension**) override { return E_NOTIMPL; }
    // Job events are heard and nothing is kept.
    HRESULT AttachJob(IHFManagedJob*) override { return S_OK; }
    HRESULT DetachJob() override { return S_OK; }
    HRESULT OnJobStarted() override { return S_OK; }
    HRESULT OnResultsReady() override { return S_OK; }
    HRESULT OnResultFile(BSTR) override { return S_OK; }
    HRESULT OnLiveMessage(BSTR) override { return S_OK; }
    HRESULT OnJobProgress() override { return S_OK; }
    HRESULT StopFollowingJob() override { return S_OK; }
    HRESULT OnJobReattached() override { return S_OK; }

private:
    HRESULT m_status;
    QorComPtr<IHFState> m_state;
};

// The extension answers the name with a stand-in logic whose state reads with the status, a
// fresh state of the name or none.
inline void SetStandInLogic(Host::InMemoryHost& host, const char* name, HRESULT status,
                            bool withState) {
    QorComPtr<IHFState> state;
    if (withState) state = QorComPtr<IHFState>::Adopt(Host::NewState(name, nullptr));
    auto standIn = QorComPtr<StandInLogic>::Adopt(new StandInLogic(status, state.Get()));
    host.SetLogic(name, standIn.Get());
}

// The status and error description an operation that raises ends with, as an interface member
// would return them.
struct Outcome {
    HRESULT status;
    std::string message;
};
template <typename Body>
Outcome Attempt(Body&& body) {
    HRESULT status = CaughtToResult([&] {
        body();
        return S_OK;
    });
    return {status, TakeErrorDescription()};
}

}  // namespace launch_test

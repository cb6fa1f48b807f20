// The refinement client: the path Refine takes, what it hands the server or the launcher, the
// server lookup and its cache, the seven operations passed on, and every failure a host or
// server call can cause.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "refinement/powder_refinement.h"
#include "refinement_test_support.h"
#include "support/status_of.h"

// Drives the refinement component against an in-memory host and reads back which calls it made.
// The fixture registers a recording launcher and fetches the component; a Refine then shows up
// either in the host's call log or in the launcher's list. PlanFault makes a named host call fail,
// and Result pairs the returned status with the error text left behind. Log and faults are shared
// through Host, so they are reset after set-up and before the step under test. The factory
// declared here lets some tests build and connect a component by hand.
HRESULT CreatePowderRefinement(CQorUnknown** out);

namespace {

using namespace refinement_test;
using Host::CallLog;

// Expected log lines are built with this, so its output must match the log's own form for
// addresses, including the word null.
std::string Pointer(const void* p) {
    if (!p) return "null";
    std::ostringstream text;
    text << p;
    return text.str();
}

// A launcher of the test's own: it records what it was handed and answers a set status.
class RecordingLauncher final : public WemuUndispatchedObject<IKTPowderRefinementJobLauncher> {
public:
    HRESULT Launch(IUnknown* scope, IUnknown* experimentalData) override {
        // Recorded before the answer is given, so a launch that fails is counted as well.
        calls.push_back({scope, experimentalData});
        // The text is set only along with a failure, which lets a test see whether the component
        // passes on both status and message.
        if (FAILED(answer)) QorResult::SetLastError(answer, "The launcher could not launch.");
        return answer;
    }
    HRESULT get_State(IHFState**) override { return E_NOTIMPL; }
    HRESULT OnConnect(IHFExtension*, VARIANT) override { return S_OK; }
    HRESULT get_Extension(IHFExtension**) override { return E_NOTIMPL; }
    IHFLogic* Logic() { return this; }

    // Holds bare addresses without references; they are meant for comparison and not for calls.
    struct Call {
        IUnknown* scope;
        IUnknown* data;
    };
    std::vector<Call> calls;
    HRESULT answer = S_OK;

protected:
    void* QueryExtra(REFIID iid) override {
        // The cast selects the IHFLogic base before the pointer becomes void*, since the address
        // of the whole object could differ from that of the base. IDispatch queries are answered
        // with the same face.
        return iid == IID_IHFLogic || iid == IID_IDispatch ? static_cast<IHFLogic*>(this) : nullptr;
    }
};

class PowderRefinementTest : public ::testing::Test {
protected:
    // The launcher is registered before the component is fetched. The reset and the taking of the
    // error text come last, so that nothing from the set-up appears in a test's log or message.
    PowderRefinementTest() {
        m_launcher = QorComPtr<RecordingLauncher>::Adopt(new RecordingLauncher);
        m_project.HostApp().SetLogic("PowderRefinementJobLauncher", m_launcher->Logic());
        m_refinement = m_project.Refinement();
        m_third = m_project.Chart().Chart(1)->AddGraph();
        Host::ResetObservations();
        TakeErrorDescription();
    }

    std::vector<std::string> ServerRefines() {
        return CallLog::EntriesOf("IKTPowderRefinementServer::Refine");
    }

    RefinementProject m_project;
    QorComPtr<RecordingLauncher> m_launcher;
    QorComPtr<IKTPowderRefinement> m_refinement;
    Host::CChartGraph* m_third = nullptr;
};

TEST_F(PowderRefinementTest, ThePathFollowsTheSwitchAndTheServersRefinementType) {
    IUnknown* scope = m_project.Scope();
    IUnknown* data = m_project.Pattern();
    // Converting through IPKChart2dGraph fixes which IUnknown address is used, and the log line is
    // compared with exactly that address.
    IUnknown* third = static_cast<IPKChart2dGraph*>(m_third);
    struct Case {
        bool synchronous;
        LONG type;
        bool inProcess;
    };
    // The server refines in process when the switch is on and the type is 1 or 2. Types 8 and 9 go
    // to the launcher despite the switch, and with the switch off types 1 and 2 go there too.
    const Case cases[] = {{true, 1, true},  {true, 2, true},   {true, 8, false},
                          {true, 9, false}, {false, 1, false}, {false, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.synchronous) + " " + std::to_string(c.type));
        m_project.Set(c.synchronous, c.type);
        // Gives the rounds the same starting cell, whatever an earlier refinement made of it.
        m_project.Model().SetCell({kRutileA, kRutileA, kRutileC, 90, 90, 90});
        m_launcher->calls.clear();
        Host::ResetObservations();
        if (c.inProcess) {
            // The three arguments reach the server as they came, nulls included.
            EXPECT_EQ(m_refinement->Refine(scope, data, third), S_OK) << TakeErrorDescription();
            // The status is ignored on purpose: the server may refuse nulls, and the log alone
            // shows that they were not stopped on the way.
            m_refinement->Refine(nullptr, nullptr, nullptr);
            EXPECT_EQ(ServerRefines(), (std::vector<std::string>{
                                           "IKTPowderRefinementServer::Refine " + Pointer(scope) +
                                               " " + Pointer(data) + " " + Pointer(third),
                                           "IKTPowderRefinementServer::Refine null null null"}));
            EXPECT_TRUE(m_launcher->calls.empty());
        } else {
            EXPECT_EQ(m_refinement->Refine(scope, data, third), S_OK);
            ASSERT_EQ(m_launcher->calls.size(), 1u);
            // Launch takes two arguments, so the third one of Refine does not reach this path.
            EXPECT_EQ(m_launcher->calls[0].scope, scope);
            EXPECT_EQ(m_launcher->calls[0].data, data);
            EXPECT_TRUE(ServerRefines().empty());
        }
    }
}

TEST_F(PowderRefinementTest, TheJobPathChecksScopeFirstAndNeedsTheServerToo) {
    m_project.Set(false, 1);
    // The final 1 makes the first lookup fail and lets later ones through. Scope and data are both
    // given here, so the missing server is the one reason to stop before the launcher.
    Host::PlanFault("CSimBase::GetServer", E_FAIL, "No server library.", 1);
    EXPECT_EQ(Result(m_refinement->Refine(m_project.Scope(), m_project.Pattern(), nullptr)),
              (Outcome{E_UNEXPECTED, "No PowderRefinement server component found."}));
    EXPECT_TRUE(m_launcher->calls.empty());

    // Scope and data are both missing, yet the message names the scope, which fixes the order of
    // the two checks.
    EXPECT_EQ(Result(m_refinement->Refine(nullptr, nullptr, nullptr)),
              (Outcome{E_FAIL, "No scope has been defined."}));
    EXPECT_EQ(Result(m_refinement->Refine(m_project.Scope(), nullptr, nullptr)),
              (Outcome{E_FAIL, "No experimental data has been defined."}));
    EXPECT_TRUE(m_launcher->calls.empty());
}

TEST_F(PowderRefinementTest, ASuccessfulLookupIsKeptAndAFailedOneAskedAgain) {
    m_project.Set(false, 1);
    Host::PlanFault("CSimBase::GetServer", E_FAIL, "Not yet.", 1);
    EXPECT_EQ(m_refinement->Refine(m_project.Scope(), m_project.Pattern(), nullptr), E_UNEXPECTED);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_refinement->Refine(m_project.Scope(), m_project.Pattern(), nullptr), S_OK);
    // Four Refine calls make two lookups: the first fails, the second succeeds and is kept, and
    // the last two use the kept server. The failed call launches nothing, which leaves 3 launches.
    EXPECT_EQ(CallLog::EntriesOf("CSimBase::GetServer").size(), 2u);
    EXPECT_EQ(m_launcher->calls.size(), 3u);
}

TEST_F(PowderRefinementTest, TheSevenOperationsPassTheirArgumentsOn) {
    IUnknown* a = m_project.Scope();
    IUnknown* b = m_project.Pattern();
    using Call = std::function<HRESULT()>;
    // The lambdas read m_refinement when they are called, not when they are made, so the same list
    // later reaches the replacement component.
    const std::vector<std::pair<std::string, Call>> operations = {
        {"Operation1", [&] { return m_refinement->Operation1(a, b, a, b, a, b, 12); }},
        {"Operation2", [&] { return m_refinement->Operation2(a, b); }},
        {"Operation3", [&] { return m_refinement->Operation3(a, b, nullptr); }},
        {"Operation4", [&] { return m_refinement->Operation4(nullptr, a, b); }},
        {"Operation5", [&] { return m_refinement->Operation5(a, b, nullptr); }},
        {"Operation6", [&] { return m_refinement->Operation6(a, a, a, b, b, b); }},
        {"Operation7", [&] { return m_refinement->Operation7(b, b, b, a, a, a); }},
    };
    for (const auto& [name, call] : operations) {
        SCOPED_TRACE(name);
        Host::ResetObservations();
        EXPECT_EQ(call(), S_OK);
        // Exactly one entry shows that an operation is passed on once, neither dropped nor
        // repeated.
        EXPECT_EQ(CallLog::EntriesOf("IKTPowderRefinementServer::" + name).size(), 1u);
        if (name == "Operation5") {
            // The diffraction state goes second, the caller's second and third argument after.
            QorComPtr<IHFState> diffraction = m_project.HostApp().State("QuarzelState");
            EXPECT_TRUE(CallLog::Contains("IKTPowderRefinementServer::Operation5 " + Pointer(a) +
                                          " " + Pointer(diffraction.Get()) + " " + Pointer(b) +
                                          " null"));
        }
        // The server's failure: only Operation1 passes it on.
        Host::PlanFault("IKTPowderRefinementServer::" + name, E_ACCESSDENIED, "Busy.");
        // For the other six the failure is swallowed whole: the status is S_OK and no error text
        // remains either.
        EXPECT_EQ(Result(call()),
                  name == "Operation1" ? (Outcome{E_ACCESSDENIED, "Busy."}) : (Outcome{S_OK, ""}));
    }
    // A fresh component whose lookup fails returns the failure from all eight.
    m_project.HostApp().DisconnectLogics();
    m_project.HostApp().SetLogic("PowderRefinementJobLauncher", m_launcher->Logic());
    // The old component has kept its server and would not look it up again, so a failing lookup
    // can be seen only on a new one.
    m_refinement = m_project.Refinement();
    m_project.RefreshSettings();
    Host::ResetObservations();
    // Without a call number the fault lasts. It has to, because a failed lookup is not kept and
    // the eight calls below each ask again.
    Host::PlanFault("CSimBase::GetServer", E_FAIL, "No server library.");
    const Outcome missing{E_UNEXPECTED, "No PowderRefinement server component found."};
    for (const auto& [name, call] : operations) EXPECT_EQ(Result(call()), missing) << name;
    EXPECT_EQ(Result(m_refinement->Refine(a, b, nullptr)), missing);
}

// A "PowderRefinement" component of the compiled-in sources, connected to the container root and
// the extension as the host connects the module's, so that its member operations can be called.
class DirectRefinement {
public:
    // The order follows the component's life: create, finish construction, take a counted
    // interface, connect to the container root and then to the extension. EXPECT is used because
    // fatal assertions cannot be used in a constructor.
    explicit DirectRefinement(Host::InMemoryHost& host) : m_host(host) {
        CQorUnknown* made = nullptr;
        EXPECT_EQ(CreatePowderRefinement(&made), S_OK);
        EXPECT_EQ(made->FinalConstruct(), S_OK);
        // This class pointer carries no reference. It stays valid because m_face keeps the object
        // alive.
        m_component = static_cast<CPowderRefinement*>(made);
        m_face =
            QorComPtr<IKTPowderRefinement>(made->GetInnerUnknown(), IID_IKTPowderRefinement, true);
        // Drops the reference from creation once m_face has its own; doing so earlier could
        // destroy the object.
        made->GetInnerUnknown()->Release();
        EXPECT_EQ(Consumer()->OnConnect(m_host.ContainerRoot()), S_OK);
        QorVariant context = QorVariant::Text("PowderRefinement");
        EXPECT_EQ(m_face->OnConnect(m_host.Extension(), context.Get()), S_OK);
    }
    ~DirectRefinement() { Disconnect(); }
    // A copy would disconnect the same component a second time.
    DirectRefinement(const DirectRefinement&) = delete;
    DirectRefinement& operator=(const DirectRefinement&) = delete;

    CPowderRefinement* operator->() const { return m_component; }
    // May be called repeatedly. After a success it does nothing, and after a failure m_connected
    // stays true, so a later call or the destructor tries again.
    HRESULT Disconnect() {
        if (!m_connected) return S_OK;
        const HRESULT status = Consumer()->OnDisconnect(m_host.ContainerRoot());
        if (SUCCEEDED(status)) m_connected = false;
        return status;
    }

private:
    QorComPtr<IHFContainerRootConsumer> Consumer() {
        return QorComPtr<IHFContainerRootConsumer>(m_face.Get(), IID_IHFContainerRootConsumer,
                                                   true);
    }
    Host::InMemoryHost& m_host;
    CPowderRefinement* m_component = nullptr;
    QorComPtr<IKTPowderRefinement> m_face;
    bool m_connected = true;
};

TEST_F(PowderRefinementTest, EveryFailureAHostOrServerCallCanCause) {
    Host::InMemoryHost& host = m_project.HostApp();
    IUnknown* scope = m_project.Scope();
    IUnknown* data = m_project.Pattern();
    const Outcome nullReference{E_POINTER, "Attempt to use a null reference."};
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<HRESULT(IKTPowderRefinement*)> act;
        Outcome expected;
    };
    const auto refine = [&](IKTPowderRefinement* r) { return r->Refine(scope, data, nullptr); };
    // Switches to the launcher path, for the cases whose failure lies beyond the in-process call.
    const auto asJob = [&] { m_project.Set(false, 1); };
    const std::vector<Case> cases = {
        {"server without the refinement interface",
         [&] { host.SetBareRefinementServer(true); },
         refine,
         {E_NOINTERFACE,
          "The object does not support the interface "
          "{D84EA0CB-7DF8-29BA-A7FA-A0E8C51091F8}."}},
        {"server state unreadable",
         [&] {
             // The settings decide which path is taken, so this failure comes before either one,
             // and the server's own status and text reach the caller.
             Host::PlanFault("IKTPowderRefinementServer::get_State", E_ACCESSDENIED,
                             "The settings are locked.");
         },
         refine,
         {E_ACCESSDENIED, "The settings are locked."}},
        {"synchronous refinement fails",
         [&] { m_project.Set(true, 2); },
         [&](IKTPowderRefinement* r) { return r->Refine(scope, nullptr, nullptr); },
         {E_FAIL, "Powder refinement failed: no experimental pattern was given"}},
        {"no logic collection",
         [&] {
             asJob();
             // The first is the server's look at its own settings.
             Host::PlanFault("IHFExtension::get_Logics", E_FAIL, "No logics.", 2);
         },
         refine, nullReference},
        {"no launcher logic",
         [&] {
             // The host's E_INVALIDARG and its text do not reach the caller: a missing launcher is
             // reported as a null reference, just like a missing collection.
             asJob();
             Host::PlanFault("IHFLogicCollection::Item", E_INVALIDARG, "No such logic.", 2);
         },
         refine, nullReference},
        {"launcher without its interface",
         [&] {
             // The logic exists this time but does not offer the launcher interface, and the
             // outcome is the same as with no logic at all.
             asJob();
             host.SetLogic("PowderRefinementJobLauncher",
                           QorComPtr<IHFLogic>::Adopt(new TestLogicOf<>).Get());
         },
         refine, nullReference},
        {"Launch fails",
         [&] {
             asJob();
             m_launcher->answer = E_ABORT;
         },
         refine,
         {E_ABORT, "The launcher could not launch."}},
        {"Operation5 without the diffraction state",
         [&] {
             host.SetLogic("QuarzelState", QorComPtr<IHFLogic>::Adopt(new TestLogicOf<>).Get());
         },
         [&](IKTPowderRefinement* r) { return r->Operation5(scope, data, nullptr); },
         {E_ACCESSDENIED, "The test's logic keeps its state to itself."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The host is rebuilt for each case, since a replaced logic, the bare server flag or a
        // launcher answer would otherwise carry over into the next one.
        host.DisconnectLogics();
        host.SetBareRefinementServer(false);
        host.SetLogic("PowderRefinementJobLauncher", m_launcher->Logic());
        m_launcher->answer = S_OK;
        // A new component is fetched because an earlier one may have kept its server from a
        // previous case.
        QorComPtr<IKTPowderRefinement> refinement = m_project.Refinement();
        m_project.RefreshSettings();
        m_project.Set(true, 1);
        // The reset must come before arrange, as it would also wipe the faults that arrange plans.
        Host::ResetObservations();
        c.arrange();
        EXPECT_EQ(Result(c.act(refinement.Get())), c.expected);
    }
    host.DisconnectLogics();
    // Takes away the stand-alone test logic that the last case put in place of the diffraction
    // state.
    host.SetLogic("QuarzelState", nullptr);

    // Subscribing and unsubscribing the own state.
    {
        // Built by hand because DirectRefinement expects its connection to succeed, and here it
        // must fail.
        CQorUnknown* made = nullptr;
        ASSERT_EQ(CreatePowderRefinement(&made), S_OK);
        made->FinalConstruct();
        QorComPtr<IKTPowderRefinement> face(made->GetInnerUnknown(), IID_IKTPowderRefinement, true);
        made->GetInnerUnknown()->Release();
        QorComPtr<IHFContainerRootConsumer> consumer(face.Get(), IID_IHFContainerRootConsumer,
                                                     true);
        consumer->OnConnect(host.ContainerRoot());
        Host::ResetObservations();
        Host::PlanFault("IHFState::Advise", E_FAIL, "No sinks today.");
        QorVariant context = QorVariant::Text("PowderRefinement");
        // The host's E_FAIL and its text are replaced by the component's own status and message.
        EXPECT_EQ(Result(face->OnConnect(host.Extension(), context.Get())),
                  (Outcome{E_UNEXPECTED, "Unable to activate state change events."}));
        // The connection to the root was made separately from the failed one to the extension, so
        // it is undone here.
        consumer->OnDisconnect(host.ContainerRoot());
    }
    // Removes the planned Advise failure, without which the constructor below could not connect.
    Host::ResetObservations();
    {
        DirectRefinement direct(host);
        // Planned after construction, so that connecting works and the disconnection alone fails.
        Host::PlanFault("IHFState::Unadvise", E_FAIL, "The sink stays.");
        EXPECT_EQ(Result(direct.Disconnect()),
                  (Outcome{E_UNEXPECTED, "Unable to de-activate state change events."}));
        // The state still holds the component as its sink: a disconnection that succeeds lets
        // them go.
        Host::ClearFaults();
        // With m_connected now false, the destructor has nothing left to undo.
        EXPECT_EQ(direct.Disconnect(), S_OK);
    }
}

TEST_F(PowderRefinementTest, TheMemberOperationsGiveDocumentAddresses) {
    Host::InMemoryHost& host = m_project.HostApp();
    DirectRefinement direct(host);
    // A scope of a document the project keeps in a file: its address.
    QorComPtr<IHFDocumentManager> documents;
    ASSERT_EQ(host.ContainerRoot()->get_DocumentManager(documents.Out()), S_OK);
    QorVariant empty;
    QorComPtr<IHFDocumentRoot> model(m_project.Model().Unknown(), IID_IHFDocumentRoot, true);
    ASSERT_EQ(documents->SaveDocumentAs(model.Get(), 0, empty.Get(), empty.Get(),
                                        QorVariant::Text("Rutile.xsd").Get()),
              S_OK);
    // The document was saved under a bare file name, and its address is that name appended to the
    // documents folder.
    EXPECT_EQ(direct->GetScopeDocumentURL(m_project.Scope()).ToString(),
              host.DocumentsFolder() + "/Rutile.xsd");
    // The launcher serves as an object that belongs to no document. The operation returns a value
    // rather than a status, so StatusOf is needed to get one from its failure.
    Outcome none = Result(StatusOf([&] { direct->GetScopeDocumentURL(m_launcher.Get()); }));
    EXPECT_EQ(none, (Outcome{E_UNEXPECTED, "Could not obtain scope document root"}));

    // The experiment chart: named after the seed of the name, saved with the pattern's points.
    const std::string url =
        direct->CreateExperimentChart(m_project.Pattern(), QorBSTR("C:\\runs\\Rutile.xsd"))
            .ToString();
    // From C:\runs\Rutile.xsd the folder and the extension are dropped, leaving Rutile; the suffix
    // is added and the chart goes to the documents folder, not to C:\runs.
    EXPECT_EQ(url, host.DocumentsFolder() + "/Rutile Experiment.xcd");
    // Loading into a fresh document checks what was really saved, not what the component still has
    // in memory.
    auto saved = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(0));
    ASSERT_EQ(saved->Load(url), S_OK);
    // Fatal, because the next line reaches for graph 1; charts and graphs are counted from 1.
    ASSERT_EQ(saved->Chart(1)->GraphCount(), 1);
    EXPECT_EQ(saved->Chart(1)->Graph(1)->Y(), m_project.PatternGraph()->Y());

    // The fault hits the creation of the chart document, and its E_FAIL is again replaced by the
    // component's own outcome.
    Host::PlanFault("Ruvex::Container::NewDocument", E_FAIL, "No documents now.");
    none = Result(StatusOf(
        [&] { direct->CreateExperimentChart(m_project.Pattern(), QorBSTR("Rutile.xsd")); }));
    EXPECT_EQ(none, (Outcome{E_UNEXPECTED, "Could not create new chart document"}));
}

}  // namespace

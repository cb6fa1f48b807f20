// The linked-document event handler: a chart's linked value and a trajectory's current frame kept
// in step, called directly as the host calls it and through a link in the host's manager.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/chart_update_lock.h"
#include "frame/quarzel_event_handler.h"
#include "frame/scope_objects.h"
#include "host/chart_document.h"
#include "host/doc_event_handlers.h"
#include "host/host_log.h"
#include "host/model_document.h"
#include "host/scope.h"
#include "qor/qor_types.h"
#include "qor/qor_unknown.h"
#include "support/loaded_module.h"
#include "tests/platform/qor/raised_error.h"
#include "wemu/wemu_object.h"

namespace {

using Entries = std::vector<std::string>;

// Reading a ProgID adds one log entry for each document, so an event that ends once both documents
// are identified leaves these two entries and no more.
const Entries kProgIdReads = {"IHFDocumentRoot::get_ProgID", "IHFDocumentRoot::get_ProgID"};
const char* const kNullReference = "Attempt to use a null reference.";

// The downcast is static, so it holds only while Unknown() of a host document points at its
// IHFDocumentRoot. A null document stays null, which lets a test send a missing document through
// the same helpers.
IHFDocumentRoot* RootOf(Host::CDocumentBase* document) {
    return document ? static_cast<IHFDocumentRoot*>(document->Unknown()) : nullptr;
}

// The module's handler, made by ProgID as the host makes it; connected when a root is given.
QorComPtr<IHFDocEventHandler> MakeHandler(IHFContainerRoot* root) {
    CLSID clsid{};
    EXPECT_EQ(WemuExports::CLSIDFromProgIDUtf8("KTXQuarzel.QuarzelEventHandler", &clsid), S_OK);
    QorComPtr<IHFDocEventHandler> handler;
    EXPECT_EQ(WemuExports::CoCreateInstance(clsid, nullptr, WemuExports::CLSCTX_INPROC_SERVER,
                                            IID_IHFDocEventHandler, handler.OutVoid()),
              S_OK);
    // The EXPECT macros above record a failure but do not leave the function, so the handler can
    // still be null here. The fixture asserts on the result for the same reason.
    if (root && handler) {
        // The root is handed over through a second interface of the same object, before the caller
        // gets the handler, so a connected handler can reach the host from its first event. With a
        // null root this step is skipped, which is how a test gets a handler that cannot find a
        // trajectory.
        QorComPtr<IHFContainerRootConsumer> consumer(handler.Get(), IID_IHFContainerRootConsumer,
                                                     true);
        EXPECT_EQ(consumer->OnConnect(root), S_OK);
    }
    return handler;
}

// Claims to be a chart document but answers nothing beyond its document root.
class ImpostorChartDocument final : public WemuObject<IHFDocumentRoot> {
public:
    // The ProgID is enough for the handler to take this object for a chart, so the refusal comes
    // one step later, when it asks for IPKChart2dDocument. The string is allocated on each call
    // and belongs to the caller.
    HRESULT get_ProgID(BSTR* progId) override {
        *progId = WemuExports::SysAllocStringUtf8(Host::kChartDocumentProgId);
        return S_OK;
    }
    HRESULT get_ContentAsScope(IHFScope**) override { return E_NOTIMPL; }
    HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Identifier(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_URL(BSTR*) override { return E_NOTIMPL; }
    HRESULT Reload(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT get_FileExtension(BSTR*) override { return E_NOTIMPL; }
};

// A scope manager whose every processor hands back the same objects.
class FixedScopeManager final : public WemuObject<IHFScopeManager> {
public:
    // Document and objects are kept as plain pointers with no reference added, so the caller must
    // keep them alive as long as the manager can be asked for a scope.
    FixedScopeManager(IUnknown* document, std::vector<IUnknown*> objects)
        : m_document(document), m_objects(std::move(objects)) {}
    // The object and the processor name passed in are ignored. Each call builds a new scope over
    // the fixed list, which may be empty or hold the same object twice, and hands it to the
    // caller.
    HRESULT ProcessScope(IUnknown*, BSTR, IHFScope** result) override {
        *result = Host::NewScope(m_document, m_objects);
        return S_OK;
    }

private:
    IUnknown* m_document;
    std::vector<IUnknown*> m_objects;
};

TEST(GetSingleScopeObject, FillsTheOutPointerOnlyForExactlyOneObject) {
    TestProject project;
    QorComPtr<Host::CModelDocument> model =
        QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
    QorComPtr<Host::CChartDocument> chart =
        QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(2));
    // The cast through IPKChart2d names the base from which the IUnknown is taken. The same
    // pointer goes into the scope and into the expected result, so a plain pointer comparison is
    // enough.
    IUnknown* first = static_cast<IPKChart2d*>(chart->Chart(1));
    IUnknown* second = static_cast<IPKChart2d*>(chart->Chart(2));
    struct Case {
        const char* name;
        std::vector<IUnknown*> objects;
        IUnknown* expected;
        Entries calls;
    };
    // The call lists show that the count decides. Item is asked for only when get_Count gives 1,
    // and its index starts at 1. With two objects the function stops after the count and does not
    // pick the first.
    const Case cases[] = {
        {"empty", {}, nullptr, {"IHFScope::GetContents", "IHFObjectCollection::get_Count"}},
        {"one",
         {first},
         first,
         {"IHFScope::GetContents", "IHFObjectCollection::get_Count",
          "IHFObjectCollection::Item 1"}},
        {"two",
         {first, second},
         nullptr,
         {"IHFScope::GetContents", "IHFObjectCollection::get_Count"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QorComPtr<IHFScope> scope =
            QorComPtr<IHFScope>::Adopt(Host::NewScope(model->Unknown(), c.objects));
        // A pointer left over from earlier use must not survive a scope of no single object.
        QorComPtr<IUnknown> object(model->Unknown());
        // The log is cleared after the scope is built, so the entries compared below come from
        // GetSingleScopeObject alone.
        Host::CallLog::Clear();
        EXPECT_EQ(GetSingleScopeObject(nullptr, object, scope.Get()).Get(), c.expected);
        EXPECT_EQ(Host::CallLog::Entries(), c.calls);
    }
}

TEST(GetSingleScopeObject, AFailingHostCallRaisesItsRecordedError) {
    TestProject project;
    QorComPtr<Host::CModelDocument> trajectory =
        QorComPtr<Host::CModelDocument>::Adopt(Host::NewTrajectoryDocument(3));
    QorComPtr<IHFScope> scope = QorComPtr<IHFScope>::Adopt(Host::NewScope(
        trajectory->Unknown(),
        std::vector<IUnknown*>{static_cast<IPKModelObject*>(trajectory->Trajectory())}));
    // The scope does hold exactly one object, so without this planned fault the call would
    // succeed. The raised error must carry both the status and the host's own text.
    Host::PlanFault("IHFObjectCollection::get_Count", E_ACCESSDENIED, "The scope is being edited.");
    QorComPtr<IUnknown> object;
    QorResult result = RaisedBy([&] { GetSingleScopeObject(nullptr, object, scope.Get()); });
    EXPECT_EQ(result.Status(), E_ACCESSDENIED);
    EXPECT_EQ(result.Message(), "The scope is being edited.");
    // The count fails before any item is fetched, so the out pointer is still null when the error
    // reaches the caller.
    EXPECT_FALSE(object);

    // A missing scope is an error and not an empty result: it raises E_POINTER, whereas a scope
    // with no objects quietly gives null.
    result = RaisedBy([&] { GetSingleScopeObject(nullptr, object, nullptr); });
    EXPECT_EQ(result.Status(), E_POINTER);
}

// A chart at linked value 2 and an eight-frame trajectory at frame 5, not linked: the handler is
// called directly, as the host would call it.
class HandlerCalledDirectly : public ::testing::Test {
protected:
    void SetUp() override {
        // The two sides start at different numbers, 2 and 5, so an event that carries 7 to the
        // trajectory or 3 to the chart has something to change. An event that should do nothing
        // can be told from one that wrote a value.
        m_chart->Chart(1)->LinkedValue().SetValueQuietly(QorVariant::Int(2));
        ASSERT_TRUE(m_trajectory->Trajectory()->SetCurrentFrame(5));
        m_handler = MakeHandler(m_project.Host().ContainerRoot());
        ASSERT_TRUE(m_handler);
        // This comes last so that the calls made by the setup do not show up in the logs that the
        // tests compare entry by entry.
        Host::ResetObservations();
    }

    // Failures come back as a status and not as a raised error, with the text left for
    // TakeErrorDescription. The order of the documents matters, because the handler reads the
    // first as the one that changed and the second as the one to bring into step.
    HRESULT Send(Host::CDocumentBase* first, Host::CDocumentBase* second, LONG code,
                 const QorVariant& value) {
        return m_handler->HandleEvent(RootOf(first), RootOf(second), code, value.Get());
    }
    // Code 1 goes with the chart first and the trajectory second.
    HRESULT ChartToTrajectory(std::int32_t value) {
        return Send(m_chart.Get(), m_trajectory.Get(), 1, QorVariant::Int(value));
    }
    // Code 2 goes with the trajectory first and the chart second. Either code with the documents
    // the other way round is answered S_OK and ignored.
    HRESULT TrajectoryToChart(std::int32_t value) {
        return Send(m_trajectory.Get(), m_chart.Get(), 2, QorVariant::Int(value));
    }
    LONG Frame() const { return m_trajectory->Trajectory()->CurrentFrame(); }
    const QorVariant& LinkedValue() const { return m_chart->Chart(1)->LinkedValue().Value(); }
    // An update bracket opened on the way is closed again on every way out.
    void ExpectUntouched() const {
        EXPECT_EQ(Frame(), 5);
        // The type is checked as well as the number, so a write that left the value at 2 but in
        // another variant type would still be noticed.
        EXPECT_EQ(LinkedValue().Type(), VT_I4);
        EXPECT_EQ(LinkedValue().GetInteger(), 2);
        EXPECT_EQ(m_chart->UpdateDepth(), 0);
    }

    // Members are built in this order and destroyed in reverse, so the project exists before the
    // documents and the handler and outlives them.
    TestProject m_project;
    QorComPtr<Host::CChartDocument> m_chart =
        QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    QorComPtr<Host::CModelDocument> m_trajectory =
        QorComPtr<Host::CModelDocument>::Adopt(Host::NewTrajectoryDocument(8));
    QorComPtr<IHFDocEventHandler> m_handler;
};

TEST_F(HandlerCalledDirectly, AChartEventMovesTheTrajectoryToItsValue) {
    // Frame 7 lies within the eight frames, so the move from 5 succeeds. It takes a single
    // property write, with the number passed on as a 32-bit integer.
    EXPECT_EQ(ChartToTrajectory(7), S_OK);
    EXPECT_EQ(Frame(), 7);
    EXPECT_EQ(Host::CallLog::EntriesOf("IPKModelObject::SetProperty"),
              Entries{"IPKModelObject::SetProperty CurrentFrame i4:7"});
}

TEST_F(HandlerCalledDirectly, ATrajectoryEventWritesTheLinkedValueInsideAnUpdate) {
    EXPECT_EQ(TrajectoryToChart(3), S_OK);
    // The order of the entries is the point. The current value, 2, is read first and compared with
    // 3. Only because they differ is the update opened, taking the depth to 1, then the value put
    // and the update closed, taking the depth back to 0. Opening the update before the comparison
    // would disturb the chart even when nothing changes.
    const Entries expected = {
        "IHFDocumentRoot::get_ProgID",
        "IHFDocumentRoot::get_ProgID",
        "IPKChart2dDocument::get_Charts",
        "IPKChart2dCollection::Item 1",
        "IPKChart2d::get_LinkedValue",
        "IPKChartLinkedValue::get_Value",
        "IPKChart2dDocument::BeginUpdate flags=0 depth=1",
        "IPKChartLinkedValue::put_Value i4:3",
        "IPKChart2dDocument::EndUpdate flags=-1 depth=0",
    };
    EXPECT_EQ(Host::CallLog::Entries(), expected);
    EXPECT_EQ(LinkedValue().Type(), VT_I4);
    EXPECT_EQ(LinkedValue().GetInteger(), 3);
}

// The trajectory is already at 5 and the chart at 2, so each event brings the number its target
// holds. This comparison is what ends the exchange between linked documents: each write causes an
// event back, and that event must find nothing left to write.
TEST_F(HandlerCalledDirectly, AValueThatAlreadyMatchesIsNotWritten) {
    EXPECT_EQ(ChartToTrajectory(5), S_OK);
    EXPECT_EQ(TrajectoryToChart(2), S_OK);
    EXPECT_TRUE(Host::CallLog::EntriesOf("IPKModelObject::SetProperty").empty());
    EXPECT_TRUE(Host::CallLog::EntriesOf("IPKChartLinkedValue::put_Value").empty());
    EXPECT_TRUE(Host::CallLog::EntriesOf("IPKChart2dDocument::BeginUpdate").empty());
    ExpectUntouched();
}

TEST_F(HandlerCalledDirectly, OtherCodesTypesAndOrdersReadOnlyTheProgIds) {
    QorComPtr<Host::CModelDocument> model =
        QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
    struct Case {
        const char* name;
        Host::CDocumentBase* first;
        Host::CDocumentBase* second;
        LONG code;
    };
    // The handler acts only when the code and the kinds of both documents fit together. Everything
    // else counts as an event meant for someone else and gets S_OK, not an error.
    const Case cases[] = {
        {"code 2 from the chart", m_chart.Get(), m_trajectory.Get(), 2},
        {"code 1 from the trajectory", m_trajectory.Get(), m_chart.Get(), 1},
        {"code 3", m_chart.Get(), m_trajectory.Get(), 3},
        {"code 0", m_trajectory.Get(), m_chart.Get(), 0},
        {"a model that is no trajectory", m_chart.Get(), model.Get(), 1},
        {"two charts", m_chart.Get(), m_chart.Get(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host::CallLog::Clear();
        // The value 4 matches neither the chart's 2 nor the trajectory's 5, so a write made by
        // mistake would show in the check that follows.
        EXPECT_EQ(Send(c.first, c.second, c.code, QorVariant::Int(4)), S_OK);
        EXPECT_EQ(Host::CallLog::Entries(), kProgIdReads);
        ExpectUntouched();
    }
}

TEST_F(HandlerCalledDirectly, AValueThatIsNoIntegerAnswersSFalse) {
    // Text "7" and real 7.0 could both be converted to frame 7, but the handler converts nothing:
    // a value that is not an integer gets S_FALSE and is dropped.
    const std::pair<const char*, QorVariant> values[] = {
        {"text", QorVariant::Text("7")},
        {"real", QorVariant::Real(7.0)},
        {"boolean", QorVariant::Boolean(true)},
        {"empty", QorVariant()},
    };
    for (const auto& [name, value] : values) {
        SCOPED_TRACE(name);
        Host::CallLog::Clear();
        EXPECT_EQ(Send(m_chart.Get(), m_trajectory.Get(), 1, value), S_FALSE);
        EXPECT_EQ(Send(m_trajectory.Get(), m_chart.Get(), 2, value), S_FALSE);
        // Two events with two documents each make four ProgID reads. The value's type is thus
        // judged after the documents are identified and before the scope, the charts or the linked
        // value are touched.
        EXPECT_EQ(Host::CallLog::Entries(), Entries(4, "IHFDocumentRoot::get_ProgID"));
        ExpectUntouched();
    }
}

TEST_F(HandlerCalledDirectly, ANullDocumentIsRefusedBeforeAnythingIsRead) {
    EXPECT_EQ(Send(nullptr, m_trajectory.Get(), 1, QorVariant::Int(7)), E_POINTER);
    // The description is taken after each call, so that the second check compares the text of its
    // own call.
    EXPECT_EQ(TakeErrorDescription(), kNullReference);
    EXPECT_EQ(Send(m_trajectory.Get(), nullptr, 2, QorVariant::Int(3)), E_POINTER);
    EXPECT_EQ(TakeErrorDescription(), kNullReference);
    ExpectUntouched();
}

TEST_F(HandlerCalledDirectly, AFailureOnTheWayIsReturnedWithItsMessage) {
    const char* const hostText = "The host said no.";
    struct Case {
        const char* name;
        const char* fault;  // planned to fail with E_ACCESSDENIED and the host's text
        LONG code;
        std::int32_t value;
        HRESULT status;
        const char* message;
    };
    // Host failures pass through with their status and text, with one exception. When the scope
    // processor fails, the handler reports E_UNEXPECTED and its own message instead of the planned
    // E_ACCESSDENIED. In the last case the failure comes while an update is open, so the depth of
    // 0 checked afterwards shows that the update is closed on the error path too.
    const Case cases[] = {
        {"ProgID unreadable", "IHFDocumentRoot::get_ProgID", 1, 7, E_ACCESSDENIED, hostText},
        {"no trajectory from the scope", "CScopeHelper::UseNamedScopeProcessor", 1, 7, E_UNEXPECTED,
         "Cannot get trajectory from scope"},
        {"frame refused", "IPKModelObject::SetProperty", 1, 7, E_ACCESSDENIED, hostText},
        {"charts unreadable", "IPKChart2dDocument::get_Charts", 2, 3, E_ACCESSDENIED, hostText},
        {"update refused", "IPKChart2dDocument::BeginUpdate", 2, 3, E_ACCESSDENIED, hostText},
        {"value refused", "IPKChartLinkedValue::put_Value", 2, 3, E_ACCESSDENIED, hostText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host::ResetObservations();
        if (c.fault) Host::PlanFault(c.fault, E_ACCESSDENIED, hostText);
        HRESULT status = c.code == 1 ? ChartToTrajectory(c.value) : TrajectoryToChart(c.value);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(TakeErrorDescription(), c.message);
        ExpectUntouched();
    }
}

TEST_F(HandlerCalledDirectly, WithoutAContainerRootThereIsNoTrajectory) {
    // A handler that was never connected has no way to ask for a scope. It ends with the same
    // status and message as a scope processor that fails, so the two cannot be told apart by the
    // caller.
    QorComPtr<IHFDocEventHandler> unconnected = MakeHandler(nullptr);
    EXPECT_EQ(unconnected->HandleEvent(RootOf(m_chart.Get()), RootOf(m_trajectory.Get()), 1,
                                       QorVariant::Int(7).Get()),
              E_UNEXPECTED);
    EXPECT_EQ(TakeErrorDescription(), "Cannot get trajectory from scope");
    ExpectUntouched();
}

TEST_F(HandlerCalledDirectly, ATrajectoryScopeOfNoSingleModelObjectIsRefused) {
    IUnknown* trajectoryObject = static_cast<IPKModelObject*>(m_trajectory->Trajectory());
    IUnknown* chartObject = static_cast<IPKChart2d*>(m_chart->Chart(1));
    struct Case {
        const char* name;
        std::vector<IUnknown*> objects;
        HRESULT status;
    };
    // With no object or with two, the single-object lookup gives null, and using that null raises
    // E_POINTER. The same object listed twice still counts as two. A lone chart passes the count
    // and fails only when asked for IPKModelObject, hence the different status and a message that
    // names the interface.
    const Case cases[] = {
        {"no object", {}, E_POINTER},
        {"two objects", {trajectoryObject, trajectoryObject}, E_POINTER},
        {"a chart in place of the trajectory", {chartObject}, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QorComPtr<FixedScopeManager> scopes = QorComPtr<FixedScopeManager>::Adopt(
            new FixedScopeManager(m_trajectory->Unknown(), c.objects));
        // The replacement takes effect for the next event, because the handler asks the host for
        // the scope while handling it and keeps no trajectory from an earlier call.
        m_project.Host().SetScopeManager(scopes.Get());
        EXPECT_EQ(ChartToTrajectory(7), c.status);
        std::string description = TakeErrorDescription();
        if (c.status == E_POINTER)
            EXPECT_EQ(description, kNullReference);
        else
            EXPECT_NE(description.find(GuidToString(IID_IPKModelObject)), std::string::npos)
                << description;
        ExpectUntouched();
    }
}

TEST_F(HandlerCalledDirectly, AChartDocumentWithoutItsInterfaceIsRefused) {
    QorComPtr<ImpostorChartDocument> impostor =
        QorComPtr<ImpostorChartDocument>::Adopt(new ImpostorChartDocument);
    // The impostor is itself an IHFDocumentRoot, so it is passed without RootOf.
    EXPECT_EQ(m_handler->HandleEvent(RootOf(m_trajectory.Get()), impostor.Get(), 2,
                                     QorVariant::Int(3).Get()),
              E_NOINTERFACE);
    EXPECT_NE(TakeErrorDescription().find(GuidToString(IID_IPKChart2dDocument)), std::string::npos);
}

// A one-chart document whose marker follows the linked value (1), linked to a three-frame
// trajectory (frame 1) through the host's manager.
class LinkedDocuments : public ::testing::Test {
protected:
    void SetUp() override {
        Host::CChart2d* chart = m_chart->Chart(1);
        m_marker = chart->Markers().AddMarker();
        // The marker takes its position from the linked value, so the tests can check a frame
        // change all the way to what the chart shows.
        chart->LinkedValue().AddFollower(m_marker);
        chart->LinkedValue().SetValueQuietly(QorVariant::Int(1));
        m_marker->SetX(QorVariant::Real(1.0));
        // The concrete class is needed for LinkCount and LastEventStatus, which the tests read
        // directly. The pointer holds no reference: the smart pointer it came from is gone after
        // this statement, so it relies on the host keeping its manager.
        m_manager = dynamic_cast<Host::CDocEventHandlerManager*>(Manager().Get());
        ASSERT_NE(m_manager, nullptr);
        // The log is emptied after the manager was fetched and before the link is made. The
        // registration test can therefore read exactly the calls made by Link, and the other tests
        // that compare logs clear them again first.
        Host::ResetObservations();
        Link(m_chart.Get(), m_trajectory.Get());
    }

    void Link(Host::CDocumentBase* chart, Host::CDocumentBase* trajectory) {
        RegisterQuarzelEventHandler(QorComPtr<IHFContainerRoot>(m_project.Host().ContainerRoot()),
                                    QorComPtr<IHFDocumentRoot>(RootOf(chart)),
                                    QorComPtr<IHFDocumentRoot>(RootOf(trajectory)));
    }
    QorComPtr<IHFDocEventHandlerManager> Manager() {
        QorComPtr<IHFDocEventHandlerManager> manager;
        EXPECT_EQ(m_project.Host().ContainerRoot()->get_DocEventHandlerManager(manager.Out()),
                  S_OK);
        return manager;
    }
    // The user drags the chart's marker: the host puts the chart's linked value.
    void DragMarker(std::int32_t position) {
        // The put sends event 1 through the link before it returns, so a test can check the
        // trajectory on the very next line. The quiet setter used in the setup runs before any
        // link exists.
        EXPECT_EQ(m_chart->Chart(1)->LinkedValue().put_Value(QorVariant::Int(position).Get()),
                  S_OK);
    }
    LONG Frame() const { return m_trajectory->Trajectory()->CurrentFrame(); }
    const QorVariant& LinkedValue() const { return m_chart->Chart(1)->LinkedValue().Value(); }

    TestProject m_project;
    QorComPtr<Host::CChartDocument> m_chart =
        QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    QorComPtr<Host::CModelDocument> m_trajectory =
        QorComPtr<Host::CModelDocument>::Adopt(Host::NewTrajectoryDocument(3));
    Host::CChartMarker* m_marker = nullptr;
    Host::CDocEventHandlerManager* m_manager = nullptr;
};

TEST_F(LinkedDocuments, RegistrationAsksTheHostsManagerForTheModulesHandler) {
    const Entries expected = {
        "IHFContainerRoot::get_DocEventHandlerManager",
        "IHFDocEventHandlerManager::RegisterHandler KTXQuarzel.QuarzelEventHandler",
    };
    EXPECT_EQ(Host::CallLog::Entries(), expected);
    EXPECT_EQ(m_manager->LinkCount(), 1u);
}

TEST_F(LinkedDocuments, MovingTheTrajectoryMovesTheMarker) {
    // From frame 1 the loop goes to 3 and then back to 2. Each step differs from the one before,
    // so each must cause a write, and both directions of movement are covered.
    for (LONG frame : {3, 2}) {
        SCOPED_TRACE(frame);
        Host::CallLog::Clear();
        ASSERT_TRUE(m_trajectory->Trajectory()->SetCurrentFrame(frame));
        EXPECT_EQ(m_manager->LastEventStatus(), S_OK);
        EXPECT_EQ(LinkedValue().Type(), VT_I4);
        EXPECT_EQ(LinkedValue().GetInteger(), frame);
        // The linked value stays an integer while the marker's position is a real number, so the
        // follower gets the frame converted: 3 becomes 3.0.
        EXPECT_EQ(m_marker->X().Type(), VT_R8);
        EXPECT_DOUBLE_EQ(m_marker->X().Double(), frame);
        const std::string value = "i4:" + std::to_string(frame);
        // The chart's echo of the write reaches the handler, which finds the trajectory in place.
        EXPECT_EQ(Host::CallLog::EntriesOf("IHFDocEventHandler::HandleEvent"),
                  (Entries{"IHFDocEventHandler::HandleEvent 2 " + value,
                           "IHFDocEventHandler::HandleEvent 1 " + value}));
        EXPECT_EQ(Host::CallLog::EntriesOf("IPKChart2dDocument::"),
                  (Entries{"IPKChart2dDocument::get_Charts",
                           "IPKChart2dDocument::BeginUpdate flags=0 depth=1",
                           "IPKChart2dDocument::EndUpdate flags=-1 depth=0"}));
        // The trajectory moved by itself, so the handler has no reason to set its frame. An entry
        // here would mean that the chart's event was written back to where it came from.
        EXPECT_TRUE(Host::CallLog::EntriesOf("IPKModelObject::SetProperty").empty());
    }
}

TEST_F(LinkedDocuments, MovingTheMarkerMovesTheTrajectory) {
    for (std::int32_t position : {3, 2}) {
        SCOPED_TRACE(position);
        Host::CallLog::Clear();
        DragMarker(position);
        EXPECT_EQ(m_manager->LastEventStatus(), S_OK);
        EXPECT_EQ(Frame(), position);
        EXPECT_DOUBLE_EQ(m_marker->X().Double(), position);
        const std::string value = "i4:" + std::to_string(position);
        // Dragging to 3 sends event 1, which sets frame 3 once. That move sends event 2 with the
        // same 3, and the exchange ends there.
        EXPECT_EQ(Host::CallLog::EntriesOf("IPKModelObject::SetProperty"),
                  Entries{"IPKModelObject::SetProperty CurrentFrame " + value});
        EXPECT_EQ(Host::CallLog::EntriesOf("IHFDocEventHandler::HandleEvent"),
                  (Entries{"IHFDocEventHandler::HandleEvent 1 " + value,
                           "IHFDocEventHandler::HandleEvent 2 " + value}));
        // The echo found the chart already there: no update of the chart, no second put.
        EXPECT_TRUE(Host::CallLog::EntriesOf("IPKChart2dDocument::BeginUpdate").empty());
        EXPECT_EQ(Host::CallLog::EntriesOf("IPKChartLinkedValue::put_Value").size(), 1u);
    }
}

// These documents are of the same kinds as the linked pair but are not registered, so their
// changes must not reach the handler. Links are matched by document, not by kind.
TEST_F(LinkedDocuments, DocumentsOutsideTheLinkMoveAlone) {
    QorComPtr<Host::CChartDocument> otherChart =
        QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    QorComPtr<Host::CModelDocument> otherTrajectory =
        QorComPtr<Host::CModelDocument>::Adopt(Host::NewTrajectoryDocument(3));
    Host::CallLog::Clear();
    EXPECT_EQ(otherChart->Chart(1)->LinkedValue().put_Value(QorVariant::Int(3).Get()), S_OK);
    ASSERT_TRUE(otherTrajectory->Trajectory()->SetCurrentFrame(2));
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFDocEventHandler::HandleEvent").empty());
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(LinkedValue().GetInteger(), 1);
    EXPECT_EQ(otherTrajectory->Trajectory()->CurrentFrame(), 2);
}

TEST_F(LinkedDocuments, AnEventTheHostFailsToSendChangesNothing) {
    Host::CallLog::Clear();
    // The fault strikes as the event is sent, so the call is logged but the handler reads no
    // ProgID. The trajectory's own move still succeeds, and the chart keeps its value of 1.
    Host::PlanFault("IHFDocEventHandler::HandleEvent", E_FAIL);
    ASSERT_TRUE(m_trajectory->Trajectory()->SetCurrentFrame(3));
    EXPECT_EQ(Host::CallLog::Entries(), Entries{"IHFDocEventHandler::HandleEvent 2 i4:3"});
    EXPECT_EQ(LinkedValue().GetInteger(), 1);
}

// The trajectory refuses the frame with its property status, which the handler does not read.
TEST_F(LinkedDocuments, AFrameTheTrajectoryCannotShowLeavesItWhereItWas) {
    // Position 5 lies beyond the three frames, so the trajectory stays at its starting frame 1,
    // yet the event's status is S_OK. That status alone does not prove that the frame changed.
    DragMarker(5);
    EXPECT_EQ(m_manager->LastEventStatus(), S_OK);
    EXPECT_EQ(Frame(), 1);
}

// The root owns the manager and the manager the handlers, which hold the root: the host must
// still go away whole.
TEST(LinkedDocumentsLifetime, AHostWithLinksLeavesNothingBehind) {
    // Everything is local to the lambda, so the documents and then the project are destroyed when
    // it returns. Moving to frame 2 sends a real event first, so the link is torn down after use
    // and not merely after being registered.
    auto playOnce = [] {
        TestProject project;
        QorComPtr<Host::CChartDocument> chart =
            QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
        QorComPtr<Host::CModelDocument> trajectory =
            QorComPtr<Host::CModelDocument>::Adopt(Host::NewTrajectoryDocument(3));
        RegisterQuarzelEventHandler(QorComPtr<IHFContainerRoot>(project.Host().ContainerRoot()),
                                    QorComPtr<IHFDocumentRoot>(RootOf(chart.Get())),
                                    QorComPtr<IHFDocumentRoot>(RootOf(trajectory.Get())));
        EXPECT_TRUE(trajectory->Trajectory()->SetCurrentFrame(2));
        EXPECT_EQ(chart->Chart(1)->LinkedValue().Value().GetInteger(), 2);
    };
    // The first run is a rehearsal: whatever is created once and kept afterwards is then already
    // part of the starting counts. Without it, such objects would look like a leak of the second
    // run.
    playOnce();
    TakeErrorDescription();
    const long objectsBefore = WemuExports::PlatformObjectCount();
    const long componentsBefore = CQorUnknown::LiveObjectCount();
    playOnce();
    // A pending error description is taken before the objects are counted, as it was before the
    // first count, so that both counts are made in the same state.
    TakeErrorDescription();
    EXPECT_EQ(WemuExports::PlatformObjectCount(), objectsBefore);
    EXPECT_EQ(CQorUnknown::LiveObjectCount(), componentsBefore);
}

TEST(RegisterQuarzelEventHandler, FailuresAreRaised) {
    TestProject project;
    Host::InMemoryHost& host = project.Host();
    QorComPtr<Host::CChartDocument> chart =
        QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    QorComPtr<Host::CModelDocument> trajectory =
        QorComPtr<Host::CModelDocument>::Adopt(Host::NewTrajectoryDocument(3));
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool withRoot;
        HRESULT status;
        const char* message;
    };
    // The last case takes the manager away.
    const Case cases[] = {
        {"no container root", [] {}, false, E_INVALIDARG, "Cannot access Container."},
        {"the manager refuses",
         [] {
             Host::PlanFault("IHFDocEventHandlerManager::RegisterHandler", E_FAIL,
                             "Linking is off.");
         },
         true, E_FAIL, "Linking is off."},
        {"no manager", [&] { host.SetDocEventHandlerManager(nullptr); }, true, E_NOINTERFACE,
         "The host has no such object."},
    };
    // The cases share one host and run in order, and nothing puts the manager back after the last
    // one. A new case that needs a manager has to go before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host::ResetObservations();
        // The arrangement runs after the reset, so that a fault it plans applies to the
        // registration that follows.
        c.arrange();
        QorComPtr<IHFContainerRoot> root(c.withRoot ? host.ContainerRoot() : nullptr);
        QorResult result = RaisedBy([&] {
            RegisterQuarzelEventHandler(root, QorComPtr<IHFDocumentRoot>(RootOf(chart.Get())),
                                        QorComPtr<IHFDocumentRoot>(RootOf(trajectory.Get())));
        });
        EXPECT_EQ(result.Status(), c.status);
        EXPECT_EQ(result.Message(), c.message);
    }
}

TEST(ChartUpdateLock, TheEventHandlersFormRefusesANullDocument) {
    // The tag argument selects the constructor used for linked values. The error is raised inside
    // that constructor, so no lock comes into being and no destructor runs to close an update on
    // the null document.
    QorResult result =
        RaisedBy([] { CChartUpdateLock lock(nullptr, CChartUpdateLock::ForLinkedValue{}); });
    EXPECT_EQ(result.Status(), E_INVALIDARG);
    EXPECT_EQ(result.Message(), "Chart document not valid.");
}

}  // namespace

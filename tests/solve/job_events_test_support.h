// What the tests of the job-events component share: a "QuellanJob" component of the compiled-in
// sources, connected as the host connects the one it makes for a job, and the host's document
// manager and its error slot as a test reads them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/document_manager.h"
#include "host/in_memory_host.h"
#include "solve/quellan_job.h"
#include "support/loaded_module.h"

HRESULT CreateQuellanJobInstance(CQorUnknown** out);

namespace job_events_test {

// A "QuellanJob" component connected to the container root and the extension; disconnected when
// the test lets it go, unless the test disconnected it already.
class DirectJob {
public:
    explicit DirectJob(Host::InMemoryHost& host) : m_host(host) {
        CQorUnknown* made = nullptr;
        EXPECT_EQ(CreateQuellanJobInstance(&made), S_OK);
        EXPECT_EQ(made->FinalConstruct(), S_OK);
        m_component = static_cast<CQuellanJob*>(made);
        m_events =
            QorComPtr<IHFManagedJobEvents>(made->GetInnerUnknown(), IID_IHFManagedJobEvents, true);
        made->GetInnerUnknown()->Release();
        EXPECT_EQ(Consumer()->OnConnect(m_host.ContainerRoot()), S_OK);
        QorComPtr<IHFLogic> logic(m_events.Get(), IID_IHFLogic, true);
        QorVariant context = QorVariant::Text("QuellanJob");
        EXPECT_EQ(logic->OnConnect(m_host.Extension(), context.Get()), S_OK);
    }
    ~DirectJob() {
        if (m_events) Disconnect();
    }
    DirectJob(const DirectJob&) = delete;
    DirectJob& operator=(const DirectJob&) = delete;

    CQuellanJob& operator*() const { return *m_component; }
    CQuellanJob* operator->() const { return m_component; }
    IHFManagedJobEvents* Events() const { return m_events.Get(); }
    // The host disconnects the component and lets it go.
    HRESULT Disconnect() {
        HRESULT status = Consumer()->OnDisconnect(m_host.ContainerRoot());
        m_component = nullptr;
        m_events.Release();
        return status;
    }

private:
    QorComPtr<IHFContainerRootConsumer> Consumer() const {
        return QorComPtr<IHFContainerRootConsumer>(m_events.Get(), IID_IHFContainerRootConsumer,
                                                   true);
    }

    Host::InMemoryHost& m_host;
    CQuellanJob* m_component = nullptr;
    QorComPtr<IHFManagedJobEvents> m_events;
};

inline Host::CDocumentManager& DocumentManagerOf(Host::InMemoryHost& host) {
    QorComPtr<IHFDocumentManager> documents;
    host.ContainerRoot()->get_DocumentManager(documents.Out());
    return *dynamic_cast<Host::CDocumentManager*>(documents.Get());
}

// The interface that the error information in the thread's slot names.
inline GUID ErrorInterface() {
    QorComPtr<IErrorInfo> info;
    GUID iid = GUID_NULL;
    if (WemuExports::GetErrorInfo(0, info.Out()) == S_OK && info) {
        info->GetGUID(&iid);
        WemuExports::SetErrorInfo(0, info.Get());
    }
    return iid;
}

}  // namespace job_events_test

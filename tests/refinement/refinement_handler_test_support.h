// What the tests of the refinement job handler share: a handler of the compiled-in sources,
// connected as the host connects the one it makes for a job, a job of the project's job manager
// that is not started, and the host's document manager.
#pragma once

#include <gtest/gtest.h>

#include "host/document_manager.h"
#include "host/in_memory_host.h"
#include "refinement/refinement_job_handler.h"
#include "refinement_test_support.h"

HRESULT CreatePowderRefinementJobHandler(CQorUnknown** out);

namespace refinement_test {

// A "PowderRefinementJobHandler" connected to the container root and the extension;
// disconnected when the test lets it go, unless the test disconnected it already.
class DirectHandler {
public:
    explicit DirectHandler(Host::InMemoryHost& host) : m_host(host) {
        CQorUnknown* made = nullptr;
        EXPECT_EQ(CreatePowderRefinementJobHandler(&made), S_OK);
        EXPECT_EQ(made->FinalConstruct(), S_OK);
        m_component = static_cast<CPowderRefinementJobHandler*>(made);
        m_events =
            QorComPtr<IHFManagedJobEvents>(made->GetInnerUnknown(), IID_IHFManagedJobEvents, true);
        made->GetInnerUnknown()->Release();
        EXPECT_EQ(Consumer()->OnConnect(m_host.ContainerRoot()), S_OK);
        QorComPtr<IHFLogic> logic(m_events.Get(), IID_IHFLogic, true);
        QorVariant context = QorVariant::Text("PowderRefinementJobHandler");
        EXPECT_EQ(logic->OnConnect(m_host.Extension(), context.Get()), S_OK);
    }
    ~DirectHandler() {
        if (m_events) Disconnect();
    }
    DirectHandler(const DirectHandler&) = delete;
    DirectHandler& operator=(const DirectHandler&) = delete;

    CPowderRefinementJobHandler* operator->() const { return m_component; }
    IHFManagedJobEvents* Events() const { return m_events.Get(); }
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
    CPowderRefinementJobHandler* m_component = nullptr;
    QorComPtr<IHFManagedJobEvents> m_events;
};

inline Host::CDocumentManager& DocumentManagerOf(Host::InMemoryHost& host) {
    QorComPtr<IHFDocumentManager> documents;
    host.ContainerRoot()->get_DocumentManager(documents.Out());
    return *dynamic_cast<Host::CDocumentManager*>(documents.Get());
}

// A job of the project's job manager, made as the launcher makes one, not started.
inline QorComPtr<Host::CManagedJob> NewRefinementJob(Host::InMemoryHost& host,
                                                     Host::CJobManager& jobs) {
    QorComPtr<IUnknown> made;
    QorVariant state = QorVariant::Unknown(host.State("PowderRefinementJobLauncher").Get());
    EXPECT_EQ(jobs.CreateJob(QorBSTR("PowderRefinement").Get(), state.Get(), QorVariant().Get(),
                             made.Out()),
              S_OK);
    return QorComPtr<Host::CManagedJob>(jobs.Jobs().back().Get());
}

// Whether the entries begin entries of the log in this order, among others.
inline ::testing::AssertionResult InOrder(const std::vector<std::string>& log,
                                          const std::vector<std::string>& wanted) {
    std::size_t at = 0;
    for (const std::string& entry : wanted) {
        while (at < log.size() && log[at].rfind(entry, 0) != 0) ++at;
        if (at == log.size())
            return ::testing::AssertionFailure() << "missing or out of order: " << entry;
        ++at;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace refinement_test

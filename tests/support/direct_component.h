// A job-events component of the compiled-in sources, connected to the container root and the
// extension as the host connects the one it makes for a job, and disconnected when the test lets
// it go (unless the test disconnected it already). The test reaches its members through it.
#pragma once

#include <gtest/gtest.h>

#include "host/in_memory_host.h"
#include "interfaces/hf_jobs.h"
#include "qor/qor_unknown.h"

template <typename Component>
class DirectComponent {
public:
    using CreateFunction = HRESULT (*)(CQorUnknown**);

    DirectComponent(Host::InMemoryHost& host, CreateFunction create, const char* logicName)
        : m_host(host) {
        CQorUnknown* made = nullptr;
        EXPECT_EQ(create(&made), S_OK);
        EXPECT_EQ(made->FinalConstruct(), S_OK);
        m_component = static_cast<Component*>(made);
        m_events =
            QorComPtr<IHFManagedJobEvents>(made->GetInnerUnknown(), IID_IHFManagedJobEvents, true);
        made->GetInnerUnknown()->Release();
        EXPECT_EQ(Consumer()->OnConnect(m_host.ContainerRoot()), S_OK);
        QorComPtr<IHFLogic> logic(m_events.Get(), IID_IHFLogic, true);
        QorVariant context = QorVariant::Text(logicName);
        EXPECT_EQ(logic->OnConnect(m_host.Extension(), context.Get()), S_OK);
    }
    ~DirectComponent() {
        if (m_events) Disconnect();
    }
    DirectComponent(const DirectComponent&) = delete;
    DirectComponent& operator=(const DirectComponent&) = delete;

    Component& operator*() const { return *m_component; }
    Component* operator->() const { return m_component; }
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
    Component* m_component = nullptr;
    QorComPtr<IHFManagedJobEvents> m_events;
};

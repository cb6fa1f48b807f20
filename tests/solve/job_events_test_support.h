// What the tests of the job-events component share: a "QuellanJob" component of the compiled-in
// sources, connected as the host connects the one it makes for a job, and the host's document
// manager and its error slot as a test reads them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/document_manager.h"
#include "host/in_memory_host.h"
#include "solve/quellan_job.h"
#include "support/direct_component.h"
#include "support/loaded_module.h"

HRESULT CreateQuellanJobInstance(CQorUnknown** out);

namespace job_events_test {

// A "QuellanJob" component of the compiled-in sources, connected as the host connects the one it
// makes for a job.
class DirectJob : public DirectComponent<CQuellanJob> {
public:
    explicit DirectJob(Host::InMemoryHost& host)
        : DirectComponent(host, CreateQuellanJobInstance, "QuellanJob") {}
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

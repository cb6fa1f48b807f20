// What the tests of the refinement job handler share: a handler of the compiled-in sources,
// connected as the host connects the one it makes for a job, a job of the project's job manager
// that is not started, and the host's document manager.
#pragma once

#include <gtest/gtest.h>

#include "host/document_manager.h"
#include "host/in_memory_host.h"
#include "refinement/refinement_job_handler.h"
#include "refinement_test_support.h"
#include "support/direct_component.h"

HRESULT CreatePowderRefinementJobHandler(CQorUnknown** out);

namespace refinement_test {

// A "PowderRefinementJobHandler" of the compiled-in sources, connected as the host connects the
// one it makes for a job.
class DirectHandler : public DirectComponent<CPowderRefinementJobHandler> {
public:
    explicit DirectHandler(Host::InMemoryHost& host)
        : DirectComponent(host, CreatePowderRefinementJobHandler, "PowderRefinementJobHandler") {}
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

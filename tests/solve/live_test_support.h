// What the tests of the live handlers share: the failure a step ends with, and a structure-solution
// job of the host for the handlers to read their files from.
#pragma once

#include <functional>
#include <stdexcept>

#include "host/in_memory_host.h"
#include "host/job_manager.h"
#include "qor/qor_result.h"

// A QorResult as raised, a bare status (message "bare status", action -1), the standard library's
// out-of-range error (E_FAIL "out of range", action -1), or S_OK "no failure".
inline QorResult FailureOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const QorResult& failure) {
        return failure;
    } catch (HRESULT status) {
        return QorResult(status, "bare status", -1);
    } catch (const std::out_of_range&) {
        return QorResult(E_FAIL, "out of range", -1);
    }
    return QorResult(S_OK, "no failure", -1);
}

// A "Quellan" job made by a job manager of the host, which lives as long as the job here.
struct QuellanTestJob {
    explicit QuellanTestJob(Host::InMemoryHost& host)
        : manager(QorComPtr<Host::CJobManager>::Adopt(Host::NewJobManager(host))) {
        QorComPtr<IUnknown> made;
        QorVariant state = QorVariant::Unknown(host.State("Quellan").Get());
        if (manager->CreateJob(QorBSTR("Quellan").Get(), state.Get(), QorVariant().Get(),
                               made.Out()) == S_OK)
            job = QorComPtr<IHFManagedJob>(made.Get(), IID_IHFManagedJob, true);
    }
    Host::CManagedJob& Managed() { return *dynamic_cast<Host::CManagedJob*>(job.Get()); }

    QorComPtr<Host::CJobManager> manager;
    QorComPtr<IHFManagedJob> job;
};

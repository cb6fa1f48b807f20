// What following a job adds to a live message: the simulated server's delivery and the job-events
// component's dispatch to its two handlers, for messages that neither handler acts on (no marker),
// so that the handlers' own work (the live benchmark's) stays out. The module is loaded and
// registered as the host loads it, and the component is the one the host makes for the job. 10^5
// messages in a row, one server event each; the call log keeps recording what the server and the
// component ask of the host, as a host would, and is cleared as the run goes. Reported: the
// microseconds a message over the first thousand and over the last.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/host_log.h"
#include "host/in_memory_host.h"
#include "host/job_manager.h"
#include "host/job_server.h"
#include "support/loaded_module.h"

namespace {

// A project with a started indexing job that the module's job-events component follows.
class FollowedJob {
public:
    FollowedJob() {
        LoadedModule::Registered();
        m_folder = (std::filesystem::temp_directory_path() /
                    ("quarzel-bench-job-events-" + std::to_string(::getpid())))
                       .string();
        std::filesystem::remove_all(m_folder);
        m_host = std::make_unique<Host::InMemoryHost>(m_folder);
        m_jobs = QorComPtr<Host::CJobManager>::Adopt(Host::NewJobManager(*m_host));
        m_host->SetJobManager(m_jobs.Get());
        QorComPtr<IUnknown> made;
        QorVariant moniker = QorVariant::Text("ModuleManager!KTXQuarzel.Extension!DiffJobTemplate");
        Check(m_jobs->CreateJob(QorBSTR("PowderIndexing").Get(), moniker.Get(), QorVariant().Get(),
                                made.Out()));
        QorComPtr<IHFManagedJob> job(made.Get(), IID_IHFManagedJob, true);
        Check(job->RegisterNotificationHandler(
            QorBSTR("ModuleManager!KTXQuarzel.Extension!QuellanJob").Get()));
        Check(job->Start());
        m_job = m_jobs->Jobs().back().Get();
        if (m_job->Handlers().size() != 1 || !m_job->ServerJob().LiveUpdates())
            throw std::runtime_error("the job-events component does not follow the job");
    }
    ~FollowedJob() {
        Host::PlayJob(*m_job, {{Host::JobEvent::Kind::Detach, "", ""}});
        m_jobs.Release();
        m_host.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    Host::CManagedJob& Job() { return *m_job; }

private:
    static void Check(HRESULT status) {
        if (FAILED(status)) throw std::runtime_error(QorResult::LastDescription());
    }

    std::string m_folder;
    std::unique_ptr<Host::InMemoryHost> m_host;
    QorComPtr<Host::CJobManager> m_jobs;
    Host::CManagedJob* m_job = nullptr;
};

void UnmarkedMessagesInARow(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr long kMessages = 100000;
    constexpr long kWindow = 1000;
    FollowedJob followed;
    Host::ResetObservations();
    for (auto _ : state) {
        double first = 0.0, last = 0.0;
        for (long message = 0; message < kMessages; ++message) {
            const std::vector<Host::JobEvent> event = {
                {Host::JobEvent::Kind::LiveMessage,
                 "ITO15 progress: zone " + std::to_string(message % 12 + 1) + " of 12", ""}};
            const bool timed = message < kWindow || message >= kMessages - kWindow;
            Clock::time_point start = Clock::now();
            Host::PlayJob(followed.Job(), event);
            if (timed) {
                double micros =
                    std::chrono::duration<double, std::micro>(Clock::now() - start).count();
                (message < kWindow ? first : last) += micros;
            }
            if (message % 1024 == 0) Host::CallLog::Clear();
        }
        if (followed.Job().ServerJob().DroppedLiveMessages() != 0)
            state.SkipWithError("the server dropped live messages");
        state.counters["first_us_per_message"] = first / kWindow;
        state.counters["last_us_per_message"] = last / kWindow;
        state.counters["last_to_first"] = last / first;
    }
}
BENCHMARK(UnmarkedMessagesInARow)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

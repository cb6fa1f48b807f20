// The live handlers of a structure-solution job, message by message, on the in-memory host: the
// statistics charts holding 10, 10^3 and 10^5 points; the live model on models of 10 to 10^4 atoms
// (motion groups of ten atoms, one transformation per group and one torsion per twister in each
// message), and on messages of 1, 10^2 and 10^4 segments; and the time per message over the first
// and the last thousand of 10^5 messages. The host's own records of the calls are switched off
// and its list of ended operations emptied as the run goes, so that the figures are the
// module's. The time of an iteration is that of one message; the runs in a row give the
// microseconds a message as counters.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "host/chart_document.h"
#include "host/host_log.h"
#include "host/in_memory_host.h"
#include "host/model_document.h"
#include "solve/quellan_graph_handler.h"
#include "solve/quellan_model_handler.h"

namespace {

// A project of its own in a fresh folder, with the call log off.
class Project {
public:
    explicit Project(const std::string& name) {
        static int counter = 0;
        m_folder = (std::filesystem::temp_directory_path() /
                    ("quarzel-bench-" + std::to_string(::getpid()) + "-" + name + "-" +
                     std::to_string(counter++)))
                       .string();
        std::filesystem::remove_all(m_folder);
        m_host = std::make_unique<Host::InMemoryHost>(m_folder);
        Host::ResetObservations();
        Host::CallLog::SetRecording(false);
        m_results = m_host->DocumentsFolder() + "/Job1/";
        std::filesystem::create_directories(m_results);
    }
    ~Project() {
        Host::CallLog::SetRecording(true);
        m_host.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    Host::InMemoryHost& HostApp() { return *m_host; }
    const std::string& Results() const { return m_results; }

private:
    std::string m_folder;
    std::unique_ptr<Host::InMemoryHost> m_host;
    std::string m_results;
};

std::string Statistics(long step) {
    return "Statistic_interm.txt Step " + std::to_string(step) +
           " Rwp 35.2 Best Rwp 30.1 Temperature 1.5e3 Av Step Width 0.2 Acceptance Ratio 0.45 "
           "Cycle 2";
}

// Every graph of the handler's charts holding the points x = 1 to points, with room for the
// points a run appends before the next fill (as a graph that grew to its size has).
constexpr long kRefill = 256;
void Fill(CQuellanGraphHandler& handler, long points) {
    for (const CQuellanGraphHandler::ChartRecord& record : handler.Charts()) {
        auto* chart = dynamic_cast<Host::CChartDocument*>(Host::DocumentOf(record.document.Get()));
        for (LONG graph = 1; graph <= chart->Chart(1)->GraphCount(); ++graph) {
            std::vector<double> x, y;
            x.reserve(points + kRefill);
            y.reserve(points + kRefill);
            for (long i = 0; i < points; ++i) {
                x.push_back(double(i + 1));
                y.push_back(1.0);
            }
            chart->Chart(1)->Graph(graph)->SetPoints(std::move(x), std::move(y));
        }
    }
}

// Both charts made (the second in the second message, after the first held its points) and
// filled.
std::unique_ptr<CQuellanGraphHandler> FilledCharts(Project& project, long points) {
    auto handler = std::make_unique<CQuellanGraphHandler>(project.HostApp().ContainerRoot(),
                                                          project.Results());
    for (int message = 0; message < 3; ++message) {
        handler->ClearHoldFirstPoint();
        handler->OnMessage(Statistics(1));
    }
    Fill(*handler, points);
    return handler;
}

void StatisticsIntoCharts(benchmark::State& state) {
    Project project("charts");
    const long points = state.range(0);
    std::unique_ptr<CQuellanGraphHandler> handler = FilledCharts(project, points);
    const std::string message = Statistics(points + 1);
    long messages = 0;
    for (auto _ : state) {
        handler->OnMessage(message);
        if (++messages % kRefill == 0) {
            // Back to the size under test: the appended points taken off again.
            state.PauseTiming();
            Fill(*handler, points);
            project.HostApp().ClearOperations();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(StatisticsIntoCharts)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A crystal of atoms atoms in chains of ten, each chain a motion group with a torsion twister
// about its second bond; saved as the reference model of the job.
void SaveReference(const std::string& path, long atoms) {
    auto model = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
    model->SetPeriodicity(3);
    model->SetCell(Host::ModelCell{40, 40, 40, 90, 95, 90});
    model->SetOperators(
        {*Host::SymmetryOperator::Parse("x,y,z"), *Host::SymmetryOperator::Parse("-x,y+1/2,-z")});
    for (long i = 0; i < atoms; ++i) {
        const long chain = i / 10, member = i % 10;
        model->AddAtom(Host::ModelAtom{"C", 0.01 + 0.03 * member, 0.01 + 0.002 * (chain % 400),
                                       0.02 + (member % 2 ? 0.03 : 0.0) + 0.0001 * chain, 1, 0,
                                       LONG(i + 1)});
    }
    for (long first = 1; first + 9 <= atoms; first += 10) {
        std::vector<LONG> group;
        for (long k = 0; k < 10; ++k) group.push_back(LONG(first + k));
        model->AddMotionGroup(group);
        std::vector<LONG> moving(group.begin() + 3, group.end());
        model->AddTorsionTwister(Host::TorsionAtoms{LONG(first), LONG(first + 1), LONG(first + 2),
                                                    LONG(first + 3), moving});
    }
    model->Save(path);
}

std::string Transformation(long group) {
    return "!Transformation " + std::to_string(group) +
           " 0.99 -0.141067359796659 0 0.141067359796659 0.99 0 0 0 1 0.5 -0.25 0.125";
}
std::string Torsion(long twister) {
    return "!Torsion " + std::to_string(twister) + " 1.25";
}

// A handler whose target exists and is shown: the first message made it.
std::unique_ptr<CQuellanModelHandler> ShownTarget(Project& project, long atoms) {
    const std::string reference = project.Results() + "Reference.xsd";
    SaveReference(reference, atoms);
    auto handler = std::make_unique<CQuellanModelHandler>(
        project.HostApp().ContainerRoot(), project.Results() + "Target.xsd", reference);
    handler->OnMessage("Structure_interm.txt");
    return handler;
}

void RunModelMessages(benchmark::State& state, Project& project, CQuellanModelHandler& handler,
                      const std::string& message) {
    long messages = 0;
    for (auto _ : state) {
        handler.OnMessage(message);
        if (++messages % 1024 == 0) project.HostApp().ClearOperations();
    }
}

void ModelMessagesByModelSize(benchmark::State& state) {
    Project project("model");
    const long atoms = state.range(0);
    std::unique_ptr<CQuellanModelHandler> handler = ShownTarget(project, atoms);
    std::string message = "Structure_interm.txt";
    for (long group = 1; group <= atoms / 10; ++group) message += Transformation(group);
    for (long twister = 1; twister <= atoms / 10; ++twister) message += Torsion(twister);
    RunModelMessages(state, project, *handler, message);
    state.counters["atoms"] = double(atoms);
}
BENCHMARK(ModelMessagesByModelSize)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

void ModelMessagesBySegments(benchmark::State& state) {
    Project project("segments");
    const long segments = state.range(0);
    std::unique_ptr<CQuellanModelHandler> handler = ShownTarget(project, 1000);
    std::string message = "Structure_interm.txt";
    for (long i = 0; i < segments; ++i)
        message += i % 2 ? Torsion(i / 2 % 100 + 1) : Transformation(i / 2 % 100 + 1);
    RunModelMessages(state, project, *handler, message);
    state.counters["segments"] = double(segments);
}
BENCHMARK(ModelMessagesBySegments)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

// 10^5 messages in a row: the microseconds a message over the first thousand and over the last.
template <typename Send>
void FirstAndLastThousand(benchmark::State& state, Project& project, Send send) {
    using Clock = std::chrono::steady_clock;
    constexpr long kMessages = 100000;
    constexpr long kWindow = 1000;
    for (auto _ : state) {
        double first = 0.0, last = 0.0;
        for (long message = 0; message < kMessages; ++message) {
            const bool timed = message < kWindow || message >= kMessages - kWindow;
            Clock::time_point start = Clock::now();
            send(message);
            if (timed) {
                double micros =
                    std::chrono::duration<double, std::micro>(Clock::now() - start).count();
                (message < kWindow ? first : last) += micros;
            }
            if (message % 1024 == 0) project.HostApp().ClearOperations();
        }
        state.counters["first_us_per_message"] = first / kWindow;
        state.counters["last_us_per_message"] = last / kWindow;
        state.counters["last_to_first"] = last / first;
    }
}

void StatisticsMessagesInARow(benchmark::State& state) {
    Project project("charts-row");
    std::unique_ptr<CQuellanGraphHandler> handler = FilledCharts(project, 1);
    FirstAndLastThousand(state, project,
                         [&](long message) { handler->OnMessage(Statistics(message + 2)); });
}
BENCHMARK(StatisticsMessagesInARow)->Iterations(1)->Unit(benchmark::kMillisecond);

void ModelMessagesInARow(benchmark::State& state) {
    Project project("model-row");
    std::unique_ptr<CQuellanModelHandler> handler = ShownTarget(project, 100);
    std::string message = "Structure_interm.txt";
    for (long group = 1; group <= 10; ++group) message += Transformation(group) + Torsion(group);
    FirstAndLastThousand(state, project, [&](long) { handler->OnMessage(message); });
}
BENCHMARK(ModelMessagesInARow)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The whole import (host stream, parse, merge of the observed peaks, results grid) of the two
// crafted DICVOL91 listings that once grew faster than their size, at 1, 4 and 16 MB:
//   repeated_line_and_row: the first observed line and one table row of another reflection, each
//     repeated k times (every observed line was compared with every row: time as k squared);
//   repeated_line_many_solutions: the observed line repeated k times in a listing of 24
//     solutions (every solution got k unindexed peaks, six cells each: memory as 24 k).
// Each import runs in a child process of its own, so that the peak resident memory it needed
// (VmHWM after a reset, less the listing itself) is its own; the time is the import's wall time.
// The stand-in host keeps no call log here, as the demo host's import keeps none.
// The counters give the peak in MB and the Summary's rows, the label the import's status.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/grid_document.h"
#include "host/host_log.h"
#include "host/memory_stream.h"
#include "indexing/programs/indexing_import.h"
#include "indexing/programs/indexing_results.h"
#include "qor/qor_types.h"

namespace {

enum Shape { kRepeatedLineAndRow, kRepeatedLineManySolutions };

std::string Pad(std::string line, std::size_t column, const std::string& text) {
    if (line.size() < column) line.resize(column, ' ');
    return line.replace(column, text.size(), text);
}

std::string TableRow(const char* hkl, const char* observed, const char* calculated) {
    std::string row = Pad("", 3, hkl);
    row = Pad(row, 15, "     3.24871     3.24825");
    return Pad(Pad(row, 76, observed), 85, calculated) + "\n";
}

// A tetragonal solution whose table holds the given rows.
std::string Solution(const std::string& rows, const char* fom) {
    return Pad("", 20, "T E T R A G O N A L   S Y S T E M") + "\n\n" +
           Pad(" DIRECT PARAMETERS :", 20,
               " A=  4.59370     C=  2.95820         VOLUME=    62.42") +
           "\n\n    H   K   L       DOBS        DCAL\n\n" + rows +
           "\n ****************************************\n\n" + Pad("", 17, "1.- M( 20) = ") + fom +
           "\n";
}

std::string CraftedListing(Shape shape, std::size_t bytes) {
    const std::string observedLine = "    27.432\n";
    const std::string head =
        "          DICVOL91 (crafted)\n\n INPUT DATA\n\n        2-THETA\n"
        "        -------\n\n";
    const std::string row = TableRow("   2   0   0", "   39.186", "   39.190");
    std::string listing = head;
    if (shape == kRepeatedLineAndRow) {
        // Half the bytes observed lines, half table rows of a reflection none of them matches.
        std::size_t lines = bytes / 2 / observedLine.size();
        std::size_t rows = bytes / 2 / row.size();
        listing.reserve(bytes + 1024);
        for (std::size_t i = 0; i < lines; ++i) listing += observedLine;
        listing += " END OF INPUT DATA\n\n";
        std::string table;
        table.reserve(rows * row.size());
        for (std::size_t i = 0; i < rows; ++i) table += row;
        listing += Solution(table, "  45.3");
    } else {
        constexpr int kSolutions = 24;
        std::string solutions;
        for (int i = 0; i < kSolutions; ++i)
            solutions += Solution(row + TableRow("   1   1   0", "   27.500", "   27.436"),
                                  ("  " + std::to_string(10 + i) + ".0").c_str());
        std::size_t lines = (bytes - solutions.size()) / observedLine.size();
        listing.reserve(bytes + 1024);
        for (std::size_t i = 0; i < lines; ++i) listing += observedLine;
        listing += " END OF INPUT DATA\n\n" + solutions;
    }
    return listing;
}

long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

struct Measured {
    double seconds = 0;
    double peakMegabytes = 0;
    long status = 0;
    long rows = 0;
};

// In the child: the listing, then the import alone under the memory high-water mark.
Measured ImportInChild(Shape shape, std::size_t bytes) {
    Measured measured;
    Host::CallLog::SetRecording(false);
    std::string listing = CraftedListing(shape, bytes);
    auto stream = QorComPtr<IHFStream>::Adopt(
        Host::NewMemoryStream(std::move(listing), true, "C:\\crafted\\out.dvout"));
    auto grid = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    std::ofstream("/proc/self/clear_refs") << "5";  // resets VmHWM to the current size
    long baseline = StatusKilobytes("VmRSS:");
    auto start = std::chrono::steady_clock::now();
    measured.status = ImportIndexingOutput(kDicvol91ImporterTraits, stream.Get(), grid.Get());
    measured.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measured.peakMegabytes = (StatusKilobytes("VmHWM:") - baseline) / 1024.0;
    QorComPtr<IPKGridSheet> summary;
    if (SUCCEEDED(grid->get_Sheet(1, summary.Out()))) {
        LONG rows = 0;
        summary->get_RowCount(&rows);
        measured.rows = rows;
    }
    return measured;
}

void BM_ImportCraftedListing(benchmark::State& state) {
    const Shape shape = static_cast<Shape>(state.range(0));
    const std::size_t bytes = static_cast<std::size_t>(state.range(1)) << 20;
    Measured measured;
    for (auto _ : state) {
        int channel[2];
        if (pipe(channel) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        pid_t child = fork();
        if (child == 0) {
            close(channel[0]);
            // A shape that still grew beyond bounds fails here instead of exhausting the machine.
            rlimit limit{std::size_t(6) << 30, std::size_t(6) << 30};
            setrlimit(RLIMIT_AS, &limit);
            Measured inChild = ImportInChild(shape, bytes);
            ssize_t written = write(channel[1], &inChild, sizeof inChild);
            _exit(written == sizeof inChild ? 0 : 1);
        }
        close(channel[1]);
        ssize_t got = read(channel[0], &measured, sizeof measured);
        close(channel[0]);
        int exitStatus = 0;
        waitpid(child, &exitStatus, 0);
        if (got != sizeof measured) {
            state.SkipWithError("the child died");
            return;
        }
        state.SetIterationTime(measured.seconds);
    }
    state.counters["peak_MB"] = measured.peakMegabytes;
    state.counters["rows"] = static_cast<double>(measured.rows);
    char status[16];
    std::snprintf(status, sizeof status, "0x%08X", static_cast<unsigned>(measured.status));
    state.SetLabel(std::string(shape == kRepeatedLineAndRow ? "repeated_line_and_row "
                                                            : "repeated_line_many_solutions ") +
                   status);
}

// The merge alone on the first shape's counts: the observed lines and table rows of a listing of
// that many MB, no line matching a row (the old merge's worst case, a pass over every row for
// each line).
void BM_MergeObservedPeaks(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
    const std::vector<double> observed(bytes / 2 / 11, 27.432);
    for (auto _ : state) {
        state.PauseTiming();
        IndexingResults::IndexingSolution solution;
        for (std::size_t i = 0; i < bytes / 2 / 95; ++i)
            solution.AddPeak(
                std::make_unique<IndexingResults::IndexingPeak>(2, 0, 0, 39.186, 39.190, -0.004));
        state.ResumeTiming();
        solution.MergeObservedPeaks(observed);
        benchmark::DoNotOptimize(solution.GetPeakCount());
    }
    state.counters["observed"] = static_cast<double>(observed.size());
}

}  // namespace

BENCHMARK(BM_MergeObservedPeaks)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportCraftedListing)
    ->ArgsProduct({{kRepeatedLineAndRow, kRepeatedLineManySolutions}, {1, 4, 16}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

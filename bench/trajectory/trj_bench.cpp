// Reading trajectory files beside a plain read of the same bytes: files of 0.1 GB at N = 0, 100
// and 1000 atoms and of 1 GB at N = 100 (version 3000, all flags 0, written by the library into a
// temporary folder that is removed at the end). Per file:
//   PlainRead    the file in 1 MiB blocks, nothing interpreted
//   AnalysisWalk TrjGoToFrame 1, 2, ... until the end, and per frame items 1103, 2011 and 1001,
//                as the trajectory analysis reads them
//   EveryItem    the same walk asking every item of every range in each frame
// Counters: frames/s and bytes/s; the summary gives each walk's share of the plain read's MB/s
// and the peak resident set of a fresh process that walks each file (the 0.1 GB and 1 GB files
// at N = 100 should differ by little more than the frame index).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "trajectory/trj_handle.h"

namespace {

struct TrajectoryFile {
    std::string label;
    std::int32_t atoms;
    // The size at which WriteFile stops adding frames; the length really reached is kept in size.
    std::int64_t bytes;  // about
    std::string path;
    // Both stay 0 until WriteFile has closed the file; the benchmarks then use them for their
    // rates and to check the number of frames walked.
    std::int64_t frames = 0;
    std::int64_t size = 0;
};

// The registered benchmarks hold pointers to these elements, so the vector must not grow or be
// reordered once main has begun registering.
std::vector<TrajectoryFile> g_files = {
    {"0.1GB/N=0", 0, 100'000'000, "", 0, 0},
    {"0.1GB/N=100", 100, 100'000'000, "", 0, 0},
    {"0.1GB/N=1000", 1000, 100'000'000, "", 0, 0},
    {"1GB/N=100", 100, 1'000'000'000, "", 0, 0},
};

// A failure ends the process with exit code 1. In the child started by PeakOfFreshWalk this makes
// pclose return nonzero, so the parent sees the walk as failed.
void Check(std::int32_t status, const char* what) {
    if (status == kTrjOk) return;
    std::fprintf(stderr, "%s: status %d\n", what, status);
    std::exit(1);
}

// A search's trajectory: every frame with its own step, Rwp, temperature and energy.
void WriteFile(TrajectoryFile& file) {
    std::int32_t id, status;
    TrjOpen(file.path.c_str(), kTrjCreate, id, status);
    Check(status, "open for writing");
    // Three values an atom: 300 at N = 100, and an empty vector at N = 0, for which the
    // coordinates are not set at all.
    std::vector<double> xyz(std::size_t(3 * file.atoms));
    for (std::size_t i = 0; i < xyz.size(); ++i) xyz[i] = 0.001 * double(i);
    if (file.atoms > 0) {
        TrjSetFrameValue(id, kTrjFirstTriple, xyz.data(), std::int32_t(xyz.size()), status);
        Check(status, "coordinates");
    }
    const char* qptr = "QPTR";
    TrjSetString(id, kTrjHdrField, &qptr, 1, status);
    std::int64_t written = 0;
    // The length is taken from TrjTell after each frame, so the loop ends with the first frame
    // that reaches the target, and the file passes it by less than one frame.
    for (std::int32_t step = 1; written < file.bytes; ++step) {
        // The values differ from frame to frame: step 4 gives Rwp 0.25, temperature 250 and energy
        // -4.
        const double rwp = 1.0 / step, temperature = 1000.0 / step, energy = -step;
        const std::int32_t stepNumber = step;
        TrjSetFrameValue(id, kTrjRwp, &rwp, 1, status);
        TrjSetFrameValue(id, kTrjTemperature, &temperature, 1, status);
        TrjSetFrameValue(id, kTrjEnergy, &energy, 1, status);
        TrjSetHeaderInt(id, kTrjStepNumber, &stepNumber, 1, status);
        TrjWriteNextFrame(id, status);
        Check(status, "frame");
        TrjTell(id, written, status);
    }
    TrjClose(id, status);
    // The frame count is read back from the finished file's header, so the walks are later checked
    // against what the file itself declares.
    std::int32_t count, frames;
    TrjOpen(file.path.c_str(), kTrjRead, id, status);
    Check(status, "open for reading");
    TrjGetHeaderInt(id, kTrjFrameCount, &frames, 1, count, status);
    TrjClose(id, status);
    file.frames = frames;
    file.size = std::int64_t(std::filesystem::file_size(file.path));
}

void PlainRead(benchmark::State& state, const TrajectoryFile* file) {
    // The block is allocated once, outside the timed loop, so only opening, reading and closing
    // are measured.
    std::vector<char> block(1 << 20);
    for (auto _ : state) {
        std::FILE* stream = std::fopen(file->path.c_str(), "rb");
        std::size_t total = 0, got;
        while ((got = std::fread(block.data(), 1, block.size(), stream)) > 0) total += got;
        std::fclose(stream);
        benchmark::DoNotOptimize(total);
    }
    // The library divides this total by the measured time and publishes it as bytes_per_second,
    // the counter that Collector looks up for the summary.
    state.SetBytesProcessed(state.iterations() * file->size);
    // The value is for one iteration; the flag multiplies it by the iterations and divides by the
    // time.
    state.counters["frames/s"] =
        benchmark::Counter(double(file->frames), benchmark::Counter::kIsIterationInvariantRate);
}

// One walk through every frame; returns the frames read (and the frame index's capacity).
std::int64_t AnalysisWalk(const std::string& path, long* indexCapacity = nullptr) {
    std::int32_t id, status, count;
    TrjOpen(path.c_str(), kTrjRead, id, status);
    Check(status, "open");
    double values[10];
    std::int32_t integers[10];
    double sum = 0;
    std::int32_t k = 1;
    // At the end k is the first frame that could not be reached, hence k - 1 below: with 3 frames,
    // the calls for 1 to 3 succeed, the one for 4 fails, and 3 is returned.
    for (;; ++k) {
        TrjGoToFrame(id, k, status);
        if (status != kTrjOk) break;
        TrjGetFrameValue(id, kTrjRwp, values, 10, count, status);
        sum += values[0];
        TrjGetHeaderInt(id, kTrjStepNumber, integers, 10, count, status);
        sum += integers[0];
        TrjGetFrameValue(id, kTrjTemperature, values, 10, count, status);
        sum += values[0];
    }
    // Running off the end is how a complete walk finishes, so that status counts as success; any
    // other one ends the process.
    Check(status == kTrjEndOfFile ? kTrjOk : status, "walk");
    // The sum has no other use; without this the compiler could drop the work on the values read.
    benchmark::DoNotOptimize(sum);
    // The capacity has to be read while the file is open, since it belongs to the handle that
    // TrjClose gives up.
    if (indexCapacity) {
        TrjHandle* handle;
        TrjFindHandle(id, handle, status);
        *indexCapacity = handle->indexCapacity;
    }
    TrjClose(id, status);
    return k - 1;
}

void Walk(benchmark::State& state, const TrajectoryFile* file) {
    std::int64_t frames = 0;
    // Opening and closing are timed too, as in PlainRead, so the two rates can be compared.
    for (auto _ : state) frames = AnalysisWalk(file->path);
    if (frames != file->frames) state.SkipWithError("frames missing");
    state.SetBytesProcessed(state.iterations() * file->size);
    state.counters["frames/s"] =
        benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
}

void EveryItem(benchmark::State& state, const TrajectoryFile* file) {
    // Room for the three coordinates of every atom, but never below 20: 20 at N = 0, 300 at N =
    // 100, 3000 at N = 1000.
    const std::int32_t capacity = std::max<std::int32_t>(20, 3 * file->atoms);
    std::vector<double> reals(std::size_t(capacity) + 1);
    std::vector<std::int32_t> integers(std::size_t(capacity) + 1);
    // Each line has one byte more than the length of 80 passed to TrjGetString.
    std::vector<std::vector<char>> lines(4, std::vector<char>(81));
    std::vector<char*> pointers;
    for (auto& line : lines) pointers.push_back(line.data());
    std::int64_t frames = 0;
    for (auto _ : state) {
        std::int32_t id, status, count;
        TrjOpen(file->path.c_str(), kTrjRead, id, status);
        std::int32_t k = 1;
        for (;; ++k) {
            TrjGoToFrame(id, k, status);
            if (status != kTrjOk) break;
            // The status of the single items is not looked at; the next TrjGoToFrame sets it anew,
            // and that alone decides whether the walk goes on.
            for (std::int32_t item = kTrjFirstRealItem; item <= kTrjLastRealItem; ++item)
                TrjGetFrameValue(id, item, reals.data(),
                                 item == 1063 || item == 1065 ? 6 : capacity, count, status);
            for (std::int32_t item = kTrjVersion; item <= kTrjFrameCount; ++item)
                TrjGetHeaderInt(id, item, integers.data(), capacity, count, status);
            for (std::int32_t item = kTrjFirstSwitch; item <= kTrjThirdTripleSwitch; ++item)
                TrjGetFlag(id, item, integers.data(), capacity, count, status);
            for (std::int32_t item = kTrjHdrField; item <= kTrjString2; ++item)
                TrjGetString(id, item, pointers.data(), 4, 80, count, status);
        }
        frames = k - 1;
        TrjClose(id, status);
    }
    // The loop above stops on any status but success, so a walk cut short by an error shows up
    // here as a differing count.
    if (frames != file->frames) state.SkipWithError("frames missing");
    state.SetBytesProcessed(state.iterations() * file->size);
    state.counters["frames/s"] =
        benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
}

// Keeps each run's bytes per second for the summary.
class Collector : public benchmark::ConsoleReporter {
public:
    // The rates are picked up in passing and the runs handed on to the base class, which still
    // prints the usual table. A later run of the same name replaces the earlier rate.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end()) m_rates[run.benchmark_name()] = rate->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Gives 0 for a name that has not run, for example when a filter on the command line left it
    // out; the summary tests for this before dividing.
    double Rate(const std::string& name) const {
        auto found = m_rates.find(name);
        return found == m_rates.end() ? 0 : found->second;
    }

private:
    std::map<std::string, double> m_rates;
};

// The peak resident set (KiB) of a fresh process that walks the file, and its index capacity.
bool PeakOfFreshWalk(const TrajectoryFile& file, long& peakKiB, long& indexEntries) {
    // The process number is written out because popen runs the command through a shell, where
    // /proc/self would no longer mean this program. The quotes keep a path with spaces in one
    // argument.
    const std::string command =
        "/proc/" + std::to_string(getpid()) + "/exe --rss-walk '" + file.path + "'";
    std::FILE* child = popen(command.c_str(), "r");
    if (!child) return false;
    int read = std::fscanf(child, "%ld %ld", &peakKiB, &indexEntries);
    // True only if the child exited with 0 and both numbers were read; pclose also waits for the
    // child to end.
    return pclose(child) == 0 && read == 2;
}

// Runs in the child. The peak resident set of a process never falls, so a walk made in the parent
// would report the largest use of everything before it. The printed line is the one
// PeakOfFreshWalk parses, and Linux gives ru_maxrss in KiB.
int RssWalk(const char* path) {
    long capacity = 0;
    AnalysisWalk(path, &capacity);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld %ld\n", usage.ru_maxrss, capacity);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // This must come before everything else: a child that went on would write its own set of files
    // and start children in turn.
    if (argc == 3 && std::strcmp(argv[1], "--rss-walk") == 0) return RssWalk(argv[2]);
    benchmark::Initialize(&argc, argv);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quarzel_trj_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (TrajectoryFile& file : g_files) {
        // Atoms and bytes together keep the names apart, as in 100_100000000.trj and
        // 100_1000000000.trj.
        file.path =
            (folder / (std::to_string(file.atoms) + "_" + std::to_string(file.bytes) + ".trj"))
                .string();
        WriteFile(file);
        // Registration only stores the function and its arguments; the runs start in
        // RunSpecifiedBenchmarks, after all the files are written. UseRealTime also adds
        // /real_time to the reported name.
        benchmark::RegisterBenchmark(("PlainRead/" + file.label).c_str(), PlainRead, &file)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("AnalysisWalk/" + file.label).c_str(), Walk, &file)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("EveryItem/" + file.label).c_str(), EveryItem, &file)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    std::printf("\n%-14s %10s %9s %12s %12s %12s %8s %8s %10s\n", "file", "frames", "MB",
                "plain MB/s", "walk MB/s", "every MB/s", "walk", "every", "peak KiB");
    long peakSmall = 0, peakLarge = 0, entriesLarge = 0;
    for (const TrajectoryFile& file : g_files) {
        // The names must match the registered ones exactly, with the /real_time suffix; a mismatch
        // gives no error, only a rate of 0.
        const double plain = collector.Rate("PlainRead/" + file.label + "/real_time");
        const double walk = collector.Rate("AnalysisWalk/" + file.label + "/real_time");
        const double every = collector.Rate("EveryItem/" + file.label + "/real_time");
        // These zeros are what the table shows if the child cannot be started.
        long peak = 0, entries = 0;
        PeakOfFreshWalk(file, peak, entries);
        // The labels are those in g_files; if one is renamed there, its peak stays 0 in the
        // closing line.
        if (file.label == "0.1GB/N=100") peakSmall = peak;
        if (file.label == "1GB/N=100") {
            peakLarge = peak;
            entriesLarge = entries;
        }
        // The last two ratios are shares of the plain read's rate: a walk at 500 MB/s beside a
        // plain read at 2000 MB/s prints 0.25x.
        std::printf("%-14s %10lld %9.1f %12.0f %12.0f %12.0f %7.2fx %7.2fx %10ld\n",
                    file.label.c_str(), static_cast<long long>(file.frames), file.size / 1e6,
                    plain / 1e6, walk / 1e6, every / 1e6, plain > 0 ? walk / plain : 0,
                    plain > 0 ? every / plain : 0, peak);
    }
    // An index entry is counted as 8 bytes, so 131072 entries would print as 1024 KiB.
    std::printf(
        "peak resident set, 1 GB minus 0.1 GB at N = 100: %ld KiB; the 1 GB file's frame index "
        "holds %ld entries (%ld KiB) and may take 1024 KiB more\n",
        peakLarge - peakSmall, entriesLarge, entriesLarge * 8 / 1024);

    std::error_code ignored;
    // The files must last until here because the child processes above read them again. With the
    // error code passed, a failed removal does not throw.
    std::filesystem::remove_all(folder, ignored);
    benchmark::Shutdown();
    return 0;
}

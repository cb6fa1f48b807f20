// Rewriting the links of reports of 1 and 10 MB: the stylesheet link near the start and the banner
// image at the end, so that the whole text is searched; ten times the text should cost about ten
// times as much (equal bytes per second in both rows). Each iteration rewrites a fresh copy of the
// report; the copy is made with the clock stopped, so that only the rewrite is measured, and a
// buffer larger than the caches is then written over, so that both sizes are read from memory: a
// 1 MB report copied just before would otherwise be rewritten in the cache and a 10 MB one not.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "refinement/report_links.h"

namespace {

std::u16string Report(std::size_t size) {
    std::u16string text =
        u"<html><head><LINK REL=stylesheet HREF=\"../server/corlog.css\"></head>\n";
    const std::u16string row = u"<tr><td>12.345</td><td>1023.5</td><td>Rwp 1.25 %</td></tr>\n";
    while (text.size() * sizeof(char16_t) < size) text += row;
    text += u"<IMG src=\"../server/reportbanner.gif\"></html>\n";
    return text;
}

void RewriteReport(benchmark::State& state) {
    const std::u16string report = Report(static_cast<std::size_t>(state.range(0)) << 20);
    std::u16string text;
    std::vector<char> evict(std::size_t(64) << 20);
    char fill = 0;
    for (auto _ : state) {
        state.PauseTiming();
        text = report;
        std::fill(evict.begin(), evict.end(), ++fill);
        benchmark::ClobberMemory();
        state.ResumeTiming();
        const bool rewritten = RewriteReportLinks(text, u"/opt/corvane/Graphics/corlog.css",
                                                  u"/opt/corvane/Graphics/reportbanner.gif");
        benchmark::DoNotOptimize(rewritten);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(report.size() * sizeof(char16_t)));
}
BENCHMARK(RewriteReport)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

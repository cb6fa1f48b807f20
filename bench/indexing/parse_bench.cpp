// Throughput of the DICVOL91 and ITO15 parsers on listings of a few megabytes, built by repeating
// one solution block; two sizes each, so that a cost growing faster than the text shows.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "indexing/programs/indexing_results.h"
#include "indexing/programs/output_parsers.h"

namespace {

// Blanks fill a line shorter than column; text then overwrites what stands from column on, and the
// line grows if text runs past its end. " DIRECT PARAMETERS :" is exactly 20 characters, so at
// column 20 its text is simply appended.
std::string Pad(std::string line, std::size_t column, const std::string& text) {
    if (line.size() < column) line.resize(column, ' ');
    return line.replace(column, text.size(), text);
}

// A tetragonal DICVOL91 solution with twenty reflections.
std::string DicvolBlock() {
    std::string block =
        Pad("", 20, "T E T R A G O N A L   S Y S T E M") + "\n\n" +
        Pad(" DIRECT PARAMETERS :", 20, " A=  4.59370     C=  2.95820         VOLUME=    62.42") +
        "\n\n    H   K   L       DOBS        DCAL\n\n";
    for (int i = 0; i < 20; ++i) {
        // The remainder keeps the last index to one digit, so these 12 characters fill columns 3
        // to 14 and end where the next field starts, at 15. Indices 0 to 9 therefore each occur
        // twice in the twenty rows.
        std::string row = Pad("", 3, "   1   1   " + std::to_string(i % 10));
        row = Pad(row, 15, "     3.24871     3.24825");
        block += Pad(Pad(row, 76, "   27.432"), 85, "   27.436   -0.004") + "\n";
    }
    return block + "\n ****************************************\n\n" +
           Pad("", 17, "1.- M( 20) =   45.3") + "\n";
}

// An ITO15 solution block with its table of twenty observed lines.
std::string Ito15Block() {
    std::string constants =
        " RECIPROCAL LATTICE CONSTANTS AFTER REFINEMENT\n"
        "    473.90   473.90  1142.77     0.00     0.00     0.00\n"
        " LINES INDEXED 20.   FIGURE OF MERIT276.3    LATTICE TYPE  6.    PEDIGREE 336.\n";
    std::string block =
        Pad(Pad("", 10, "ITO input file generated for the benchmark."), 110, "SOLUTION NR  1") +
        "\n" + constants + "   TWOTHETA       D       H   K   L     Q    \n\n";
    // Each pass adds one observed line, two calculated lines at the same angle and a closing blank
    // line; twenty passes agree with the 20 in the constants.
    for (int i = 0; i < 20; ++i)
        block +=
            "     27.431     3.249     *OBSERVED   947.4       \n"
            "     27.436     3.248     1   1   0   947.8\n"
            "     27.436     3.248     0   1   1   947.8\n\n";
    return block + "\n" + constants;
}

// Only whole blocks are added, so the text can exceed bytes by less than one block. The block must
// not be empty, or the loop would never end.
std::string Listing(const std::string& head, const std::string& block, std::size_t bytes) {
    std::string text = head;
    while (text.size() < bytes) text += block;
    return text;
}

void Run(benchmark::State& state, bool (*parser)(std::istream&, IndexingResults&),
         const std::string& text) {
    int solutions = 0;
    for (auto _ : state) {
        // Parsing consumes the stream, so each iteration needs a new one; the copy of the text
        // into it is timed too.
        std::istringstream input(text);
        IndexingResults results;
        benchmark::DoNotOptimize(parser(input, results));
        solutions = results.GetSolutionCount();
    }
    state.counters["solutions"] = solutions;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}

void BM_ParseDicvol91(benchmark::State& state) {
    // The head goes in once, before the repeated blocks. Its 27.432 is also the observed value in
    // every row of DicvolBlock.
    static const std::string head = " INPUT DATA\n\n\n\n\n   27.432\n END\n";
    const std::string text =
        Listing(head, DicvolBlock(), static_cast<std::size_t>(state.range(0)) << 20);
    Run(state, ParseDicvol91Output, text);
}

void BM_ParseIto15(benchmark::State& state) {
    const std::string text =
        Listing("", Ito15Block(), static_cast<std::size_t>(state.range(0)) << 20);
    Run(state, ParseIto15Output, text);
}

}  // namespace

// From 2 to 8 MB a linear parser takes about four times as long, at equal bytes per second.
BENCHMARK(BM_ParseDicvol91)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseIto15)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

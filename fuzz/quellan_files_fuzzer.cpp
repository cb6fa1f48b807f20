// Fuzzes the readers of a structure search's two files, "dcInFile.dat" and "dcOutFile.dat", on
// arbitrary bytes: each read ends in its content or in E_FAIL with a description that names the
// line ("line N: ..." or "unexpected end of text after line N, ..."), and never sizes anything
// from a count the text cannot hold (the capped operator new stops a run that does). What reads
// is written back and read again: the second read gives the same content (the writer's text is
// a fixed point), and every number of the output is finite.
#include <cmath>
#include <string>
#include <string_view>

#include "fuzz/capped_read.h"
#include "fuzz/fuzz_check.h"
#include "qor/qor_result.h"
#include "server/quellan_input.h"

namespace {

void CheckFailure(const QorResult& failure) {
    FUZZ_CHECK(failure.Status() == E_FAIL, failure.Message());
    const std::string& message = failure.Message();
    FUZZ_CHECK(message.rfind("line ", 0) == 0 ||
                   message.rfind("unexpected end of text after line ", 0) == 0,
               message);
}

bool Finite(double value) {
    return std::isfinite(value);
}

void CheckInput(std::string_view text) {
    Server::QuellanInput input;
    try {
        input = Server::ReadQuellanInput(text);
    } catch (const QorResult& failure) {
        CheckFailure(failure);
        return;
    }
    FUZZ_CHECK(input.periodicity >= 0 && input.periodicity <= 3, "periodicity");
    FUZZ_CHECK(input.twoTheta.size() == input.intensity.size(), "pattern columns differ");
    for (const auto& group : input.motionGroups)
        for (long atom : group)
            FUZZ_CHECK(atom >= 0 && static_cast<std::size_t>(atom) < input.atoms.size(), "group");
    for (const auto& twister : input.torsionTwisters) {
        for (long atom : {twister.a, twister.b, twister.c, twister.d})
            FUZZ_CHECK(atom >= 0 && static_cast<std::size_t>(atom) < input.atoms.size(), "twister");
        for (long atom : twister.moving)
            FUZZ_CHECK(atom >= 0 && static_cast<std::size_t>(atom) < input.atoms.size(), "moving");
    }
    const std::string written = Server::WriteQuellanInput(input);
    Server::QuellanInput again;
    try {
        again = Server::ReadQuellanInput(written);
    } catch (const QorResult& failure) {
        FUZZ_CHECK(false, "the writer's text does not read: " + failure.Message());
    }
    FUZZ_CHECK(Server::WriteQuellanInput(again) == written, "the input does not read back");
}

void CheckOutput(std::string_view text) {
    Server::QuellanOutput output;
    try {
        output = Server::ReadQuellanOutput(text);
    } catch (const QorResult& failure) {
        CheckFailure(failure);
        return;
    }
    FUZZ_CHECK(Finite(output.bestRwp), "rwp");
    for (const auto& atom : output.atoms)
        for (double value : atom.cartesian) FUZZ_CHECK(Finite(value), "atom");
    FUZZ_CHECK(output.twoTheta.size() == output.observed.size() &&
                   output.observed.size() == output.calculated.size(),
               "curves of different lengths");
    for (const auto* curve : {&output.twoTheta, &output.observed, &output.calculated})
        for (double value : *curve) FUZZ_CHECK(Finite(value), "curve");
    if (output.search) {
        FUZZ_CHECK(Finite(output.search->cost), "cost");
        for (const auto& move : output.search->moves)
            for (double value : move) FUZZ_CHECK(Finite(value), "move");
        for (double angle : output.search->angles) FUZZ_CHECK(Finite(angle), "angle");
    }
    const std::string written = Server::WriteQuellanOutput(output);
    Server::QuellanOutput again;
    try {
        again = Server::ReadQuellanOutput(written);
    } catch (const QorResult& failure) {
        FUZZ_CHECK(false, "the writer's text does not read: " + failure.Message());
    }
    FUZZ_CHECK(Server::WriteQuellanOutput(again) == written, "the output does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Beyond the content and its copies, nothing may be sized from the text's counts.
    fuzz::ReadUnderAllocationCap(size, [&] {
        CheckInput(text);
        CheckOutput(text);
    });
    return 0;
}

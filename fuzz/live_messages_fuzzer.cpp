// Fuzzes both readers of a structure-solution job's live messages on arbitrary bytes: the
// statistics reader, whose every value must be what strtod reads after its key in the "C" locale
// (within the one decimal form: no inf, nan or hex, nothing beyond a double's range), and the
// reader of model moves, whose moves must carry the right count of finite values and name an
// object of a model of 3 motion groups and 2 torsion twisters. A read that fails does so with its
// own message (or, for a keyword at the very end, the standard library's out-of-range error).
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "qor/qor_result.h"
#include "solve/live_messages.h"

namespace {

constexpr std::int64_t kGroups = 3;
constexpr std::int64_t kTwisters = 2;
constexpr char kUnreadableValue[] = "Unable to read variable from message";
constexpr char kUnreadableMove[] = "Unable to read variables from message";
constexpr char kBadIndex[] = "Live update message contains inconsistent object index";

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// What the value after a key must be: none (the message is rejected), a number, or either (a
// number strtod gives only with ERANGE: subnormal, which the reader may refuse).
struct Expected {
    enum Kind { Rejected, Number, NumberOrRejected } kind;
    double value;
};

Expected AfterKey(std::string_view message, std::size_t position) {
    while (position < message.size() && IsSpace(message[position])) ++position;
    const std::string rest(message.substr(position));
    std::size_t first = !rest.empty() && (rest[0] == '+' || rest[0] == '-') ? 1 : 0;
    const bool negative = first == 1 && rest[0] == '-';
    if (rest.size() > first + 1 && rest[first] == '0' && (rest[first + 1] | 0x20) == 'x')
        return {Expected::Number, negative ? -0.0 : 0.0};  // "0x10" reads 0
    if (rest.size() > first && std::isalpha(static_cast<unsigned char>(rest[first])))
        return {Expected::Rejected, 0};  // inf, nan
    const char* start = rest.c_str();
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(start, &end);
    if (end == start) return {Expected::Rejected, 0};
    if (errno == ERANGE)
        return std::isfinite(value) && value != 0.0 ? Expected{Expected::NumberOrRejected, value}
                                                    : Expected{Expected::Rejected, 0};
    return {Expected::Number, value};
}

void CheckStatistics(std::string_view message) {
    StatisticsValues values;
    bool rejected = false;
    try {
        ParseStatisticsValues(message, values);
    } catch (const QorResult& failure) {
        FUZZ_CHECK(failure.Status() == E_UNEXPECTED && failure.Message() == kUnreadableValue,
                   failure.Message());
        rejected = true;
    }
    bool wantRejection = false;
    for (const char* key : kStatisticsKeys) {
        std::size_t found = message.find(key);
        if (found == std::string_view::npos) {
            FUZZ_CHECK(rejected || values.count(key) == 0, key);
            continue;
        }
        Expected expected = AfterKey(message, found + std::char_traits<char>::length(key));
        if (rejected) {
            if (expected.kind != Expected::Number) wantRejection = true;
            if (expected.kind == Expected::Rejected) break;  // later keys are not read
            continue;
        }
        FUZZ_CHECK(expected.kind != Expected::Rejected, std::string("accepted after ") + key);
        auto read = values.find(key);
        FUZZ_CHECK(read != values.end(), key);
        FUZZ_CHECK(std::isfinite(read->second), key);
        FUZZ_CHECK(read->second == expected.value, key);
    }
    FUZZ_CHECK(!rejected || wantRejection, "rejected although every key reads");
}

void CheckMoves(std::string_view message) {
    int moves = 0;
    try {
        ReadModelMoves(message, [&](const MoveText& move) {
            std::size_t wanted = move.kind == kTranslation      ? 3
                                 : move.kind == kTransformation ? 12
                                 : move.kind == kTorsion        ? 1
                                                                : 0;
            FUZZ_CHECK(wanted != 0, "a move of no kind");
            FUZZ_CHECK(move.values.size() == wanted, "a move with the wrong count of values");
            for (double value : move.values) FUZZ_CHECK(std::isfinite(value), "a value not finite");
            // The model's lookup: indices count its objects from 1.
            const std::int64_t count = move.kind == kTorsion ? kTwisters : kGroups;
            if (move.index < 1 || move.index > count) throw QorResult(E_UNEXPECTED, kBadIndex, 0);
            ++moves;
        });
    } catch (const QorResult& failure) {
        FUZZ_CHECK(failure.Status() == E_UNEXPECTED, failure.Message());
        FUZZ_CHECK(failure.Message() == kUnreadableMove || failure.Message() == kBadIndex,
                   failure.Message());
    } catch (const std::out_of_range&) {
        // Only a keyword that ends the message leaves no character to skip after it.
        auto endsWith = [&](std::string_view keyword) {
            return message.size() >= keyword.size() &&
                   message.substr(message.size() - keyword.size()) == keyword;
        };
        FUZZ_CHECK(endsWith("Translation") || endsWith("Transformation") || endsWith("Torsion"),
                   "out of range without a keyword at the end");
        FUZZ_CHECK(message.find('!') != std::string_view::npos, "out of range before any segment");
    }
    FUZZ_CHECK(moves <= static_cast<int>(message.size()), "more moves than characters");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    CheckStatistics(message);
    CheckMoves(message);
    return 0;
}

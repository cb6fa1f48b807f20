// The readers of the live messages.
#include "solve/live_messages.h"

#include <limits>
#include <stdexcept>

#include "frame/leading_number.h"
#include "qor/qor_result.h"

namespace {

// Turns message text into statistics values and model moves. The two number readers work on a text
// and a position, and change position and value only when they succeed. ReadModelMoves walks the
// segments between '!' marks: ParseMessageSegment finds the keyword, ScanMoveArguments reads the
// numbers behind it, and the callback receives the move. Statistics are looked up by key instead,
// in no fixed order.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t AfterSpace(std::string_view text, std::size_t position) {
    while (position < text.size() && IsSpace(text[position])) ++position;
    return position;
}

// At most one sign is skipped, so "+-5" is refused by both readers: the character after the first
// sign is no digit.
std::size_t AfterSign(std::string_view text, std::size_t position) {
    return position < text.size() && (text[position] == '+' || text[position] == '-') ? position + 1
                                                                                      : position;
}

// The length leaves out the terminating zero, and numbers counts the decimals that follow the
// move's integer index.
struct Keyword {
    const char* text;
    std::size_t length;
    UpdateKind kind;
    int numbers;
};
constexpr Keyword kKeywords[] = {
    {"Translation", 11, kTranslation, 3},
    {"Transformation", 14, kTransformation, 12},
    {"Torsion", 7, kTorsion, 1},
};

}  // namespace

const char* const kStatisticsKeys[8] = {"Rwp",           "Best Rwp",         "Temperature",
                                        "Av Step Width", "Acceptance Ratio", "Step",
                                        "Cycle",         "LowestnCC"};

bool ReadMessageNumber(std::string_view text, std::size_t& position, double& value) {
    std::size_t start = AfterSpace(text, position);
    std::size_t first = AfterSign(text, start);
    // A digit, or a point before one: what is left ("inf", "nan") is no decimal.
    bool decimal = first < text.size() &&
                   (IsDigit(text[first]) ||
                    (text[first] == '.' && first + 1 < text.size() && IsDigit(text[first + 1])));
    if (!decimal) return false;
    double number = 0.0;
    std::size_t end = start;
    if (!ReadLeadingNumber(text, end, number, OutOfRange::Fail)) return false;
    value = number;
    position = end;
    return true;
}

bool ReadMessageInteger(std::string_view text, std::size_t& position, std::int64_t& value) {
    std::size_t start = AfterSpace(text, position);
    std::size_t digit = AfterSign(text, start);
    if (digit >= text.size() || !IsDigit(text[digit])) return false;
    const bool negative = text[start] == '-';
    constexpr std::uint64_t kLargest = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    // The negative range reaches one further than the positive one, so the limit depends on the
    // sign.
    const std::uint64_t limit = negative ? kLargest + 1 : kLargest;
    std::uint64_t magnitude = 0;
    for (; digit < text.size() && IsDigit(text[digit]); ++digit) {
        std::uint64_t d = std::uint64_t(text[digit] - '0');
        // The test runs before the multiplication, so the magnitude cannot wrap. With the positive
        // limit 9223372036854775807, the digits 922337203685477580 followed by 7 are exact, while
        // a following 8 gives the limit. Once there, the value stays at the limit for all further
        // digits.
        magnitude = magnitude > (limit - d) / 10 ? limit : magnitude * 10 + d;
    }
    // The smallest value is returned by name, because its magnitude does not fit the signed type
    // and could not be negated.
    value = negative ? (magnitude == kLargest + 1 ? std::numeric_limits<std::int64_t>::min()
                                                  : -std::int64_t(magnitude))
                     : std::int64_t(magnitude);
    position = digit;
    return true;
}

void ParseStatisticsValues(std::string_view message, StatisticsValues& values) {
    values.clear();
    for (const char* key : kStatisticsKeys) {
        std::size_t found = message.find(key);
        // A key that is absent simply gets no entry. A key that is present must be followed by a
        // number, with nothing but white space between them, or the whole message is refused.
        if (found == std::string_view::npos) continue;
        std::size_t position = found + std::char_traits<char>::length(key);
        double value = 0.0;
        if (!ReadMessageNumber(message, position, value))
            throw QorResult(E_UNEXPECTED, "Unable to read variable from message", 0);
        values.emplace(key, value);
    }
}

void ParseMessageSegment(std::string_view message, std::size_t& position, UpdateKind& kind,
                         std::string_view& arguments) {
    arguments = std::string_view();
    kind = kNoUpdate;
    if (position == std::string_view::npos) return;
    // The search starts behind the current '!'. The mark it finds closes this segment and opens
    // the next, and without one the segment runs to the end and the position becomes npos.
    std::size_t next = message.find('!', position + 1);
    std::string_view segment = message.substr(
        position, next == std::string_view::npos ? std::string_view::npos : next - position + 1);
    position = next;
    for (const Keyword& keyword : kKeywords) {
        std::size_t found = segment.find(keyword.text);
        if (found == std::string_view::npos) continue;
        kind = keyword.kind;
        // One separator after the keyword is skipped. In "!Torsion 2 45.5!" the keyword is found
        // at 1, so the arguments start at 1 + 7 + 1 = 9 and are "2 45.5!".
        arguments = segment.substr(found + keyword.length + 1);  // out_of_range past the end
        return;
    }
}

MoveText ScanMoveArguments(UpdateKind kind, std::string_view arguments) {
    int wanted = 0;
    for (const Keyword& keyword : kKeywords)
        if (keyword.kind == kind) wanted = keyword.numbers;
    MoveText move;
    move.kind = kind;
    std::size_t position = 0;
    // A kind outside the table leaves wanted at 0 and is refused like unreadable text. For a
    // torsion, "2 45.5!" gives index 2 and the single value 45.5; what follows the last wanted
    // number is ignored.
    bool read = wanted > 0 && ReadMessageInteger(arguments, position, move.index);
    for (int i = 0; read && i < wanted; ++i) {
        double value = 0.0;
        read = ReadMessageNumber(arguments, position, value);
        if (read) move.values.push_back(value);
    }
    if (!read) throw QorResult(E_UNEXPECTED, "Unable to read variables from message", 0);
    return move;
}

void ReadModelMoves(std::string_view message, const std::function<void(const MoveText&)>& each) {
    // Text before the first '!' is skipped, and a message without one yields no moves.
    std::size_t position = message.find('!');
    while (position != std::string_view::npos) {
        UpdateKind kind = kNoUpdate;
        std::string_view arguments;
        ParseMessageSegment(message, position, kind, arguments);
        // Each move is delivered as soon as it is read, so the moves ahead of a malformed segment
        // have already reached the callback when the exception is raised.
        if (kind != kNoUpdate) each(ScanMoveArguments(kind, arguments));
    }
}

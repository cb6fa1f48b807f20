// The texts of the live messages of a structure-solution job, read as pure functions of the
// message: the statistics after "Statistic_interm.txt" (up to eight named numbers) and the moves
// after "Structure_interm.txt" (segments from "!" to "!", each a translation, a transformation or
// a torsion with its object index and numbers).
//
// Numbers are read in one form: after white space, an optional sign and decimal digits with an
// optional point and exponent, up to the first character that does not fit ("1e" reads 1, "0x10"
// reads 0, as "%lf" reads them). "inf", "nan" and hexadecimal forms, which the C library's "%lf"
// also takes, are no number here, and neither is a decimal beyond a double's range: no value that
// is not finite reaches a chart, a matrix or an angle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

constexpr char StatisticsMarker[] = "Statistic_interm.txt";
constexpr char StructureMarker[] = "Structure_interm.txt";

// The number after white space at the position, which then stands past it; false, with nothing
// changed, when none is there.
bool ReadMessageNumber(std::string_view text, std::size_t& position, double& value);
// A whole number after white space ("%ld": an optional sign and decimal digits). One beyond 64 bits
// saturates at the nearer limit, so that it stays outside any range it is checked against.
bool ReadMessageInteger(std::string_view text, std::size_t& position, std::int64_t& value);

// The value map of one statistics message, by key.
using StatisticsValues = std::map<std::string, double>;
// The keys, in the order they are read: "Rwp", "Best Rwp", "Temperature", "Av Step Width",
// "Acceptance Ratio", "Step", "Cycle", "LowestnCC".
extern const char* const kStatisticsKeys[8];
// Empties the map, then for each key: its first occurrence in the message (a plain substring
// search, so "Rwp" also matches inside "Best Rwp" when that comes first) followed by a number. A
// key that is not there stays out of the map; one not followed by a number raises E_UNEXPECTED
// "Unable to read variable from message".
void ParseStatisticsValues(std::string_view message, StatisticsValues& values);

// The kind of a move: 0 for a segment without a keyword, which gives no move.
enum UpdateKind : std::int32_t {
    kNoUpdate = 0,
    kTranslation = 1,
    kTransformation = 2,
    kTorsion = 3
};

// The segment that begins at the position (a "!"; npos for none): it runs through the next "!",
// which it includes, or to the end of the message, and the position moves to that next "!" (npos
// when there is none). The kind is that of the first of "Translation", "Transformation" and
// "Torsion" that occurs in the segment, and the arguments begin two characters after its end (the
// keyword and the one character after it skipped). A keyword at the very end of the message, with
// no character to skip, raises std::out_of_range.
void ParseMessageSegment(std::string_view message, std::size_t& position, UpdateKind& kind,
                         std::string_view& arguments);

// One move as the message gives it: the 1-based index of the moved object in its list (motion
// groups for translations and transformations, torsion twisters for torsions) and its numbers: 3
// (x, y, z), 12 (the nine rotation elements, then the translation) or 1 (radians).
struct MoveText {
    UpdateKind kind = kNoUpdate;
    std::int64_t index = 0;
    std::vector<double> values;
};

// The arguments of a segment of the kind: the index and then the kind's numbers, separated by
// white space or nothing; what follows them is not read. Fewer raise E_UNEXPECTED "Unable to read
// variables from message".
MoveText ScanMoveArguments(UpdateKind kind, std::string_view arguments);

// The moves of a model message in message order, from its first "!" on: each segment is read and
// handed over before the next is read, so that the first failure, in reading or in the caller's
// lookup, is the one raised. Costs time linear in the message.
void ReadModelMoves(std::string_view message, const std::function<void(const MoveText&)>& each);

// The writers and the readers of "dcInFile.dat" and "dcOutFile.dat".
#include "server/quellan_input.h"

#include <algorithm>
#include <cmath>

#include "host/document_text.h"
#include "host/host_log.h"

namespace Server {
namespace {

// Two line-based text formats are written and read back here, one for what a structure search
// needs and one for what it found. A writer appends its sections to one string in a fixed order,
// and its reader asks for the same keywords in that order, so a section added, dropped or moved
// has to change in both. Reading goes through InputReader, which shares one position in the text
// between its own checks and the Host::DocumentTextReader it hands out. Counts in the text are
// compared with the bytes left before vectors are sized by them. A reader returns a complete
// struct or throws.
constexpr const char kHeader[] = "dcInFile";
constexpr const char kOutputHeader[] = "dcOutFile";
// Both formats carry this version and both readers compare it exactly, so a new value makes them
// refuse files written before. The failure messages spell out the 1 themselves and have to be
// changed along with it.
constexpr const char kVersion[] = "1";

// The fewest bytes a line of each counted kind takes ("x\n", "0 0\n", "C 0 0 0 0 0\n"), by which a
// count is checked against what is left of the text before anything is sized by it.
constexpr std::size_t kShortestPropertyLine = 8;  // "a empty\n"
// These lengths must not exceed what a valid line can take: a larger value would refuse good text,
// while a smaller one merely makes the check on the count looser. They are bounds for the check
// and take no part in parsing.
constexpr std::size_t kShortestOperatorLine = 6;  // "x,y,z\n"
constexpr std::size_t kShortestAtomLine = 12;
constexpr std::size_t kShortestPointLine = 4;
constexpr std::size_t kShortestPositionLine = 8;     // "C 0 0 0\n"
constexpr std::size_t kShortestOutputPointLine = 6;  // "0 0 0\n"
// The newline takes the place of the twelfth blank, so the length is still 12 * 2 = 24.
constexpr std::size_t kShortestMoveLine = 24;        // twelve "0 "
constexpr std::size_t kShortestAngleLine = 2;        // "0\n"
constexpr std::size_t kShortestGroupLine = 2;        // "1\n"
constexpr std::size_t kShortestTwisterLine = 12;     // "1 2 3 4 : 4\n"
constexpr std::size_t kShortestLineLine = 4;         // "1 1\n"

// Atoms are numbered from 0 in memory and from 1 in the text, so {0, 1} becomes "1 2". The lambda
// atomNumbers in ReadQuellanInput takes the 1 off again; the two have to change together.
std::string AtomNumbers(const std::vector<long>& atoms) {
    std::string text;
    for (long atom : atoms) text += (text.empty() ? "" : " ") + std::to_string(atom + 1);
    return text;
}

// The count on the state line is the number of property lines that follow, which ReadState relies
// on to know where the next section begins. Names and values are encoded so that each stays a
// single field of its line.
void WriteState(std::string& text, const char* name, const QuellanInput::StateProperties& state) {
    text += "state " + std::string(name) + " " + std::to_string(state.size()) + "\n";
    for (const auto& [property, value] : state)
        text += Host::EncodeField(property) + " " + Host::ValueField(value) + "\n";
}

// Exactly one blank separates the numbers and none follows the last. The readers of emission lines
// depend on this, since they take everything after the first number as the second.
std::string Numbers(std::initializer_list<double> values) {
    std::string text;
    for (double value : values) text += (text.empty() ? "" : " ") + Host::FormatNumber(value);
    return text;
}

// Keeps the whole text beside the line reader, because a count can be judged only by how much text
// is still to come. Both hold views, so the caller's text has to stay alive and unchanged while
// this object is in use.
class InputReader {
public:
    explicit InputReader(std::string_view text) : m_text(text), m_reader(text) {}

    // The next line, which must open with the keyword.
    void ExpectKeyword(const char* keyword) {
        m_reader.Expect(QorFormat("'%1'", keyword).c_str());
        if (m_reader.Keyword() != keyword)
            m_reader.Fail(QorFormat("expected '%1', found '%2'", keyword, m_reader.Keyword()));
    }
    // A count after the keyword ("atoms 2"), which the rest of the text must be able to hold.
    std::size_t Count(std::size_t field, std::size_t fields, std::size_t shortestLine) {
        // The count may be one of several fields: "state Quellan 2" is read with field 1 of 2,
        // "atoms 2" with field 0 of 1.
        LONG count = m_reader.Integer(m_reader.Fields(fields)[field]);
        // Tested before the cast below, where -1 would turn into a huge unsigned number and be
        // reported as such.
        if (count < 0) m_reader.Fail(QorFormat("a negative count %1", count));
        std::size_t left = m_text.size() - Consumed();
        // Dividing what is left avoids the overflow that multiplying a huge count could cause.
        // With 30 bytes left and atom lines of at least 12, 30 / 12 gives 2, so "atoms 2" passes
        // and "atoms 3" is refused before a vector is sized.
        if (static_cast<std::size_t>(count) > left / shortestLine)
            m_reader.Fail(
                QorFormat("%1 lines announced, more than the %2 bytes left can hold", count, left));
        return static_cast<std::size_t>(count);
    }
    // The line of a counted item; its description is only made for a failure.
    void NextLine(const char* what, std::size_t index, std::size_t count) {
        // The message gives the last line that was read and the missing item counted from 1: when
        // the text stops after two of five atoms, it says "expected atom 3 of 5".
        if (!m_reader.Next())
            throw QorResult(E_FAIL,
                            QorFormat("unexpected end of text after line %1, expected %2 %3 of %4",
                                      m_reader.LineNumber(), what, index + 1, count));
    }
    // Handed out by reference, so that calls on the reader and calls on this class move through
    // the same lines. A caller must use the fields of a line before it asks for the next one.
    Host::DocumentTextReader& Reader() { return m_reader; }
    // A number of the output, which must be finite.
    double Finite(std::string_view field) const {
        // Rejects NaN and both infinities after the conversion. The output's reader uses this for
        // its floating-point values; the input's reader calls Number directly.
        double value = m_reader.Number(field);
        if (!std::isfinite(value)) m_reader.Fail(QorFormat("'%1' is not a finite number", field));
        return value;
    }
    void ExpectEnd() {
        ExpectKeyword("end");
        // Next is tried only when the end line has nothing after its keyword, and here success is
        // the error: a further line means that the text goes on.
        if (!m_reader.Rest().empty() || m_reader.Next()) m_reader.Fail("text after 'end'");
    }

private:
    // What the reader has gone past: the text up to the end of its current line.
    std::size_t Consumed() const {
        // This is pointer arithmetic, so Rest and Keyword have to be views into the very text that
        // m_text holds, not copies of it. For a text that starts with "atoms 2" the result on that
        // line is 7, and its newline still counts as left.
        const char* end = m_reader.Rest().data() + m_reader.Rest().size();
        // An empty Rest may not point into the text, so on a line with a keyword alone the end is
        // taken from the keyword.
        if (m_reader.Rest().empty()) end = m_reader.Keyword().data() + m_reader.Keyword().size();
        return static_cast<std::size_t>(end - m_text.data());
    }

    std::string_view m_text;
    Host::DocumentTextReader m_reader;
};

// The three states stand in a fixed order, and a state under another name is an error, not
// something to skip. Properties keep the order of the file, and a repeated name is kept as a
// second entry.
QuellanInput::StateProperties ReadState(InputReader& input, const char* name) {
    Host::DocumentTextReader& reader = input.Reader();
    input.ExpectKeyword("state");
    if (reader.Fields(2)[0] != name)
        reader.Fail(QorFormat("expected the state '%1', found '%2'", name, reader.Fields(2)[0]));
    std::size_t count = input.Count(1, 2, kShortestPropertyLine);
    QuellanInput::StateProperties state;
    state.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        input.NextLine("property", i, count);
        std::string property = reader.Text(reader.Keyword());
        state.emplace_back(std::move(property), reader.Value(reader.Fields(1)[0]));
    }
    return state;
}

}  // namespace

// Nothing is validated while writing; ReadQuellanInput does the checking. The order of the
// sections matters beyond the format, because the atoms must come before the groups and twisters
// whose numbers are checked against their count.
std::string WriteQuellanInput(const QuellanInput& input) {
    std::string text = std::string(kHeader) + " " + kVersion + "\n";
    // The name runs to the end of its line, so it is escaped to stay on one line. An empty name
    // leaves the keyword alone without a blank after it.
    text += "trajectory" +
            (input.trajectoryFile.empty() ? "" : " " + Host::EscapeLine(input.trajectoryFile)) +
            "\n";
    WriteState(text, kDiffractionStateName, input.diffractionState);
    WriteState(text, kSolutionStateName, input.solutionState);
    WriteState(text, kRefinementStateName, input.refinementState);
    const Numerics::UnitCell& cell = input.cell;
    text += "periodicity " + std::to_string(input.periodicity) + "\ncell " +
            Numbers({cell.a, cell.b, cell.c, cell.alpha, cell.beta, cell.gamma}) + "\nsymmetry " +
            std::to_string(input.symmetryOperators.size()) + "\n";
    // Triplets are written as they are, without encoding, so they must not contain blanks: the
    // reader refuses a line with anything after its first field.
    for (const std::string& triplet : input.symmetryOperators) text += triplet + "\n";
    text += "atoms " + std::to_string(input.atoms.size()) + "\n";
    for (const Numerics::Atom& atom : input.atoms)
        text += Host::EncodeField(atom.element) + " " +
                Numbers({atom.x, atom.y, atom.z, atom.occupancy, atom.uIso}) + "\n";
    text += "groups " + std::to_string(input.motionGroups.size()) + "\n";
    for (const std::vector<long>& group : input.motionGroups) text += AtomNumbers(group) + "\n";
    text += "twisters " + std::to_string(input.torsionTwisters.size()) + "\n";
    for (const QuellanInput::Twister& t : input.torsionTwisters)
        text += AtomNumbers({t.a, t.b, t.c, t.d}) + " : " + AtomNumbers(t.moving) + "\n";
    // The first field after the keyword tells the reader which form it has: a count of emission
    // lines, or the word "unusable" followed by the reason. The count and the six numbers make the
    // seven fields it expects.
    if (const auto& settings = input.patternSettings) {
        text +=
            "settings " + std::to_string(settings->lines.size()) + " " +
            Numbers({settings->cagliotiU, settings->cagliotiV, settings->cagliotiW, settings->eta,
                     settings->polarisationFraction, settings->monochromatorTheta}) +
            "\n";
        for (const Numerics::EmissionLine& line : settings->lines)
            text += Numbers({line.wavelength, line.weight}) + "\n";
    } else {
        text += "settings unusable " + Host::EscapeLine(input.patternSettingsProblem) + "\n";
    }
    // Points are pairs, so the tail of the longer vector is left out: 100 angles and 98
    // intensities give "pattern 98".
    std::size_t points = std::min(input.twoTheta.size(), input.intensity.size());
    // The 24 bytes a point are an estimate; longer lines cost a reallocation and nothing else.
    text.reserve(text.size() + points * 24 + 16);
    text += "pattern " + std::to_string(points) + "\n";
    for (std::size_t i = 0; i < points; ++i) {
        text += Host::FormatNumber(input.twoTheta[i]);
        text += ' ';
        text += Host::FormatNumber(input.intensity[i]);
        text += '\n';
    }
    return text + "end\n";
}

// Reads in the order in which WriteQuellanInput writes. The result owns its strings and vectors,
// so the text is no longer needed once this returns.
QuellanInput ReadQuellanInput(std::string_view text) {
    InputReader input(text);
    Host::DocumentTextReader& reader = input.Reader();
    QuellanInput result;
    reader.Expect("the header 'dcInFile 1'");
    if (reader.Keyword() != kHeader || reader.Rest() != kVersion)
        reader.Fail("expected the header 'dcInFile 1'");
    input.ExpectKeyword("trajectory");
    result.trajectoryFile = Host::UnescapeLine(reader.Rest());
    result.diffractionState = ReadState(input, kDiffractionStateName);
    result.solutionState = ReadState(input, kSolutionStateName);
    result.refinementState = ReadState(input, kRefinementStateName);

    input.ExpectKeyword("periodicity");
    result.periodicity = reader.Integer(reader.Fields(1)[0]);
    // Every periodicity the format knows is accepted here; RunInputOf later turns away those the
    // search cannot handle.
    if (result.periodicity < 0 || result.periodicity > 3) reader.Fail("periodicity is 0 to 3");
    input.ExpectKeyword("cell");
    std::vector<std::string_view> cell = reader.Fields(6);
    result.cell = {reader.Number(cell[0]), reader.Number(cell[1]), reader.Number(cell[2]),
                   reader.Number(cell[3]), reader.Number(cell[4]), reader.Number(cell[5])};

    input.ExpectKeyword("symmetry");
    std::size_t operators = input.Count(0, 1, kShortestOperatorLine);
    result.symmetryOperators.reserve(operators);
    for (std::size_t i = 0; i < operators; ++i) {
        input.NextLine("operator", i, operators);
        if (!reader.Rest().empty()) reader.Fail("an operator is written without blanks");
        result.symmetryOperators.emplace_back(reader.Keyword());
    }

    input.ExpectKeyword("atoms");
    std::size_t atoms = input.Count(0, 1, kShortestAtomLine);
    result.atoms.reserve(atoms);
    for (std::size_t i = 0; i < atoms; ++i) {
        input.NextLine("atom", i, atoms);
        std::vector<std::string_view> fields = reader.Fields(5);
        // The braces fill Numerics::Atom in member order, so the order of the fields on the line
        // and that of the members have to agree.
        result.atoms.push_back({reader.Text(reader.Keyword()), reader.Number(fields[0]),
                                reader.Number(fields[1]), reader.Number(fields[2]),
                                reader.Number(fields[3]), reader.Number(fields[4])});
    }

    // Splits at single blanks and turns numbers from 1 into indices from 0. For "1 2" the first
    // round takes "1" and stores 0, the second starts at position 2 and stores 1, and then the
    // position is past the end. It uses the atom count, so it can work only after the atoms
    // section.
    const auto atomNumbers = [&](std::string_view fields, std::vector<long>& into) {
        std::size_t at = 0;
        while (at < fields.size()) {
            std::size_t end = fields.find(' ', at);
            if (end == std::string_view::npos) end = fields.size();
            LONG number = reader.Integer(fields.substr(at, end - at));
            // The range is checked here once, so that groups and twisters hold valid indices into
            // the atoms and later code can use them as such.
            if (number < 1 || static_cast<std::size_t>(number) > atoms)
                reader.Fail(QorFormat("atom %1 of %2", number, atoms));
            into.push_back(number - 1);
            at = end + 1;
        }
    };
    input.ExpectKeyword("groups");
    std::size_t groups = input.Count(0, 1, kShortestGroupLine);
    result.motionGroups.reserve(groups);
    for (std::size_t i = 0; i < groups; ++i) {
        input.NextLine("group", i, groups);
        std::vector<long> group;
        // The line reader has already split off the first atom as the keyword, so the line is put
        // together again before it is parsed.
        std::string line(reader.Keyword());
        if (!reader.Rest().empty()) line += " " + std::string(reader.Rest());
        atomNumbers(line, group);
        result.motionGroups.push_back(std::move(group));
    }
    input.ExpectKeyword("twisters");
    std::size_t twisters = input.Count(0, 1, kShortestTwisterLine);
    result.torsionTwisters.reserve(twisters);
    for (std::size_t i = 0; i < twisters; ++i) {
        input.NextLine("twister", i, twisters);
        // For "2 1 7 8 : 8 9" the separator is found at position 7. The part before it gives the
        // indices 1, 0, 6, 7, and the part from position 10 gives the moving atoms 7 and 8.
        std::string line = std::string(reader.Keyword()) + " " + std::string(reader.Rest());
        const std::size_t colon = line.find(" : ");
        if (colon == std::string::npos) reader.Fail("a twister is 'a b c d : moving atoms'");
        std::vector<long> ends, moving;
        atomNumbers(std::string_view(line).substr(0, colon), ends);
        atomNumbers(std::string_view(line).substr(colon + 3), moving);
        if (ends.size() != 4) reader.Fail("a twister names four atoms before ':'");
        result.torsionTwisters.push_back({ends[0], ends[1], ends[2], ends[3], std::move(moving)});
    }
    input.ExpectKeyword("settings");
    if (reader.Rest().substr(0, 8) == "unusable") {
        // The 9 skips "unusable" and its blank. A line without a reason leaves the text empty, and
        // patternSettings stays unset in this branch.
        result.patternSettingsProblem =
            Host::UnescapeLine(reader.Rest().size() > 9 ? reader.Rest().substr(9) : "");
    } else {
        std::vector<std::string_view> fields = reader.Fields(7);
        std::size_t lines = input.Count(0, 7, kShortestLineLine);
        Numerics::PatternSettings settings;
        settings.cagliotiU = reader.Number(fields[1]);
        settings.cagliotiV = reader.Number(fields[2]);
        settings.cagliotiW = reader.Number(fields[3]);
        settings.eta = reader.Number(fields[4]);
        settings.polarisationFraction = reader.Number(fields[5]);
        settings.monochromatorTheta = reader.Number(fields[6]);
        // Cleared first, so that the lines are those of the file alone, whatever a new
        // PatternSettings starts with.
        settings.lines.clear();
        settings.lines.reserve(lines);
        for (std::size_t i = 0; i < lines; ++i) {
            input.NextLine("emission line", i, lines);
            settings.lines.push_back(
                {reader.Number(reader.Keyword()), reader.Number(reader.Rest())});
        }
        result.patternSettings = settings;
    }

    input.ExpectKeyword("pattern");
    std::size_t points = input.Count(0, 1, kShortestPointLine);
    result.twoTheta.reserve(points);
    result.intensity.reserve(points);
    for (std::size_t i = 0; i < points; ++i) {
        input.NextLine("point", i, points);
        // The writer puts one blank between the two numbers and nothing after them.
        result.twoTheta.push_back(reader.Number(reader.Keyword()));
        result.intensity.push_back(reader.Number(reader.Rest()));
    }
    input.ExpectEnd();
    return result;
}

// The search section is written only when output.search is set, and its absence is valid:
// ReadQuellanOutput then finds "end" straight after the pattern.
std::string WriteQuellanOutput(const QuellanOutput& output) {
    std::string text = std::string(kOutputHeader) + " " + kVersion + "\nrwp " +
                       Host::FormatNumber(output.bestRwp) + "\natoms " +
                       std::to_string(output.atoms.size()) + "\n";
    for (const QuellanOutput::Atom& atom : output.atoms)
        text += Host::EncodeField(atom.element) + " " +
                Numbers({atom.cartesian[0], atom.cartesian[1], atom.cartesian[2]}) + "\n";
    // A point needs all three curves, so the shortest one decides how many are written.
    std::size_t points =
        std::min({output.twoTheta.size(), output.observed.size(), output.calculated.size()});
    text.reserve(text.size() + points * 36 + 16);
    text += "pattern " + std::to_string(points) + "\n";
    for (std::size_t i = 0; i < points; ++i) {
        text += Host::FormatNumber(output.twoTheta[i]);
        text += ' ';
        text += Host::FormatNumber(output.observed[i]);
        text += ' ';
        text += Host::FormatNumber(output.calculated[i]);
        text += '\n';
    }
    if (const auto& search = output.search) {
        text += "search " + std::to_string(search->seed) + " " +
                std::to_string(search->figureOfMerit) + " " + Host::FormatNumber(search->cost) +
                " " + std::to_string(search->closeContacts) + "\nmoves " +
                std::to_string(search->moves.size()) + "\n";
        for (const std::array<double, 12>& move : search->moves) {
            std::string line;
            for (double element : move)
                line += (line.empty() ? "" : " ") + Host::FormatNumber(element);
            text += line + "\n";
        }
        text += "torsions " + std::to_string(search->angles.size()) + "\n";
        for (double angle : search->angles) text += Host::FormatNumber(angle) + "\n";
    }
    return text + "end\n";
}

// Takes the sections in the order of WriteQuellanOutput. Floating-point values go through Finite,
// so a file with a NaN or an infinity is refused as a whole.
QuellanOutput ReadQuellanOutput(std::string_view text) {
    InputReader input(text);
    Host::DocumentTextReader& reader = input.Reader();
    QuellanOutput result;
    reader.Expect("the header 'dcOutFile 1'");
    if (reader.Keyword() != kOutputHeader || reader.Rest() != kVersion)
        reader.Fail("expected the header 'dcOutFile 1'");
    input.ExpectKeyword("rwp");
    result.bestRwp = input.Finite(reader.Fields(1)[0]);

    input.ExpectKeyword("atoms");
    std::size_t atoms = input.Count(0, 1, kShortestPositionLine);
    result.atoms.reserve(atoms);
    for (std::size_t i = 0; i < atoms; ++i) {
        input.NextLine("atom", i, atoms);
        std::vector<std::string_view> fields = reader.Fields(3);
        result.atoms.push_back(
            {reader.Text(reader.Keyword()),
             {input.Finite(fields[0]), input.Finite(fields[1]), input.Finite(fields[2])}});
    }

    input.ExpectKeyword("pattern");
    std::size_t points = input.Count(0, 1, kShortestOutputPointLine);
    for (std::vector<double>* curve : {&result.twoTheta, &result.observed, &result.calculated})
        curve->reserve(points);
    for (std::size_t i = 0; i < points; ++i) {
        input.NextLine("point", i, points);
        std::vector<std::string_view> fields = reader.Fields(2);
        result.twoTheta.push_back(input.Finite(reader.Keyword()));
        result.observed.push_back(input.Finite(fields[0]));
        result.calculated.push_back(input.Finite(fields[1]));
    }
    // The search's own account is there when the search wrote the file.
    reader.Expect("'end'");
    // The line after the pattern may be either of two, so it is read first and then compared.
    // ExpectKeyword would not do, as it accepts a single keyword.
    if (reader.Keyword() == "search") {
        std::vector<std::string_view> fields = reader.Fields(4);
        QuellanOutput::Search search;
        const std::string seed(fields[0]);
        // Checked as text so that std::stoull cannot throw an exception of its own and does not
        // get to accept a sign. Twenty digits are the most a 64-bit number has, and strings of
        // equal length made of digits compare like the numbers they spell, so the last test
        // catches values above the maximum.
        if (seed.empty() || seed.size() > 20 ||
            seed.find_first_not_of("0123456789") != std::string::npos ||
            (seed.size() == 20 && seed > "18446744073709551615"))
            reader.Fail(QorFormat("'%1' is not a seed", fields[0]));
        search.seed = std::stoull(seed);
        search.figureOfMerit = reader.Integer(fields[1]);
        search.cost = input.Finite(fields[2]);
        search.closeContacts = reader.Integer(fields[3]);
        input.ExpectKeyword("moves");
        search.moves.resize(input.Count(0, 1, kShortestMoveLine));
        for (std::size_t i = 0; i < search.moves.size(); ++i) {
            input.NextLine("move", i, search.moves.size());
            // The first of the twelve numbers is the line's keyword, which leaves eleven fields;
            // field k therefore goes to element k + 1.
            std::vector<std::string_view> elements = reader.Fields(11);
            search.moves[i][0] = input.Finite(reader.Keyword());
            for (std::size_t k = 0; k < 11; ++k) search.moves[i][k + 1] = input.Finite(elements[k]);
        }
        input.ExpectKeyword("torsions");
        search.angles.resize(input.Count(0, 1, kShortestAngleLine));
        for (std::size_t i = 0; i < search.angles.size(); ++i) {
            input.NextLine("torsion", i, search.angles.size());
            if (!reader.Rest().empty()) reader.Fail("a torsion is one angle");
            search.angles[i] = input.Finite(reader.Keyword());
        }
        result.search = std::move(search);
        input.ExpectEnd();
    } else {
        if (reader.Keyword() != "end")
            reader.Fail(QorFormat("expected 'end', found '%1'", reader.Keyword()));
        // The end line is already the current one here, so the test of ExpectEnd is repeated
        // without moving to another line first.
        if (!reader.Rest().empty() || reader.Next()) reader.Fail("text after 'end'");
    }
    return result;
}

}  // namespace Server

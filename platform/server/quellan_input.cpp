// The writers and the readers of "dcInFile.dat" and "dcOutFile.dat".
#include "server/quellan_input.h"

#include <algorithm>
#include <cmath>

#include "host/document_text.h"
#include "host/host_log.h"

namespace Server {
namespace {

constexpr const char kHeader[] = "dcInFile";
constexpr const char kOutputHeader[] = "dcOutFile";
constexpr const char kVersion[] = "1";

// The fewest bytes a line of each counted kind takes ("x\n", "0 0\n", "C 0 0 0 0 0\n"), by which a
// count is checked against what is left of the text before anything is sized by it.
constexpr std::size_t kShortestPropertyLine = 8;  // "a empty\n"
constexpr std::size_t kShortestOperatorLine = 6;  // "x,y,z\n"
constexpr std::size_t kShortestAtomLine = 12;
constexpr std::size_t kShortestPointLine = 4;
constexpr std::size_t kShortestPositionLine = 8;     // "C 0 0 0\n"
constexpr std::size_t kShortestOutputPointLine = 6;  // "0 0 0\n"

void WriteState(std::string& text, const char* name, const QuellanInput::StateProperties& state) {
    text += "state " + std::string(name) + " " + std::to_string(state.size()) + "\n";
    for (const auto& [property, value] : state)
        text += Host::EncodeField(property) + " " + Host::ValueField(value) + "\n";
}

std::string Numbers(std::initializer_list<double> values) {
    std::string text;
    for (double value : values) text += (text.empty() ? "" : " ") + Host::FormatNumber(value);
    return text;
}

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
        LONG count = m_reader.Integer(m_reader.Fields(fields)[field]);
        if (count < 0) m_reader.Fail(QorFormat("a negative count %1", count));
        std::size_t left = m_text.size() - Consumed();
        if (static_cast<std::size_t>(count) > left / shortestLine)
            m_reader.Fail(
                QorFormat("%1 lines announced, more than the %2 bytes left can hold", count, left));
        return static_cast<std::size_t>(count);
    }
    // The line of a counted item; its description is only made for a failure.
    void NextLine(const char* what, std::size_t index, std::size_t count) {
        if (!m_reader.Next())
            throw QorResult(E_FAIL,
                            QorFormat("unexpected end of text after line %1, expected %2 %3 of %4",
                                      m_reader.LineNumber(), what, index + 1, count));
    }
    Host::DocumentTextReader& Reader() { return m_reader; }
    // A number of the output, which must be finite.
    double Finite(std::string_view field) const {
        double value = m_reader.Number(field);
        if (!std::isfinite(value)) m_reader.Fail(QorFormat("'%1' is not a finite number", field));
        return value;
    }
    void ExpectEnd() {
        ExpectKeyword("end");
        if (!m_reader.Rest().empty() || m_reader.Next()) m_reader.Fail("text after 'end'");
    }

private:
    // What the reader has gone past: the text up to the end of its current line.
    std::size_t Consumed() const {
        const char* end = m_reader.Rest().data() + m_reader.Rest().size();
        if (m_reader.Rest().empty()) end = m_reader.Keyword().data() + m_reader.Keyword().size();
        return static_cast<std::size_t>(end - m_text.data());
    }

    std::string_view m_text;
    Host::DocumentTextReader m_reader;
};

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

std::string WriteQuellanInput(const QuellanInput& input) {
    std::string text = std::string(kHeader) + " " + kVersion + "\n";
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
    for (const std::string& triplet : input.symmetryOperators) text += triplet + "\n";
    text += "atoms " + std::to_string(input.atoms.size()) + "\n";
    for (const Numerics::Atom& atom : input.atoms)
        text += Host::EncodeField(atom.element) + " " +
                Numbers({atom.x, atom.y, atom.z, atom.occupancy, atom.uIso}) + "\n";
    std::size_t points = std::min(input.twoTheta.size(), input.intensity.size());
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
        result.atoms.push_back({reader.Text(reader.Keyword()), reader.Number(fields[0]),
                                reader.Number(fields[1]), reader.Number(fields[2]),
                                reader.Number(fields[3]), reader.Number(fields[4])});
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

std::string WriteQuellanOutput(const QuellanOutput& output) {
    std::string text = std::string(kOutputHeader) + " " + kVersion + "\nrwp " +
                       Host::FormatNumber(output.bestRwp) + "\natoms " +
                       std::to_string(output.atoms.size()) + "\n";
    for (const QuellanOutput::Atom& atom : output.atoms)
        text += Host::EncodeField(atom.element) + " " +
                Numbers({atom.cartesian[0], atom.cartesian[1], atom.cartesian[2]}) + "\n";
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
    return text + "end\n";
}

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
    input.ExpectEnd();
    return result;
}

}  // namespace Server

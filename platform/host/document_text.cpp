// The line reader and field readers of the stand-in's document formats.
#include "host/document_text.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "qor/qor_result.h"

namespace Host {
namespace {

// A whole field as a number of type T.
template <typename T>
std::optional<T> ParseField(std::string_view field) {
    // Succeeds only when the number fills the field: "12x" stops at the x and gives nullopt, as do
    // an empty field, a leading blank or plus sign, and a value too large for T.
    T value{};
    auto [end, failure] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (failure != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

}  // namespace

// Moves to the next line that holds something and splits it into m_keyword and m_rest; false at
// the end of the text, with both emptied.
bool DocumentTextReader::Next() {
    while (m_position < m_text.size()) {
        std::size_t end = m_text.find('\n', m_position);
        if (end == std::string_view::npos) end = m_text.size();
        std::string_view line = m_text.substr(m_position, end - m_position);
        m_position = end + 1;
        // Counted before blank and comment lines are skipped, so messages give the line's real
        // place in the text.
        ++m_lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || (m_dialect.comments && line[first] == '#')) continue;
        line.remove_prefix(first);
        std::size_t blank = line.find_first_of(" \t");
        m_keyword = line.substr(0, blank);
        // Drops just one blank after the keyword; further ones stay in m_rest, and the field and
        // word readers skip them.
        m_rest = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
        m_column = 0;
        return true;
    }
    m_keyword = m_rest = std::string_view();
    return false;
}

void DocumentTextReader::Expect(const char* what) {
    if (!Next())
        throw QorResult(E_FAIL, QorFormat("unexpected end of text after line %1, expected %2",
                                          m_lineNumber, what));
}

// Drives a loop over the items of a text: true with an item's line loaded, false at "end". Text
// that stops without "end" throws, and so does anything but blank or comment lines after it.
bool DocumentTextReader::NextItem() {
    Expect("'end'");
    if (m_keyword != "end") return true;
    if (Next()) Fail("text after 'end'");
    return false;
}

std::vector<std::string_view> DocumentTextReader::Fields(std::size_t count) const {
    return Fields(count, count);
}

// Splits all of m_rest at runs of blanks, wherever m_column stands, and leaves m_column alone. The
// bounds are inclusive, so callers may index the first `least` fields unchecked.
std::vector<std::string_view> DocumentTextReader::Fields(std::size_t least,
                                                         std::size_t most) const {
    std::vector<std::string_view> fields;
    std::size_t position = 0;
    while (position < m_rest.size()) {
        std::size_t first = m_rest.find_first_not_of(" \t", position);
        if (first == std::string_view::npos) break;
        std::size_t end = m_rest.find_first_of(" \t", first);
        if (end == std::string_view::npos) end = m_rest.size();
        fields.push_back(m_rest.substr(first, end - first));
        position = end;
    }
    if (fields.size() < least || fields.size() > most)
        Fail(least == most
                 ? QorFormat("'%1' expects %2 fields, found %3", m_keyword, least, fields.size())
                 : QorFormat("'%1' expects %2 to %3 fields, found %4", m_keyword, least, most,
                             fields.size()));
    return fields;
}

double DocumentTextReader::Number(std::string_view field) const {
    std::optional<double> value = ParseField<double>(field);
    if (!value) Fail(QorFormat("'%1' is not a number", field));
    return *value;
}

LONG DocumentTextReader::Integer(std::string_view field) const {
    std::optional<LONG> value = ParseField<LONG>(field);
    if (!value) Fail(QorFormat("'%1' is not a whole number", field));
    return *value;
}

// Fields are split at blanks, so a blank inside a text has to come as an escape: "a%20b" decodes
// to "a b".
std::string DocumentTextReader::Text(std::string_view field) const {
    std::string decoded;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            decoded.push_back(field[i]);
            continue;
        }
        unsigned value = 0;
        const char* first = field.data() + i + 1;
        // Clipped to the field's end, so a field ending in "%4" yields one digit, misses the end
        // check below and fails instead of reading past the field.
        const char* last = first + std::min<std::size_t>(2, field.size() - i - 1);
        auto [end, failure] = std::from_chars(first, last, value, 16);
        if (failure != std::errc() || end != first + 2)
            Fail(QorFormat("bad escape in '%1'", field));
        decoded.push_back(static_cast<char>(value));
        i += 2;
    }
    return decoded;
}

// Reads "kind:text", split at the first colon: "i4:42" gives the integer 42, and "text:a:b" keeps
// "a:b" as its text. An unknown kind, or a bool other than "true" or "false", falls through to
// Fail.
QorVariant DocumentTextReader::Value(std::string_view field) const {
    if (field == "empty") return QorVariant();
    std::size_t colon = field.find(':');
    if (colon != std::string_view::npos) {
        std::string_view kind = field.substr(0, colon);
        std::string_view text = field.substr(colon + 1);
        if (kind == "i4") return QorVariant::Int(Integer(text));
        if (kind == "r8") return QorVariant::Real(Number(text));
        if (kind == "text") return QorVariant::Text(Text(text));
        if (kind == "bool" && (text == "true" || text == "false"))
            return QorVariant::Boolean(text == "true");
    }
    Fail(QorFormat("'%1' is not a value", field));
}

void DocumentTextReader::SkipBlanks() {
    while (m_column < m_rest.size() && (m_rest[m_column] == ' ' || m_rest[m_column] == '\t'))
        ++m_column;
}

// Gives an empty word at the end of the line, which the number readers then reject through
// ParseField.
std::string_view DocumentTextReader::NextWord() {
    SkipBlanks();
    std::size_t start = m_column;
    while (m_column < m_rest.size() && m_rest[m_column] != ' ' && m_rest[m_column] != '\t')
        ++m_column;
    return m_rest.substr(start, m_column - start);
}

// Both bounds are allowed values. Parsing as long long first lets a number too big for a narrower
// type be reported as out of range.
long long DocumentTextReader::NextInteger(long long lowest, long long highest) {
    std::string_view word = NextWord();
    std::optional<long long> value = ParseField<long long>(word);
    if (!value) Fail("expected a whole number, found \"" + std::string(word) + "\"");
    if (*value < lowest || *value > highest)
        Fail(QorFormat("%1 is out of range (%2 to %3)", *value, lowest, highest));
    return *value;
}

double DocumentTextReader::NextReal() {
    std::string_view word = NextWord();
    std::optional<double> value = ParseField<double>(word);
    if (!value) Fail("malformed real \"" + std::string(word) + "\"");
    return *value;
}

std::string DocumentTextReader::NextQuoted() {
    SkipBlanks();
    if (m_column >= m_rest.size() || m_rest[m_column] != '"') Fail("expected a quoted text");
    std::string text;
    for (++m_column; m_column < m_rest.size(); ++m_column) {
        char c = m_rest[m_column];
        if (c == '"') {
            // Steps past the closing quote so the next read starts behind it.
            ++m_column;
            return text;
        }
        if (c != '\\') {
            text += c;
            continue;
        }
        // A backslash that ends the line escapes nothing, so the text counts as unterminated.
        if (++m_column >= m_rest.size()) break;
        switch (m_rest[m_column]) {
            case '\\':
                text += '\\';
                break;
            case '"':
                text += '"';
                break;
            case 'n':
                text += '\n';
                break;
            case 'r':
                text += '\r';
                break;
            case 't':
                text += '\t';
                break;
            default:
                Fail("unknown escape in a quoted text");
        }
    }
    Fail("unterminated quoted text");
}

// Call after a line's last value; trailing blanks pass, anything else fails.
void DocumentTextReader::ExpectLineEnd() {
    SkipBlanks();
    if (m_column < m_rest.size())
        Fail("unexpected text \"" + std::string(m_rest.substr(m_column)) + "\"");
}

// Never returns: callers such as Number dereference their optional right after it.
void DocumentTextReader::Fail(const std::string& what) const {
    throw QorResult(E_FAIL, QorFormat(m_dialect.failure, m_lineNumber, what));
}

// More lenient than NextQuoted: an unknown escape gives its own character ("\q" becomes "q"), and
// a lone backslash at the end is kept.
std::string UnescapeLine(std::string_view text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain.push_back(text[i]);
            continue;
        }
        char code = text[++i];
        plain.push_back(code == 'n' ? '\n' : code == 'r' ? '\r' : code == 't' ? '\t' : code);
    }
    return plain;
}

}  // namespace Host

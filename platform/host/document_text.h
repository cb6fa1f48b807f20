// The text codec of the stand-in's document formats (".xcd", ".xsd", ".xtd", ".xgd"): a line
// reader that knows its line number and the readers of the fields the documents write, a text
// kept on one line among them. The fields are written with the call log's formatters
// (host_log.h), so that a document and the log spell a value alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "qor/qor_types.h"
#include "wemu/wemu.h"

namespace Host {

// How a format's lines read: whether a line starting with '#' is a comment, and the pattern of a
// failure (%1 the line number, %2 what is wrong).
struct TextDialect {
    bool comments = true;
    const char* failure = "line %1: %2";
};

// Reads a document text line by line. Blank lines (and comment lines, where the dialect has them)
// are skipped; every other line is a keyword, a blank and the rest.
class DocumentTextReader {
public:
    explicit DocumentTextReader(std::string_view text, TextDialect dialect = TextDialect())
        : m_text(text), m_dialect(dialect) {}

    // Moves to the next line that carries content; false at the end of the text.
    bool Next();
    // As Next, but the end of the text is an error ("unexpected end of text after line N,
    // expected ...").
    void Expect(const char* what);
    // The next item of a text that closes with a line "end": false at that line, an error at the
    // end of the text or when anything follows it.
    bool NextItem();
    std::string_view Keyword() const { return m_keyword; }
    std::string_view Rest() const { return m_rest; }
    int LineNumber() const { return m_lineNumber; }

    // The rest of the line as blank-separated fields, exactly count of them, or least to most.
    std::vector<std::string_view> Fields(std::size_t count) const;
    std::vector<std::string_view> Fields(std::size_t least, std::size_t most) const;
    double Number(std::string_view field) const;
    LONG Integer(std::string_view field) const;
    // A field written by EncodeField or ValueField.
    std::string Text(std::string_view field) const;
    QorVariant Value(std::string_view field) const;

    // The rest of the line taken word by word, as the grid format reads it: a word, a whole
    // number within a range, a text written by Quote, and the end of the line.
    std::string_view NextWord();
    long long NextInteger(long long lowest, long long highest);
    double NextReal();
    std::string NextQuoted();
    void ExpectLineEnd();

    [[noreturn]] void Fail(const std::string& what) const;

private:
    void SkipBlanks();

    std::string_view m_text;
    TextDialect m_dialect;
    std::size_t m_position = 0;
    int m_lineNumber = 0;
    std::string_view m_keyword;
    std::string_view m_rest;
    std::size_t m_column = 0;  // of the word cursor in the rest
};

// A text written on one line by EscapeLine (host_log.h), its escapes undone.
std::string UnescapeLine(std::string_view text);

}  // namespace Host

// A cursor over the lines of an indexing program's output, with the column tests and fields that
// the output parsers anchor on.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

class OutputLineReader {
public:
    explicit OutputLineReader(std::istream& input) : m_input(input) {}
    OutputLineReader(const OutputLineReader&) = delete;
    OutputLineReader& operator=(const OutputLineReader&) = delete;

    // Reads the next line: the text up to the next line feed, without it; nothing else is
    // stripped, so a carriage return stays. A last line without a closing line feed is a line
    // like any other. False once the text has ended (or the stream failed): nothing was read.
    bool Next();
    bool Ended() const { return m_ended; }

    const std::string& Line() const { return m_line; }
    int LineNumber() const { return m_lineNumber; }

    bool Contains(std::string_view marker) const {
        return m_line.find(marker) != std::string::npos;
    }
    // The first occurrence of the marker starts at the column (counted from 0).
    bool MarkerAt(std::string_view marker, std::size_t column) const {
        return m_line.find(marker) == column;
    }
    // Column of the first occurrence, or std::string::npos.
    std::size_t Find(std::string_view marker) const { return m_line.find(marker); }

    // At most width characters from the column; fewer where the line ends earlier, none when the
    // column is the line's length. A column beyond the end raises std::out_of_range.
    std::string_view Field(std::size_t column, std::size_t width) const;

private:
    std::istream& m_input;
    std::string m_line;
    int m_lineNumber = 0;
    bool m_ended = false;
};

// Line reading and fields of the output line cursor.
#include "indexing/programs/output_line_reader.h"

#include <stdexcept>

#include "qor/qor_types.h"

bool OutputLineReader::Next() {
    if (m_ended) return false;
    if (!std::getline(m_input, m_line)) {
        // The end is remembered and the line emptied, so later marker tests do not match the last
        // line again; the line number stays at the last line read.
        m_ended = true;
        m_line.clear();
        return false;
    }
    ++m_lineNumber;
    return true;
}

std::string_view OutputLineReader::Field(std::size_t column, std::size_t width) const {
    if (column > m_line.size())
        throw std::out_of_range(
            QorFormat("Line %1 of the output is too short: a field starts at "
                      "column %2 (counted from 0), but the line has only %3 "
                      "characters.",
                      m_lineNumber, column, m_line.size()));
    // The view points into m_line, so it must be used or copied before the next call of Next.
    return std::string_view(m_line).substr(column, width);
}

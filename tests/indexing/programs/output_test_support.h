// Helpers of the output-parser tests: fixtures, listings built by column, parses inside the guard
// and the text of results-grid cells.
#pragma once

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>

#include "host/grid_document.h"
#include "indexing/programs/indexing_import.h"
#include "indexing/programs/indexing_results.h"
#include "interfaces/hf_documents.h"
#include "qor/qor_types.h"

namespace output_test {

inline std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline std::string Fixture(const std::string& relative) {
    return ReadFile(std::string(QUARZEL_TEST_DATA) + "/indexing/" + relative);
}

// The demo's recorded ITO15 run (demo/data/ito15_rutile_job), a genuine listing of its own.
inline std::string DemoRecording(const std::string& name) {
    return ReadFile(std::string(QUARZEL_DEMO_DATA) + "/ito15_rutile_job/" + name);
}

// A line with each text placed at its column (counted from 0), blanks in between.
inline std::string At(std::initializer_list<std::pair<std::size_t, std::string>> pieces) {
    std::string line;
    for (const auto& [column, text] : pieces) {
        if (line.size() < column) line.resize(column, ' ');
        line.replace(column, text.size(), text);
    }
    return line;
}

// What a parse came to: the parser's answer, or the status and message it raised.
struct Parsed {
    bool found = false;
    HRESULT status = S_OK;
    std::string message;
};

inline Parsed Parse(IndexingOutputParser parser, const std::string& text,
                    IndexingResults& results) {
    Parsed parsed;
    std::istringstream input(text);
    parsed.status = CaughtToResult([&] {
        parsed.found = parser(input, results);
        return S_OK;
    });
    if (FAILED(parsed.status)) parsed.message = QorResult::LastDescription();
    return parsed;
}

// The text of a cell of a grid; empty when the cell does not exist.
inline std::string Cell(IPKGridDocument* grid, LONG sheetIndex, LONG column, LONG row) {
    QorComPtr<IPKGridSheet> sheet;
    if (FAILED(grid->get_Sheet(sheetIndex, sheet.Out()))) return std::string();
    QorVariant value;
    if (FAILED(sheet->get_Cell(column, row, value.Out()))) return std::string();
    return value.Text();
}

inline LONG SheetCount(IPKGridDocument* grid) {
    LONG count = -1;
    grid->get_SheetCount(&count);
    return count;
}

inline LONG RowCount(IPKGridDocument* grid, LONG sheetIndex) {
    QorComPtr<IPKGridSheet> sheet;
    LONG count = -1;
    if (SUCCEEDED(grid->get_Sheet(sheetIndex, sheet.Out()))) sheet->get_RowCount(&count);
    return count;
}

inline QorComPtr<IPKGridDocument> NewGrid() {
    return QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
}

}  // namespace output_test

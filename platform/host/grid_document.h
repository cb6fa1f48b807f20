// The stand-in host's grid document: sheets of typed cells with titles and column formats, the
// user's selection, bulk updates, and its own ".xgd" text format.
//
// The ".xgd" format, one entry a line, blank lines ignored:
//   xgd 1                               first line, the format's version
//   name "results"                      document name and identifier, quoted
//   identifier "doc-7"
//   active 1                            active sheet (0 while the grid has no sheet)
//   selection 0 0 0 0 0                 sheet, first row, last row, first column, last column
//   sheet "Summary"                     opens a sheet; the entries below belong to it
//   columns 12                          column count, then row count, both before any cell
//   rows 3
//   title 1 "  #  "                     1-based column
//   format 0 2                          column format, column index 0 to the column count
//   layout 3                            a column that was laid out
//   cell 1 2 text "1"                   column, row (1-based), kind and value; empty cells are
//   cell 5 2 real 4.5937                not written; kinds: text, real (shortest round-trip
//   cell 6 2 int 30                     decimal, "C" locale), int (32-bit), bool (true/false)
//   end                                 last line: a file without it is truncated
// Quoted texts escape \\, \", \n, \r and \t. Integer cells of any width come back as 32-bit
// integers, single-precision reals as doubles.
#pragma once

#include <ostream>
#include <string>

#include "interfaces/hf_documents.h"
#include "wemu/wemu.h"

namespace Host {

// Chosen once for the stand-in; the host does not publish it.
constexpr CLSID CLSID_GridDocument = MakeGuid("{73A891CE-A42C-BE6A-8CBB-2A182CD56B6D}");
constexpr const char kGridDocumentProgId[] = "VORovodozar.GridDocument.1";

// A new empty grid (0 sheets), holding its creation reference. Besides IPKGridDocument it answers
// IHFBatchUpdate (nested; EndUpdate without BeginUpdate fails with E_UNEXPECTED), IHFDocumentRoot
// (without a content scope) and IHFPersistence, as every document of this host. Sheet, row and cell
// indexes are 1-based; the column index of LayoutColumn, SetColumnFormat and GetColumnFormat runs
// from 0 (the row-header column) to the column count. Every index out of range fails with
// E_INVALIDARG and a host text recorded as the last error.
IPKGridDocument* NewGridDocument();

// Registers the class object of "VORovodozar.GridDocument.1" with the class registry, and the
// ".xgd" files as grid documents that the document manager opens.
HRESULT RegisterGridDocumentClass();

// The name and identifier that IHFDocumentRoot answers. E_INVALIDARG for a grid not made here.
HRESULT SetGridDocumentIdentity(IUnknown* grid, const std::string& name,
                                const std::string& identifier);
// Depth of the open bulk updates, or -1 for a grid not made here.
int GridUpdateDepth(IUnknown* grid);

// The grid as ".xgd" text.
HRESULT SaveGridDocument(IUnknown* grid, std::string* text);
// Replaces the whole content of the grid by the document the text describes, or leaves it as it
// was and fails with E_FAIL and a message naming the line when the text is malformed.
HRESULT LoadGridDocument(IUnknown* grid, const std::string& text);
HRESULT SaveGridDocumentFile(IUnknown* grid, const std::string& path);
HRESULT LoadGridDocumentFile(IUnknown* grid, const std::string& path);

// Every sheet as tab-separated text: a line "[name]", the titles, then one line per row; sheets
// are separated by a blank line. Reals print with up to 15 significant digits. Empty for a grid
// not made here.
std::string GridDocumentAsText(IUnknown* grid);
// The same text written to the stream row by row, without a copy of the grid or of its text;
// false (nothing written) for a grid not made here.
bool WriteGridDocumentText(IUnknown* grid, std::ostream& out);

}  // namespace Host

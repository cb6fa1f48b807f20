// Study tables of the stand-in host and their ".std" text format.
//
// An ".std" file is UTF-8 text, one item per line; blank lines and lines starting with '#' are
// skipped. Texts run to the end of their line with backslash escapes (\\ \n \r \t):
//
//   std 1                                  header, first line
//   identifier {0000002A-D0C5-4B1E-...}    optional; a new one otherwise
//   document Demo studies                  the document's name
//   column Document                        a column and its title, in order
//   column Frame
//   row text:Demo%20search i4:1 empty      a row: one value per column ("empty", "i4:...",
//                                            "r8:...", "text:..." with %XX escapes)
//   end                                    last line
//
// Numbers are written in the shortest form that reads back exactly, in the "C" locale.
#include "host/study_table_document.h"

#include "host/document_text.h"
#include "host/host_log.h"

namespace Host {
namespace {

bool StorableCell(const QorVariant& value) {
    return value.IsEmpty() || value.IsText() || value.IsInteger() || value.IsReal();
}

}  // namespace

CStudyTableDocument::CStudyTableDocument() : CHostDocument("Study Table") {}

HRESULT CStudyTableDocument::get_ColumnCount(LONG* count) {
    HOST_ENTER("IPKStudyTableDocument::get_ColumnCount");
    return OutValue(count, ColumnCount());
}

HRESULT CStudyTableDocument::get_ColumnTitle(LONG column, BSTR* title) {
    HOST_ENTER("IPKStudyTableDocument::get_ColumnTitle", std::to_string(column));
    if (!title) return E_POINTER;
    *title = nullptr;
    if (column < 1 || column > ColumnCount())
        return Refuse(E_INVALIDARG, QorFormat("The study table has no column %1.", column));
    return OutText(title, ColumnTitle(column));
}

HRESULT CStudyTableDocument::get_RowCount(LONG* count) {
    HOST_ENTER("IPKStudyTableDocument::get_RowCount");
    return OutValue(count, RowCount());
}

HRESULT CStudyTableDocument::get_Cell(LONG column, LONG row, VARIANT* value) {
    HOST_ENTER("IPKStudyTableDocument::get_Cell",
               std::to_string(column) + " " + std::to_string(row));
    if (!value) return E_POINTER;
    WemuExports::VariantInit(value);
    if (column < 1 || column > ColumnCount() || row < 1 || row > RowCount())
        return Refuse(E_INVALIDARG,
                      QorFormat("The study table has no cell at column %1, row %2.", column, row));
    return WemuExports::VariantCopy(value, &m_rows[row - 1][column - 1].Get());
}

std::string CStudyTableDocument::ProgId() const {
    return kStudyTableProgId;
}

LONG CStudyTableDocument::Column(const std::string& title) {
    for (LONG column = 1; column <= ColumnCount(); ++column)
        if (ColumnTitle(column) == title) return column;
    m_titles.push_back(title);
    for (std::vector<QorVariant>& row : m_rows) row.resize(m_titles.size());
    return ColumnCount();
}

LONG CStudyTableDocument::AddRow() {
    m_rows.emplace_back(m_titles.size());
    return RowCount();
}

QorVariant CStudyTableDocument::Cell(LONG column, LONG row) const {
    if (column < 1 || column > ColumnCount() || row < 1 || row > RowCount()) return QorVariant();
    return m_rows[row - 1][column - 1];
}

bool CStudyTableDocument::SetCell(LONG column, LONG row, const QorVariant& value) {
    if (column < 1 || column > ColumnCount() || row < 1 || row > RowCount()) return false;
    if (!StorableCell(value)) return false;
    m_rows[row - 1][column - 1] = value;
    return true;
}

std::string CStudyTableDocument::WriteText() const {
    std::string text =
        "std 1\nidentifier " + EscapeLine(Identifier()) + "\ndocument " + EscapeLine(Name()) + "\n";
    for (const std::string& title : m_titles) text += "column " + EscapeLine(title) + "\n";
    for (const std::vector<QorVariant>& row : m_rows) {
        text += "row";
        for (const QorVariant& cell : row) text += " " + ValueField(cell);
        text += "\n";
    }
    return text + "end\n";
}

void CStudyTableDocument::ReadText(std::string_view source) {
    DocumentTextReader reader(source);
    reader.Expect("the header 'std 1'");
    if (reader.Keyword() != "std" || reader.Rest() != "1")
        reader.Fail("expected the header 'std 1'");
    std::string identifier = Identifier();
    std::string name = Name();
    std::vector<std::string> titles;
    std::vector<std::vector<QorVariant>> rows;
    while (reader.NextItem()) {
        std::string_view keyword = reader.Keyword();
        if (keyword == "identifier") {
            identifier = UnescapeLine(reader.Rest());
        } else if (keyword == "document") {
            name = UnescapeLine(reader.Rest());
        } else if (keyword == "column") {
            if (!rows.empty()) reader.Fail("a column after the first row");
            titles.push_back(UnescapeLine(reader.Rest()));
        } else if (keyword == "row") {
            std::vector<QorVariant> row;
            for (std::string_view field : reader.Fields(titles.size())) {
                row.push_back(reader.Value(field));
                if (!StorableCell(row.back()))
                    reader.Fail("a cell holds a text, a number or nothing");
            }
            rows.push_back(std::move(row));
        } else {
            reader.Fail(QorFormat("unknown keyword '%1'", keyword));
        }
    }
    SetIdentifier(identifier);
    SetName(name);
    m_titles.swap(titles);
    m_rows.swap(rows);
}

void CStudyTableDocument::ClearContent() {
    m_titles.clear();
    m_rows.clear();
}

CStudyTableDocument* NewStudyTableDocument() {
    return WemuNew<CStudyTableDocument>();
}

HRESULT RegisterStudyTableDocumentClass() {
    RegisterDocumentFormat(".std", [](std::string_view) {
        return static_cast<IUnknown*>(static_cast<IHFDocumentRoot*>(NewStudyTableDocument()));
    });
    return RegisterDocumentClass(
        CLSID_StudyTableDocument, "VORovodozar.StudyTableDocument", kStudyTableProgId, [] {
            return static_cast<IUnknown*>(static_cast<IHFDocumentRoot*>(NewStudyTableDocument()));
        });
}

}  // namespace Host

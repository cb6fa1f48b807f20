// The stand-in grid document, its sheets, its class object and its ".xgd" reader and writer.
#include "host/grid_document.h"

#include <cstdint>
#include <fstream>
#include <new>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "host/document_manager.h"
#include "host/document_text.h"
#include "host/host_call.h"
#include "host/host_log.h"
#include "qor/qor_result.h"
#include "qor/qor_types.h"
#include "wemu/wemu_object.h"

namespace Host {
namespace {

// Limits of the stand-in, so that a count from a caller or a file cannot exhaust memory.
constexpr LONG kMaxColumns = 16384;
constexpr LONG kMaxRows = 1048576;
// The cell limit binds sooner than the two above: 4,194,304 cells allow 256 rows at 16384 columns,
// or 4 columns at 1048576 rows.
constexpr long long kMaxCellsPerSheet = 1LL << 22;

// Host methods must not let an exception out; an exhausted heap becomes a status.
template <typename Body>
HRESULT Guarded(Body&& body) {
    // Only bad_alloc is turned into a status here. Other exceptions pass through, so a body that
    // can throw QorResult must catch it itself, as LoadGridDocument does.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return Refuse(E_OUTOFMEMORY, "The grid document ran out of memory.");
    }
}

// These are the kinds that WriteXgd can write and XgdReader::Value can read back. A further kind
// needs a branch in both, or a saved grid would not load again.
bool IsStorable(const QorVariant& value) {
    return value.IsEmpty() || value.IsText() || value.IsBool() || value.IsReal() ||
           value.IsInteger();
}

// Text goes out raw, without quotes or escapes, so a tab or line break inside a cell appears as
// such in the printed grid.
std::string PrintedValue(const QorVariant& value) {
    if (value.IsText()) return value.Text();
    if (value.IsEmpty()) return std::string();
    return LoggedValue(value);
}

// The vectors must agree with columnCount, since the accessors index them after checking against
// that count alone. Titles and cells are stored from 0 for columns numbered from 1, while formats
// and laidOut have one extra entry in front for the row header: column 2 is titles[1] but
// formats[2].
struct SheetData {
    std::string name;
    LONG columnCount = 0;
    std::vector<std::string> titles;            // one per column
    std::vector<LONG> formats;                  // column index 0 to columnCount
    std::vector<char> laidOut;                  // column index 0 to columnCount
    std::vector<std::vector<QorVariant>> rows;  // each of columnCount cells

    // The product is taken in 64 bits, because the two limits multiplied exceed a LONG. Negative
    // counts are not tested here; callers rule them out first.
    bool Fits(LONG columns, long long rowCount) const {
        return columns <= kMaxColumns && rowCount <= kMaxRows &&
               static_cast<long long>(columns) * rowCount <= kMaxCellsPerSheet;
    }
    // Resizes every per-column vector together, which keeps them in step. Shrinking from 3 to 2
    // drops the third title, its format, its layout mark and the third cell of each row; growing
    // adds empty ones. A new sheet is given a count of 0 so that entry 0 of formats and laidOut
    // exists.
    void SetColumnCount(LONG count) {
        columnCount = count;
        titles.resize(count);
        formats.resize(count + 1, 0);
        laidOut.resize(count + 1, 0);
        for (auto& row : rows) row.resize(count);
    }
    // New rows take their width from the current column count, which is why the reader insists on
    // "columns" before "rows".
    void AddRows(LONG count) {
        rows.resize(rows.size() + count, std::vector<QorVariant>(columnCount));
    }
};

// A copy by value of everything a grid saves, standing between the live document and its text. The
// reader fills one completely before a document is touched, and the writer works from one without
// needing the sheet objects.
struct GridContent {
    std::string name;
    std::string identifier;
    LONG active = 0;
    // The order is sheet, first row, last row, first column, last column, as in GetSelection,
    // SetSelection and the "selection" line.
    LONG selection[5] = {0, 0, 0, 0, 0};
    std::vector<SheetData> sheets;
};

// Each sheet owns its data and holds no pointer to the document, so a caller's reference stays
// usable after the grid has dropped the sheet. Columns and rows are numbered from 1 in the
// interface; the Check methods validate a number before it is used as an index.
class GridSheet final : public WemuObject<IPKGridSheet> {
public:
    explicit GridSheet(SheetData data) : m_data(std::move(data)) {}
    const SheetData& Data() const { return m_data; }

    HRESULT get_Name(BSTR* name) override {
        HOST_ENTER("IPKGridSheet::get_Name");
        return OutText(name, m_data.name);
    }
    HRESULT put_Name(BSTR name) override {
        // Converted before the log entry, which needs the text.
        std::string text = WemuExports::BstrToUtf8(name);
        HOST_ENTER("IPKGridSheet::put_Name", "name=" + Quote(text));
        return Guarded([&] {
            m_data.name = text;
            return S_OK;
        });
    }
    HRESULT get_RowCount(LONG* count) override {
        HOST_ENTER("IPKGridSheet::get_RowCount");
        return OutValue(count, static_cast<LONG>(m_data.rows.size()));
    }
    HRESULT get_ColumnCount(LONG* count) override {
        HOST_ENTER("IPKGridSheet::get_ColumnCount");
        return OutValue(count, m_data.columnCount);
    }
    HRESULT put_ColumnCount(LONG count) override {
        HOST_ENTER("IPKGridSheet::put_ColumnCount", "count=" + std::to_string(count));
        // The new width is checked against the rows already there: a sheet of 1048576 rows refuses
        // a fifth column.
        if (count < 0 || !m_data.Fits(count, static_cast<long long>(m_data.rows.size())))
            return Refuse(E_INVALIDARG, QorFormat("Column count %1 is out of range.", count));
        return Guarded([&] {
            m_data.SetColumnCount(count);
            return S_OK;
        });
    }
    HRESULT get_ColumnTitle(LONG column, BSTR* title) override {
        HOST_ENTER("IPKGridSheet::get_ColumnTitle", "column=" + std::to_string(column));
        if (!title) return E_POINTER;
        if (HRESULT refused = CheckColumn(column); FAILED(refused)) return refused;
        return OutText(title, m_data.titles[column - 1]);
    }
    HRESULT put_ColumnTitle(LONG column, BSTR title) override {
        std::string text = WemuExports::BstrToUtf8(title);
        HOST_ENTER("IPKGridSheet::put_ColumnTitle",
                   "column=" + std::to_string(column) + " title=" + Quote(text));
        if (HRESULT refused = CheckColumn(column); FAILED(refused)) return refused;
        return Guarded([&] {
            m_data.titles[column - 1] = text;
            return S_OK;
        });
    }
    HRESULT AddRows(LONG count) override {
        HOST_ENTER("IPKGridSheet::AddRows", "count=" + std::to_string(count));
        // The sum is formed in 64 bits, so a huge count is refused instead of overflowing.
        if (count < 0 ||
            !m_data.Fits(m_data.columnCount, static_cast<long long>(m_data.rows.size()) + count))
            return Refuse(E_INVALIDARG, QorFormat("Cannot add %1 rows to a sheet of %2 rows.",
                                                  count, m_data.rows.size()));
        return Guarded([&] {
            m_data.AddRows(count);
            return S_OK;
        });
    }
    HRESULT get_Cell(LONG column, LONG row, VARIANT* value) override {
        HOST_ENTER("IPKGridSheet::get_Cell",
                   "column=" + std::to_string(column) + " row=" + std::to_string(row));
        if (!value) return E_POINTER;
        if (HRESULT refused = CheckCell(column, row); FAILED(refused)) return refused;
        // VariantCopy clears its target before writing. The caller's VARIANT may be uninitialised,
        // so it must be made empty first, or clearing it could free a garbage pointer.
        WemuExports::VariantInit(value);
        return WemuExports::VariantCopy(value, &m_data.rows[row - 1][column - 1].Get());
    }
    HRESULT put_Cell(LONG column, LONG row, VARIANT value) override {
        // One copy serves the log, the kind check and the stored cell.
        QorVariant copy(value);
        HOST_ENTER("IPKGridSheet::put_Cell", "column=" + std::to_string(column) +
                                                 " row=" + std::to_string(row) +
                                                 " value=" + LoggedValue(copy));
        if (HRESULT refused = CheckCell(column, row); FAILED(refused)) return refused;
        if (!IsStorable(copy))
            return Refuse(E_INVALIDARG,
                          "A grid cell holds a text, a number, a boolean or nothing.");
        return Guarded([&] {
            m_data.rows[row - 1][column - 1] = copy;
            return S_OK;
        });
    }
    HRESULT LayoutColumn(LONG column) override {
        HOST_ENTER("IPKGridSheet::LayoutColumn", "column=" + std::to_string(column));
        if (HRESULT refused = CheckFormatColumn(column); FAILED(refused)) return refused;
        // Layout is just a mark here: nothing is measured, and the mark's one effect is a "layout"
        // line when the grid is saved.
        m_data.laidOut[column] = 1;
        return S_OK;
    }
    HRESULT SetColumnFormat(LONG column, LONG format) override {
        HOST_ENTER("IPKGridSheet::SetColumnFormat",
                   "column=" + std::to_string(column) + " format=" + std::to_string(format));
        if (HRESULT refused = CheckFormatColumn(column); FAILED(refused)) return refused;
        // Any format number is accepted as it is. Zero is the default and is left out of the saved
        // text.
        m_data.formats[column] = format;
        return S_OK;
    }
    HRESULT GetColumnFormat(LONG column, LONG* format) override {
        HOST_ENTER("IPKGridSheet::GetColumnFormat", "column=" + std::to_string(column));
        if (!format) return E_POINTER;
        if (HRESULT refused = CheckFormatColumn(column); FAILED(refused)) return refused;
        return OutValue(format, m_data.formats[column]);
    }

private:
    // Being private, the destructor keeps sheets off the stack and away from a direct delete;
    // owners let go with Release.
    ~GridSheet() override = default;

    // For titles and cells. With three columns 1 to 3 pass; with none every number is refused, so
    // the callers' "column - 1" stays within the vectors.
    HRESULT CheckColumn(LONG column) const {
        if (column >= 1 && column <= m_data.columnCount) return S_OK;
        return Refuse(E_INVALIDARG, QorFormat("Column %1 is out of range (1 to %2).", column,
                                              m_data.columnCount));
    }
    // Here index 0, the row header, is valid too, so a sheet without columns still accepts a
    // format or layout for it.
    HRESULT CheckFormatColumn(LONG column) const {
        if (column >= 0 && column <= m_data.columnCount) return S_OK;
        return Refuse(E_INVALIDARG, QorFormat("Column index %1 is out of range (0 to %2).", column,
                                              m_data.columnCount));
    }
    // The column is checked first, so when both are wrong the message names the column. The row
    // count fits a LONG because Fits limits it.
    HRESULT CheckCell(LONG column, LONG row) const {
        if (HRESULT refused = CheckColumn(column); FAILED(refused)) return refused;
        if (row >= 1 && row <= static_cast<LONG>(m_data.rows.size())) return S_OK;
        return Refuse(E_INVALIDARG,
                      QorFormat("Row %1 is out of range (1 to %2).", row, m_data.rows.size()));
    }

    SheetData m_data;
};

class GridDocument final : public CHostDocument<IPKGridDocument> {
public:
    // A new grid has no name and no identifier until the host gives it them.
    GridDocument() : CHostDocument("Grid") {
        SetName(std::string());
        SetIdentifier(std::string());
    }

    HRESULT get_SheetCount(LONG* count) override {
        HOST_ENTER("IPKGridDocument::get_SheetCount");
        return OutValue(count, static_cast<LONG>(m_sheets.size()));
    }
    HRESULT AddSheets(LONG count) override {
        HOST_ENTER("IPKGridDocument::AddSheets", "count=" + std::to_string(count));
        // Comparing with the remaining room avoids adding to a count near the LONG limit. The
        // column limit doubles as the sheet limit: with 16380 sheets, 4 more are accepted and 5
        // refused.
        if (count < 0 || count > kMaxColumns - static_cast<LONG>(m_sheets.size()))
            return Refuse(E_INVALIDARG, QorFormat("Cannot add %1 sheets.", count));
        return Guarded([&] {
            // With the room reserved, push_back cannot fail after a sheet has been created, which
            // would lose that sheet's reference.
            m_sheets.reserve(m_sheets.size() + count);
            for (LONG i = 0; i < count; ++i) {
                SheetData data;
                // The number follows the sheet count, so a grid with two sheets names the next one
                // "Sheet3", whatever the others are called.
                data.name = "Sheet" + std::to_string(m_sheets.size() + 1);
                data.SetColumnCount(0);
                m_sheets.push_back(WemuNew<GridSheet>(std::move(data)));
            }
            // The first sheets added make sheet 1 active; an existing choice is left alone.
            if (m_active == 0 && !m_sheets.empty()) m_active = 1;
            return S_OK;
        });
    }
    HRESULT get_Sheet(LONG index, IPKGridSheet** sheet) override {
        HOST_ENTER("IPKGridDocument::get_Sheet", "index=" + std::to_string(index));
        if (!sheet) return E_POINTER;
        *sheet = nullptr;
        if (index < 1 || index > static_cast<LONG>(m_sheets.size()))
            return Refuse(E_INVALIDARG,
                          QorFormat("Sheet %1 is out of range (1 to %2).", index, m_sheets.size()));
        return HandOut<IPKGridSheet>(m_sheets[index - 1], sheet);
    }
    HRESULT get_SheetByName(BSTR name, IPKGridSheet** sheet) override {
        std::string text = WemuExports::BstrToUtf8(name);
        HOST_ENTER("IPKGridDocument::get_SheetByName", "name=" + Quote(text));
        if (!sheet) return E_POINTER;
        *sheet = nullptr;
        // The comparison is exact, case included. Names need not be unique, and the first match in
        // sheet order wins.
        for (GridSheet* candidate : m_sheets)
            if (candidate->Data().name == text) return HandOut<IPKGridSheet>(candidate, sheet);
        return Refuse(E_INVALIDARG, "The grid has no sheet named " + Quote(text) + ".");
    }
    HRESULT get_ActiveSheet(IPKGridSheet** sheet) override {
        HOST_ENTER("IPKGridDocument::get_ActiveSheet");
        if (!sheet) return E_POINTER;
        *sheet = nullptr;
        // An empty grid has m_active 0, so this test also protects the index below from becoming
        // -1.
        if (m_sheets.empty()) return Refuse(E_FAIL, "The grid has no sheets.");
        return HandOut<IPKGridSheet>(m_sheets[m_active - 1], sheet);
    }
    HRESULT put_ActiveSheet(LONG index) override {
        HOST_ENTER("IPKGridDocument::put_ActiveSheet", "index=" + std::to_string(index));
        if (index < 1 || index > static_cast<LONG>(m_sheets.size()))
            return Refuse(E_INVALIDARG,
                          QorFormat("Sheet %1 is out of range (1 to %2).", index, m_sheets.size()));
        m_active = index;
        return S_OK;
    }
    HRESULT GetSelection(LONG* sheet, LONG* firstRow, LONG* lastRow, LONG* firstColumn,
                         LONG* lastColumn) override {
        HOST_ENTER("IPKGridDocument::GetSelection");
        // Every pointer is checked before the first write, so a refused call changes none of the
        // outputs.
        LONG* outputs[5] = {sheet, firstRow, lastRow, firstColumn, lastColumn};
        for (LONG* output : outputs)
            if (!output) return E_POINTER;
        for (int i = 0; i < 5; ++i) *outputs[i] = m_selection[i];
        return S_OK;
    }
    HRESULT SetSelection(LONG sheet, LONG firstRow, LONG lastRow, LONG firstColumn,
                         LONG lastColumn) override {
        HOST_ENTER("IPKGridDocument::SetSelection",
                   QorFormat("sheet=%1 firstRow=%2 lastRow=%3 firstColumn=%4 lastColumn=%5", sheet,
                             firstRow, lastRow, firstColumn, lastColumn));
        // The numbers are stored without comparing them with the sheets. XgdReader takes the same
        // full LONG range, so whatever is set here survives saving and loading.
        const LONG values[5] = {sheet, firstRow, lastRow, firstColumn, lastColumn};
        for (int i = 0; i < 5; ++i) m_selection[i] = values[i];
        return S_OK;
    }

    // A grid offers no content scope.
    HRESULT get_ContentAsScope(IHFScope** scope) override {
        HOST_ENTER("IHFDocumentRoot::get_ContentAsScope");
        if (scope) *scope = nullptr;
        return E_NOTIMPL;
    }

    std::string ProgId() const override { return kGridDocumentProgId; }
    std::string FileExtension() const override { return ".xgd"; }
    std::vector<IUnknown*> ContentObjects() override { return {}; }

    void SetIdentity(const std::string& name, const std::string& identifier) {
        SetName(name);
        SetIdentifier(identifier);
    }

    // Writes the readable, tab-separated form, which nothing here reads back; the overload without
    // a parameter writes ".xgd". A sheet "A" with titles x and y and one row of texts gives "[A]",
    // a title line and a cell line, with a blank line before the next sheet. A sheet without
    // columns still gets an empty title line.
    void WriteText(std::ostream& out) const {
        for (std::size_t index = 0; index < m_sheets.size(); ++index) {
            const SheetData& sheet = m_sheets[index]->Data();
            if (index > 0) out << '\n';
            out << '[' << sheet.name << "]\n";
            for (LONG column = 0; column < sheet.columnCount; ++column)
                out << (column ? "\t" : "") << sheet.titles[column];
            out << '\n';
            for (const auto& row : sheet.rows) {
                for (LONG column = 0; column < sheet.columnCount; ++column)
                    out << (column ? "\t" : "") << PrintedValue(row[column]);
                out << '\n';
            }
        }
    }

    // Every sheet's data is copied, so later edits to the grid do not reach the snapshot.
    GridContent Content() const {
        GridContent content;
        content.name = Name();
        content.identifier = Identifier();
        content.active = m_active;
        for (int i = 0; i < 5; ++i) content.selection[i] = m_selection[i];
        for (const GridSheet* sheet : m_sheets) content.sheets.push_back(sheet->Data());
        return content;
    }
    // Sheets handed out before keep their old content; they no longer belong to the grid.
    void Replace(GridContent content) {
        // The new sheets are built completely before the old ones are released. If memory runs out
        // on the way, those already built are released, the exception goes on to the caller, and
        // the grid still has its former sheets.
        std::vector<GridSheet*> sheets;
        sheets.reserve(content.sheets.size());
        try {
            for (SheetData& data : content.sheets)
                sheets.push_back(WemuNew<GridSheet>(std::move(data)));
        } catch (const std::bad_alloc&) {
            for (GridSheet* sheet : sheets) sheet->Release();
            throw;
        }
        ReleaseSheets();
        // The references move with the vector, so none is added or released here.
        m_sheets = std::move(sheets);
        SetIdentity(content.name, content.identifier);
        // Taken unchecked: the content must have 0 for no sheets, or a number from 1 to the sheet
        // count. XgdReader::Read verifies this for loaded text.
        m_active = content.active;
        for (int i = 0; i < 5; ++i) m_selection[i] = content.selection[i];
    }

private:
    ~GridDocument() override { ReleaseSheets(); }

    std::string WriteText() const override;
    void ReadText(std::string_view text) override;
    // The sheets and the selection go; the grid keeps its name and identifier.
    void ClearContent() override {
        // A default GridContent has no sheets, active 0 and a zero selection, so clearing goes the
        // same way as loading.
        GridContent empty;
        empty.name = Name();
        empty.identifier = Identifier();
        Replace(std::move(empty));
    }

    // Clearing the vector right after the releases keeps a second call, such as the one from the
    // destructor, from releasing a sheet twice.
    void ReleaseSheets() {
        for (GridSheet* sheet : m_sheets) sheet->Release();
        m_sheets.clear();
    }

    std::vector<GridSheet*> m_sheets;  // one reference each
    // Numbered from 1; 0 means that there is no sheet to be active.
    LONG m_active = 0;
    LONG m_selection[5] = {0, 0, 0, 0, 0};
};

// Finds the implementation behind an interface pointer, or null when the object is null or not a
// GridDocument. The result carries no reference: it is good only while the caller's own reference
// keeps the object alive.
GridDocument* StandInGrid(IUnknown* object) {
    if (!object) return nullptr;
    IPKGridDocument* grid = nullptr;
    if (FAILED(object->QueryInterface(IID_IPKGridDocument, reinterpret_cast<void**>(&grid))) ||
        !grid)
        return nullptr;
    // Another implementation could answer the same interface, so the query alone does not prove
    // that the object is of this class.
    auto* document = dynamic_cast<GridDocument*>(grid);
    grid->Release();
    return document;
}

HRESULT RefuseForeignGrid() {
    return Refuse(E_INVALIDARG, "The object is not a grid document of this host.");
}

// Pairs IClassFactory with its IID as a static member, the form in which the factory below hands
// the interface to WemuObject.
struct ClassFactoryFace : IClassFactory {
    static constexpr IID kIid = IID_IClassFactory;
};

class GridDocumentFactory final : public WemuObject<ClassFactoryFace> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        HOST_ENTER("IClassFactory::CreateInstance", std::string("progId=") + kGridDocumentProgId);
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return Guarded([&] {
            IPKGridDocument* grid = NewGridDocument();
            // The query takes the caller's reference. Releasing the creation reference afterwards
            // leaves the caller as the sole owner or, if the interface is unknown, destroys the
            // new document.
            HRESULT status = grid->QueryInterface(iid, out);
            grid->Release();
            return status;
        });
    }
    // Locks are not counted; the call just succeeds.
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    ~GridDocumentFactory() override = default;
};

// The ".xgd" reader: one entry a line, its fields read word by word. The format has no comment
// lines.
class XgdReader {
public:
    explicit XgdReader(std::string_view text)
        : m_reader(text, TextDialect{false, "Grid document line %1: %2."}) {}

    // Runs through the lines as a small state machine: "xgd 1", then document entries, then
    // sheets, each with "columns", "rows" and its content, then "end". The result is built in a
    // local value and errors are thrown, so a bad text never yields a half-read grid.
    GridContent Read() {
        GridContent content;
        bool versionSeen = false;
        bool ended = false;
        SheetData* sheet = nullptr;
        bool columnsSeen = false;
        bool rowsSeen = false;
        while (m_reader.Next()) {
            if (ended) Fail("text after the end line");
            std::string_view keyword = m_reader.Keyword();
            if (!versionSeen) {
                // The number is read only when the keyword matches, so a foreign text is reported
                // as no grid document and not as a bad number.
                if (keyword != "xgd" || m_reader.NextInteger(1, 1) != 1)
                    Fail("not a grid document (expected \"xgd 1\")");
                versionSeen = true;
            } else if (keyword == "end") {
                ended = true;
            } else if (keyword == "sheet") {
                if (content.sheets.size() >= static_cast<std::size_t>(kMaxColumns))
                    Fail("too many sheets");
                content.sheets.emplace_back();
                // Adding a sheet can move the earlier ones in memory, so the pointer is taken
                // afresh each time and must not be kept across the next "sheet" line.
                sheet = &content.sheets.back();
                // A sheet without "columns" and "rows" lines is an empty one, with the format
                // and layout entry of its row-header column as every sheet has.
                sheet->SetColumnCount(0);
                sheet->name = m_reader.NextQuoted();
                // Each sheet must state its own size again.
                columnsSeen = rowsSeen = false;
            } else if (!sheet) {
                // Document entries are recognised only before the first sheet. A later "name" line
                // is treated as a sheet entry and fails as unknown.
                ReadDocumentEntry(keyword, content);
            } else if (keyword == "columns") {
                if (columnsSeen || rowsSeen) Fail("\"columns\" must come once, before \"rows\"");
                // Only the width is bounded here; the cell total is checked once the row count is
                // known.
                sheet->SetColumnCount(static_cast<LONG>(m_reader.NextInteger(0, kMaxColumns)));
                columnsSeen = true;
            } else if (keyword == "rows") {
                if (!columnsSeen || rowsSeen) Fail("\"rows\" must come once, after \"columns\"");
                long long rowCount = m_reader.NextInteger(0, kMaxRows);
                // Checked before any row is allocated: 16384 columns with 257 rows would be
                // 4,210,688 cells, above the limit, although each count is allowed by itself.
                if (!sheet->Fits(sheet->columnCount, rowCount)) Fail("sheet too large");
                sheet->AddRows(static_cast<LONG>(rowCount));
                rowsSeen = true;
            } else {
                // Testing rowsSeen is enough, since "rows" is accepted only after "columns". Until
                // then there would be no cells or titles to index.
                if (!rowsSeen)
                    Fail("\"columns\" and \"rows\" must come before the sheet's content");
                ReadSheetEntry(keyword, *sheet);
            }
            // Each branch must have consumed all the fields of its entry, as anything left on the
            // line is an error.
            m_reader.ExpectLineEnd();
        }
        // Thrown directly, because a text without content has no line worth naming.
        if (!versionSeen) throw QorResult(E_FAIL, "Grid document: empty text.");
        // The end line is how a file cut off between two entries is told from a complete one.
        if (!ended) Fail("truncated (no end line)");
        LONG count = static_cast<LONG>(content.sheets.size());
        // This has to wait for the end, because "active" comes before the sheets it refers to. No
        // sheets require 0; three sheets require 1 to 3.
        if (count == 0 ? content.active != 0 : (content.active < 1 || content.active > count))
            Fail("active sheet out of range");
        return content;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const { m_reader.Fail(what); }

    // A repeated entry overwrites the earlier value, and a missing one keeps its default. A text
    // with sheets therefore needs an "active" line, since the default 0 is refused for it.
    void ReadDocumentEntry(std::string_view keyword, GridContent& content) {
        if (keyword == "name")
            content.name = m_reader.NextQuoted();
        else if (keyword == "identifier")
            content.identifier = m_reader.NextQuoted();
        else if (keyword == "active")
            content.active = static_cast<LONG>(m_reader.NextInteger(0, kMaxColumns));
        else if (keyword == "selection")
            for (LONG& value : content.selection)
                value = static_cast<LONG>(m_reader.NextInteger(INT32_MIN, INT32_MAX));
        else
            Fail("unknown entry \"" + std::string(keyword) + "\"");
    }

    // The ranges given to NextInteger are also the bounds of the vector indexes that follow, so
    // they must match the sizes set by SetColumnCount and AddRows. Titles and cells start at 1,
    // formats and layout at 0.
    void ReadSheetEntry(std::string_view keyword, SheetData& sheet) {
        if (keyword == "title") {
            long long column = m_reader.NextInteger(1, sheet.columnCount);
            sheet.titles[column - 1] = m_reader.NextQuoted();
        } else if (keyword == "format") {
            long long column = m_reader.NextInteger(0, sheet.columnCount);
            sheet.formats[column] = static_cast<LONG>(m_reader.NextInteger(INT32_MIN, INT32_MAX));
        } else if (keyword == "layout") {
            sheet.laidOut[m_reader.NextInteger(0, sheet.columnCount)] = 1;
        } else if (keyword == "cell") {
            long long column = m_reader.NextInteger(1, sheet.columnCount);
            long long row = m_reader.NextInteger(1, static_cast<long long>(sheet.rows.size()));
            // The value stands last on the line, after column and row: "cell 2 5 int 7" stores 7
            // in rows[4][1].
            sheet.rows[row - 1][column - 1] = Value();
        } else {
            Fail("unknown entry \"" + std::string(keyword) + "\"");
        }
    }

    // The kind word before the value keeps types apart: the text "7" and the integer 7 come back
    // as they were stored. The words must match those in WriteXgd.
    QorVariant Value() {
        std::string_view kind = m_reader.NextWord();
        if (kind == "text") return QorVariant::Text(m_reader.NextQuoted());
        if (kind == "int")
            return QorVariant::Int(
                static_cast<std::int32_t>(m_reader.NextInteger(INT32_MIN, INT32_MAX)));
        if (kind == "bool") {
            std::string_view word = m_reader.NextWord();
            if (word != "true" && word != "false") Fail("a bool cell holds true or false");
            return QorVariant::Boolean(word == "true");
        }
        if (kind == "real") return QorVariant::Real(m_reader.NextReal());
        // Fail does not return, so this path needs no value.
        Fail("unknown cell kind \"" + std::string(kind) + "\"");
    }

    DocumentTextReader m_reader;
};

// Writes entries in the order XgdReader demands. Empty titles, zero formats, missing layout marks
// and empty cells are left out, because the reader's SetColumnCount and AddRows recreate exactly
// those defaults. The counts are always written, so empty trailing rows and columns survive.
std::string WriteXgd(const GridContent& content) {
    std::string out = "xgd 1\nname " + Quote(content.name) + "\nidentifier " +
                      Quote(content.identifier) + "\nactive " + std::to_string(content.active) +
                      "\nselection";
    for (LONG value : content.selection) out += " " + std::to_string(value);
    out += "\n";
    for (const SheetData& sheet : content.sheets) {
        out += "sheet " + Quote(sheet.name) + "\ncolumns " + std::to_string(sheet.columnCount) +
               "\nrows " + std::to_string(sheet.rows.size()) + "\n";
        for (LONG column = 1; column <= sheet.columnCount; ++column)
            if (!sheet.titles[column - 1].empty())
                out += "title " + std::to_string(column) + " " + Quote(sheet.titles[column - 1]) +
                       "\n";
        // Starts at 0, unlike the titles, to include the row header's format and layout.
        for (LONG column = 0; column <= sheet.columnCount; ++column) {
            if (sheet.formats[column] != 0)
                out += "format " + std::to_string(column) + " " +
                       std::to_string(sheet.formats[column]) + "\n";
            if (sheet.laidOut[column]) out += "layout " + std::to_string(column) + "\n";
        }
        for (std::size_t row = 0; row < sheet.rows.size(); ++row) {
            for (LONG column = 1; column <= sheet.columnCount; ++column) {
                const QorVariant& value = sheet.rows[row][column - 1];
                if (value.IsEmpty()) continue;
                // Rows are counted from 0 here but numbered from 1 in the text, so rows[4] is
                // written as row 5.
                out += "cell " + std::to_string(column) + " " + std::to_string(row + 1) + " ";
                // The last branch needs no test: empty cells were skipped, and put_Cell and the
                // reader let in no kind besides text, boolean, integer and real.
                if (value.IsText())
                    out += "text " + Quote(value.Text());
                else if (value.IsBool())
                    out += value.Bool() ? "bool true" : "bool false";
                else if (value.IsInteger())
                    out += "int " + std::to_string(value.GetInteger());
                else
                    out += "real " + FormatNumber(value.Double());
                out += "\n";
            }
        }
    }
    out += "end\n";
    return out;
}

std::string GridDocument::WriteText() const {
    return WriteXgd(Content());
}

// A parse error leaves here as a QorResult, whereas LoadGridDocument turns it into a status.
// Reading finishes before Replace begins, so a bad text leaves the grid unchanged.
void GridDocument::ReadText(std::string_view text) {
    Replace(XgdReader(text).Read());
}

}  // namespace

// The caller owns the reference returned and must release it, as CreateInstance does.
IPKGridDocument* NewGridDocument() {
    return WemuNew<GridDocument>();
}

HRESULT RegisterGridDocumentClass() {
    HOST_ENTER("Host::RegisterGridDocumentClass");
    // The factory function ignores its argument and gives back an empty grid. The cast selects the
    // IHFDocumentRoot side of the object for the IUnknown pointer.
    RegisterDocumentFormat(".xgd", [](std::string_view) -> IUnknown* {
        return static_cast<IHFDocumentRoot*>(WemuNew<GridDocument>());
    });
    return Guarded([&] {
        GridDocumentFactory* factory = WemuNew<GridDocumentFactory>();
        HRESULT status = WemuExports::RegisterClassObject(
            CLSID_GridDocument, "VORovodozar.GridDocument", kGridDocumentProgId, factory);
        // The local reference is given up whether or not the registration succeeded.
        factory->Release();
        return status;
    });
}

HRESULT SetGridDocumentIdentity(IUnknown* grid, const std::string& name,
                                const std::string& identifier) {
    GridDocument* document = StandInGrid(grid);
    if (!document) return RefuseForeignGrid();
    return Guarded([&] {
        document->SetIdentity(name, identifier);
        return S_OK;
    });
}

// The result -1 marks a foreign or null object, which keeps it apart from a grid with no update
// open (0).
int GridUpdateDepth(IUnknown* grid) {
    GridDocument* document = StandInGrid(grid);
    return document ? document->UpdateDepth() : -1;
}

HRESULT SaveGridDocument(IUnknown* grid, std::string* text) {
    HOST_ENTER("Host::SaveGridDocument");
    if (!text) return E_POINTER;
    GridDocument* document = StandInGrid(grid);
    if (!document) return RefuseForeignGrid();
    return Guarded([&] {
        *text = WriteXgd(document->Content());
        return S_OK;
    });
}

HRESULT LoadGridDocument(IUnknown* grid, const std::string& text) {
    HOST_ENTER("Host::LoadGridDocument");
    GridDocument* document = StandInGrid(grid);
    if (!document) return RefuseForeignGrid();
    // Two kinds of failure are handled at two levels: the inner catch passes on a parse error's
    // own status and message, and Guarded reports exhausted memory. After a parse error the grid
    // still has its old content.
    return Guarded([&] {
        try {
            document->Replace(XgdReader(text).Read());
        } catch (const QorResult& error) {
            return Refuse(error.Status(), error.Message());
        }
        return S_OK;
    });
}

HRESULT SaveGridDocumentFile(IUnknown* grid, const std::string& path) {
    std::string text;
    // The text is complete before the file is opened, so a refused object does not cost an
    // existing file its content.
    HRESULT status = SaveGridDocument(grid, &text);
    if (FAILED(status)) return status;
    // Binary mode keeps the line ends as the writer made them on every platform.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing flushes the buffer, and a full disk may show only then, so the state is tested after
    // it.
    file.close();
    if (!file) return Refuse(E_FAIL, "Cannot write the grid document " + Quote(path) + ".");
    return S_OK;
}

HRESULT LoadGridDocumentFile(IUnknown* grid, const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return Refuse(E_FAIL, "Cannot open the grid document " + Quote(path) + ".");
    std::ostringstream text;
    // For an empty file this inserts nothing and marks the string stream as failed, which is not
    // tested; the empty text then goes to the reader, which reports it as such.
    text << file.rdbuf();
    if (file.bad()) return Refuse(E_FAIL, "Cannot read the grid document " + Quote(path) + ".");
    return LoadGridDocument(grid, text.str());
}

// False means a foreign or null object; the state of the stream is left for the caller to check.
bool WriteGridDocumentText(IUnknown* grid, std::ostream& out) {
    GridDocument* document = StandInGrid(grid);
    if (!document) return false;
    document->WriteText(out);
    return true;
}

std::string GridDocumentAsText(IUnknown* grid) {
    std::ostringstream text;
    // The result is ignored, so a foreign object gives an empty string, just as a grid without
    // sheets does.
    WriteGridDocumentText(grid, text);
    return text.str();
}

}  // namespace Host

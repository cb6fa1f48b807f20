// The observed peaks of an indexing run, from a chart's peak markers or from a peak grid that the
// user typed or pasted (positions, optional intensities, optional use flags, in any column order).
#include "indexing/programs/observed_peaks.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "frame/chart_helpers.h"
#include "frame/text_helpers.h"
#include "interfaces/hf_documents.h"
#include "interfaces/pk_chart.h"
#include "qor/qor_types.h"

namespace {

const char* const kChartProgIds[] = {"VORovodozar.Chart2dDocument.1",
                                     "PKPowderDocuments.PowderDocument.1"};
constexpr const char kGridProgId[] = "VORovodozar.GridDocument.1";

constexpr const char kNoDocument[] = "Invalid peak position document.";
constexpr const char kUnsupportedDocument[] =
    "Unsupported document type <%1>.\nExpecting a Grid or Chart document";
constexpr const char kNoChartInterface[] = "Unable to access the IPKChart2d interface.";
constexpr const char kNotOneChart[] = "Chart document must contain one and only one chart";
constexpr const char kNoGridInterface[] = "Unable to access the IPKGridDocument interface.";
constexpr const char kNoMarkerCollection[] =
    "Unable to access the chart marker collection from this document.";
constexpr const char kNoMarkers[] =
    "The chart document has no peak marker information.\n"
    "Please add peak markers using the automatic search \n"
    "on the Peaks tab, by hand using the Marker Mode \n"
    "tool or by pasting markers into the chart.";
constexpr const char kBadMarker[] = "Marker properties stored incorrectly";
constexpr const char kNoUseableMarkers[] =
    "This chart document has no useable peak marker information.";
constexpr const char kInvalidGrid[] = "Invalid IPKGridDocument reference.";
constexpr const char kInvalidSheet[] = "Invalid IPKGridSheet reference.";
constexpr const char kNoColumns[] =
    "Expected at least one column of floating point data.\n"
    "<Peak position as floating point>\n"
    "<Peak intensity as floating point/integer>\n"
    "<Use Peak as boolean expression.>";
constexpr const char kNoRows[] = "Insufficient data in Grid Document.";
constexpr const char kNoPositions[] =
    "No positional data could be extracted from the GridDocument.";
constexpr const char kUnreadableRow[] = "Unable to read grid data on row %1";
constexpr const char kNotFinite[] = "The cell does not hold a finite number.";

void ResetPeaks(CIndexingScript& script) {
    script.usedPeakCount = 0;
    script.maxUsedIntensity = 0.0;
    script.peaks.clear();
}

void AddPeak(CIndexingScript& script, const PeakRow& peak) {
    script.peaks.push_back(peak);
    if (!peak.use) return;
    script.maxUsedIntensity = std::max(script.maxUsedIntensity, peak.intensity);
    ++script.usedPeakCount;
}

// Every value that reaches here is finite, so the order is a strict weak order.
void SortPeaks(CIndexingScript& script) {
    std::stable_sort(script.peaks.begin(), script.peaks.end(),
                     [](const PeakRow& a, const PeakRow& b) { return a.position < b.position; });
}

bool IsChartProgId(const std::string& progId) {
    return std::any_of(std::begin(kChartProgIds), std::end(kChartProgIds),
                       [&](const char* chartProgId) { return progId == chartProgId; });
}

QorVariant ReadCell(IPKGridSheet* sheet, std::int32_t column, std::int32_t row) {
    QorVariant cell;
    CheckStatus(sheet->get_Cell(column, row, cell.Out()));
    return cell;
}

// A real-number column is the position if none is known yet, else the intensity.
void TakeNumberColumn(std::int32_t column, PeakColumns& columns) {
    if (columns.position == 0)
        columns.position = column;
    else if (columns.intensity == 0)
        columns.intensity = column;
}

// Whole numbers are intensities (counts), never positions: an integer column met before the
// first real column is passed over.
void TakeIntegerColumn(std::int32_t column, PeakColumns& columns) {
    if (columns.position != 0 && columns.intensity == 0) columns.intensity = column;
}

void TakeUseColumn(std::int32_t column, PeakColumns& columns) {
    if (columns.use == 0) columns.use = column;
}

// The column's first cell that is not an empty text decides it, classified or not.
void ClassifyColumn(IPKGridSheet* sheet, std::int32_t column, std::int32_t rowCount,
                    PeakColumns& columns) {
    for (std::int32_t row = 1; row <= rowCount; ++row) {
        QorVariant cell = ReadCell(sheet, column, row);
        if (cell.IsReal()) {
            TakeNumberColumn(column, columns);
        } else if (cell.IsInteger()) {
            TakeIntegerColumn(column, columns);
        } else if (cell.IsBool()) {
            TakeUseColumn(column, columns);
        } else if (cell.IsText()) {
            QorBSTR text = cell.Bstr();
            if (text.Empty()) continue;
            if (IsIntegerText(text))
                TakeIntegerColumn(column, columns);
            else if (IsRealText(text))
                TakeNumberColumn(column, columns);
            else if (IsBooleanText(text))
                TakeUseColumn(column, columns);
        }
        return;
    }
}

bool AllColumnsKnown(const PeakColumns& columns) {
    return columns.position != 0 && columns.intensity != 0 && columns.use != 0;
}

// The number a position or intensity cell holds; false when it holds none. An empty text counts
// as no value, as it does when the columns are classified, so that a column that starts with
// empty texts can still be read. NaN or infinity ("nan" and "inf" read as numbers) would break
// the sort and reach the program's input, so they make the row unreadable.
bool ReadNumberCell(const QorVariant& cell, double& value) {
    double number = 0.0;
    if (cell.IsReal() || cell.IsInteger()) {
        number = cell.Double();
    } else if (cell.IsText()) {
        QorBSTR text = cell.Bstr();
        if (text.Empty()) return false;
        number = StringToDouble(text);
    } else {
        return false;
    }
    if (!std::isfinite(number)) throw QorResult(E_INVALIDARG, kNotFinite, 0);
    value = number;
    return true;
}

void ReadUseCell(const QorVariant& cell, bool& use) {
    if (cell.IsBool())
        use = cell.Bool();
    else if (cell.IsText())
        use = TextToBool(cell.Bstr());
}

}  // namespace

void ReadPeaks(CIndexingScript& script, IHFDocumentRoot* document) {
    if (!document) throw QorResult(E_INVALIDARG, kNoDocument, 0);
    QorBSTR progIdText;
    CheckStatus(document->get_ProgID(progIdText.Out()));
    std::string progId = progIdText.ToString();
    if (IsChartProgId(progId)) {
        QorComPtr<IPKChart2dDocument> chartDocument(document, IID_IPKChart2dDocument, false);
        if (!chartDocument) throw QorResult(E_POINTER, kNoChartInterface, 0);
        QorComPtr<IPKChart2dCollection> charts = GetChartCollection(chartDocument.Get());
        if (GetChartCount(charts.Get()) != 1) throw QorResult(E_ABORT, kNotOneChart, 0);
        QorComPtr<IPKChart2d> chart = GetChart(charts.Get(), 1);
        ReadPeaksFromChart(script, chart.Get());
    } else if (progId == kGridProgId) {
        QorComPtr<IPKGridDocument> grid(document, IID_IPKGridDocument, false);
        if (!grid) throw QorResult(E_POINTER, kNoGridInterface, 0);
        ReadPeaksFromGrid(script, grid.Get());
    } else {
        throw QorResult(E_INVALIDARG, QorFormat(kUnsupportedDocument, progId), 0);
    }
}

void ReadPeaksFromChart(CIndexingScript& script, IPKChart2d* chart) {
    QorComPtr<IPKChartMarkerCollection> markers;
    CheckStatus(Qor::CheckNullDereference(chart)->get_Markers(markers.Out()), E_FAIL,
                kNoMarkerCollection);
    if (!markers) throw QorResult(E_FAIL, kNoMarkerCollection, 0);
    LONG count = 0;
    CheckStatus(markers->get_Count(&count));
    if (count < 1) throw QorResult(E_INVALIDARG, kNoMarkers, 0);

    ResetPeaks(script);
    for (LONG index = 1; index <= count; ++index) {
        QorComPtr<IPKChartMarker> marker;
        CheckStatus(markers->Item(index, marker.Out()));
        char orientation = 0;
        VARIANT_BOOL visible = VARIANT_FALSE;
        CheckStatus(marker->get_Orientation(&orientation));
        CheckStatus(marker->get_Visible(&visible));
        // Only visible markers on the X axis mark peaks; others are the user's annotations.
        if (orientation != 'x' || visible != VARIANT_TRUE) continue;
        QorVariant x;
        QorVariant y;
        CheckStatus(marker->get_X(x.Out()));
        CheckStatus(marker->get_Y(y.Out()));
        if (x.Type() != VT_R8 || y.Type() != VT_R8 || !std::isfinite(x.Double()) ||
            !std::isfinite(y.Double()))
            throw QorResult(E_UNEXPECTED, kBadMarker, 0);
        AddPeak(script, PeakRow{x.Double(), y.Double(), true});
    }
    if (script.usedPeakCount == 0) throw QorResult(E_UNEXPECTED, kNoUseableMarkers, 0);
    SortPeaks(script);
    script.hasIntensities = true;
}

void ReadPeaksFromGrid(CIndexingScript& script, IPKGridDocument* grid) {
    if (!grid) throw QorResult(E_POINTER, kInvalidGrid, 0);
    QorComPtr<IPKGridSheet> sheet;
    CheckStatus(grid->get_ActiveSheet(sheet.Out()));
    PeakColumns columns;
    std::int32_t rowCount = 0;
    ClassifyGridColumns(script, sheet.Get(), columns, rowCount);
    if (columns.position == 0) throw QorResult(E_INVALIDARG, kNoPositions, 0);

    // The peaks are emptied too, so that the count always agrees with the rows held.
    ResetPeaks(script);
    for (std::int32_t row = 1; row <= rowCount; ++row) {
        PeakRow peak;
        // Whatever makes a row unreadable is reported as that row.
        try {
            ReadGridRow(script, sheet.Get(), row, columns, peak);
        } catch (...) {
            throw QorResult(E_INVALIDARG, QorFormat(kUnreadableRow, row), 0);
        }
        AddPeak(script, peak);
    }
    SortPeaks(script);
}

void ClassifyGridColumns(CIndexingScript& script, IPKGridSheet* sheet, PeakColumns& columns,
                         std::int32_t& rowCount) {
    rowCount = 0;
    columns = PeakColumns{};
    if (!sheet) throw QorResult(E_POINTER, kInvalidSheet, 0);
    LONG columnCount = 0;
    CheckStatus(sheet->get_ColumnCount(&columnCount));
    if (columnCount < 1) throw QorResult(E_FAIL, kNoColumns, 0);
    LONG rows = 0;
    CheckStatus(sheet->get_RowCount(&rows));
    rowCount = rows;
    if (rows < 1) throw QorResult(E_FAIL, kNoRows, 0);

    for (std::int32_t column = 1; column <= columnCount && !AllColumnsKnown(columns); ++column)
        ClassifyColumn(sheet, column, rows, columns);
    script.hasIntensities = columns.intensity != 0;
}

void ReadGridRow(CIndexingScript&, IPKGridSheet* sheet, std::int32_t row,
                 const PeakColumns& columns, PeakRow& peak) {
    if (!sheet) throw QorResult(E_POINTER, kInvalidSheet, 0);
    bool hasPosition = true;
    if (columns.position != 0)
        hasPosition = ReadNumberCell(ReadCell(sheet, columns.position, row), peak.position);
    if (columns.intensity != 0)
        ReadNumberCell(ReadCell(sheet, columns.intensity, row), peak.intensity);
    if (columns.use != 0) ReadUseCell(ReadCell(sheet, columns.use, row), peak.use);
    // A row without a position would enter the program's input as a peak at two-theta 0
    // and count against its peak limits.
    if (!hasPosition) peak.use = false;
}

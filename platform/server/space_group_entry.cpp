// The space-group determination entry: the scope's cell refined on the experimental peaks, and
// the candidate groups of its crystal system ranked, left in a one-sheet grid of fourteen columns.
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "interfaces/hf_documents.h"
#include "interfaces/pk_chart.h"
#include "qor/qor_types.h"
#include "server/numerics/peak_search.h"
#include "server/numerics/space_group_ranking.h"
#include "server/server_library.h"
#include "server/server_state.h"
#include "server/symmetry_expansion.h"

namespace {
// The columns of the candidates grid; the indexing component reads 1, 3 (row 1), 4, 6, 8-13.
const char* const kColumnTitles[14] = {"#",
                                       "Crystal System",
                                       "Extinction Class",
                                       "Space Group",
                                       "Number",
                                       "Setting",
                                       "Peaks Explained",
                                       "a",
                                       "b",
                                       "c",
                                       "alpha",
                                       "beta",
                                       "gamma",
                                       "Figure of Merit"};
// The grid gets at most this many candidates, taken from the front of the ranking; later ones are
// dropped.
constexpr std::size_t kMaxCandidates = 20;

// Copies the numbers out, so the result does not depend on the variant's lifetime. A variant of
// another type, even an array of another number type, gives an empty vector, which ObservedPeaks
// treats as missing data and not as an error of its own.
std::vector<double> ArrayValues(const VARIANT& variant) {
    if (variant.vt != (VT_ARRAY | VT_R8) || !variant.parray) return {};
    const double* data = static_cast<const double*>(variant.parray->pvData);
    return std::vector<double>(data, data + WemuExports::SafeArrayCount(variant.parray));
}

// The visible peak markers of the chart, or, when it has none, the peaks a parabola search finds
// in its first graph.
std::vector<double> ObservedPeaks(IUnknown* experimentalData) {
    // The caller may pass a chart, a graph or a chart document, so all three interfaces are asked
    // for, and the code below works with those that answer.
    QorComPtr<IPKChart2d> chart(experimentalData, IID_IPKChart2d, false);
    QorComPtr<IPKChart2dGraph> graph(experimentalData, IID_IPKChart2dGraph, false);
    QorComPtr<IPKChart2dDocument> document(experimentalData, IID_IPKChart2dDocument, false);
    if (document) {
        QorComPtr<IPKChart2dCollection> charts;
        // Collections count from 1, so this is the document's first chart.
        if (SUCCEEDED(document->get_Charts(charts.Out())) && charts) charts->Item(1, chart.Out());
    }
    std::vector<double> peaks;
    if (chart) {
        QorComPtr<IPKChartMarkerCollection> markers;
        LONG count = 0;
        if (SUCCEEDED(chart->get_Markers(markers.Out())) && markers &&
            SUCCEEDED(markers->get_Count(&count))) {
            for (LONG i = 1; i <= count; ++i) {
                QorComPtr<IPKChartMarker> marker;
                char orientation = 0;
                VARIANT_BOOL visible = VARIANT_FALSE;
                QorVariant x;
                // A marker counts only if each of its reads succeeds, it has orientation 'x', it
                // is visible and its position is a real number. Others are passed over without an
                // error.
                if (SUCCEEDED(markers->Item(i, marker.Out())) && marker &&
                    SUCCEEDED(marker->get_Orientation(&orientation)) &&
                    SUCCEEDED(marker->get_Visible(&visible)) && orientation == 'x' &&
                    visible == VARIANT_TRUE && SUCCEEDED(marker->get_X(x.Out())) && x.IsReal())
                    peaks.push_back(x.Double());
            }
        }
        // The first graph is fetched only when no marker gave a peak and the caller did not pass a
        // graph itself, which takes precedence.
        if (peaks.empty() && !graph) chart->get_Graph(1, graph.Out());
    }
    if (peaks.empty() && graph) {
        QorVariant xValues, yValues;
        graph->get_XValues(xValues.Out());
        graph->get_YValues(yValues.Out());
        std::vector<double> x = ArrayValues(xValues.Get()), y = ArrayValues(yValues.Get());
        // Arrays of unequal length cannot be paired, and a parabola needs three points. Such data
        // skip the search and end in the exception below.
        if (x.size() == y.size() && x.size() >= 3) {
            // The size test above guarantees an element to dereference. The value passed to the
            // search scales with the pattern: a largest intensity of 5000 gives 50.
            double largest = *std::max_element(y.begin(), y.end());
            for (const Numerics::FoundPeak& peak :
                 Numerics::FindPeaksParabola(x, y, x.front(), 0.01 * largest, 60, 3))
                peaks.push_back(peak.twoTheta);
        }
    }
    if (peaks.empty()) throw std::invalid_argument("the experimental data show no peaks");
    // Markers come in the order of their collection, which need not be ascending.
    std::sort(peaks.begin(), peaks.end());
    return peaks;
}

// Turns a refused grid call into an exception that names the step. asgMain catches it, so writing
// stops there and the cells already written stay in the grid.
void Check(HRESULT status, const char* what) {
    if (FAILED(status))
        throw std::invalid_argument(std::string("the results grid refused ") + what);
}

void PutText(IPKGridSheet* sheet, LONG column, LONG row, const std::string& text) {
    QorVariant value = QorVariant::Text(text);
    Check(sheet->put_Cell(column, row, value.Get()), "a cell");
}

void PutNumber(IPKGridSheet* sheet, LONG column, LONG row, double number) {
    QorVariant value = QorVariant::Real(number);
    Check(sheet->put_Cell(column, row, value.Get()), "a cell");
}

// Prepares the sheet before it fills it: the sheet has to exist, then have its columns and titles,
// then enough rows, since the cells are addressed by column and row from 1.
void WriteCandidates(IPKGridDocument* grid, const Numerics::SpaceGroupRanking& ranking) {
    LONG sheets = 0;
    Check(grid->get_SheetCount(&sheets), "its sheet count");
    // An existing first sheet is reused; one is added only to a grid that has none.
    if (sheets < 1) Check(grid->AddSheets(1), "a sheet");
    QorComPtr<IPKGridSheet> sheet;
    Check(grid->get_Sheet(1, sheet.Out()), "its first sheet");
    QorBSTR name("Space Groups");
    sheet->put_Name(name.Get());
    Check(sheet->put_ColumnCount(14), "its column count");
    for (LONG column = 1; column <= 14; ++column) {
        QorBSTR title(kColumnTitles[column - 1]);
        Check(sheet->put_ColumnTitle(column, title.Get()), "a column title");
    }
    LONG existing = 0;
    Check(sheet->get_RowCount(&existing), "its row count");
    std::size_t count = std::min(ranking.candidates.size(), kMaxCandidates);
    // Only the missing rows are added: 20 candidates on a sheet of 5 rows ask for 15 more. The
    // difference is signed, so a sheet with enough rows gives zero or less and no call.
    LONG needed = static_cast<LONG>(count) - existing;
    if (needed > 0) Check(sheet->AddRows(needed), "new rows");
    // The ranking has one crystal system for all its candidates, so the name is looked up once.
    std::string system = Numerics::CrystalSystemName(ranking.symmetry.system);
    for (std::size_t i = 0; i < count; ++i) {
        const Numerics::SpaceGroupCandidate& candidate = ranking.candidates[i];
        LONG row = static_cast<LONG>(i) + 1;
        // Rank and group number are stored as text, while the cell and the figure of merit go in
        // as real numbers. A reader of the grid has to expect both kinds.
        PutText(sheet.Get(), 1, row, std::to_string(candidate.rank));
        PutText(sheet.Get(), 2, row, system);
        PutText(sheet.Get(), 3, row, candidate.extinctionClass);
        PutText(sheet.Get(), 4, row, candidate.symbol);
        PutText(sheet.Get(), 5, row, std::to_string(candidate.number));
        PutText(sheet.Get(), 6, row, candidate.setting);
        // With 12 peaks explained and 3 unexplained the cell reads "12 of 15".
        PutText(sheet.Get(), 7, row,
                std::to_string(candidate.peaksExplained) + " of " +
                    std::to_string(candidate.peaksExplained + candidate.peaksUnexplained));
        const Numerics::UnitCell& cell = candidate.cell;
        double values[6] = {cell.a, cell.b, cell.c, cell.alpha, cell.beta, cell.gamma};
        // Columns 8 to 13 take the six values in this order, which has to agree with
        // kColumnTitles.
        for (int k = 0; k < 6; ++k) PutNumber(sheet.Get(), 8 + k, row, values[k]);
        PutNumber(sheet.Get(), 14, row, candidate.figureOfMerit);
    }
}
}  // namespace

// Checks its inputs, reads the crystal, ranks the groups and writes the grid last, so a failure
// before WriteCandidates leaves the document as it was. Errors of the two caught types become a
// status and a description and do not reach the caller as exceptions.
void asgMain(IHFState* diffractionState, IHFState* refinementState, IUnknown*, IHFScopeManager*,
             IUnknown** arguments, LONG argumentCount, IUnknown* document, LONG* status) {
    try {
        // Logged with the slots that are set, so that a caller's argument array can be checked.
        std::string set;
        // With slots 0 and 2 filled the text is "0,2"; a null array gives an empty text and is
        // refused only after the logging.
        for (LONG i = 0; arguments && i < argumentCount; ++i)
            if (arguments[i]) set += (set.empty() ? "" : ",") + std::to_string(i);
        if (!Server::EnterEntry("asgMain", QorFormat("argumentCount=%1 set=%2", argumentCount, set),
                                status))
            return;
        // Index 2 is read below, hence at least three slots.
        if (!arguments || argumentCount < 3)
            throw std::invalid_argument("the scope and the experimental data are needed");
        if (!refinementState) throw std::invalid_argument("no refinement state was given");
        // The grid is asked for before the model is read and ranked, so an unsuitable document
        // fails without that work.
        QorComPtr<IPKGridDocument> grid(document, IID_IPKGridDocument, false);
        if (!grid)
            throw std::invalid_argument("the candidates can only be left in a grid document");
        Server::ModelCrystal model = Server::ReadModelCrystal(arguments[0]);
        if (model.periodicity != 3)
            throw std::invalid_argument("the structure is not periodic in three dimensions");
        Numerics::RankingSettings settings;
        settings.wavelength = Server::StateDouble(diffractionState, "Wavelength1");
        Numerics::SpaceGroupRanking ranking =
            Numerics::RankSpaceGroups(model.cell, ObservedPeaks(arguments[2]), settings);
        WriteCandidates(grid.Get(), ranking);
        // Success is reported only once the whole table is written.
        if (status) *status = 0;
    } catch (const std::exception& error) {
        // QorResult has a handler of its own because its text comes from Message() and not from
        // what().
        Server::Fail(status, error.what());
    } catch (const QorResult& error) {
        Server::Fail(status, error.Message());
    }
}

// Chart documents of the stand-in host and their ".xcd" text format.
//
// An ".xcd" file is UTF-8 text, one item per line; blank lines and lines starting with '#' are
// skipped. Texts run to the end of their line with backslash escapes (\\ \n \r \t).
//
//   xcd 1                                  header, first line
//   progid VORovodozar.Chart2dDocument.1   or PKPowderDocuments.PowderDocument.1
//   identifier {0000002A-D0C5-4B1E-...}    optional; a new one otherwise
//   document Rutile pattern                the document's name
//   chart Observed pattern                 a chart and its title; what follows belongs to it
//   titlevisible 0                         drawing of the chart, each optional (default): title
//   legend 0                                 and legend visibility (-1), axis titles (empty) and
//   xtitle 2-Theta                           their visibility (-1), background colour 0xBBGGRR
//   xtitlevisible -1                         (16777215) and the two view settings (0 0)
//   ytitle Rwp
//   ytitlevisible -1
//   backcolor 16777215
//   settings 0 0
//   linked i4:3                            the chart's linked value
//   marker x -1 0 r8:27.45 r8:1000         orientation, visible, follows the linked value (0/1),
//                                            X, Y
//   graph Experimental                     a graph of the chart and its name (its title)
//   pattern 7                              the graph's pattern identifier
//   style 1 2 6                            optional (1 0 0): line style, symbol style and size
//   points 2                               then that many lines "two-theta intensity"
//   10 100
//   10.02 120.5
//   numbers 2                              optional: then that many point numbers, one a line
//   1
//   2
//   end                                    last line
//
// Values are "empty", "i4:<integer>", "r8:<number>", "bool:true" / "bool:false" or
// "text:<text>"; in a value and in an orientation '%', blanks, control and non-ASCII bytes are
// written as %XX. Other integer kinds are kept as i4, single precision as r8. Numbers are written
// in the shortest form that reads back exactly, in the "C" locale.
#include "host/chart_document.h"

#include "host/document_text.h"
#include "host/host_log.h"
#include "host/scope.h"

namespace Host {
namespace {

// Takes an array of doubles and nothing else: another element type or a null array raises
// E_INVALIDARG instead of being converted. The values are copied, so the result does not depend on
// the caller's array afterwards. Callers need a guard such as CaughtToResult around it.
std::vector<double> ReadDoubleArray(const VARIANT& values) {
    if (values.vt != (VT_ARRAY | VT_R8) || !values.parray)
        throw QorResult(E_INVALIDARG, "Expected an array of doubles (VT_ARRAY|VT_R8).");
    const auto* data = static_cast<const double*>(values.parray->pvData);
    return std::vector<double>(data, data + WemuExports::SafeArrayCount(values.parray));
}

// Describes an array argument for the log, which happens before its type is tested. A value that
// is not an array is passed on as a null pointer, because parray shares its storage with the other
// kinds of value and would then be no pointer at all.
std::string ArrayArgument(const VARIANT& values) {
    return "n=" + std::to_string(
                      WemuExports::SafeArrayCount(values.vt & VT_ARRAY ? values.parray : nullptr));
}

// Hands out a new array that the caller owns and has to clear. VariantInit does not release what
// the variant held before, so the caller must pass one with nothing left to free. An empty source
// gives an array of no elements, not an empty variant.
HRESULT WriteDoubleArray(const std::vector<double>& source, VARIANT* values) {
    if (!values) return E_POINTER;
    WemuExports::VariantInit(values);
    SAFEARRAY* array =
        WemuExports::SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(source.size()));
    if (!array) return E_OUTOFMEMORY;
    std::copy(source.begin(), source.end(), static_cast<double*>(array->pvData));
    // The type is set after the allocation has succeeded and the values are copied; on
    // E_OUTOFMEMORY the caller is left with an empty variant that can be cleared without harm.
    values->vt = VT_ARRAY | VT_R8;
    values->parray = array;
    return S_OK;
}

// The counterpart of ReadDoubleArray for point numbers, with the same strictness: 16-bit integers
// or doubles are refused, because the data is read directly as LONG.
std::vector<LONG> ReadLongArray(const VARIANT& values) {
    if (values.vt != (VT_ARRAY | VT_I4) || !values.parray)
        throw QorResult(E_INVALIDARG, "Expected an array of 32-bit integers (VT_ARRAY|VT_I4).");
    const auto* data = static_cast<const LONG*>(values.parray->pvData);
    return std::vector<LONG>(data, data + WemuExports::SafeArrayCount(values.parray));
}

HRESULT WriteLongArray(const std::vector<LONG>& source, VARIANT* values) {
    if (!values) return E_POINTER;
    WemuExports::VariantInit(values);
    SAFEARRAY* array =
        WemuExports::SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(source.size()));
    if (!array) return E_OUTOFMEMORY;
    std::copy(source.begin(), source.end(), static_cast<LONG*>(array->pvData));
    values->vt = VT_ARRAY | VT_I4;
    values->parray = array;
    return S_OK;
}

// A number a caller hands over one at a time.
double NumberOf(const VARIANT& value) {
    // Works on a copy, so the caller's variant keeps its type. A value that is neither real nor
    // integer raises DISP_E_TYPEMISMATCH, and both callers convert before they touch the point
    // lists.
    QorVariant number(value);
    if (!number.IsReal() && !number.IsInteger())
        throw QorResult(DISP_E_TYPEMISMATCH, "A point value is a number.");
    return number.Double();
}

// VariantCopy clears its target before it copies, so the target is initialised first; otherwise
// whatever bits the caller's variant held could be released as a string or an object.
HRESULT CopyOut(const QorVariant& source, VARIANT* out) {
    if (!out) return E_POINTER;
    WemuExports::VariantInit(out);
    return WemuExports::VariantCopy(out, &source.Get());
}

// Looks up with the host's one-based index: of three items, 1 gives items[0] and 3 gives items[2],
// while 0 and 4 give null. The pointer is borrowed from the list, and a caller that keeps it needs
// a reference of its own.
template <typename Object>
Object* ItemAt(const std::vector<QorComPtr<Object>>& items, LONG index) {
    if (index < 1 || index > static_cast<LONG>(items.size())) return nullptr;
    return items[index - 1].Get();
}

// A view on the document's charts without a list of its own, so a chart added through one
// collection shows up in another at once. Its reference keeps the document alive while a client
// still holds the collection.
class CChartCollection final : public WemuObject<IPKChart2dCollection> {
public:
    explicit CChartCollection(CChartDocument* document) : m_document(document) {}

    HRESULT get_Count(LONG* count) override {
        HOST_ENTER("IPKChart2dCollection::get_Count");
        return OutValue(count, m_document->ChartCount());
    }
    HRESULT Item(LONG index, IPKChart2d** chart) override {
        HOST_ENTER("IPKChart2dCollection::Item", std::to_string(index));
        return HandOut<IPKChart2d>(m_document->Chart(index), chart);
    }
    HRESULT Add(IPKChart2d** chart) override {
        HOST_ENTER("IPKChart2dCollection::Add");
        CChart2d* added = m_document->AddChart();
        // The chart is added even when the caller passes null and does not want it back; the
        // marker collection's Add, by contrast, refuses null before it adds a marker.
        return chart ? HandOut<IPKChart2d>(added, chart) : S_OK;
    }

private:
    QorComPtr<CChartDocument> m_document;
};

// For methods that answer with a status and have no guard around them: the message is recorded as
// the last error and the status returned, with nothing thrown.
HRESULT RefuseIndex(LONG index, std::size_t count) {
    QorResult::SetLastError(
        E_INVALIDARG, QorFormat("Point %1 is not one of the graph's %2 points.", index, count));
    return E_INVALIDARG;
}

// The property faces of a graph and of a chart: views on the part's own fields, which they keep
// alive.
class CLineProperties final : public WemuObject<IPKLineProperties> {
public:
    explicit CLineProperties(CChartGraph* graph) : m_graph(graph) {}
    HRESULT get_Style(LONG* style) override {
        HOST_ENTER("IPKLineProperties::get_Style");
        return OutValue(style, m_graph->Style().line);
    }
    HRESULT put_Style(LONG style) override {
        HOST_ENTER("IPKLineProperties::put_Style", std::to_string(style));
        // Style() gives access to the graph's own structure, so the change is seen at once by the
        // other property objects of the graph and by WriteText.
        m_graph->Style().line = style;
        return S_OK;
    }

private:
    QorComPtr<CChartGraph> m_graph;
};

// Symbol style and size share the graph's GraphStyle with the line style. The three are saved
// together as line, symbol and size, so "style 1 2 6" means symbol style 2 at size 6.
class CSymbolProperties final : public WemuObject<IPKSymbolProperties> {
public:
    explicit CSymbolProperties(CChartGraph* graph) : m_graph(graph) {}
    HRESULT get_Style(LONG* style) override {
        HOST_ENTER("IPKSymbolProperties::get_Style");
        return OutValue(style, m_graph->Style().symbol);
    }
    HRESULT put_Style(LONG style) override {
        HOST_ENTER("IPKSymbolProperties::put_Style", std::to_string(style));
        m_graph->Style().symbol = style;
        return S_OK;
    }
    HRESULT get_Size(LONG* size) override {
        HOST_ENTER("IPKSymbolProperties::get_Size");
        return OutValue(size, m_graph->Style().symbolSize);
    }
    HRESULT put_Size(LONG size) override {
        HOST_ENTER("IPKSymbolProperties::put_Size", std::to_string(size));
        m_graph->Style().symbolSize = size;
        return S_OK;
    }

private:
    QorComPtr<CChartGraph> m_graph;
};

// The graph's title and its name are one field: put_Title here and put_Name on the graph overwrite
// each other. The line and symbol objects are made anew at each request but work on the same
// graph, so their settings agree.
class CGraphProperties final : public WemuObject<IPKGraphProperties> {
public:
    explicit CGraphProperties(CChartGraph* graph) : m_graph(graph) {}
    HRESULT get_Title(BSTR* title) override {
        HOST_ENTER("IPKGraphProperties::get_Title");
        return OutText(title, m_graph->Name());
    }
    HRESULT put_Title(BSTR title) override {
        // Converted once ahead of the log entry, so that the logged text and the stored text are
        // the same.
        std::string text = WemuExports::BstrToUtf8(title);
        HOST_ENTER("IPKGraphProperties::put_Title", text);
        m_graph->SetName(text);
        return S_OK;
    }
    HRESULT get_LineProperties(IPKLineProperties** line) override {
        HOST_ENTER("IPKGraphProperties::get_LineProperties");
        return OutValue(line, WemuNew<CLineProperties>(m_graph.Get()));
    }
    HRESULT get_SymbolProperties(IPKSymbolProperties** symbol) override {
        HOST_ENTER("IPKGraphProperties::get_SymbolProperties");
        return OutValue(symbol, WemuNew<CSymbolProperties>(m_graph.Get()));
    }

private:
    QorComPtr<CChartGraph> m_graph;
};

// The title's text and its visibility are kept apart: the text is the chart's own title, written
// on its "chart" line, and the visibility belongs to the chart's look. Hiding the title therefore
// does not lose the text.
class CChartTitle final : public WemuObject<IPKChartTitle> {
public:
    explicit CChartTitle(CChart2d* chart) : m_chart(chart) {}
    HRESULT get_Text(BSTR* text) override {
        HOST_ENTER("IPKChartTitle::get_Text");
        return OutText(text, m_chart->Title());
    }
    HRESULT put_Text(BSTR text) override {
        std::string title = WemuExports::BstrToUtf8(text);
        HOST_ENTER("IPKChartTitle::put_Text", title);
        m_chart->SetTitle(title);
        return S_OK;
    }
    HRESULT put_Visible(VARIANT_BOOL visible) override {
        HOST_ENTER("IPKChartTitle::put_Visible", std::to_string(visible));
        // The number is stored as given, not reduced to true or false, so a caller's 1 stays 1 and
        // is later saved as 1 although the usual true value is -1.
        m_chart->Look().titleVisible = visible;
        return S_OK;
    }

private:
    QorComPtr<CChart2d> m_chart;
};

class CChartLegend final : public WemuObject<IPKChartLegend> {
public:
    explicit CChartLegend(CChart2d* chart) : m_chart(chart) {}
    HRESULT put_Visible(VARIANT_BOOL visible) override {
        HOST_ENTER("IPKChartLegend::put_Visible", std::to_string(visible));
        m_chart->Look().legendVisible = visible;
        return S_OK;
    }

private:
    QorComPtr<CChart2d> m_chart;
};

// Writes the axis titles and their visibility into the chart's look. An empty title and a hidden
// one are different states: the first has no text to save, the second keeps its text beside a
// visibility of 0.
class CChartAxes final : public WemuObject<IPKChartAxes> {
public:
    explicit CChartAxes(CChart2d* chart) : m_chart(chart) {}
    HRESULT put_XTitle(BSTR title) override {
        std::string text = WemuExports::BstrToUtf8(title);
        HOST_ENTER("IPKChartAxes::put_XTitle", text);
        m_chart->Look().xTitle = text;
        return S_OK;
    }
    HRESULT put_XTitleVisible(VARIANT_BOOL visible) override {
        HOST_ENTER("IPKChartAxes::put_XTitleVisible", std::to_string(visible));
        m_chart->Look().xTitleVisible = visible;
        return S_OK;
    }
    HRESULT put_YTitle(BSTR title) override {
        std::string text = WemuExports::BstrToUtf8(title);
        HOST_ENTER("IPKChartAxes::put_YTitle", text);
        m_chart->Look().yTitle = text;
        return S_OK;
    }
    HRESULT put_YTitleVisible(VARIANT_BOOL visible) override {
        HOST_ENTER("IPKChartAxes::put_YTitleVisible", std::to_string(visible));
        m_chart->Look().yTitleVisible = visible;
        return S_OK;
    }

private:
    QorComPtr<CChart2d> m_chart;
};

// Hands out a small object for each group of settings, made on request and holding a reference to
// the chart. A client may release this object and go on using the title, legend or axes it got
// from it.
class CChartProperties final : public WemuObject<IPKChart2dProperties> {
public:
    explicit CChartProperties(CChart2d* chart) : m_chart(chart) {}
    HRESULT get_Title(IPKChartTitle** title) override {
        HOST_ENTER("IPKChart2dProperties::get_Title");
        return OutValue(title, WemuNew<CChartTitle>(m_chart.Get()));
    }
    HRESULT get_Legend(IPKChartLegend** legend) override {
        HOST_ENTER("IPKChart2dProperties::get_Legend");
        return OutValue(legend, WemuNew<CChartLegend>(m_chart.Get()));
    }
    HRESULT get_Axes(IPKChartAxes** axes) override {
        HOST_ENTER("IPKChart2dProperties::get_Axes");
        return OutValue(axes, WemuNew<CChartAxes>(m_chart.Get()));
    }
    HRESULT put_BackColor(LONG colour) override {
        HOST_ENTER("IPKChart2dProperties::put_BackColor", std::to_string(colour));
        // The blue byte is the highest of the three: pure blue is 0xFF0000, or 16711680, and pure
        // red is 0x0000FF, or 255. The value is stored without a range test.
        m_chart->Look().backColour = colour;
        return S_OK;
    }
    HRESULT put_SettingA(LONG value) override {
        HOST_ENTER("IPKChart2dProperties::put_SettingA", std::to_string(value));
        m_chart->Look().settingA = value;
        return S_OK;
    }
    HRESULT put_SettingB(LONG value) override {
        HOST_ENTER("IPKChart2dProperties::put_SettingB", std::to_string(value));
        m_chart->Look().settingB = value;
        return S_OK;
    }

private:
    QorComPtr<CChart2d> m_chart;
};

}  // namespace

HRESULT CChartGraph::get_PointCount(LONG* count, LONG* numbered) {
    HOST_ENTER("IPKChart2dGraph::get_PointCount");
    // Both targets are tested before either is written. The second count is the length of the
    // number list, which can differ from the point count, since point numbers are optional and are
    // set separately.
    if (!count || !numbered) return E_POINTER;
    *count = static_cast<LONG>(PointCount());
    *numbered = static_cast<LONG>(m_numbers.size());
    return S_OK;
}

HRESULT CChartGraph::get_XValues(VARIANT* values) {
    HOST_ENTER("IPKChart2dGraph::get_XValues");
    return WriteDoubleArray(m_x, values);
}

// Replaces the x values and leaves the y values and point numbers alone, so a caller changing the
// number of points has to set the other lists as well. The array is read completely before the
// assignment, and a refused one keeps the old values.
HRESULT CChartGraph::put_XValues(VARIANT values) {
    HOST_ENTER("IPKChart2dGraph::put_XValues", ArrayArgument(values));
    return CaughtToResult(GUID_NULL, IID_IPKChart2dGraph, [&] {
        m_x = ReadDoubleArray(values);
        return S_OK;
    });
}

HRESULT CChartGraph::get_YValues(VARIANT* values) {
    HOST_ENTER("IPKChart2dGraph::get_YValues");
    return WriteDoubleArray(m_y, values);
}

HRESULT CChartGraph::put_YValues(VARIANT values) {
    HOST_ENTER("IPKChart2dGraph::put_YValues", ArrayArgument(values));
    return CaughtToResult(GUID_NULL, IID_IPKChart2dGraph, [&] {
        m_y = ReadDoubleArray(values);
        return S_OK;
    });
}

HRESULT CChartGraph::get_PointNumbers(VARIANT* numbers) {
    HOST_ENTER("IPKChart2dGraph::get_PointNumbers");
    return WriteLongArray(m_numbers, numbers);
}

// The list is taken as it comes, without comparing its length with the point count; AddPointNumber
// later resizes it to the points when it is used.
HRESULT CChartGraph::put_PointNumbers(VARIANT numbers) {
    HOST_ENTER("IPKChart2dGraph::put_PointNumbers", ArrayArgument(numbers));
    return CaughtToResult(GUID_NULL, IID_IPKChart2dGraph, [&] {
        m_numbers = ReadLongArray(numbers);
        return S_OK;
    });
}

HRESULT CChartGraph::get_XValue(LONG index, VARIANT* value) {
    HOST_ENTER("IPKChart2dGraph::get_XValue", std::to_string(index));
    if (!value) return E_POINTER;
    // Done before the index is tested, so a refused index leaves the caller an empty variant, not
    // an undefined one.
    WemuExports::VariantInit(value);
    // Indexes start at 1. The first test catches 0 and negative numbers before the cast to an
    // unsigned type; 0 would otherwise reach the element before the first in m_x[index - 1].
    if (index < 1 || static_cast<std::size_t>(index) > PointCount())
        return RefuseIndex(index, PointCount());
    value->vt = VT_R8;
    value->dblVal = m_x[index - 1];
    return S_OK;
}

// Starts a point, which AddYValue completes. Between the two calls the x list is one value longer
// than the y list, and that difference is the only sign that a y is due.
HRESULT CChartGraph::AddXValue(VARIANT value) {
    HOST_ENTER("IPKChart2dGraph::AddXValue", ValueField(QorVariant(value)));
    return CaughtToResult(GUID_NULL, IID_IPKChart2dGraph, [&] {
        // Converted first, so a value that is not a number is refused before either list is
        // resized.
        double x = NumberOf(value);
        // Both lists are cut or filled to the point count before the new x goes in. With two
        // points this leaves x with 3 values and y with 2, just the difference of one that
        // AddYValue tests for.
        m_x.resize(PointCount());
        m_y.resize(m_x.size());
        m_x.push_back(x);
        return S_OK;
    });
}

HRESULT CChartGraph::AddYValue(VARIANT value) {
    HOST_ENTER("IPKChart2dGraph::AddYValue", ValueField(QorVariant(value)));
    return CaughtToResult(GUID_NULL, IID_IPKChart2dGraph, [&] {
        double y = NumberOf(value);
        // Lengths of 3 and 2 let the y in. Lengths of 3 and 3 mean that no x is waiting, so a
        // second y for the same point, or a y given first, raises E_UNEXPECTED.
        if (m_x.size() != m_y.size() + 1)
            throw QorResult(E_UNEXPECTED, "A point's y value follows its x value.");
        m_y.push_back(y);
        return S_OK;
    });
}

// Numbers the last point of the graph, so it belongs after the AddXValue and AddYValue of that
// point. A second call for the same point replaces its number.
HRESULT CChartGraph::AddPointNumber(VARIANT number) {
    QorVariant given(number);
    HOST_ENTER("IPKChart2dGraph::AddPointNumber", ValueField(given));
    return CaughtToResult(GUID_NULL, IID_IPKChart2dGraph, [&] {
        if (!given.IsInteger())
            throw QorResult(DISP_E_TYPEMISMATCH, "A point number is an integer.");
        // Without a point the list would be resized to nothing, and back() on an empty vector is
        // undefined.
        if (PointCount() == 0) throw QorResult(E_UNEXPECTED, "The graph has no point to number.");
        // Points passed over get the number 0: with three points and the list {5}, adding 9 gives
        // {5, 0, 9}. A list longer than the points is cut to their count first.
        m_numbers.resize(PointCount(), 0);
        m_numbers.back() = given.GetInteger();
        return S_OK;
    });
}

// Empties the points and their numbers together, so that old numbers do not stay behind for new
// points. Name, pattern identifier and style are kept, and the graph can be filled again under the
// same identity.
HRESULT CChartGraph::Clear() {
    HOST_ENTER("IPKChart2dGraph::Clear");
    m_x.clear();
    m_y.clear();
    m_numbers.clear();
    return S_OK;
}

HRESULT CChartGraph::get_PatternID(LONG* id) {
    HOST_ENTER("IPKChart2dGraph::get_PatternID");
    return OutValue(id, m_patternId);
}

// The identifier is what get_GraphByPatternID searches by. It is not tested for being unique
// within the chart.
HRESULT CChartGraph::put_PatternID(LONG id) {
    HOST_ENTER("IPKChart2dGraph::put_PatternID", std::to_string(id));
    m_patternId = id;
    return S_OK;
}

HRESULT CChartGraph::get_Name(BSTR* name) {
    HOST_ENTER("IPKChart2dGraph::get_Name");
    return OutText(name, m_name);
}

HRESULT CChartGraph::put_Name(BSTR name) {
    HOST_ENTER("IPKChart2dGraph::put_Name", WemuExports::BstrToUtf8(name));
    m_name = WemuExports::BstrToUtf8(name);
    return S_OK;
}

HRESULT CChartGraph::get_Properties(IPKGraphProperties** properties) {
    HOST_ENTER("IPKChart2dGraph::get_Properties");
    return OutValue(properties, WemuNew<CGraphProperties>(this));
}

// Takes over both lists without comparing their lengths; the caller supplies them in pairs, as
// ReadText does by reading an x and a y from one line. Point numbers are left as they are.
void CChartGraph::SetPoints(std::vector<double> x, std::vector<double> y) {
    m_x = std::move(x);
    m_y = std::move(y);
}

// A new marker stands at the real number 0 on both axes, not at an empty value, so a reader of X
// or Y gets a number before anything has been set.
CChartMarker::CChartMarker(std::shared_ptr<DocumentAnchor> anchor)
    : CDocumentPart(std::move(anchor)), m_x(QorVariant::Real(0.0)), m_y(QorVariant::Real(0.0)) {}

HRESULT CChartMarker::get_X(VARIANT* value) {
    HOST_ENTER("IPKChartMarker::get_X");
    return CopyOut(m_x, value);
}

// Keeps the value with its type and does not insist on a number, unlike AddXValue. If the marker
// follows the chart's linked value, the next number put there replaces this X; nothing goes back
// from the marker to the linked value.
HRESULT CChartMarker::put_X(VARIANT value) {
    HOST_ENTER("IPKChartMarker::put_X", ValueField(QorVariant(value)));
    m_x = QorVariant(value);
    return S_OK;
}

HRESULT CChartMarker::get_Y(VARIANT* value) {
    HOST_ENTER("IPKChartMarker::get_Y");
    return CopyOut(m_y, value);
}

HRESULT CChartMarker::put_Y(VARIANT value) {
    HOST_ENTER("IPKChartMarker::put_Y", ValueField(QorVariant(value)));
    m_y = QorVariant(value);
    return S_OK;
}

HRESULT CChartMarker::get_Orientation(char* orientation) {
    HOST_ENTER("IPKChartMarker::get_Orientation");
    return OutValue(orientation, m_orientation);
}

HRESULT CChartMarker::put_Orientation(char orientation) {
    // The character may be a blank or a control character, so it is encoded for the log; a blank
    // appears as %20. WriteText encodes it in the same way.
    HOST_ENTER("IPKChartMarker::put_Orientation", EncodeField(std::string(1, orientation)));
    m_orientation = orientation;
    return S_OK;
}

HRESULT CChartMarker::get_Visible(VARIANT_BOOL* visible) {
    HOST_ENTER("IPKChartMarker::get_Visible");
    return OutValue(visible, m_visible);
}

HRESULT CChartMarker::put_Visible(VARIANT_BOOL visible) {
    HOST_ENTER("IPKChartMarker::put_Visible", std::to_string(visible));
    m_visible = visible;
    return S_OK;
}

HRESULT CChartMarkerCollection::get_Count(LONG* count) {
    HOST_ENTER("IPKChartMarkerCollection::get_Count");
    return OutValue(count, Count());
}

HRESULT CChartMarkerCollection::Item(LONG index, IPKChartMarker** marker) {
    HOST_ENTER("IPKChartMarkerCollection::Item", std::to_string(index));
    return HandOut<IPKChartMarker>(Marker(index), marker);
}

HRESULT CChartMarkerCollection::Add(IPKChartMarker** marker) {
    HOST_ENTER("IPKChartMarkerCollection::Add");
    return marker ? HandOut<IPKChartMarker>(AddMarker(), marker) : E_POINTER;
}

// Releases the collection's own references. A marker that a client or the linked value's list of
// followers also holds stays alive.
HRESULT CChartMarkerCollection::RemoveAll() {
    HOST_ENTER("IPKChartMarkerCollection::RemoveAll");
    m_markers.clear();
    return S_OK;
}

CChartMarker* CChartMarkerCollection::Marker(LONG index) const {
    return ItemAt(m_markers, index);
}

// WemuNew returns the object with one reference, which Adopt takes over without adding another.
// The collection is then the owner, and the pointer returned is borrowed from it.
CChartMarker* CChartMarkerCollection::AddMarker() {
    m_markers.push_back(QorComPtr<CChartMarker>::Adopt(WemuNew<CChartMarker>(Anchor())));
    return m_markers.back().Get();
}

HRESULT CChartLinkedValue::get_Value(VARIANT* value) {
    HOST_ENTER("IPKChartLinkedValue::get_Value");
    return CopyOut(m_value, value);
}

// Setting the value drives the chart: the value is stored, the following markers are moved, and
// then the listeners are told, so that a listener looking at a marker finds it in its new place.
HRESULT CChartLinkedValue::put_Value(VARIANT value) {
    HOST_ENTER("IPKChartLinkedValue::put_Value", ValueField(QorVariant(value)));
    // Stored ahead of the test for a running notification, so a value that a listener puts from
    // within its call is kept even though it sets off no second round.
    m_value = QorVariant(value);
    // A listener that puts the value again (the linked document answering) is not told twice.
    if (m_notifying) return S_OK;
    m_notifying = true;
    // Text or an empty value is stored and told to the listeners but leaves the markers where they
    // are. An integer moves them too, as a real: a linked value of 3 gives an X of 3.0.
    if (m_value.IsInteger() || m_value.IsReal())
        for (const QorComPtr<CChartMarker>& marker : m_followers)
            marker->SetX(QorVariant::Real(m_value.Double()));
    m_listeners.Tell(m_value);
    m_notifying = false;
    return S_OK;
}

// Null and a marker already in the list are passed over, so a marker is moved once per change. The
// new follower is not moved to the current value; its own X stands until the next put_Value.
void CChartLinkedValue::AddFollower(CChartMarker* marker) {
    if (marker && !IsFollowedBy(marker)) m_followers.emplace_back(marker);
}

bool CChartLinkedValue::IsFollowedBy(const CChartMarker* marker) const {
    // Compares identity, not position: two markers with equal coordinates are still different
    // followers.
    for (const QorComPtr<CChartMarker>& follower : m_followers)
        if (follower.Get() == marker) return true;
    return false;
}

// The marker collection and the linked value are made with the chart and stay the same objects for
// its whole life, so clients asking twice share one state. The anchor is copied, not moved, into
// the base because both members still need it.
CChart2d::CChart2d(std::shared_ptr<DocumentAnchor> anchor)
    : CDocumentPart(anchor),
      m_markers(QorComPtr<CChartMarkerCollection>::Adopt(WemuNew<CChartMarkerCollection>(anchor))),
      m_linkedValue(QorComPtr<CChartLinkedValue>::Adopt(WemuNew<CChartLinkedValue>(anchor))) {}

HRESULT CChart2d::get_GraphCount(LONG* count) {
    HOST_ENTER("IPKChart2d::get_GraphCount");
    return OutValue(count, GraphCount());
}

// Answers with the chart's total, not the number just added: a chart with 2 graphs reports 5 after
// AddGraphs(3). A negative count is refused before anything is added, and graphCount may be null.
HRESULT CChart2d::AddGraphs(LONG count, VARIANT* graphCount) {
    HOST_ENTER("IPKChart2d::AddGraphs", std::to_string(count));
    if (count < 0) return E_INVALIDARG;
    for (LONG i = 0; i < count; ++i) AddGraph();
    if (graphCount) {
        WemuExports::VariantInit(graphCount);
        graphCount->vt = VT_I4;
        graphCount->lVal = GraphCount();
    }
    return S_OK;
}

HRESULT CChart2d::get_Graph(LONG index, IPKChart2dGraph** graph) {
    HOST_ENTER("IPKChart2d::get_Graph", std::to_string(index));
    return HandOut<IPKChart2dGraph>(Graph(index), graph);
}

// When several graphs carry the identifier, the one added first is returned. When none does, the
// answer is S_FALSE with a null graph; as that is a success code, callers have to test the pointer
// and not just FAILED.
HRESULT CChart2d::get_GraphByPatternID(LONG id, IPKChart2dGraph** graph) {
    HOST_ENTER("IPKChart2d::get_GraphByPatternID", std::to_string(id));
    if (!graph) return E_POINTER;
    *graph = nullptr;
    for (const QorComPtr<CChartGraph>& candidate : m_graphs)
        if (candidate->PatternId() == id) return HandOut<IPKChart2dGraph>(candidate.Get(), graph);
    return S_FALSE;
}

HRESULT CChart2d::get_Markers(IPKChartMarkerCollection** markers) {
    HOST_ENTER("IPKChart2d::get_Markers");
    return HandOut<IPKChartMarkerCollection>(m_markers.Get(), markers);
}

HRESULT CChart2d::get_LinkedValue(IPKChartLinkedValue** value) {
    HOST_ENTER("IPKChart2d::get_LinkedValue");
    return HandOut<IPKChartLinkedValue>(m_linkedValue.Get(), value);
}

HRESULT CChart2d::get_Properties(IPKChart2dProperties** properties) {
    HOST_ENTER("IPKChart2d::get_Properties");
    return OutValue(properties, WemuNew<CChartProperties>(this));
}

CChartGraph* CChart2d::Graph(LONG index) const {
    return ItemAt(m_graphs, index);
}

CChartGraph* CChart2d::AddGraph() {
    m_graphs.push_back(QorComPtr<CChartGraph>::Adopt(WemuNew<CChartGraph>(Anchor())));
    return m_graphs.back().Get();
}

// The ProgID is what sets a powder document apart from a plain chart document in this class. It is
// saved with the text, and ReadText may replace it.
CChartDocument::CChartDocument(std::string progId)
    : CHostDocument("Chart"), m_progId(std::move(progId)) {}

HRESULT CChartDocument::get_Charts(IPKChart2dCollection** charts) {
    HOST_ENTER("IPKChart2dDocument::get_Charts");
    // Tested before the collection is made, because the new object's reference needs somewhere to
    // go.
    if (!charts) return E_POINTER;
    *charts = WemuNew<CChartCollection>(this);
    return S_OK;
}

// The answer depends on the read-only state alone; the argument is just logged. A refusal comes
// back as E_ACCESSDENIED with its message recorded.
HRESULT CChartDocument::RequestWriteAccess(VARIANT_BOOL ask) {
    HOST_ENTER("IPKChart2dDocument::RequestWriteAccess", std::to_string(ask));
    return CaughtToResult(CLSID_Chart2dDocument, IID_IPKChart2dDocument, [&] {
        if (ReadOnly()) throw QorResult(E_ACCESSDENIED, "The document is read-only.");
        return S_OK;
    });
}

HRESULT CChartDocument::BeginUpdate(LONG flags) {
    return EnterUpdate("IPKChart2dDocument::BeginUpdate", "flags=" + std::to_string(flags));
}

HRESULT CChartDocument::EndUpdate(LONG flags) {
    return LeaveUpdate("IPKChart2dDocument::EndUpdate", "flags=" + std::to_string(flags));
}

// The pointers are borrowed: no references are added, so the list is good for as long as the
// document keeps these charts.
std::vector<IUnknown*> CChartDocument::ContentObjects() {
    std::vector<IUnknown*> objects;
    for (const QorComPtr<CChart2d>& chart : m_charts)
        objects.push_back(static_cast<IPKChart2d*>(chart.Get()));
    return objects;
}

CChart2d* CChartDocument::Chart(LONG index) const {
    return ItemAt(m_charts, index);
}

CChart2d* CChartDocument::AddChart() {
    m_charts.push_back(QorComPtr<CChart2d>::Adopt(WemuNew<CChart2d>(Anchor())));
    return m_charts.back().Get();
}

// Handles the chart exporter here and leaves other exporters to the base class. For the chart
// exporter, text must point to a string.
HRESULT CChartDocument::ExportText(const std::string& exporterProgId, std::string* text) const {
    if (exporterProgId != kChartExporterProgId)
        return CDocumentBase::ExportText(exporterProgId, text);
    *text = ToText();
    return S_OK;
}

namespace {
// The drawing of a chart, only what differs from a new chart's.
std::string LookLines(const ChartLook& look) {
    // The defaults are taken from a new ChartLook, not repeated here. As a line left out is read
    // back as the default, changing a default also changes how files already saved without that
    // line appear.
    const ChartLook fresh;
    std::string text;
    // Compares the stored numbers, not their truth: with a default of -1, a visibility of 1 is
    // still written, as "titlevisible 1", and so comes back unchanged.
    auto flag = [&](const char* keyword, VARIANT_BOOL value, VARIANT_BOOL standard) {
        if (value != standard) text += std::string(keyword) + " " + std::to_string(value) + "\n";
    };
    flag("titlevisible", look.titleVisible, fresh.titleVisible);
    flag("legend", look.legendVisible, fresh.legendVisible);
    if (!look.xTitle.empty()) text += "xtitle " + EscapeLine(look.xTitle) + "\n";
    flag("xtitlevisible", look.xTitleVisible, fresh.xTitleVisible);
    if (!look.yTitle.empty()) text += "ytitle " + EscapeLine(look.yTitle) + "\n";
    flag("ytitlevisible", look.yTitleVisible, fresh.yTitleVisible);
    if (look.backColour != fresh.backColour)
        text += "backcolor " + std::to_string(look.backColour) + "\n";
    // One setting differing is enough to write both, since the reader expects two fields: changing
    // just the second to 3 gives "settings 0 3".
    if (look.settingA != fresh.settingA || look.settingB != fresh.settingB)
        text += "settings " + std::to_string(look.settingA) + " " + std::to_string(look.settingB) +
                "\n";
    return text;
}
}  // namespace

// Writes a chart before its contents and a graph before its points, because ReadText attaches a
// line to the latest chart or graph it has met. Moving a line ahead of its owner would make the
// text unreadable or give the line to the wrong one.
std::string CChartDocument::WriteText() const {
    std::string text = "xcd 1\nprogid " + m_progId + "\nidentifier " + EscapeLine(Identifier()) +
                       "\ndocument " + EscapeLine(Name()) + "\n";
    for (const QorComPtr<CChart2d>& chart : m_charts) {
        text += "chart " + EscapeLine(chart->Title()) + "\n";
        text += LookLines(chart->Look());
        // Written even when nothing is linked, as "linked empty".
        text += "linked " + ValueField(chart->LinkedValue().Value()) + "\n";
        const CChartMarkerCollection& markers = chart->Markers();
        // Markers and graphs are walked with the one-based indexes of their lookup methods, hence
        // the start at 1 and the inclusive end; the points below are indexed from 0 in their
        // vectors.
        for (LONG i = 1; i <= markers.Count(); ++i) {
            // Whether a marker follows is not stored in the marker but asked of the linked value,
            // whose list of followers is the one record of it.
            const CChartMarker* marker = markers.Marker(i);
            text += "marker " + EncodeField(std::string(1, marker->Orientation())) + " " +
                    std::to_string(marker->Visible()) + " " +
                    (chart->LinkedValue().IsFollowedBy(marker) ? "1 " : "0 ") +
                    ValueField(marker->X()) + " " + ValueField(marker->Y()) + "\n";
        }
        for (LONG g = 1; g <= chart->GraphCount(); ++g) {
            const CChartGraph* graph = chart->Graph(g);
            text += "graph " + EscapeLine(graph->Name()) + "\npattern " +
                    std::to_string(graph->PatternId()) + "\n";
            const GraphStyle& style = graph->Style();
            // A default style is left out; the reader then keeps the style the new graph starts
            // with.
            if (!(style == GraphStyle()))
                text += "style " + std::to_string(style.line) + " " + std::to_string(style.symbol) +
                        " " + std::to_string(style.symbolSize) + "\n";
            // The count goes first because the reader takes exactly that many lines as points.
            // Both loops stop at PointCount(), so the number of lines agrees with it.
            text += "points " + std::to_string(graph->PointCount()) + "\n";
            for (std::size_t p = 0; p < graph->PointCount(); ++p)
                text += FormatNumber(graph->X()[p]) + " " + FormatNumber(graph->Y()[p]) + "\n";
            // The number list is written with its own length, which need not equal the point
            // count.
            if (!graph->PointNumbers().empty()) {
                text += "numbers " + std::to_string(graph->PointNumbers().size()) + "\n";
                for (LONG number : graph->PointNumbers()) text += std::to_string(number) + "\n";
            }
        }
    }
    return text + "end\n";
}

namespace {
// A line of a chart's drawing, applied to the current chart; false for any other keyword.
template <typename CurrentChart>
bool ReadLookLine(const DocumentTextReader& reader, CurrentChart currentChart) {
    // The chart is asked for inside the matching branches, not up front. An unknown keyword before
    // the first chart can thus fall through and be reported as unknown, while a look line there
    // fails for want of a chart.
    std::string_view keyword = reader.Keyword();
    auto flag = [&]() {
        LONG value = reader.Integer(reader.Fields(1)[0]);
        // These are the limits of the 16-bit VARIANT_BOOL. Without the test the cast could turn
        // 65535 into -1, making a damaged line look like a normal true.
        if (value < -32768 || value > 32767) reader.Fail("a visibility out of range");
        return static_cast<VARIANT_BOOL>(value);
    };
    if (keyword == "titlevisible") {
        currentChart().Look().titleVisible = flag();
    } else if (keyword == "legend") {
        currentChart().Look().legendVisible = flag();
    } else if (keyword == "xtitle") {
        // Takes the whole rest of the line, since a title may hold blanks that splitting into
        // fields would break up.
        currentChart().Look().xTitle = UnescapeLine(reader.Rest());
    } else if (keyword == "xtitlevisible") {
        currentChart().Look().xTitleVisible = flag();
    } else if (keyword == "ytitle") {
        currentChart().Look().yTitle = UnescapeLine(reader.Rest());
    } else if (keyword == "ytitlevisible") {
        currentChart().Look().yTitleVisible = flag();
    } else if (keyword == "backcolor") {
        currentChart().Look().backColour = reader.Integer(reader.Fields(1)[0]);
    } else if (keyword == "settings") {
        std::vector<std::string_view> fields = reader.Fields(2);
        ChartLook& look = currentChart().Look();
        look.settingA = reader.Integer(fields[0]);
        look.settingB = reader.Integer(fields[1]);
    } else {
        return false;
    }
    return true;
}
}  // namespace

// Builds everything in local variables and changes the document at the very end, so a text that
// fails halfway leaves the document as it was. The helpers depend on Fail not returning:
// currentChart would otherwise use the back of an empty vector.
void CChartDocument::ReadText(std::string_view source) {
    DocumentTextReader reader(source);
    reader.Expect("the header 'xcd 1'");
    if (reader.Keyword() != "xcd" || reader.Rest() != "1")
        reader.Fail("expected the header 'xcd 1'");

    // Starting from the document's present values means that a text without one of these lines
    // keeps what the document already has.
    std::string progId = m_progId;
    std::string identifier = Identifier();
    std::string name = Name();
    std::vector<QorComPtr<CChart2d>> charts;
    // Borrowed from the chart that owns the graph. It stays valid while the vector of charts
    // grows, since that moves the smart pointers and not the objects they hold.
    CChartGraph* graph = nullptr;
    auto currentChart = [&]() -> CChart2d& {
        if (charts.empty())
            reader.Fail(QorFormat("'%1' before the first 'chart'", reader.Keyword()));
        return *charts.back().Get();
    };
    auto currentGraph = [&]() -> CChartGraph& {
        if (!graph) reader.Fail(QorFormat("'%1' outside a 'graph'", reader.Keyword()));
        return *graph;
    };
    // There is no branch for "end" below, so it is NextItem that has to stop there; otherwise the
    // closing line would be reported as an unknown keyword.
    while (reader.NextItem()) {
        std::string_view keyword = reader.Keyword();
        if (keyword == "progid") {
            progId = std::string(reader.Rest());
            // Either of the two ProgIDs is accepted whatever the document was created as. This
            // lets a document made for the ".xcd" extension become a powder document when its text
            // says so.
            if (progId != kChartDocumentProgId && progId != kPowderDocumentProgId)
                reader.Fail(QorFormat("'%1' is not a chart document ProgID", progId));
        } else if (keyword == "identifier") {
            identifier = UnescapeLine(reader.Rest());
        } else if (keyword == "document") {
            name = UnescapeLine(reader.Rest());
        } else if (keyword == "chart") {
            // Not done through AddChart, which would put the chart into the document before the
            // whole text has been accepted.
            charts.push_back(QorComPtr<CChart2d>::Adopt(WemuNew<CChart2d>(Anchor())));
            charts.back()->SetTitle(UnescapeLine(reader.Rest()));
            // Without this, a "points" line placed after the new chart but before its first graph
            // would overwrite a graph of the previous chart.
            graph = nullptr;
        } else if (ReadLookLine(reader, currentChart)) {
        } else if (keyword == "linked") {
            currentChart().LinkedValue().SetValueQuietly(reader.Value(reader.Fields(1)[0]));
        } else if (keyword == "marker") {
            CChart2d& chart = currentChart();
            std::vector<std::string_view> fields = reader.Fields(5);
            std::string orientation = reader.Text(fields[0]);
            LONG visible = reader.Integer(fields[1]);
            LONG follows = reader.Integer(fields[2]);
            // Tested after decoding, so "%20" counts as one character. An empty or longer text is
            // refused before orientation[0] is read.
            if (orientation.size() != 1) reader.Fail("an orientation is one character");
            if (visible < -32768 || visible > 32767) reader.Fail("visibility out of range");
            if (follows != 0 && follows != 1) reader.Fail("'follows' is 0 or 1");
            CChartMarker* marker = chart.Markers().AddMarker();
            marker->SetOrientation(orientation[0]);
            marker->SetVisible(static_cast<VARIANT_BOOL>(visible));
            marker->SetX(reader.Value(fields[3]));
            marker->SetY(reader.Value(fields[4]));
            // Adding a follower does not move it, so the marker keeps the X from its own line even
            // where the linked value is a different number.
            if (follows) chart.LinkedValue().AddFollower(marker);
        } else if (keyword == "graph") {
            graph = currentChart().AddGraph();
            graph->SetName(UnescapeLine(reader.Rest()));
        } else if (keyword == "pattern") {
            currentGraph().SetPatternId(reader.Integer(reader.Fields(1)[0]));
        } else if (keyword == "style") {
            std::vector<std::string_view> fields = reader.Fields(3);
            currentGraph().Style() = GraphStyle{
                reader.Integer(fields[0]), reader.Integer(fields[1]), reader.Integer(fields[2])};
        } else if (keyword == "numbers") {
            // Asked for before the count is read, so that a block outside a graph is reported as
            // misplaced.
            CChartGraph& target = currentGraph();
            LONG count = reader.Integer(reader.Fields(1)[0]);
            // A negative count would skip the loop and pass as an empty list.
            if (count < 0) reader.Fail("a negative count of point numbers");
            std::vector<LONG> numbers;
            for (LONG i = 0; i < count; ++i) {
                // Moves on to the next item, with a description for the error should the text end
                // too early. The list grows line by line and is not reserved from the count, so a
                // huge count in a short text fails at the first missing line without a large
                // allocation.
                reader.Expect(QorFormat("point number %1 of %2", i + 1, count).c_str());
                // The number itself stands where other lines have their keyword, so whatever
                // follows it is surplus: "1 2" is refused instead of losing the 2.
                if (!reader.Rest().empty()) reader.Fail("a point number is one integer");
                numbers.push_back(reader.Integer(reader.Keyword()));
            }
            target.SetPointNumbers(std::move(numbers));
        } else if (keyword == "points") {
            CChartGraph& target = currentGraph();
            LONG count = reader.Integer(reader.Fields(1)[0]);
            if (count < 0) reader.Fail("a negative point count");
            std::vector<double> x;
            std::vector<double> y;
            for (LONG i = 0; i < count; ++i) {
                reader.Expect(QorFormat("point %1 of %2", i + 1, count).c_str());
                // The first field takes the keyword's place: in "10.02 120.5" the keyword is
                // 10.02, the x, and the single remaining field is 120.5, the y. A line with a
                // missing y therefore does not pass as a point.
                x.push_back(reader.Number(reader.Keyword()));
                y.push_back(reader.Number(reader.Fields(1)[0]));
            }
            // Set after the last line has been read, and replacing what was there, so a second
            // "points" block for the same graph counts instead of the first.
            target.SetPoints(std::move(x), std::move(y));
        } else {
            reader.Fail(QorFormat("unknown keyword '%1'", keyword));
        }
    }
    // Reached when the whole text has been accepted. The swap leaves the former charts in the
    // local vector, which releases them on return; a client still holding one keeps the object,
    // but it is no longer in the document's list.
    m_progId = progId;
    SetIdentifier(identifier);
    SetName(name);
    m_charts.swap(charts);
}

namespace {
// Returns the document with the one reference WemuNew gave it, which the caller takes over. The
// charts are added before anyone else can see the document.
CChartDocument* MakeChartDocument(const char* progId, LONG chartCount) {
    auto* document = WemuNew<CChartDocument>(progId);
    for (LONG i = 0; i < chartCount; ++i) document->AddChart();
    return document;
}
}  // namespace

CChartDocument* NewChartDocument(LONG chartCount) {
    return MakeChartDocument(kChartDocumentProgId, chartCount);
}
CChartDocument* NewPowderDocument(LONG chartCount) {
    return MakeChartDocument(kPowderDocumentProgId, chartCount);
}

// A document for the ".xcd" extension starts without charts, since its text supplies them, whereas
// one created by class starts with a single chart that a client can fill directly. The casts go
// through IHFDocumentRoot to settle which IUnknown is handed out.
HRESULT RegisterChartDocumentClasses() {
    RegisterDocumentFormat(".xcd", [](std::string_view) {
        return static_cast<IUnknown*>(static_cast<IHFDocumentRoot*>(NewChartDocument(0)));
    });
    HRESULT status = RegisterDocumentClass(
        CLSID_Chart2dDocument, "VORovodozar.Chart2dDocument", kChartDocumentProgId,
        [] { return static_cast<IUnknown*>(static_cast<IHFDocumentRoot*>(NewChartDocument(1))); });
    // A failure here ends the registration, and the powder document class is then not registered.
    // The caller gets the first failing status.
    if (FAILED(status)) return status;
    return RegisterDocumentClass(
        CLSID_PowderDocument, "PKPowderDocuments.PowderDocument", kPowderDocumentProgId,
        [] { return static_cast<IUnknown*>(static_cast<IHFDocumentRoot*>(NewPowderDocument(1))); });
}

}  // namespace Host

// The stand-in host's 2D chart documents ("VORovodozar.Chart2dDocument.1", and the powder document
// "PKPowderDocuments.PowderDocument.1", a chart document under another ProgID): charts with their
// drawing properties, graphs with their point numbers and styles, markers and the linked value,
// saved and loaded as ".xcd" text.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "host/document_manager.h"
#include "interfaces/pk_chart.h"
#include "qor/qor_types.h"

namespace Host {

class CChartDocument;

// How a graph is drawn: its line and symbol styles and the symbol size.
struct GraphStyle {
    LONG line = 1;
    LONG symbol = 0;
    LONG symbolSize = 0;
    bool operator==(const GraphStyle& other) const {
        return line == other.line && symbol == other.symbol && symbolSize == other.symbolSize;
    }
};

class CChartGraph final : public WemuObject<IPKChart2dGraph>, public CDocumentPart {
public:
    explicit CChartGraph(std::shared_ptr<DocumentAnchor> anchor)
        : CDocumentPart(std::move(anchor)) {}

    HRESULT get_PointCount(LONG* count, LONG* numbered) override;
    HRESULT get_XValues(VARIANT* values) override;
    HRESULT put_XValues(VARIANT values) override;
    HRESULT get_YValues(VARIANT* values) override;
    HRESULT put_YValues(VARIANT values) override;
    HRESULT get_PointNumbers(VARIANT* numbers) override;
    HRESULT put_PointNumbers(VARIANT numbers) override;
    HRESULT get_XValue(LONG index, VARIANT* value) override;
    // An x without its y yet is pending: AddXValue drops a pending x (and any x or y beyond the
    // points) first, and AddYValue without a pending x is refused.
    HRESULT AddXValue(VARIANT value) override;
    HRESULT AddYValue(VARIANT value) override;
    // Numbers the last point; points before it that had none get 0.
    HRESULT AddPointNumber(VARIANT number) override;
    HRESULT Clear() override;
    HRESULT get_PatternID(LONG* id) override;
    HRESULT put_PatternID(LONG id) override;
    HRESULT get_Name(BSTR* name) override;
    HRESULT put_Name(BSTR name) override;
    HRESULT get_Properties(IPKGraphProperties** properties) override;

    // Host side.
    void SetPoints(std::vector<double> x, std::vector<double> y);
    const std::vector<double>& X() const { return m_x; }
    const std::vector<double>& Y() const { return m_y; }
    std::size_t PointCount() const { return std::min(m_x.size(), m_y.size()); }
    const std::vector<LONG>& PointNumbers() const { return m_numbers; }
    void SetPointNumbers(std::vector<LONG> numbers) { m_numbers = std::move(numbers); }
    LONG PatternId() const { return m_patternId; }
    void SetPatternId(LONG id) { m_patternId = id; }
    const std::string& Name() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    GraphStyle& Style() { return m_style; }
    const GraphStyle& Style() const { return m_style; }

private:
    std::vector<double> m_x;
    std::vector<double> m_y;
    std::vector<LONG> m_numbers;
    LONG m_patternId = 0;
    std::string m_name;
    GraphStyle m_style;
};

class CChartMarker final : public WemuObject<IPKChartMarker>, public CDocumentPart {
public:
    explicit CChartMarker(std::shared_ptr<DocumentAnchor> anchor);

    HRESULT get_X(VARIANT* value) override;
    HRESULT put_X(VARIANT value) override;
    HRESULT get_Y(VARIANT* value) override;
    HRESULT put_Y(VARIANT value) override;
    HRESULT get_Orientation(char* orientation) override;
    HRESULT put_Orientation(char orientation) override;
    HRESULT get_Visible(VARIANT_BOOL* visible) override;
    HRESULT put_Visible(VARIANT_BOOL visible) override;

    // Host side.
    const QorVariant& X() const { return m_x; }
    const QorVariant& Y() const { return m_y; }
    void SetX(const QorVariant& x) { m_x = x; }
    void SetY(const QorVariant& y) { m_y = y; }
    char Orientation() const { return m_orientation; }
    void SetOrientation(char orientation) { m_orientation = orientation; }
    VARIANT_BOOL Visible() const { return m_visible; }
    void SetVisible(VARIANT_BOOL visible) { m_visible = visible; }

private:
    QorVariant m_x;
    QorVariant m_y;
    char m_orientation = 'x';
    VARIANT_BOOL m_visible = VARIANT_TRUE;
};

class CChartMarkerCollection final : public WemuObject<IPKChartMarkerCollection>,
                                     public CDocumentPart {
public:
    explicit CChartMarkerCollection(std::shared_ptr<DocumentAnchor> anchor)
        : CDocumentPart(std::move(anchor)) {}

    HRESULT get_Count(LONG* count) override;
    HRESULT Item(LONG index, IPKChartMarker** marker) override;
    HRESULT Add(IPKChartMarker** marker) override;
    HRESULT RemoveAll() override;

    // Host side; markers are numbered from 1.
    LONG Count() const { return static_cast<LONG>(m_markers.size()); }
    CChartMarker* Marker(LONG index) const;  // borrowed; null out of range
    CChartMarker* AddMarker();               // borrowed

private:
    std::vector<QorComPtr<CChartMarker>> m_markers;
};

// Listeners hear every value put; markers that follow the value take it as their X (VT_R8).
class CChartLinkedValue final : public WemuObject<IPKChartLinkedValue>, public CDocumentPart {
public:
    using Listener = ListenerList<const QorVariant&>::Listener;

    explicit CChartLinkedValue(std::shared_ptr<DocumentAnchor> anchor)
        : CDocumentPart(std::move(anchor)) {}

    HRESULT get_Value(VARIANT* value) override;
    HRESULT put_Value(VARIANT value) override;

    // Host side.
    const QorVariant& Value() const { return m_value; }
    // Sets the value without telling anyone (loading a document).
    void SetValueQuietly(const QorVariant& value) { m_value = value; }
    int AddListener(Listener listener) { return m_listeners.Add(std::move(listener)); }
    void RemoveListener(int cookie) { m_listeners.Remove(cookie); }
    void AddFollower(CChartMarker* marker);
    bool IsFollowedBy(const CChartMarker* marker) const;

private:
    QorVariant m_value;
    ListenerList<const QorVariant&> m_listeners;
    std::vector<QorComPtr<CChartMarker>> m_followers;
    bool m_notifying = false;
};

// How a chart is drawn. Visibility flags are kept as given (VARIANT_TRUE, or 0xFFFF from a
// caller that writes it so).
struct ChartLook {
    VARIANT_BOOL titleVisible = VARIANT_TRUE;
    VARIANT_BOOL legendVisible = VARIANT_TRUE;
    std::string xTitle;
    std::string yTitle;
    VARIANT_BOOL xTitleVisible = VARIANT_TRUE;
    VARIANT_BOOL yTitleVisible = VARIANT_TRUE;
    LONG backColour = 0xFFFFFF;
    LONG settingA = 0;
    LONG settingB = 0;
};

class CChart2d final : public WemuObject<IPKChart2d>, public CDocumentPart {
public:
    explicit CChart2d(std::shared_ptr<DocumentAnchor> anchor);

    HRESULT get_GraphCount(LONG* count) override;
    HRESULT AddGraphs(LONG count, VARIANT* graphCount) override;
    HRESULT get_Graph(LONG index, IPKChart2dGraph** graph) override;
    HRESULT get_GraphByPatternID(LONG id, IPKChart2dGraph** graph) override;
    HRESULT get_Markers(IPKChartMarkerCollection** markers) override;
    HRESULT get_LinkedValue(IPKChartLinkedValue** value) override;
    HRESULT get_Properties(IPKChart2dProperties** properties) override;

    // Host side; graphs are numbered from 1.
    LONG GraphCount() const { return static_cast<LONG>(m_graphs.size()); }
    CChartGraph* Graph(LONG index) const;  // borrowed; null out of range
    CChartGraph* AddGraph();               // borrowed
    CChartMarkerCollection& Markers() const { return *m_markers.Get(); }
    CChartLinkedValue& LinkedValue() const { return *m_linkedValue.Get(); }
    const std::string& Title() const { return m_title; }
    void SetTitle(const std::string& title) { m_title = title; }
    ChartLook& Look() { return m_look; }
    const ChartLook& Look() const { return m_look; }

private:
    std::vector<QorComPtr<CChartGraph>> m_graphs;
    QorComPtr<CChartMarkerCollection> m_markers;
    QorComPtr<CChartLinkedValue> m_linkedValue;
    std::string m_title;
    ChartLook m_look;
};

class CChartDocument final : public CHostDocument<IPKChart2dDocument> {
public:
    explicit CChartDocument(std::string progId);

    HRESULT get_Charts(IPKChart2dCollection** charts) override;
    HRESULT RequestWriteAccess(VARIANT_BOOL ask) override;
    HRESULT BeginUpdate(LONG flags) override;
    HRESULT EndUpdate(LONG flags) override;
    using CHostDocument::BeginUpdate;
    using CHostDocument::EndUpdate;

    std::string ProgId() const override { return m_progId; }
    std::string FileExtension() const override { return ".xcd"; }
    // "VORovodozar.Chart2dDocXCDImportExport": the ".xcd" text.
    HRESULT ExportText(const std::string& exporterProgId, std::string* text) const override;
    std::vector<IUnknown*> ContentObjects() override;

    // Host side; charts are numbered from 1.
    LONG ChartCount() const { return static_cast<LONG>(m_charts.size()); }
    CChart2d* Chart(LONG index) const;  // borrowed; null out of range
    CChart2d* AddChart();               // borrowed

private:
    std::string WriteText() const override;
    void ReadText(std::string_view text) override;
    void ClearContent() override { m_charts.clear(); }

    std::string m_progId;
    std::vector<QorComPtr<CChart2d>> m_charts;
};

constexpr const char* kChartDocumentProgId = "VORovodozar.Chart2dDocument.1";
constexpr const char* kPowderDocumentProgId = "PKPowderDocuments.PowderDocument.1";
constexpr const char* kChartExporterProgId = "VORovodozar.Chart2dDocXCDImportExport";

// New documents with their creation reference, holding chartCount charts without graphs.
CChartDocument* NewChartDocument(LONG chartCount = 1);
CChartDocument* NewPowderDocument(LONG chartCount = 1);

// Registers both chart document classes with the class registry, and the file format ".xcd" with
// the document manager.
HRESULT RegisterChartDocumentClasses();

}  // namespace Host

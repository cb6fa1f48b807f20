// Host interfaces of 2D chart documents: the document, its charts, their graphs (points of a
// pattern), peak markers and the linked value that ties a chart to another document.
#pragma once

#include "interfaces/hf_documents.h"
#include "wemu/wemu.h"

struct IPKChart2d;
struct IPKChart2dGraph;
struct IPKChartMarker;
struct IPKChartMarkerCollection;
struct IPKChartLinkedValue;

struct IPKLineProperties : IUnknown {
    static constexpr IID kIid = MakeGuid("{6B1E2A46-5D3C-4F7B-9A21-3C8E5F0D7A01}");
    virtual HRESULT get_Style(LONG* style) = 0;
    virtual HRESULT put_Style(LONG style) = 0;

protected:
    ~IPKLineProperties() = default;
};

struct IPKSymbolProperties : IUnknown {
    static constexpr IID kIid = MakeGuid("{6B1E2A47-5D3C-4F7B-9A21-3C8E5F0D7A01}");
    virtual HRESULT get_Style(LONG* style) = 0;
    virtual HRESULT put_Style(LONG style) = 0;
    virtual HRESULT get_Size(LONG* size) = 0;
    virtual HRESULT put_Size(LONG size) = 0;

protected:
    ~IPKSymbolProperties() = default;
};

// How a graph is drawn; its title is the graph's name.
struct IPKGraphProperties : IUnknown {
    static constexpr IID kIid = MakeGuid("{6B1E2A48-5D3C-4F7B-9A21-3C8E5F0D7A01}");
    virtual HRESULT get_Title(BSTR* title) = 0;
    virtual HRESULT put_Title(BSTR title) = 0;
    virtual HRESULT get_LineProperties(IPKLineProperties** line) = 0;
    virtual HRESULT get_SymbolProperties(IPKSymbolProperties** symbol) = 0;

protected:
    ~IPKGraphProperties() = default;
};

// One curve of a chart. Its points are the pairs (X[i], Y[i]) for i below the shorter of the two
// arrays; whole arrays travel as VT_ARRAY|VT_R8 (point numbers VT_ARRAY|VT_I4) with lower bound
// 0. A point may carry a number (the frame it came from, say).
struct IPKChart2dGraph : IUnknown {
    static constexpr IID kIid = MakeGuid("{6B1E2A40-5D3C-4F7B-9A21-3C8E5F0D7A01}");
    // The points, and how many of them carry a number.
    virtual HRESULT get_PointCount(LONG* count, LONG* numbered) = 0;
    virtual HRESULT get_XValues(VARIANT* values) = 0;
    virtual HRESULT put_XValues(VARIANT values) = 0;
    virtual HRESULT get_YValues(VARIANT* values) = 0;
    virtual HRESULT put_YValues(VARIANT values) = 0;
    virtual HRESULT get_PointNumbers(VARIANT* numbers) = 0;
    virtual HRESULT put_PointNumbers(VARIANT numbers) = 0;
    // The x of point index (1-based; the point count gives the last), as VT_R8.
    virtual HRESULT get_XValue(LONG index, VARIANT* value) = 0;
    // AddXValue and then AddYValue (VT_R8, or any number) append one point; AddPointNumber (an
    // integer) then numbers the last point.
    virtual HRESULT AddXValue(VARIANT value) = 0;
    virtual HRESULT AddYValue(VARIANT value) = 0;
    virtual HRESULT AddPointNumber(VARIANT number) = 0;
    virtual HRESULT Clear() = 0;  // every point and number
    // The pattern identifier ties a graph to the pattern it shows; 0 for none.
    virtual HRESULT get_PatternID(LONG* id) = 0;
    virtual HRESULT put_PatternID(LONG id) = 0;
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    virtual HRESULT get_Properties(IPKGraphProperties** properties) = 0;

protected:
    ~IPKChart2dGraph() = default;
};

// A marker on a chart; orientation 'x' marks a position on the X axis (a peak).
struct IPKChartMarker : IUnknown {
    static constexpr IID kIid = MakeGuid("{6B1E2A41-5D3C-4F7B-9A21-3C8E5F0D7A01}");
    virtual HRESULT get_X(VARIANT* value) = 0;
    virtual HRESULT put_X(VARIANT value) = 0;
    virtual HRESULT get_Y(VARIANT* value) = 0;
    virtual HRESULT put_Y(VARIANT value) = 0;
    virtual HRESULT get_Orientation(char* orientation) = 0;
    virtual HRESULT put_Orientation(char orientation) = 0;
    virtual HRESULT get_Visible(VARIANT_BOOL* visible) = 0;
    virtual HRESULT put_Visible(VARIANT_BOOL visible) = 0;

protected:
    ~IPKChartMarker() = default;
};

struct IPKChartMarkerCollection : IUnknown {
    static constexpr IID kIid = MakeGuid("{6B1E2A42-5D3C-4F7B-9A21-3C8E5F0D7A01}");
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT Item(LONG index, IPKChartMarker** marker) = 0;  // 1-based
    // Appends a marker at X = Y = 0.0 (VT_R8), orientation 'x', visible.
    virtual HRESULT Add(IPKChartMarker** marker) = 0;
    virtual HRESULT RemoveAll() = 0;

protected:
    ~IPKChartMarkerCollection() = default;
};

// The value a chart shares with a linked document (a trajectory's frame, say).
struct IPKChartLinkedValue : IUnknown {
    static constexpr IID kIid = MakeGuid("{6B1E2A43-5D3C-4F7B-9A21-3C8E5F0D7A01}");
    virtual HRESULT get_Value(VARIANT* value) = 0;
    virtual HRESULT put_Value(VARIANT value) = 0;

protected:
    ~IPKChartLinkedValue() = default;
};

struct IPKChartTitle : IUnknown {
    static constexpr IID kIid = MakeGuid("{6B1E2A49-5D3C-4F7B-9A21-3C8E5F0D7A01}");
    virtual HRESULT get_Text(BSTR* text) = 0;
    virtual HRESULT put_Text(BSTR text) = 0;
    virtual HRESULT put_Visible(VARIANT_BOOL visible) = 0;

protected:
    ~IPKChartTitle() = default;
};

struct IPKChartLegend : IUnknown {
    static constexpr IID kIid = MakeGuid("{6B1E2A4A-5D3C-4F7B-9A21-3C8E5F0D7A01}");
    virtual HRESULT put_Visible(VARIANT_BOOL visible) = 0;

protected:
    ~IPKChartLegend() = default;
};

struct IPKChartAxes : IUnknown {
    static constexpr IID kIid = MakeGuid("{6B1E2A4B-5D3C-4F7B-9A21-3C8E5F0D7A01}");
    virtual HRESULT put_XTitle(BSTR title) = 0;
    virtual HRESULT put_XTitleVisible(VARIANT_BOOL visible) = 0;
    virtual HRESULT put_YTitle(BSTR title) = 0;
    virtual HRESULT put_YTitleVisible(VARIANT_BOOL visible) = 0;

protected:
    ~IPKChartAxes() = default;
};

// How a chart is drawn. The two settings are kept as given; their meaning is the views'.
struct IPKChart2dProperties : IUnknown {
    static constexpr IID kIid = MakeGuid("{6B1E2A4C-5D3C-4F7B-9A21-3C8E5F0D7A01}");
    virtual HRESULT get_Title(IPKChartTitle** title) = 0;
    virtual HRESULT get_Legend(IPKChartLegend** legend) = 0;
    virtual HRESULT get_Axes(IPKChartAxes** axes) = 0;
    virtual HRESULT put_BackColor(LONG colour) = 0;  // 0xBBGGRR
    virtual HRESULT put_SettingA(LONG value) = 0;
    virtual HRESULT put_SettingB(LONG value) = 0;

protected:
    ~IPKChart2dProperties() = default;
};

struct IPKChart2d : IUnknown {
    static constexpr IID kIid = MakeGuid("{6B1E2A44-5D3C-4F7B-9A21-3C8E5F0D7A01}");
    virtual HRESULT get_GraphCount(LONG* count) = 0;
    // Appends count empty graphs; the out value (may be null) receives the new graph count (VT_I4).
    virtual HRESULT AddGraphs(LONG count, VARIANT* graphCount) = 0;
    virtual HRESULT get_Graph(LONG index, IPKChart2dGraph** graph) = 0;  // 1-based
    // S_FALSE with null when no graph carries the identifier.
    virtual HRESULT get_GraphByPatternID(LONG id, IPKChart2dGraph** graph) = 0;
    virtual HRESULT get_Markers(IPKChartMarkerCollection** markers) = 0;
    virtual HRESULT get_LinkedValue(IPKChartLinkedValue** value) = 0;
    virtual HRESULT get_Properties(IPKChart2dProperties** properties) = 0;

protected:
    ~IPKChart2d() = default;
};

struct IPKChart2dCollection : IUnknown {
    static constexpr IID kIid = MakeGuid("{6B1E2A45-5D3C-4F7B-9A21-3C8E5F0D7A01}");
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT Item(LONG index, IPKChart2d** chart) = 0;  // 1-based
    virtual HRESULT Add(IPKChart2d** chart) = 0;               // appended; out may be null

protected:
    ~IPKChart2dCollection() = default;
};

// A chart document also answers IHFDocumentRoot and IHFBatchUpdate. Update flags are passed
// through; begin and end nest, and a document refuses write access while it is read-only.
struct IPKChart2dDocument : IUnknown {
    static constexpr IID kIid = MakeGuid("{EE9C1DF4-E27A-43C4-8AA0-6C311B8DF5C6}");
    virtual HRESULT get_Charts(IPKChart2dCollection** charts) = 0;
    virtual HRESULT RequestWriteAccess(VARIANT_BOOL ask) = 0;
    virtual HRESULT BeginUpdate(LONG flags) = 0;
    virtual HRESULT EndUpdate(LONG flags) = 0;

protected:
    ~IPKChart2dDocument() = default;
};

// Classes of the chart documents, created by ProgID.
constexpr CLSID CLSID_Chart2dDocument = MakeGuid("{6B1E2A50-5D3C-4F7B-9A21-3C8E5F0D7A01}");
constexpr CLSID CLSID_PowderDocument = MakeGuid("{6B1E2A51-5D3C-4F7B-9A21-3C8E5F0D7A01}");

inline constexpr IID IID_IPKChart2dDocument = IPKChart2dDocument::kIid;
inline constexpr IID IID_IPKChart2dCollection = IPKChart2dCollection::kIid;
inline constexpr IID IID_IPKChart2d = IPKChart2d::kIid;
inline constexpr IID IID_IPKChart2dGraph = IPKChart2dGraph::kIid;
inline constexpr IID IID_IPKChartMarkerCollection = IPKChartMarkerCollection::kIid;
inline constexpr IID IID_IPKChartMarker = IPKChartMarker::kIid;
inline constexpr IID IID_IPKChartLinkedValue = IPKChartLinkedValue::kIid;
inline constexpr IID IID_IPKChart2dProperties = IPKChart2dProperties::kIid;
inline constexpr IID IID_IPKChartTitle = IPKChartTitle::kIid;
inline constexpr IID IID_IPKChartLegend = IPKChartLegend::kIid;
inline constexpr IID IID_IPKChartAxes = IPKChartAxes::kIid;
inline constexpr IID IID_IPKGraphProperties = IPKGraphProperties::kIid;
inline constexpr IID IID_IPKLineProperties = IPKLineProperties::kIid;
inline constexpr IID IID_IPKSymbolProperties = IPKSymbolProperties::kIid;

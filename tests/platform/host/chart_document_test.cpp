// Chart documents of the stand-in host: the ".xcd" format, markers, the linked value, batch
// updates, write access, class registration and the fault plan.
#include "host/chart_document.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "documents_test_support.h"

namespace {

using Host::CChart2d;
using Host::CChartDocument;
using Host::CChartMarker;

using ChartDocumentTest = HostDocumentTest;

// The document starts with no charts, so whatever the tests find in it came from the file. The
// description of the last error is printed only if loading fails.
QorComPtr<CChartDocument> LoadedFixture() {
    auto document = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(0));
    EXPECT_EQ(document->Load(HostFixture("two_peaks_pattern.xcd")), S_OK)
        << QorResult::LastDescription();
    return document;
}

// Takes the getter as a pointer to member, so that get_X and get_Y can be read within a single
// expression. The type of the returned value is kept, which the tests inspect as well as the
// number.
QorVariant Get(HRESULT (IPKChartMarker::*getter)(VARIANT*), IPKChartMarker* marker) {
    QorVariant value;
    EXPECT_EQ((marker->*getter)(value.Out()), S_OK);
    return value;
}

// Comparing the whole text pins the order of the lines and the way numbers are written. A change
// to the writer therefore also needs a changed fixture.
TEST_F(ChartDocumentTest, FixtureLoadsAndSavesToTheSameText) {
    QorComPtr<CChartDocument> document = LoadedFixture();
    EXPECT_EQ(document->ToText(), ReadWholeFile(HostFixture("two_peaks_pattern.xcd")));

    ASSERT_EQ(document->ChartCount(), 1);
    CChart2d* chart = document->Chart(1);
    EXPECT_EQ(chart->Title(), "Observed pattern");
    EXPECT_EQ(chart->LinkedValue().Value().GetInteger(), 3);
    ASSERT_EQ(chart->GraphCount(), 2);
    EXPECT_EQ(chart->Graph(1)->PatternId(), 7);
    EXPECT_EQ(chart->Graph(1)->PointCount(), 6u);
    ASSERT_EQ(chart->Markers().Count(), 2);
    // Markers, like charts and graphs, count from 1. This second one has an empty Y, which must
    // come back as empty and not as 0, and its link to the chart's value must be restored as well.
    CChartMarker* follower = chart->Markers().Marker(2);
    EXPECT_EQ(follower->Orientation(), 'y');
    EXPECT_EQ(follower->Visible(), VARIANT_FALSE);
    EXPECT_TRUE(follower->Y().IsEmpty());
    EXPECT_TRUE(chart->LinkedValue().IsFollowedBy(follower));
    EXPECT_EQ(document->Name(), "Two peaks");
    EXPECT_EQ(document->Identifier(), "{00000101-D0C5-4B1E-9A21-3C8E5F0D7A01}");
}

// The format separates records by line ends and fields by blanks, so a line break, a tab or a
// leading blank in a text has to be escaped. Each text here would be split or shortened if it were
// written as it is.
TEST_F(ChartDocumentTest, UnusualTextsAndValuesSurviveSaveAndLoad) {
    auto document = QorComPtr<CChartDocument>::Adopt(Host::NewPowderDocument(2));
    document->SetName("line one\nline \\two\t");
    document->Chart(2)->SetTitle(" leading blank");
    CChartMarker* marker = document->Chart(2)->Markers().AddMarker();
    // A blank as orientation would disappear between the separators unless it is escaped as well.
    marker->SetOrientation(' ');
    marker->SetVisible(1);  // true but not VARIANT_TRUE, which peak readers tell apart
    // The percent sign introduces escapes in the format, so a literal one must itself be escaped.
    // The theta adds a character outside ASCII.
    marker->SetX(QorVariant::Text("27% of 2θ"));
    marker->SetY(QorVariant::Boolean(true));
    // 0.1 has no exact binary form, and 1e-300 and 1e300 lie near the ends of the range of a
    // double. The negative zero equals 0.0 in a numeric comparison, so a sign lost on loading
    // could show only when the texts are compared.
    document->Chart(2)->AddGraph()->SetPoints({0.1, 1e-300, 123456789.125}, {-0.0, 2.5, 1e300});
    std::string path = ::testing::TempDir() + "unusual_texts.xcd";
    ASSERT_EQ(document->Save(path), S_OK);

    auto reloaded = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(0));
    ASSERT_EQ(reloaded->Load(path), S_OK) << QorResult::LastDescription();
    EXPECT_EQ(reloaded->ToText(), document->ToText());
    // The reloaded document was created as a plain chart document, so the ProgID it reports now
    // was taken from the file.
    EXPECT_EQ(reloaded->ProgId(), Host::kPowderDocumentProgId);
    EXPECT_EQ(reloaded->Name(), "line one\nline \\two\t");
    EXPECT_EQ(reloaded->Chart(2)->Title(), " leading blank");
    EXPECT_EQ(reloaded->Chart(2)->Markers().Marker(1)->X().Text(), "27% of 2θ");
    EXPECT_EQ(reloaded->Chart(2)->Markers().Marker(1)->Visible(), 1);
    // Exact comparison is sound here because the fraction .125 is one eighth and the whole number
    // fits a double without rounding.
    EXPECT_EQ(reloaded->Chart(2)->Graph(1)->X()[2], 123456789.125);
    std::remove(path.c_str());
}

// Parsing must be all or nothing: a text that fails on its last line may already have described
// charts and graphs, and none of that may reach the document.
TEST_F(ChartDocumentTest, MalformedTextIsRefusedAndTheDocumentStaysAsItWas) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    };
    const Case kCases[] = {
        {"empty text", "", "unexpected end of text after line 0, expected the header 'xcd 1'"},
        {"no header", "chart A\nend\n", "line 1: expected the header 'xcd 1'"},
        {"other version", "xcd 2\nend\n", "line 1: expected the header 'xcd 1'"},
        {"no end", "xcd 1\nchart A\n", "unexpected end of text after line 2, expected 'end'"},
        {"truncated points", "xcd 1\nchart A\ngraph g\npoints 3\n10 1\n11 2\n",
         "unexpected end of text after line 6, expected point 3 of 3"},
        {"point without intensity", "xcd 1\nchart A\ngraph g\npoints 1\n10\nend\n",
         "line 5: '10' expects 1 fields, found 0"},
        {"number with trailing text", "xcd 1\nchart A\ngraph g\npoints 1\n10 1.5x\nend\n",
         "line 5: '1.5x' is not a number"},
        {"negative point count", "xcd 1\nchart A\ngraph g\npoints -1\nend\n",
         "line 4: a negative point count"},
        {"marker before any chart", "xcd 1\nmarker x -1 0 r8:1 r8:2\nend\n",
         "line 2: 'marker' before the first 'chart'"},
        {"points outside a graph", "xcd 1\nchart A\npoints 0\nend\n",
         "line 3: 'points' outside a 'graph'"},
        {"marker of four fields", "xcd 1\nchart A\nmarker x -1 0 r8:1\nend\n",
         "line 3: 'marker' expects 5 fields, found 4"},
        {"unknown value kind", "xcd 1\nchart A\nmarker x -1 0 r9:1 r8:2\nend\n",
         "line 3: 'r9:1' is not a value"},
        {"broken escape", "xcd 1\nchart A\nmarker %4 -1 0 r8:1 r8:2\nend\n",
         "line 3: bad escape in '%4'"},
        {"two-letter orientation", "xcd 1\nchart A\nmarker xy -1 0 r8:1 r8:2\nend\n",
         "line 3: an orientation is one character"},
        {"grid ProgID", "xcd 1\nprogid VORovodozar.GridDocument.1\nend\n",
         "line 2: 'VORovodozar.GridDocument.1' is not a chart document ProgID"},
        {"unknown keyword", "xcd 1\nchart A\ncolours on\nend\n",
         "line 3: unknown keyword 'colours'"},
        {"text after end", "xcd 1\nend\nchart B\n", "line 3: text after 'end'"},
    };
    // All cases run against the same filled document. If one of them changed it, the comparison
    // with the text taken before the loop would show that at once.
    QorComPtr<CChartDocument> document = LoadedFixture();
    const std::string before = document->ToText();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(document->FromText(c.text), E_FAIL);
        EXPECT_EQ(QorResult::LastDescription(), c.message);
        EXPECT_EQ(document->ToText(), before);
    }
}

TEST_F(ChartDocumentTest, LoadNamesTheFileInItsMessage) {
    std::string path = ::testing::TempDir() + "bad_header.xcd";
    {
        // Binary mode keeps the line ends as written on every platform. The file is closed within
        // this block, so its buffered text is on disk before Load reads it.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fputs("xsd 1\nend\n", file);
        std::fclose(file);
    }
    auto document = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(1));
    EXPECT_EQ(document->Load(path), E_FAIL);
    // Load puts the path in front of the message the parser produces, so the wording after it is
    // the same as for FromText.
    EXPECT_EQ(QorResult::LastDescription(), path + ": line 1: expected the header 'xcd 1'");
    std::remove(path.c_str());

    // The file is gone by now, so the second call fails on opening it and not on its content.
    // Neither failure may take away the chart the document was created with.
    EXPECT_EQ(document->Load(path), E_FAIL);
    EXPECT_EQ(QorResult::LastDescription(), "Cannot open the document file '" + path + "'.");
    EXPECT_EQ(document->ChartCount(), 1);
}

TEST_F(ChartDocumentTest, MarkersKeepWhatIsPutAndGoAllAtOnce) {
    auto document = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(1));
    QorComPtr<IPKChartMarkerCollection> markers;
    ASSERT_EQ(document->Chart(1)->get_Markers(markers.Out()), S_OK);

    QorComPtr<IPKChartMarker> added;
    ASSERT_EQ(markers->Add(added.Out()), S_OK);
    // A new marker already holds a double as its X, not an empty value. It is also visible and has
    // the orientation 'x'.
    EXPECT_EQ(Get(&IPKChartMarker::get_X, added.Get()).Type(), VT_R8);
    char orientation = 0;
    VARIANT_BOOL visible = 0;
    EXPECT_EQ(added->get_Orientation(&orientation), S_OK);
    EXPECT_EQ(added->get_Visible(&visible), S_OK);
    EXPECT_EQ(orientation, 'x');
    EXPECT_EQ(visible, VARIANT_TRUE);

    EXPECT_EQ(added->put_X(QorVariant::Real(27.45).Get()), S_OK);
    // The integer must come back as VT_I4: a marker stores the value with the type it was given
    // and does not turn it into a double.
    EXPECT_EQ(added->put_Y(QorVariant::Int(1000).Get()), S_OK);
    EXPECT_EQ(added->put_Orientation('y'), S_OK);
    QorComPtr<IPKChartMarker> first;
    ASSERT_EQ(markers->Item(1, first.Out()), S_OK);
    // Item hands out the marker object itself and not a copy, so changes made through either
    // pointer are seen through the other.
    EXPECT_EQ(first.Get(), added.Get());
    EXPECT_DOUBLE_EQ(Get(&IPKChartMarker::get_X, first.Get()).Double(), 27.45);
    EXPECT_EQ(Get(&IPKChartMarker::get_Y, first.Get()).Type(), VT_I4);

    // The pointer still held the first marker before this call, so finding it null shows that a
    // failed Item clears its output.
    EXPECT_EQ(markers->Item(2, first.Out()), E_INVALIDARG);
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_EQ(markers->RemoveAll(), S_OK);
    LONG count = -1;
    EXPECT_EQ(markers->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    // The filter takes the start of an entry, so one query returns the three setters in the order
    // of their calls. Each value is logged with its type in front, as in r8:27.45.
    EXPECT_EQ(
        Host::CallLog::EntriesOf("IPKChartMarker::put_"),
        (std::vector<std::string>{"IPKChartMarker::put_X r8:27.45", "IPKChartMarker::put_Y i4:1000",
                                  "IPKChartMarker::put_Orientation y"}));
}

TEST_F(ChartDocumentTest, LinkedValueTellsListenersAndMovesFollowingMarkers) {
    auto document = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(1));
    CChart2d* chart = document->Chart(1);
    CChartMarker* follower = chart->Markers().AddMarker();
    CChartMarker* bystander = chart->Markers().AddMarker();
    chart->LinkedValue().AddFollower(follower);
    std::vector<std::string> heard;
    QorComPtr<IPKChartLinkedValue> linked;
    ASSERT_EQ(chart->get_LinkedValue(linked.Out()), S_OK);
    // A linked document answering with the same value must not start an endless exchange.
    int cookie = chart->LinkedValue().AddListener([&](const QorVariant& value) {
        heard.push_back(Host::ValueField(value));
        linked->put_Value(value.Get());
    });

    EXPECT_EQ(linked->put_Value(QorVariant::Int(3).Get()), S_OK);
    // The linked value is an integer, but the follower receives it as a double. The second marker
    // was not registered as a follower and stays at 0.
    EXPECT_DOUBLE_EQ(follower->X().Double(), 3.0);
    EXPECT_EQ(follower->X().Type(), VT_R8);
    EXPECT_DOUBLE_EQ(bystander->X().Double(), 0.0);
    // A text is no position, so the follower keeps its 3, while the listener is still told of the
    // change.
    EXPECT_EQ(linked->put_Value(QorVariant::Text("not a frame").Get()), S_OK);
    EXPECT_DOUBLE_EQ(follower->X().Double(), 3.0);
    chart->LinkedValue().RemoveListener(cookie);
    EXPECT_EQ(linked->put_Value(QorVariant::Int(4).Get()), S_OK);

    // The put of 4 came after the listener was removed, so two entries remain, one for each change
    // and none for the echoes. The blanks in the text appear as %20.
    EXPECT_EQ(heard, (std::vector<std::string>{"i4:3", "text:not%20a%20frame"}));
    QorVariant value;
    EXPECT_EQ(linked->get_Value(value.Out()), S_OK);
    EXPECT_EQ(value.GetInteger(), 4);
}

// The chart interface and the batch interface of one document share a single depth, so an update
// begun through one face is counted by the other.
TEST_F(ChartDocumentTest, BatchUpdatesNestAcrossBothFacesAndLogTheirDepth) {
    auto document = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(1));
    QorComPtr<IHFBatchUpdate> batch(static_cast<IPKChart2dDocument*>(document.Get()),
                                    IID_IHFBatchUpdate, true);
    // LONG(-1) gives the flags the type the chart document's own BeginUpdate takes, whereas the
    // batch interface takes a VARIANT_BOOL.
    EXPECT_EQ(document->BeginUpdate(LONG(-1)), S_OK);
    EXPECT_EQ(batch->BeginUpdate(VARIANT_TRUE), S_OK);
    EXPECT_EQ(document->UpdateDepth(), 2);
    EXPECT_EQ(batch->EndUpdate(), S_OK);
    EXPECT_EQ(document->EndUpdate(LONG(-1)), S_OK);
    // An EndUpdate without a matching BeginUpdate is refused, and the depth stays at 0 and does
    // not become -1. The refused call still appears in the log.
    EXPECT_EQ(document->EndUpdate(LONG(0)), E_UNEXPECTED);
    EXPECT_EQ(QorResult::LastDescription(), "The document is not being updated.");
    EXPECT_EQ(document->UpdateDepth(), 0);
    // The depth in each entry is the one after the call took effect: the two begins log 1 and 2,
    // the ends log 1 and 0.
    EXPECT_EQ(Host::CallLog::Entries(),
              (std::vector<std::string>{"IPKChart2dDocument::BeginUpdate flags=-1 depth=1",
                                        "IHFBatchUpdate::BeginUpdate deferViews=-1 depth=2",
                                        "IHFBatchUpdate::EndUpdate depth=1",
                                        "IPKChart2dDocument::EndUpdate flags=-1 depth=0",
                                        "IPKChart2dDocument::EndUpdate flags=0 depth=0"}));
}

TEST_F(ChartDocumentTest, ReadOnlyDocumentRefusesWriteAccess) {
    auto document = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(1));
    // The same request is granted before the flag is set, so the later refusal can come only from
    // the flag.
    EXPECT_EQ(document->RequestWriteAccess(VARIANT_TRUE), S_OK);
    document->SetReadOnly(true);
    EXPECT_EQ(document->RequestWriteAccess(VARIANT_TRUE), E_ACCESSDENIED);
    EXPECT_EQ(QorResult::LastDescription(), "The document is read-only.");
}

TEST_F(ChartDocumentTest, GraphsHoldWholeArraysAndAreFoundByPatternIdentifier) {
    auto document = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(1));
    CChart2d* chart = document->Chart(1);
    QorVariant graphCount;
    ASSERT_EQ(chart->AddGraphs(2, graphCount.Out()), S_OK);
    EXPECT_EQ(graphCount.GetInteger(), 2);
    // A negative count is refused, and the count of 2 still holds for the lookups below. The
    // output for the count is passed as null here.
    EXPECT_EQ(chart->AddGraphs(-1, nullptr), E_INVALIDARG);

    QorComPtr<IPKChart2dGraph> graph;
    EXPECT_EQ(chart->get_Graph(0, graph.Out()), E_INVALIDARG);
    ASSERT_EQ(chart->get_Graph(2, graph.Out()), S_OK);
    // The array is built by hand with lower bound 0 and three elements, so index 2 is the last
    // one. That element is the one compared after reading back.
    VARIANT x;
    x.vt = VT_ARRAY | VT_R8;
    x.parray = WemuExports::SafeArrayCreateVector(VT_R8, 0, 3);
    static_cast<double*>(x.parray->pvData)[2] = 12.5;
    EXPECT_EQ(graph->put_XValues(x), S_OK);
    EXPECT_EQ(graph->put_YValues(QorVariant::Real(1.0).Get()), E_INVALIDARG);
    EXPECT_EQ(QorResult::LastDescription(), "Expected an array of doubles (VT_ARRAY|VT_R8).");
    LONG points = -1;
    LONG numbered = -1;
    EXPECT_EQ(graph->get_PointCount(&points, &numbered), S_OK);
    EXPECT_EQ(points, 0);  // no intensities yet: no point is complete
    EXPECT_EQ(numbered, 0);
    // The same array serves as X and Y. With three values on both sides the point count rises from
    // 0 to 3.
    EXPECT_EQ(graph->put_YValues(x), S_OK);
    EXPECT_EQ(graph->get_PointCount(&points, &numbered), S_OK);
    EXPECT_EQ(points, 3);
    QorVariant back;
    ASSERT_EQ(graph->get_YValues(back.Out()), S_OK);
    ASSERT_EQ(back.Type(), VT_ARRAY | VT_R8);
    EXPECT_EQ(static_cast<double*>(back.Get().parray->pvData)[2], 12.5);
    // The array was created by the test, so the test releases it, once, although two setters have
    // received it.
    WemuExports::VariantClear(&x);

    EXPECT_EQ(graph->put_PatternID(42), S_OK);
    QorComPtr<IPKChart2dGraph> found;
    EXPECT_EQ(chart->get_GraphByPatternID(42, found.Out()), S_OK);
    EXPECT_EQ(found.Get(), graph.Get());
    // No match is S_FALSE, which counts as success in COM, so a caller has to compare the status
    // or look at the pointer. The pointer held a graph from the search before and must have been
    // cleared.
    EXPECT_EQ(chart->get_GraphByPatternID(-1, found.Out()), S_FALSE);
    EXPECT_EQ(found.Get(), nullptr);
}

TEST_F(ChartDocumentTest, PointsAreAddedOneAtATimeAndNumbered) {
    auto document = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(1));
    Host::CChartGraph* graph = document->Chart(1)->AddGraph();
    // A point starts with its X. Without one there is nothing that a Y or a point number could
    // belong to, and both calls are refused.
    EXPECT_EQ(graph->AddYValue(QorVariant::Real(1.0).Get()), E_UNEXPECTED);
    EXPECT_EQ(graph->AddPointNumber(QorVariant::Int(1).Get()), E_UNEXPECTED);
    // Gives the points (10, 1), (20, 2) and (30, 3), of which the first gets no number. Integers
    // are accepted as Y and stored as doubles.
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(graph->AddXValue(QorVariant::Real(10.0 * i).Get()), S_OK);
        ASSERT_EQ(graph->AddYValue(QorVariant::Int(i).Get()), S_OK);
        if (i > 1) {
            ASSERT_EQ(graph->AddPointNumber(QorVariant::Int(100 + i).Get()), S_OK);
        }
    }
    // A text is not converted even if it reads like a number, and a point number must be an
    // integer. The lists compared next show that the refused values left nothing behind.
    EXPECT_EQ(graph->AddXValue(QorVariant::Text("40").Get()), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(graph->AddPointNumber(QorVariant::Real(1.5).Get()), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(graph->X(), (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(graph->Y(), (std::vector<double>{1, 2, 3}));
    // The first number given belongs to the second point, so the gap before it is filled with 0.
    // That filler counts too, which is why three points are reported as numbered below.
    EXPECT_EQ(graph->PointNumbers(), (std::vector<LONG>{0, 102, 103}));
    LONG count = 0, numbered = 0;
    ASSERT_EQ(graph->get_PointCount(&count, &numbered), S_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(numbered, 3);
    QorVariant last;
    // The count doubles as the index of the last point, as single values are read from 1 on.
    // Indexes 0 and 4 lie just outside the range of three points.
    ASSERT_EQ(graph->get_XValue(count, last.Out()), S_OK);
    EXPECT_EQ(last.Type(), VT_R8);
    EXPECT_EQ(last.Double(), 30.0);
    EXPECT_EQ(graph->get_XValue(0, last.Out()), E_INVALIDARG);
    EXPECT_EQ(graph->get_XValue(4, last.Out()), E_INVALIDARG);

    // An x without its y is dropped by the next x.
    ASSERT_EQ(graph->AddXValue(QorVariant::Real(40).Get()), S_OK);
    // The 40 is still waiting for its Y when 50 arrives and takes its place. The Y of 5 then
    // completes the point at 50.
    ASSERT_EQ(graph->AddXValue(QorVariant::Real(50).Get()), S_OK);
    ASSERT_EQ(graph->AddYValue(QorVariant::Real(5).Get()), S_OK);
    EXPECT_EQ(graph->X(), (std::vector<double>{10, 20, 30, 50}));

    QorVariant numbers;
    ASSERT_EQ(graph->get_PointNumbers(numbers.Out()), S_OK);
    ASSERT_EQ(numbers.Type(), VT_ARRAY | VT_I4);
    // Four points exist by now, but the list still has three numbers, since the last point was not
    // given one and the list is not padded at its end.
    EXPECT_EQ(WemuExports::SafeArrayCount(numbers.Get().parray), 3u);
    ASSERT_EQ(graph->Clear(), S_OK);
    EXPECT_EQ(graph->PointCount(), 0u);
    EXPECT_TRUE(graph->PointNumbers().empty());
    // The array read earlier is independent of the graph, so it still holds its numbers after
    // Clear. Numbers are also accepted while the graph has no points.
    ASSERT_EQ(graph->put_PointNumbers(numbers.Get()), S_OK);
    EXPECT_EQ(graph->PointNumbers(), (std::vector<LONG>{0, 102, 103}));
    EXPECT_EQ(graph->put_PointNumbers(QorVariant::Int(1).Get()), E_INVALIDARG);
}

TEST_F(ChartDocumentTest, HowChartsAndGraphsAreDrawnIsSavedWithThem) {
    auto document = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(1));
    CChart2d* chart = document->Chart(1);
    Host::CChartGraph* graph = chart->AddGraph();
    graph->SetPoints({1, 2}, {3, 4});
    graph->SetPointNumbers({7, 8});

    QorComPtr<IPKChart2dProperties> properties;
    ASSERT_EQ(chart->get_Properties(properties.Out()), S_OK);
    QorComPtr<IPKChartTitle> title;
    ASSERT_EQ(properties->get_Title(title.Out()), S_OK);
    // The title object is a view of the chart: the text put here is what Title returns for the
    // reloaded chart.
    ASSERT_EQ(title->put_Text(QorBSTR("My Run Experiment").Get()), S_OK);
    ASSERT_EQ(title->put_Visible(VARIANT_FALSE), S_OK);
    QorBSTR text;
    ASSERT_EQ(title->get_Text(text.Out()), S_OK);
    EXPECT_EQ(text.ToString(), "My Run Experiment");
    QorComPtr<IPKChartLegend> legend;
    ASSERT_EQ(properties->get_Legend(legend.Out()), S_OK);
    // In the 16 bits of a VARIANT_BOOL, 0xFFFF is -1, which is VARIANT_TRUE. The value read back
    // further down is compared with that constant.
    ASSERT_EQ(legend->put_Visible(static_cast<VARIANT_BOOL>(0xFFFF)), S_OK);
    QorComPtr<IPKChartAxes> axes;
    ASSERT_EQ(properties->get_Axes(axes.Out()), S_OK);
    ASSERT_EQ(axes->put_XTitle(QorBSTR("Step").Get()), S_OK);
    ASSERT_EQ(axes->put_XTitleVisible(VARIANT_FALSE), S_OK);
    ASSERT_EQ(axes->put_YTitle(QorBSTR("Rwp").Get()), S_OK);
    ASSERT_EQ(axes->put_YTitleVisible(VARIANT_FALSE), S_OK);
    ASSERT_EQ(properties->put_BackColor(0x102030), S_OK);
    ASSERT_EQ(properties->put_SettingA(4), S_OK);
    ASSERT_EQ(properties->put_SettingB(-5), S_OK);

    QorComPtr<IPKGraphProperties> look;
    ASSERT_EQ(graph->get_Properties(look.Out()), S_OK);
    ASSERT_EQ(look->put_Title(QorBSTR("Cycle 2").Get()), S_OK);
    QorComPtr<IPKLineProperties> line;
    ASSERT_EQ(look->get_LineProperties(line.Out()), S_OK);
    // Line style 2, symbol style 3 and symbol size 6 all differ, so a mix-up in the order of
    // saving would show in the comparison with GraphStyle{2, 3, 6}.
    ASSERT_EQ(line->put_Style(2), S_OK);
    QorComPtr<IPKSymbolProperties> symbol;
    ASSERT_EQ(look->get_SymbolProperties(symbol.Out()), S_OK);
    ASSERT_EQ(symbol->put_Style(3), S_OK);
    ASSERT_EQ(symbol->put_Size(6), S_OK);

    auto reloaded = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(0));
    // The copy goes through the text form without a file. Comparing the two texts alone would miss
    // a property that the writer leaves out, hence the single checks that follow.
    ASSERT_EQ(reloaded->FromText(document->ToText()), S_OK) << QorResult::LastDescription();
    EXPECT_EQ(reloaded->ToText(), document->ToText());
    const Host::ChartLook& kept = reloaded->Chart(1)->Look();
    EXPECT_EQ(reloaded->Chart(1)->Title(), "My Run Experiment");
    EXPECT_EQ(kept.titleVisible, VARIANT_FALSE);
    EXPECT_EQ(kept.legendVisible, VARIANT_TRUE);
    EXPECT_EQ(kept.xTitle, "Step");
    EXPECT_EQ(kept.yTitle, "Rwp");
    EXPECT_EQ(kept.xTitleVisible, VARIANT_FALSE);
    EXPECT_EQ(kept.yTitleVisible, VARIANT_FALSE);
    EXPECT_EQ(kept.backColour, 0x102030);
    EXPECT_EQ(kept.settingA, 4);
    EXPECT_EQ(kept.settingB, -5);
    const Host::CChartGraph* keptGraph = reloaded->Chart(1)->Graph(1);
    EXPECT_EQ(keptGraph->Name(), "Cycle 2");
    EXPECT_EQ(keptGraph->Style(), (Host::GraphStyle{2, 3, 6}));
    EXPECT_EQ(keptGraph->PointNumbers(), (std::vector<LONG>{7, 8}));
    LONG style = 0, size = 0;
    ASSERT_EQ(symbol->get_Style(&style), S_OK);
    ASSERT_EQ(symbol->get_Size(&size), S_OK);
    EXPECT_EQ(style, 3);
    EXPECT_EQ(size, 6);
}

TEST_F(ChartDocumentTest, FaultPlanBreaksTheChosenCallOnly) {
    auto document = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(1));
    QorComPtr<IPKChart2dCollection> charts;
    ASSERT_EQ(document->get_Charts(charts.Out()), S_OK);
    // The last argument is the number of the call that fails, counted from the plan on. The first
    // Item call succeeds, the second fails, and the third succeeds again, so a planned fault
    // strikes once.
    Host::PlanFault("IPKChart2dCollection::Item", E_UNEXPECTED, "Chart store unavailable.", 2);
    QorComPtr<IPKChart2d> chart;
    EXPECT_EQ(charts->Item(1, chart.Out()), S_OK);
    EXPECT_EQ(charts->Item(1, chart.Out()), E_UNEXPECTED);
    // The pointer held a chart from the first call, so the planned failure must clear the output
    // as a real one would. The failed call is logged like the others, which makes three entries.
    EXPECT_EQ(chart.Get(), nullptr);
    EXPECT_EQ(QorResult::LastDescription(), "Chart store unavailable.");
    EXPECT_EQ(charts->Item(1, chart.Out()), S_OK);
    EXPECT_EQ(Host::CallLog::EntriesOf("IPKChart2dCollection::Item").size(), 3u);
}

// A long run switches the log off: nothing is written down while the fault plan still counts
// the calls.
TEST_F(ChartDocumentTest, TheLogCanStopRecordingWhileFaultsStillCount) {
    auto document = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(1));
    Host::CChartGraph* graph = document->Chart(1)->AddGraph();
    // The third AddXValue is to fail although no call is written to the log, so the counting
    // cannot depend on recorded entries.
    Host::PlanFault("IPKChart2dGraph::AddXValue", E_UNEXPECTED, "Full.", 3);
    Host::CallLog::SetRecording(false);
    HRESULT third = S_OK;
    for (int i = 1; i <= 4; ++i) {
        HRESULT status = graph->AddXValue(QorVariant::Real(i).Get());
        if (i == 3) third = status;
        // After the failed third X there is no X waiting, so this Y has no point to complete and
        // its status is ignored. The X values end as 1, 2 and 4, with the fourth point unharmed.
        graph->AddYValue(QorVariant::Real(i).Get());
    }
    // The switch belongs to CallLog as a whole and not to this document, so it has to be on again
    // before other tests read the log. Calls made in the meantime are not added afterwards.
    Host::CallLog::SetRecording(true);
    EXPECT_EQ(third, E_UNEXPECTED);
    EXPECT_TRUE(Host::CallLog::Entries().empty());
    EXPECT_EQ(graph->X(), (std::vector<double>{1, 2, 4}));
    graph->AddXValue(QorVariant::Real(5).Get());
    EXPECT_EQ(Host::CallLog::Entries(),
              (std::vector<std::string>{"IPKChart2dGraph::AddXValue r8:5"}));
}

// Follows the route a client takes: ProgID to CLSID, CLSID to object, and then from the document
// root to the chart interface. Both classes must report the ProgID they were asked for.
TEST_F(ChartDocumentTest, RegisteredClassesCreateDocumentsOfTheirProgId) {
    ASSERT_EQ(Host::RegisterChartDocumentClasses(), S_OK);
    for (const char* progId : {Host::kChartDocumentProgId, Host::kPowderDocumentProgId}) {
        SCOPED_TRACE(progId);
        CLSID clsid;
        ASSERT_EQ(WemuExports::CLSIDFromProgIDUtf8(progId, &clsid), S_OK);
        QorComPtr<IHFDocumentRoot> root;
        ASSERT_EQ(WemuExports::CoCreateInstance(clsid, nullptr, WemuExports::CLSCTX_INPROC_SERVER,
                                                IID_IHFDocumentRoot, root.OutVoid()),
                  S_OK);
        QorBSTR created;
        ASSERT_EQ(root->get_ProgID(created.Out()), S_OK);
        EXPECT_EQ(created.ToString(), progId);
        QorComPtr<IPKChart2dDocument> chartDocument(root.Get(), IID_IPKChart2dDocument, true);
        QorComPtr<IPKChart2dCollection> charts;
        ASSERT_EQ(chartDocument->get_Charts(charts.Out()), S_OK);
        LONG count = 0;
        // A document created through its class starts with one chart, whereas NewChartDocument
        // takes the number as an argument.
        EXPECT_EQ(charts->get_Count(&count), S_OK);
        EXPECT_EQ(count, 1);
    }
    // The registrations do not end with the documents created from them, so both classes are
    // withdrawn here to leave nothing registered for the tests that follow.
    WemuExports::RevokeClassObject(CLSID_Chart2dDocument);
    WemuExports::RevokeClassObject(CLSID_PowderDocument);
}

}  // namespace

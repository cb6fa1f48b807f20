// The live statistics charts: the values a statistics message gives, the charts made from the
// installed templates in the results folder, the first point held, the calls of an update, steps
// going back, the cycle in the title, the user closing a chart, and every message the handler
// raises.
#include "solve/quellan_graph_handler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "host/chart_document.h"
#include "host/host_log.h"
#include "host/job_manager.h"
#include "host/model_document.h"
#include "host/whole_file.h"
#include "live_test_support.h"
#include "support/loaded_module.h"

namespace {

using Handler = CQuellanGraphHandler;

// The steps of the handler, open to the tests.
struct ExposedHandler : CQuellanGraphHandler {
    using CQuellanGraphHandler::CQuellanGraphHandler;
    using CQuellanGraphHandler::GetChartDocument;
    using CQuellanGraphHandler::GetGraphOfRecord;
    using CQuellanGraphHandler::GetSingleChart;
    using CQuellanGraphHandler::MakeTemplatePath;
    using CQuellanGraphHandler::ShowChart;
};

// A message counts as statistics when it carries the file name "Statistic_interm.txt"; the same
// keys without it are ignored by OnMessage, as the first message of
// MessagesWithoutValuesOrWithAnUnreadableOneTouchNoChart shows. So the tests build their messages
// through this function.
std::string Stats(const std::string& text) {
    return "Statistic_interm.txt " + text;
}

// EXPECT is used because the function returns a value, and an ASSERT may stand only in a function
// returning void. When the read fails the test is marked as failed, and the caller goes on with
// whatever the text holds then.
std::string FileText(const std::string& path) {
    std::string text;
    EXPECT_EQ(Host::ReadWholeFile(path, &text), S_OK) << path;
    return text;
}

// The message holds all eight keys the parser knows in these tests. Their order matters: "Step 10"
// stands before "Av Step Width", because the search for "Step" takes the first place where the
// word occurs. The other order is one of the rejected cases below.
const char kFull[] =
    "Statistic_interm.txt Step 10 Rwp 35.2 Best Rwp 30.1 Temperature 1.5e3 Av Step Width 0.2 "
    "Acceptance Ratio 0.45 Cycle 2 LowestnCC 0";

// The whole map is compared, so a key read in excess fails the test as surely as one that is
// missing. "1.5e3" must come out as 1500, which shows that exponents are read.
TEST(StatisticsValues, TheKeysAndTheirNumbersAreRead) {
    StatisticsValues values;
    ParseStatisticsValues(kFull, values);
    EXPECT_EQ(values, (StatisticsValues{{"Rwp", 35.2},
                                        {"Best Rwp", 30.1},
                                        {"Temperature", 1500},
                                        {"Av Step Width", 0.2},
                                        {"Acceptance Ratio", 0.45},
                                        {"Step", 10},
                                        {"Cycle", 2},
                                        {"LowestnCC", 0}}));
    // An accepted row gives the complete map expected. In a rejected row the values stay empty and
    // are not looked at, because the parser throws before they are compared.
    struct Case {
        const char* message;
        StatisticsValues values;  // none: rejected
        bool rejected;
    };
    // A number is read as far as it makes sense as a decimal: "0x10" stops at the x and gives 0,
    // "1e" gives 1, and "-.5e+1!" gives -5 with the "!" left over. A key that is there without a
    // finite number after it rejects the message: "Cycles 2" has an "s" straight after "Cycle",
    // "1e999" overflows, and in "Av Step Width 0.2 Step 10" the first "Step" is followed by
    // "Width".
    const Case kCases[] = {
        {"Statistic_interm.txt nothing to see", {}, false},
        {"Statistic_interm.txt Rwp 0x10", {{"Rwp", 0}}, false},
        {"Statistic_interm.txt Rwp 1e", {{"Rwp", 1}}, false},
        {"Statistic_interm.txt Rwp\t-.5e+1!", {{"Rwp", -5}}, false},
        // A plain substring search: "Rwp" is found inside "Best Rwp" first.
        {"Statistic_interm.txt Best Rwp 30.1 Rwp 35.2", {{"Rwp", 30.1}, {"Best Rwp", 30.1}}, false},
        {"Statistic_interm.txt Temperature=5", {}, true},
        {"Statistic_interm.txt Cycles 2", {}, true},
        {"Statistic_interm.txt Rwp inf", {}, true},
        {"Statistic_interm.txt Rwp nan", {}, true},
        {"Statistic_interm.txt Rwp 0x1p3", {{"Rwp", 0}}, false},
        {"Statistic_interm.txt Rwp 1e999", {}, true},
        {"Statistic_interm.txt Rwp -", {}, true},
        {"Statistic_interm.txt Av Step Width 0.2 Step 10", {}, true},
        {"Statistic_interm.txt LowestnCC", {}, true},
    };
    // The same map goes through all the rows without being emptied here. The first row expects no
    // values although the map still holds the eight of kFull, so the parser has to drop earlier
    // contents itself.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.message);
        // Both outcomes are checked against the row's flag: a rejected message that returns
        // normally fails at the first line after the call, and an accepted one that throws fails
        // in the handler below.
        try {
            ParseStatisticsValues(c.message, values);
            EXPECT_FALSE(c.rejected);
            EXPECT_EQ(values, c.values);
        } catch (const QorResult& failure) {
            EXPECT_TRUE(c.rejected);
            EXPECT_EQ(failure.Status(), E_UNEXPECTED);
            EXPECT_EQ(failure.Message(), "Unable to read variable from message");
            EXPECT_EQ(failure.Action(), 0);
        }
    }
}

// A host of its own for each test, and a results folder in its documents folder. The handlers are
// locals of the test bodies, so they are destroyed before these members; that order is needed
// because a handler's destruction still saves and unlocks its charts through the host.
class GraphHandlerTest : public ::testing::Test {
protected:
    GraphHandlerTest() : m_host(m_project.Host()) { UseResultsFolder("Job1"); }

    // Each folder's charts are documents of their own.
    void UseResultsFolder(const std::string& name) {
        // The path ends in a slash because the handler takes it as a plain prefix: the folder
        // ".../Job1/" and the chart "Rwp" give ".../Job1/Rwp.xcd". A test that changes the folder
        // must do so before it calls NewHandler, which copies the path current at that moment into
        // the handler's constructor call.
        m_results = m_host.DocumentsFolder() + "/" + name + "/";
        std::filesystem::create_directories(m_results);
    }
    std::unique_ptr<ExposedHandler> NewHandler() {
        return std::make_unique<ExposedHandler>(m_host.ContainerRoot(), m_results);
    }
    // A message drawn at once: the hold that a chart made anew sets is cleared first.
    static void Draw(Handler& handler, const std::string& text) {
        // The order is needed: the hold has to be clear when the message comes in, or the point
        // would be kept back. A chart made during this message sets the hold again, so after a
        // first Draw HoldFirstPoint() may well be true.
        handler.ClearHoldFirstPoint();
        handler.OnMessage(Stats(text));
    }
    std::string ChartFile(const std::string& name) const { return m_results + name + ".xcd"; }
    // Tests overwrite the file at this path to have charts made from a template of their own. The
    // file is copied when a chart is made, so the change must come before the first drawn message.
    std::string Template(const std::string& name) const {
        return m_host.InstallationFolder() + "/Resources/Analytical/Quellan/" + name;
    }
    // Charts are counted from 0 here, 0 being "ControlParameters" and 1 "Rwp". The result is null
    // when the record has no document yet, or when its document is no chart; an index past the
    // records throws from at().
    static Host::CChartDocument* Document(const Handler& handler, std::size_t chart) {
        return dynamic_cast<Host::CChartDocument*>(
            Host::DocumentOf(handler.Charts().at(chart).document.Get()));
    }
    // Two ways of counting meet here: the chart index is that of the handler's records, from 0,
    // while the graph index is the document's own, from 1. Chart(1) is the one chart a document of
    // the handler may hold.
    static Host::CChartGraph* Graph(const Handler& handler, std::size_t chart, LONG graph) {
        Host::CChartDocument* document = Document(handler, chart);
        return document ? document->Chart(1)->Graph(graph) : nullptr;
    }
    // No document and no points both give an empty vector. A test that needs to tell them apart
    // has to look at the record's document as well.
    static std::vector<double> X(const Handler& handler, std::size_t chart, LONG graph) {
        Host::CChartGraph* drawn = Graph(handler, chart, graph);
        return drawn ? drawn->X() : std::vector<double>();
    }
    // The document is not tested for null here, so the chart must have been made before its title
    // is asked for.
    static std::string Title(const Handler& handler, std::size_t chart) {
        return Document(handler, chart)->Chart(1)->Title();
    }
    // The order of these members counts: m_host refers into m_project, so the project has to be
    // built first and destroyed last.
    TestProject m_project;
    Host::InMemoryHost& m_host;
    std::string m_results;
};

TEST_F(GraphHandlerTest, TheJobGivesThePrefixAndNoRootLeavesTheRootNull) {
    QuellanTestJob quellan(m_host);
    ASSERT_TRUE(quellan.job);
    QorComPtr<IHFManagedJob> job = quellan.job;
    // This is the constructor taking a job, where the other tests hand over the folder as text.
    // The prefix has to come out as the job's own results folder, and the hold is set from the
    // start.
    Handler handler(m_host.ContainerRoot(), job.Get());
    EXPECT_EQ(handler.Prefix(), quellan.Managed().ResultsFolder());
    EXPECT_TRUE(handler.HoldFirstPoint());
    ASSERT_EQ(handler.Charts().size(), 2u);
    EXPECT_EQ(handler.Charts()[0].name, "ControlParameters");
    EXPECT_EQ(handler.Charts()[1].graphs.size(), 2u);

    // A job that refuses its results folder does not make the constructor throw; the prefix just
    // stays empty. The null root is accepted in the same call.
    Host::PlanFault("IHFManagedJob::get_ResultsFolder", E_FAIL);
    EXPECT_EQ(Handler(nullptr, job.Get()).Prefix(), "");
}

TEST_F(GraphHandlerTest, MessagesWithoutValuesOrWithAnUnreadableOneTouchNoChart) {
    std::unique_ptr<ExposedHandler> handler = NewHandler();
    handler->ClearHoldFirstPoint();
    // The first message lacks the file name, the second has no key, and the last three have a
    // readable step beside a value that cannot be read. One bad value is enough to keep the whole
    // message from the charts: in "Step 1 Rwp inf" the good step is not used either.
    for (const char* message :
         {"Step 10 Rwp 35.2 Best Rwp 30.1 Temperature 1.5e3", "Statistic_interm.txt",
          "Statistic_interm.txt Cycle2", "Statistic_interm.txt Step 1 Rwp inf",
          "Statistic_interm.txt Step 1 Rwp 1e999", "Statistic_interm.txt Step 1 Temperature=5"}) {
        SCOPED_TRACE(message);
        Host::ResetObservations();
        try {
            // A message may be passed over or rejected with this one text; either will do here.
            // What counts is the empty call log after it, which shows that the values are read
            // before the host is asked for anything.
            handler->OnMessage(message);
        } catch (const QorResult& failure) {
            EXPECT_EQ(failure.Message(), "Unable to read variable from message");
        }
        EXPECT_TRUE(Host::CallLog::Entries().empty());
    }
    // The hold was cleared before the loop, so the missing file and document are due to the
    // messages and not to a point being kept back.
    EXPECT_FALSE(std::filesystem::exists(ChartFile("Rwp")));
    EXPECT_FALSE(handler->Charts()[0].document);
}

TEST_F(GraphHandlerTest, TheFirstPointIsHeldUntilTheSecondAndTheViewsOpenThen) {
    std::unique_ptr<ExposedHandler> handler = NewHandler();
    Host::ResetObservations();
    // The handler starts with its hold set, so step 10 is remembered without a single call to the
    // host, and no file appears.
    handler->OnMessage(kFull);
    EXPECT_TRUE(Host::CallLog::Entries().empty());
    EXPECT_FALSE(std::filesystem::exists(ChartFile("ControlParameters")));

    // This message carries all five plotted values, so all five graphs get their held point and
    // then the new one: x is 10 and 20 throughout, and Temperature gives 1500 and 1400.
    handler->OnMessage(
        Stats("Step 20 Rwp 34 Best Rwp 30 Temperature 1400 Av Step Width 0.3 "
              "Acceptance Ratio 0.5"));
    EXPECT_TRUE(std::filesystem::exists(ChartFile("Rwp")));
    // One copy for each of the two charts: the graphs of a chart share the document made for the
    // first of them.
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFDiskManager::CopyFile").size(), 2u);
    EXPECT_TRUE(Host::CallLog::Contains("IHFDocumentManager::ImportDocument 0 " + ChartFile("Rwp") +
                                        " type=VORovodozar.Chart2dDocument"));
    // "ControlParameters" has three graphs and "Rwp" two, hence the different upper bounds.
    for (std::size_t chart = 0; chart < 2; ++chart)
        for (LONG graph = 1; graph <= (chart == 0 ? 3 : 2); ++graph)
            EXPECT_EQ(X(*handler, chart, graph), (std::vector<double>{10, 20}));
    EXPECT_EQ(Graph(*handler, 0, 1)->Y(), (std::vector<double>{1500, 1400}));
    EXPECT_EQ(Graph(*handler, 1, 2)->Y(), (std::vector<double>{30.1, 30}));
    // A view is asked for once per graph, as that graph gets its second point, so the names come
    // three times and twice. The third point of a graph opens nothing, and the count stays at 5
    // below.
    EXPECT_EQ(m_host.OpenedViews(),
              (std::vector<std::string>{"ControlParameters", "ControlParameters",
                                        "ControlParameters", "Rwp", "Rwp"}));
    EXPECT_EQ(Title(*handler, 1), "Cycle 1");  // the held message's cycle reached no document

    handler->OnMessage(Stats("Step 30 Rwp 33 Best Rwp 29"));
    EXPECT_EQ(X(*handler, 1, 1), (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(m_host.OpenedViews().size(), 5u);
}

TEST_F(GraphHandlerTest, AChartMadeWhileTheHoldIsClearSetsItForTheGraphsAfter) {
    std::unique_ptr<ExposedHandler> handler = NewHandler();
    handler->ClearHoldFirstPoint();
    // The chart "ControlParameters" is made for its first graph, and that graph still gets its
    // point at step 10. Making the chart has set the hold by then, so the points of the other four
    // graphs are kept back and no view opens.
    handler->OnMessage(kFull);
    EXPECT_TRUE(handler->HoldFirstPoint());
    EXPECT_EQ(X(*handler, 0, 1), std::vector<double>{10});
    EXPECT_TRUE(X(*handler, 0, 2).empty());
    EXPECT_TRUE(X(*handler, 0, 3).empty());
    EXPECT_TRUE(X(*handler, 1, 1).empty());
    EXPECT_TRUE(m_host.OpenedViews().empty());

    // Cleared again, a message with the step and Rwp only draws on the first graph of "Rwp".
    std::unique_ptr<ExposedHandler> other = NewHandler();
    // Both files have to go, or the second handler would find the chart of the first by its URL,
    // points included, instead of making one from the template.
    std::filesystem::remove(ChartFile("Rwp"));
    std::filesystem::remove(ChartFile("ControlParameters"));
    other->ClearHoldFirstPoint();
    Host::ResetObservations();
    // With no value of "ControlParameters" in the message, that chart is neither made nor written.
    // A chart comes into being with the first value meant for it.
    other->OnMessage(Stats("Step 5 Rwp 40"));
    EXPECT_EQ(X(*other, 1, 1), std::vector<double>{5});
    EXPECT_TRUE(X(*other, 1, 2).empty());
    EXPECT_FALSE(other->Charts()[0].document);
    EXPECT_FALSE(std::filesystem::exists(ChartFile("ControlParameters")));
}

TEST_F(GraphHandlerTest, AnUpdateIsUnlockedBracketedSavedAsUnmodifiedAndLockedAgain) {
    std::unique_ptr<ExposedHandler> handler = NewHandler();
    // The first message makes the chart, so that the second, which is the one observed, shows the
    // calls of a plain update without copying or importing.
    Draw(*handler, "Step 1 Rwp 40");
    Host::ResetObservations();
    Draw(*handler, "Step 2 Rwp 39 Best Rwp 38");
    // Only calls of the named kinds are kept, in the order they were made. Other calls of the host
    // in between do not disturb the comparison, but a change in the order of these does.
    std::vector<std::string> calls;
    for (const std::string& entry : Host::CallLog::Entries())
        if (entry.rfind("CScopeHelper::", 0) == 0 ||
            entry.rfind("IPKChart2dDocument::BeginUpdate", 0) == 0 ||
            entry.rfind("IPKChart2dDocument::EndUpdate", 0) == 0 ||
            entry.rfind("IPKChart2dGraph::Add", 0) == 0 || entry.rfind("IHFPersistence::", 0) == 0)
            calls.push_back(entry);
    // One BeginUpdate and EndUpdate pair spans both graphs, and in each graph x goes before y. The
    // document is marked unmodified after the update has ended and locked last, since it has to be
    // unlocked while it is written to.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "CScopeHelper::UnlockDocument Quellan Graph Handler",
                         "IPKChart2dDocument::BeginUpdate flags=-1 depth=1",
                         "IPKChart2dGraph::AddXValue r8:2",
                         "IPKChart2dGraph::AddYValue r8:39",
                         "IPKChart2dGraph::AddXValue r8:2",
                         "IPKChart2dGraph::AddYValue r8:38",
                         "IPKChart2dDocument::EndUpdate flags=-1 depth=0",
                         "IHFPersistence::SetModified 0",
                         "CScopeHelper::LockDocument Quellan Graph Handler",
                     }));
    Host::CChartDocument* rwp = Document(*handler, 1);
    EXPECT_TRUE(rwp->IsLockedBy(GraphHandlerLockOwner));

    // A failure ends the update and leaves the chart unlocked.
    Host::ResetObservations();
    Host::PlanFault("IPKChart2dGraph::AddYValue", E_OUTOFMEMORY, "No room.", 2);
    // OnMessage is enough here: the chart exists and the last Draw left the hold clear. The fault
    // is planned for the second y value, that of Best Rwp, so the update breaks off with the Rwp
    // point of step 3 already added.
    QorResult failure = FailureOf([&] { handler->OnMessage(Stats("Step 3 Rwp 37 Best Rwp 36")); });
    EXPECT_EQ(failure.Message(), "Unable to set y-value in graph");
    // EndUpdate must run on the way out of the failure too, exactly once; otherwise the depth
    // would stay at 1 and the document would remain inside its update.
    EXPECT_EQ(Host::CallLog::EntriesOf("IPKChart2dDocument::EndUpdate").size(), 1u);
    EXPECT_TRUE(Host::CallLog::EntriesOf("CScopeHelper::LockDocument").empty());
    EXPECT_FALSE(rwp->IsLockedBy(GraphHandlerLockOwner));
    EXPECT_EQ(rwp->UpdateDepth(), 0);
}

TEST_F(GraphHandlerTest, AStepGoingBackStartsTheGraphAfresh) {
    std::unique_ptr<ExposedHandler> handler = NewHandler();
    for (int step : {1, 2, 3}) Draw(*handler, "Step " + std::to_string(step) + " Rwp 9");
    EXPECT_EQ(X(*handler, 1, 1), (std::vector<double>{1, 2, 3}));
    // The last x is 3 and the new step 1 is smaller, which is taken as a new run: the graph is
    // cleared and then gets the point, so one x remains.
    Draw(*handler, "Step 1 Rwp 9");
    EXPECT_EQ(X(*handler, 1, 1), std::vector<double>{1});
    // Step 1 after step 1 is not going back. Equal steps are added one after the other.
    Draw(*handler, "Step 1 Rwp 8");
    EXPECT_EQ(X(*handler, 1, 1), (std::vector<double>{1, 1}));
    // A last x that is no VT_R8 leaves the graph as it is.
    Host::PlanFault("IPKChart2dGraph::get_XValue", S_FALSE);
    // S_FALSE counts as success, so nothing is thrown, but no value comes with it. Step 0 would
    // otherwise have cleared the graph; with no last x to compare, the point is added after the
    // two that are there.
    Draw(*handler, "Step 0 Rwp 7");
    EXPECT_EQ(X(*handler, 1, 1), (std::vector<double>{1, 1, 0}));
}

TEST_F(GraphHandlerTest, TheTitleFollowsTheCycleRoundedHalfAwayFromZero) {
    std::unique_ptr<ExposedHandler> handler = NewHandler();
    // The rows are played in order on one chart, and a null title leaves what the row before has
    // produced. Moving or removing a row can therefore change what the next one expects.
    struct Case {
        const char* message;
        const char* title;  // before the message, or null to keep the chart's
        const char* after;
    };
    // Numbers are rounded half away from zero, so 2.5 gives 3 and -2.5 gives -3; 3e9 does not fit
    // a 32-bit integer and gives 0. The title is rewritten from "Cycle" on when its number
    // differs, which keeps "Run 2, " and drops " of many". An equal number leaves the title alone,
    // so the close contact note survives the third row. A title without a readable number after
    // "Cycle ", such as "Cycle: none" or one too large for 32 bits, is left as it is.
    const Case kCases[] = {
        {"Step 1 Rwp 9 Cycle 2", nullptr, "Cycle 2"},
        {"Step 2 Rwp 9 Cycle 3 LowestnCC 0", nullptr, "Cycle 3 (close contact penalty applied)"},
        {"Step 3 Rwp 9 Cycle 3", nullptr, "Cycle 3 (close contact penalty applied)"},
        {"Step 4 Rwp 9 Cycle 4", "Cycle 1 of many", "Cycle 4"},
        {"Step 5 Rwp 9 Cycle 2.5", nullptr, "Cycle 3"},
        {"Step 6 Rwp 9 Cycle -2.5", nullptr, "Cycle -3"},
        {"Step 7 Rwp 9 Cycle 0.4", nullptr, "Cycle 0"},
        {"Step 8 Rwp 9 Cycle 3e9", nullptr, "Cycle 0"},
        {"Step 9 Rwp 9 Cycle 7", "Best so far", "Best so far"},
        {"Step 10 Rwp 9 Cycle 7", "Cycle: none", "Cycle: none"},
        {"Step 11 Rwp 9 Cycle 7", "Cycle 4294967298", "Cycle 4294967298"},
        {"Step 12 Rwp 9 Cycle 7", "Run 2, Cycle=1", "Run 2, Cycle=1"},
        {"Step 13 Rwp 9 Cycle 7", "Run 2, Cycle 1", "Run 2, Cycle 7"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.message);
        // In the first row the chart has not been made yet, so there is no document to put a title
        // on.
        if (Document(*handler, 1) && c.title) Document(*handler, 1)->Chart(1)->SetTitle(c.title);
        Draw(*handler, c.message);
        EXPECT_EQ(Title(*handler, 1), c.after);
    }
    // The steps rise from 1 to 13, so no row clears the graph and all the points must still be
    // there.
    EXPECT_EQ(X(*handler, 1, 1).size(), 13u);  // the points are drawn whatever the title does
}

TEST_F(GraphHandlerTest, TemplatesNeedOneChartAndGetTheGraphsTheyLack) {
    const char kTwoCharts[] = "xcd 1\nchart Cycle 1\nchart Cycle 1\nend\n";
    const char kNoChart[] = "xcd 1\nend\n";
    const char kOneGraph[] = "xcd 1\nchart Cycle 1\ngraph Temperature\npattern 0\npoints 0\nend\n";
    for (const char* text : {kTwoCharts, kNoChart}) {
        SCOPED_TRACE(text);
        // This template is the one "ControlParameters" is made from, the first chart a full
        // message reaches. It is overwritten in the installation folder, and the handler copies it
        // from there.
        ASSERT_EQ(Host::WriteWholeFile(Template("AuxVsStep_Template.xcd"), text), S_OK);
        // Each template gets its own results folder. In a shared one the second handler would find
        // the chart file copied for the first and would not look at the new template.
        UseResultsFolder(text == kNoChart ? "NoChart" : "TwoCharts");
        std::unique_ptr<ExposedHandler> handler = NewHandler();
        handler->ClearHoldFirstPoint();
        // A template without a chart ends in the same error as one with two: the handler works
        // with exactly one.
        QorResult failure = FailureOf([&] { handler->OnMessage(kFull); });
        EXPECT_EQ(failure.Status(), E_ABORT);
        EXPECT_EQ(failure.Message(), "Can only handle zero or one charts");
    }
    ASSERT_EQ(Host::WriteWholeFile(Template("AuxVsStep_Template.xcd"), kOneGraph), S_OK);
    UseResultsFolder("OneGraph");
    std::unique_ptr<ExposedHandler> handler = NewHandler();
    // The first message is held and the second draws. Both have step 10, which is no step back, so
    // the graphs end with x 10 twice.
    handler->OnMessage(kFull);
    handler->OnMessage(kFull);
    // The template brings one graph, and the two that "ControlParameters" still lacks are added to
    // the copy. The third has its points like the others, so an added graph is drawn on in the
    // normal way.
    ASSERT_EQ(Document(*handler, 0)->Chart(1)->GraphCount(), 3);
    EXPECT_EQ(X(*handler, 0, 3), (std::vector<double>{10, 10}));
}

TEST_F(GraphHandlerTest, AClosedChartIsSavedFoundAgainByItsURLOrMadeAgainWithoutItsFile) {
    std::unique_ptr<ExposedHandler> handler = NewHandler();
    Draw(*handler, "Step 1 Rwp 9");
    // The test keeps a reference of its own, because the handler lets go of its pointer in
    // OnDocumentClosing and the lock of the document is looked at after that.
    QorComPtr<IHFDocumentRoot> rwp = handler->Charts()[1].document;
    EXPECT_EQ(handler->Charts()[1].url, ChartFile("Rwp"));
    // Another interface pointer of the same document is the same document.
    QorComPtr<IHFDocumentRoot> other(static_cast<IPKChart2dDocument*>(Document(*handler, 1)),
                                     IID_IHFDocumentRoot, true);
    Host::ResetObservations();
    // The handler saves the document, unlocks it and forgets it, but it does not close it; the
    // host does that in the CloseDocument call below, as it would after the user's click.
    handler->OnDocumentClosing(other.Get());
    EXPECT_TRUE(Host::CallLog::Contains("Ruvex::Document::SaveDocument"));
    EXPECT_FALSE(handler->Charts()[1].document);
    EXPECT_FALSE(dynamic_cast<Host::CChartDocument*>(Host::DocumentOf(rwp.Get()))
                     ->IsLockedBy(GraphHandlerLockOwner));
    ASSERT_EQ(m_host.CloseDocument(rwp.Get()), S_OK);
    rwp.Release();
    other.Release();

    // The point of step 1 can only come from the saved document, which the handler finds again by
    // the URL in its record. Had the chart been made anew, x would be 2 alone.
    Draw(*handler, "Step 2 Rwp 8");
    EXPECT_EQ(X(*handler, 1, 1), (std::vector<double>{1, 2}));
    EXPECT_FALSE(handler->HoldFirstPoint());  // found again: not made anew

    // Closed and its file deleted: made anew from the template, and the first point held.
    QorComPtr<IHFDocumentRoot> closing = handler->Charts()[1].document;
    // The pointer is copied out of the record first, because this call clears the record while the
    // test still needs the document for CloseDocument.
    handler->OnDocumentClosing(closing.Get());
    m_host.CloseDocument(closing.Get());
    closing.Release();
    std::filesystem::remove(ChartFile("Rwp"));
    Draw(*handler, "Step 3 Rwp 7");
    // The earlier points were lost with the file, so the graph starts again at step 3. The hold is
    // set once more because the chart came from the template.
    EXPECT_TRUE(handler->HoldFirstPoint());
    EXPECT_EQ(X(*handler, 1, 1), std::vector<double>{3});

    // Detached, messages change nothing; both documents were saved on the way.
    Host::ResetObservations();
    handler->DetachCharts();
    // One save, because only "Rwp" ever had a document in this test. The records are dropped as
    // well, so the full message after it finds no chart to draw on.
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFDocumentManager::SaveDocumentAs").size(), 1u);
    EXPECT_TRUE(handler->Charts().empty());
    handler->OnMessage(kFull);
    EXPECT_TRUE(Host::CallLog::EntriesOf("IPKChart2dGraph").empty());
}

// Mended: a chart whose save fails as the user closes it is forgotten all the same (kept, it would
// take points that never reach its file), and the failure is reported.
TEST_F(GraphHandlerTest, AChartClosedWhileItsSaveFailsIsForgottenAllTheSame) {
    std::unique_ptr<ExposedHandler> handler = NewHandler();
    Draw(*handler, "Step 1 Rwp 9");
    QorComPtr<IHFDocumentRoot> rwp = handler->Charts()[1].document;
    // The planned status and text have to reach the caller unchanged; the handler puts no message
    // of its own in front of them.
    Host::PlanFault("Ruvex::Document::SaveDocument", E_FAIL, "Disk full.");
    QorResult failure = FailureOf([&] { handler->OnDocumentClosing(rwp.Get()); });
    EXPECT_EQ(failure.Status(), E_FAIL);
    EXPECT_EQ(failure.Message(), "Disk full.");
    EXPECT_FALSE(handler->Charts()[1].document);
    // The URL outlives the document pointer in the record. It is what a later message would look
    // the chart up by.
    EXPECT_EQ(handler->Charts()[1].url, ChartFile("Rwp"));
}

TEST_F(GraphHandlerTest, DestructionSavesAndUnlocksBothCharts) {
    // The plain pointers are read after the handler is gone. The references in "kept" are there to
    // keep the documents alive until then.
    Host::CChartDocument* charts[2] = {nullptr, nullptr};
    QorComPtr<IHFDocumentRoot> kept[2];
    {
        std::unique_ptr<ExposedHandler> handler = NewHandler();
        handler->OnMessage(kFull);
        handler->OnMessage(kFull);
        for (int i = 0; i < 2; ++i) {
            kept[i] = handler->Charts()[i].document;
            charts[i] = Document(*handler, i);
        }
        // The log is emptied at the very end of the scope, so that what follows it is the work of
        // the destructor alone: one SaveDocumentAs for each chart.
        Host::ResetObservations();
    }
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFDocumentManager::SaveDocumentAs").size(), 2u);
    for (Host::CChartDocument* chart : charts)
        EXPECT_FALSE(chart->IsLockedBy(GraphHandlerLockOwner));
    std::string saved;
    ASSERT_EQ(Host::ReadWholeFile(ChartFile("Rwp"), &saved), S_OK);
    // The two full messages gave two points, the first held and drawn with the second. Both must
    // be in the file on disk and not just in the open document.
    EXPECT_NE(saved.find("points 2"), std::string::npos) << saved;
}

// Every message of the handler, with its status and last-description action, each reached through
// the fault plan, a host-side setting or a step called directly. "%1" in a message stands for the
// case's "Rwp" chart file.
TEST_F(GraphHandlerTest, EveryFailureRaisesItsMessage) {
    // The status differs from E_FAIL, the default of the planned faults. A row expecting kHost
    // therefore shows that the host's own status is passed on, while the E_UNEXPECTED rows show
    // that the handler puts its own in its place.
    const HRESULT kHost = E_ACCESSDENIED;
    using Step = std::function<void(ExposedHandler&)>;
    struct Case {
        const char* name;
        Step arrange;  // the fault planned, after what the case needs made
        Step run;      // the step that meets it
        HRESULT status;
        const char* message;
        int action;
    };
    // Calling this only builds the step; the fault is planned when the step runs. The values are
    // captured by copy because the steps run later, in the loop.
    auto plan = [](const char* call, HRESULT status = E_FAIL, int nth = 0) -> Step {
        return [=](ExposedHandler&) { Host::PlanFault(call, status, "The host refuses.", nth); };
    };
    Step nothing = [](ExposedHandler&) {};
    // The order matters: a fault planned before the chart is made could be met while making it,
    // and the row would get a different message.
    auto then = [](Step first, Step second) -> Step {
        return [=](ExposedHandler& handler) {
            first(handler);
            second(handler);
        };
    };
    auto draw = [](const std::string& text) -> Step {
        return [=](ExposedHandler& handler) { Draw(handler, text); };
    };
    // Both charts made (the second in the second message: the first chart made anew holds the
    // points after it): a message goes straight to the drawing.
    Step made = then(draw("Step 1 Rwp 9 Temperature 3"), draw("Step 1 Rwp 9 Temperature 3"));
    // The "Rwp" chart made and a first point held: the next point opens the view.
    Step held =
        then(draw("Step 1 Rwp 9"), [](ExposedHandler& h) { h.OnMessage(Stats("Step 2 Rwp 9")); });
    // The steps capture this variable by reference, and the loop sets it to the file of the
    // current case before running them. A copy would still be empty when the step runs.
    std::string rwpFile;
    // The template is read before any case has changed it, because the loop writes this text back
    // at the start of each case.
    const std::string rwpTemplate = FileText(Template("RwpVsStep_Template.xcd"));
    // With the chart file already in place the handler looks for the document instead of copying
    // the template, which is how the three "existing file" rows reach their messages.
    Step fileThere = [&](ExposedHandler&) {
        ASSERT_EQ(Host::WriteWholeFile(rwpFile, rwpTemplate), S_OK);
    };
    // The text of the run steps is chosen to reach the failing call. Step 0 after step 1 goes
    // back, so the graph is cleared; Cycle 3 differs from the template's "Cycle 1", so the title
    // is read and written; a plain "Step 2 Rwp 9" does neither.
    const Case kCases[] = {
        {"null chart document", nothing, [](ExposedHandler& h) { h.GetSingleChart(nullptr); },
         E_INVALIDARG, "Expecting non-null chart document", 0},
        {"two charts",
         [&](ExposedHandler&) {
             Host::WriteWholeFile(Template("RwpVsStep_Template.xcd"),
                                  "xcd 1\nchart Cycle 1\nchart Cycle 1\nend\n");
         },
         draw("Step 1 Rwp 9"), E_ABORT, "Can only handle zero or one charts", 0},
        {"null chart", nothing,
         [](ExposedHandler& h) { h.GetGraphOfRecord(nullptr, h.Charts()[0].graphs[0]); },
         E_INVALIDARG, "CQuellanGraphHandler: Chart pointer is NULL", 0},
        {"graph not cleaned", plan("IPKChart2dGraph::Clear", kHost), draw("Step 1 Rwp 9"), kHost,
         "Unable to clean graph", 0},
        {"point count", then(made, plan("IPKChart2dGraph::get_PointCount")), draw("Step 2 Rwp 9"),
         E_UNEXPECTED, "Unable to get number of graph points", 1},
        {"last x", then(made, plan("IPKChart2dGraph::get_XValue")), draw("Step 2 Rwp 9"),
         E_UNEXPECTED, "Unable to get last x-Value", 1},
        {"graph not cleared", then(made, plan("IPKChart2dGraph::Clear")), draw("Step 0 Rwp 9"),
         E_UNEXPECTED, "Unable to clear graph", 1},
        {"x value", then(made, plan("IPKChart2dGraph::AddXValue")), draw("Step 2 Rwp 9"),
         E_UNEXPECTED, "Unable to set x-value in graph", 0},
        {"y value", then(made, plan("IPKChart2dGraph::AddYValue")), draw("Step 2 Rwp 9"),
         E_UNEXPECTED, "Unable to set y-value in graph", 0},
        {"chart properties", then(made, plan("IPKChart2d::get_Properties")),
         draw("Step 2 Rwp 9 Cycle 3"), E_UNEXPECTED, "Unable to obtain Chart2dProperties interface",
         0},
        {"title object", then(made, plan("IPKChart2dProperties::get_Title")),
         draw("Step 2 Rwp 9 Cycle 3"), E_UNEXPECTED, "Unable to obtain IPKChartTitle interface", 0},
        {"title text", then(made, plan("IPKChartTitle::get_Text")), draw("Step 2 Rwp 9 Cycle 3"),
         E_UNEXPECTED, "Unable to get chart title", 0},
        {"new title", then(made, plan("IPKChartTitle::put_Text")), draw("Step 2 Rwp 9 Cycle 3"),
         E_UNEXPECTED, "Unable to set chart title", 0},
        {"view manager", then(held, plan("IHFContainerRoot::get_ViewManager")),
         [](ExposedHandler& h) { h.OnMessage(Stats("Step 3 Rwp 9")); }, E_UNEXPECTED,
         "Unable to get View manager interface", 1},
        {"folder manager", plan("IHFContainerRoot::get_FolderManager"), draw("Step 1 Rwp 9"),
         E_UNEXPECTED, "Unable to get Folder manager interface", 1},
        {"document manager", plan("IHFContainerRoot::get_DocumentManager"), draw("Step 1 Rwp 9"),
         E_UNEXPECTED, "Unable to get document manager interface", 1},
        {"disk manager", plan("IHFContainerRoot::get_DiskManager"), draw("Step 1 Rwp 9"),
         E_UNEXPECTED, "Unable to get Disk manager interface", 1},
        {"document not deleted", then(made, plan("IHFDocumentManager::DeleteDocument")),
         [](ExposedHandler& h) { h.DeleteChartDocuments(); }, E_UNEXPECTED,
         "QuellanGraphHandler: Unable to delete document", 0},
        {"no document to show", nothing, [](ExposedHandler& h) { h.ShowChart(nullptr); },
         E_INVALIDARG, "QuellanGraphHandler: No chart document", 0},
        {"no view", then(held, plan("IHFViewManager::OpenView", kHost)),
         [](ExposedHandler& h) { h.OnMessage(Stats("Step 3 Rwp 9")); }, kHost,
         "QuellanGraphHandler: Unable to get a view of the chart document", 0},
        {"core folder", plan("IHFFolderManager::get_CoreFolder", kHost), draw("Step 1 Rwp 9"),
         kHost, "Unable to obtain core folder", 0},
        {"empty template name", nothing, [](ExposedHandler& h) { h.MakeTemplatePath(""); },
         E_INVALIDARG, "Empty template file name", 0},
        {"existence unknown", plan("IHFDiskManager::FileExists"), draw("Step 1 Rwp 9"),
         E_UNEXPECTED, "Unable to detect if file \"%1\" exist.\n", 1},
        {"existing file not located", then(fileThere, plan("IHFDocumentManager::FindDocument")),
         draw("Step 1 Rwp 9"), E_UNEXPECTED, "Failed to located document with URL \"%1\".\n", 1},
        {"existing file not found",
         then(fileThere, plan("IHFDocumentManager::FindDocument", S_FALSE)), draw("Step 1 Rwp 9"),
         E_POINTER, "Failed to obtain a valid pointer to a text document with id \"%1\".\n", 0},
        {"existing file not opened", then(fileThere, plan("IHFDocumentInfo::get_Content", kHost)),
         draw("Step 1 Rwp 9"), kHost, "Unable to obtain document content for \"Rwp\".\n.\n", 1},
        {"template not copied", plan("IHFDiskManager::CopyFile"), draw("Step 1 Rwp 9"),
         E_UNEXPECTED, "Unable to copy graph template file.\n", 1},
        {"template not read", plan("IHFDocumentManager::ImportDocument", kHost),
         draw("Step 1 Rwp 9"), kHost, "Unable to read in chart template file", 0},
        {"unreadable value", nothing, draw("Step 1 Rwp x"), E_UNEXPECTED,
         "Unable to read variable from message", 0},
        {"no chart document", nothing,
         [](ExposedHandler& h) {
             // A model document is a valid document root but no chart. It is put into a copy of
             // the record, so the handler itself never holds it and does not meet it when it is
             // destroyed.
             auto model = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
             Handler::ChartRecord record = h.Charts()[1];
             record.document =
                 QorComPtr<IHFDocumentRoot>(model->Unknown(), IID_IHFDocumentRoot, true);
             h.GetChartDocument(record);
         },
         E_POINTER, "Unable to obtain a chart document.", 0},
        {"update not begun", then(made, plan("IPKChart2dDocument::BeginUpdate")),
         draw("Step 2 Rwp 9"), E_UNEXPECTED, "IPKChart method BeginUpdate failed", 0},
    };
    int number = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty log, the original template and a new folder "Case1",
        // "Case2" and so on. Without the new folder a case would find the chart file left by the
        // one before it.
        Host::ResetObservations();
        ASSERT_EQ(Host::WriteWholeFile(Template("RwpVsStep_Template.xcd"), rwpTemplate), S_OK);
        UseResultsFolder("Case" + std::to_string(++number));
        rwpFile = ChartFile("Rwp");
        std::unique_ptr<ExposedHandler> handler = NewHandler();
        c.arrange(*handler);
        QorResult failure = FailureOf([&] { c.run(*handler); });
        // The faults are cleared while the handler still lives. Its destruction at the end of the
        // pass saves and unlocks the charts, and should not meet a fault meant for the step.
        Host::ClearFaults();
        EXPECT_EQ(failure.Status(), c.status);
        // QorFormat puts the path of this case's chart file in place of "%1"; messages without it
        // come out unchanged.
        EXPECT_EQ(failure.Message(), QorFormat(c.message, rwpFile));
        EXPECT_EQ(failure.Action(), c.action);
    }
}

}  // namespace

// The end of a refinement job: the reports' links over small fixture reports, the steps over a
// results folder of a job's files (each present or missing, the show flag, no job), every failure
// a host call can cause, raised or quiet, with the steps after it run or not, and a whole Rietveld
// job that the simulated server runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/chart_document.h"
#include "host/doc_event_handlers.h"
#include "host/job_server.h"
#include "host/model_document.h"
#include "host/study_table_document.h"
#include "host/whole_file.h"
#include "refinement_handler_test_support.h"

namespace {

using namespace refinement_test;
using Host::CallLog;
namespace fs = std::filesystem;

// A project in a folder of the given name, with a job of the job manager (prefix "Job1") that a
// handler follows; the job is not started, its results folder is filled by the test.
class FinishProject {
public:
    // The leaf becomes part of the host's folder, and so of the installed graphics' paths, which
    // lets a test put awkward characters into them. The managers are handed to the host and the
    // job is made before the handler, but the handler is not attached: a test calls Attach itself,
    // or leaves it out to see the handler without a job.
    explicit FinishProject(const std::string& leaf = "quarzel-finish") {
        // The process id keeps parallel test processes apart and the counter keeps projects of one
        // process apart, so a second project made in the same process gets a folder ending in "-1"
        // where the first ended in "-0".
        static std::atomic<int> counter{0};
        LoadedModule::Registered();
        m_folder = (fs::temp_directory_path() /
                    (leaf + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
                       .string();
        // A folder left by an earlier process with the same id would add stray files to the
        // listings the tests count, so it goes first.
        fs::remove_all(m_folder);
        m_host = std::make_unique<Host::InMemoryHost>(m_folder);
        m_jobs = QorComPtr<Host::CJobManager>::Adopt(Host::NewJobManager(*m_host));
        m_host->SetJobManager(m_jobs.Get());
        m_links = QorComPtr<Host::CDocEventHandlerManager>::Adopt(
            Host::NewDocEventHandlerManager(m_host->ContainerRoot()));
        m_host->SetDocEventHandlerManager(m_links.Get());
        m_job = NewRefinementJob(*m_host, *m_jobs.Get());
        m_handler = std::make_unique<DirectHandler>(*m_host);
        // Building the project makes host calls of its own. Clearing them here lets the log start
        // with what the test does.
        Host::ResetObservations();
    }
    // The handler and the references to the job and the managers go before the host they work
    // with, and the folder goes last, when nothing uses its files. Removal reports into an error
    // code because a destructor must not throw.
    ~FinishProject() {
        m_handler.reset();
        m_job.Release();
        m_jobs.Release();
        m_links.Release();
        m_host.reset();
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    Host::InMemoryHost& HostApp() { return *m_host; }
    Host::CManagedJob& Job() { return *m_job.Get(); }
    DirectHandler& Handler() { return *m_handler; }
    // The folder ends with its separator, since Write, Read and the tests append a file name to it
    // directly. The reference belongs to the job and is good only while this project lives.
    const std::string& Results() const { return m_job->ResultsFolder(); }
    std::string Stylesheet() const { return m_host->InstallationFolder() + "/Graphics/corlog.css"; }
    std::string Banner() const {
        return m_host->InstallationFolder() + "/Graphics/reportbanner.gif";
    }
    // From here the handler has a job to ask for its results folder, prefix and show flag. A
    // failed ASSERT returns from this function only, not from the test that called it.
    void Attach() { ASSERT_EQ(m_handler->Events()->AttachJob(m_job.Get()), S_OK); }
    void Write(const std::string& name, const std::string& bytes) {
        ASSERT_EQ(Host::WriteWholeFile(Results() + name, bytes), S_OK);
    }
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. When the read
    // fails, the test is marked failed with the file's name and still goes on with whatever was
    // read.
    std::string Read(const std::string& name) {
        std::string bytes;
        EXPECT_EQ(Host::ReadWholeFile(Results() + name, &bytes), S_OK) << name;
        return bytes;
    }
    // The job's files: its Rwp chart, its trajectory of three cycles, the raw trajectory, the
    // structure, the chart, the status text and a report.
    void WriteJobFiles() {
        // Three points, one for each frame of the trajectory below, as the two documents are the
        // ends of the link that the second step makes.
        auto chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
        chart->SetName("Job1 E vs Rwp");
        chart->Chart(1)->AddGraph()->SetPoints({1, 2, 3}, {40.5, 12.25, 1.5});
        Write("Job1 E vs Rwp.xcd", chart->ToText());
        auto trajectory = QorComPtr<Host::CModelDocument>::Adopt(Host::NewTrajectoryDocument(3));
        trajectory->SetName("Job1");
        // Frames count from 1, and the values differ so that a shifted row shows: Rwp is 40, 20
        // and 13.33 for frames 1, 2 and 3. The study table is later checked for 20 in row 2.
        for (LONG frame = 1; frame <= 3; ++frame) {
            trajectory->Trajectory()->SetFrameValue(frame, "Rwp", 40.0 / frame);
            trajectory->Trajectory()->SetFrameValue(frame, "Step Number", frame);
        }
        Write("Job1.xtd", trajectory->ToText());
        // Four bytes are enough, because the tests here look only at whether the file is found by
        // its extension and hidden.
        Write("Job1.trj", "QPTR");
        Write("Job1.xsd", RefinementProject::NewRutile("Job1")->ToText());
        auto pattern = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
        pattern->SetName("Job1");
        Write("Job1.xcd", pattern->ToText());
        Write("Job1 Status.txt", "Pawley: 3 cycles\n");
        Write("Job1.htm", kReport);
    }

    // One HREF= and one src=, both quoted and both relative, with text around them that has to
    // survive the rewrite unchanged. It also serves as the good report placed after a bad one.
    static constexpr const char* kReport =
        "<HTML><HEAD><LINK REL=\"stylesheet\" HREF=\"../server/corlog.css\"></HEAD>\n"
        "<BODY><IMG src=\"../server/reportbanner.gif\"><P>Rwp 1.50 %</P></BODY></HTML>\n";

private:
    std::string m_folder;
    std::unique_ptr<Host::InMemoryHost> m_host;
    QorComPtr<Host::CJobManager> m_jobs;
    QorComPtr<Host::CDocEventHandlerManager> m_links;
    QorComPtr<Host::CManagedJob> m_job;
    std::unique_ptr<DirectHandler> m_handler;
};

// The text with "@S@" and "@B@" replaced by the two values the report should hold.
std::string Filled(std::string text, const std::string& stylesheet, const std::string& banner) {
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"@S@", stylesheet}, {"@B@", "FILE://" + banner}}) {
        // The search resumes behind the inserted value, so a path that happened to contain a mark
        // would not be replaced again and the loop always ends.
        for (std::size_t at = text.find(mark); at != std::string::npos;
             at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
    }
    return text;
}

// A report as it is written to the results folder and as it should read afterwards. Cases with
// several reports name them a, b, c in the order in which the pass is expected to reach them,
// since what happens to one depends on those before it.
struct Report {
    const char* name;
    const char* text;
    // The text after the pass, "@S@" and "@B@" standing for the installed values; null when the
    // report stays as it was.
    const char* after;
};

// Calls the link step directly, without the operation and the other four steps. The cases fix its
// rules: the keys are matched with their case, the value must be in double quotes that close
// before the tag's '>', a report is saved only when both keys were replaced, and the first report
// that fails ends the pass without an error.
TEST(RefinementJobFinishTest, TheReportsLinksPointAtTheInstalledGraphics) {
    struct Case {
        const char* name;
        std::vector<Report> reports;
    };
    // In the last case a.htm has both keys and is saved, b.htm has no src= and ends the pass, and
    // c.htm is never rewritten although it is well formed. One save is expected for the three
    // reports.
    const Case cases[] = {
        {"both values between their quotes, the rest byte for byte",
         {{"Job1.htm", FinishProject::kReport,
           "<HTML><HEAD><LINK REL=\"stylesheet\" HREF=\"@S@\"></HEAD>\n"
           "<BODY><IMG src=\"@B@\"><P>Rwp 1.50 %</P></BODY></HTML>\n"}}},
        {"only the first occurrence of each key",
         {{"Job1.htm",
           "<LINK HREF=\"a.css\"><LINK HREF=\"b.css\"><IMG src=\"a.gif\"><IMG src=\"b.gif\">",
           "<LINK HREF=\"@S@\"><LINK HREF=\"b.css\"><IMG src=\"@B@\"><IMG src=\"b.gif\">"}}},
        {"a src= before HREF= is the one rewritten",
         {{"Job1.htm", "<IMG src=\"a.gif\"><A HREF=\"b.htm\"><IMG src=\"c.gif\">",
           "<IMG src=\"@B@\"><A HREF=\"@S@\"><IMG src=\"c.gif\">"}}},
        {"a lower-case key ends the pass quietly",
         {{"a.htm", "<LINK href=\"a.css\"><IMG src=\"a.gif\">", nullptr},
          {"b.htm", "<LINK HREF=\"b.css\"><IMG src=\"b.gif\">", nullptr}}},
        {"an unquoted value ends the pass",
         {{"a.htm", "<LINK HREF=a.css><IMG src=\"a.gif\">", nullptr},
          {"b.htm", FinishProject::kReport, nullptr}}},
        {"a single-quoted value ends the pass",
         {{"a.htm", "<LINK HREF='a.css'><IMG src=\"a.gif\">", nullptr}}},
        {"a closing quote beyond the tag ends the pass",
         {{"a.htm", "<LINK HREF=\"a.css><IMG src=\"a.gif\">", nullptr}}},
        {"a '>' inside a quoted value ends the pass",
         {{"a.htm", "<IMG src=\"a>b.gif\"><LINK HREF=\"a.css\">", nullptr}}},
        {"two reports whose first lacks src=: neither is saved",
         {{"a.htm", "<LINK HREF=\"a.css\"><P>no banner</P>", nullptr},
          {"b.htm", FinishProject::kReport, nullptr}}},
        {"the reports before a bad one are rewritten, the bad one and the later ones kept",
         {{"a.htm", "<LINK HREF=\"a.css\"><IMG src=\"a.gif\">",
           "<LINK HREF=\"@S@\"><IMG src=\"@B@\">"},
          {"b.htm", "<LINK HREF=\"b.css\">", nullptr},
          {"c.htm", "<LINK HREF=\"c.css\"><IMG src=\"c.gif\">", nullptr}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FinishProject project;
        // The step takes the results folder from the attached job, so without this it would have
        // no folder to list.
        project.Attach();
        for (const Report& report : c.reports) project.Write(report.name, report.text);
        // Anything logged while the reports were written is dropped, so that the saves counted
        // below are those of the pass alone.
        Host::ResetObservations();
        project.Handler()->FixReportLinks();
        int saved = 0;
        for (const Report& report : c.reports) {
            SCOPED_TRACE(report.name);
            const std::string expected =
                report.after ? Filled(report.after, project.Stylesheet(), project.Banner())
                             : std::string(report.text);
            EXPECT_EQ(project.Read(report.name), expected);
            saved += report.after ? 1 : 0;
        }
        // The bytes alone would not show a report that was saved again unchanged. Counting the
        // saves does: a case whose reports all have a null "after" must give zero.
        EXPECT_EQ(CallLog::EntriesOf("Ruvex::Document::SaveDocument").size(),
                  static_cast<std::size_t>(saved));
    }
}

// The host's folder name holds '&', '"', '#' and '%', and it reappears in both installed paths. A
// raw '"' would end the attribute early, and a raw '#' or '%' would be read as a fragment or an
// escape in the banner's URL.
TEST(RefinementJobFinishTest, InstalledPathsThatWouldCloseAValueOrChangeTheUrlAreEscaped) {
    FinishProject project("quarzel-finish & \"q\" #1 %2");
    project.Attach();
    project.Write("Job1.htm", FinishProject::kReport);
    project.Handler()->FixReportLinks();
    // Works character by character, so an escape it has just written is not escaped again. The two
    // URL escapes apply only when asked for: "#1 %2" stays as it is in the stylesheet's path and
    // becomes "%231 %252" in the banner's.
    auto escaped = [](std::string path, bool url) {
        std::string out;
        for (char c : path) {
            if (c == '&')
                out += "&amp;";
            else if (c == '"')
                out += "&quot;";
            else if (url && c == '#')
                out += "%23";
            else if (url && c == '%')
                out += "%25";
            else
                out += c;
        }
        return out;
    };
    const std::string stylesheet = escaped(project.Stylesheet(), false);
    const std::string banner = escaped(project.Banner(), true);
    // The expected values are checked against literal text first. Otherwise a folder name that
    // never reached the paths would let the comparison below pass with nothing escaped.
    EXPECT_NE(stylesheet.find("quarzel-finish &amp; &quot;q&quot; #1 %2"), std::string::npos);
    EXPECT_NE(banner.find("quarzel-finish &amp; &quot;q&quot; %231 %252"), std::string::npos);
    EXPECT_EQ(project.Read("Job1.htm"), "<HTML><HEAD><LINK REL=\"stylesheet\" HREF=\"" +
                                            stylesheet + "\"></HEAD>\n<BODY><IMG src=\"FILE://" +
                                            banner + "\"><P>Rwp 1.50 %</P></BODY></HTML>\n");
}

// Where each of the five steps shows in the log that it ran.
std::vector<std::string> StepMarks(const std::string& results) {
    // In step order: report links, chart link, study table, hiding the raw trajectory, refreshing
    // the project. The second step asks for one fixed file name instead of listing a pattern, so
    // its mark is the joining of that name to the folder. Callers index this list, so the order
    // matters.
    return {
        "Jorvat::ListFiles " + Host::Quote(results + "*.htm"),
        "IHFDiskManager::CombinePath " + Host::Quote(results) + " \"Job1 E vs Rwp.xcd\"",
        "Jorvat::ListFiles " + Host::Quote(results + "*.xtd"),
        "Jorvat::ListFiles " + Host::Quote(results + "*.trj"),
        "Jorvat::RefreshProject",
    };
}

// Counts the steps that began, from 0 to 5, including one that failed after its mark was logged.
// It does not check their order; InOrder does that.
int StepsRun(const std::string& results) {
    int run = 0;
    for (const std::string& mark : StepMarks(results))
        if (!CallLog::EntriesOf(mark).empty()) ++run;
    return run;
}

// Every file is present and no fault is planned, so all five steps finish. The log is checked for
// order only, with other host calls allowed between the listed ones, and the operation has to
// enclose all the steps.
TEST(RefinementJobFinishTest, TheStepsRunInOrderOverTheJobsResults) {
    FinishProject project;
    project.WriteJobFiles();
    project.Attach();
    EXPECT_EQ(Result(project.Handler().Events()->OnResultsReady()), (Outcome{S_OK, ""}));
    const std::string results = project.Results();
    // SaveDocument appears twice on purpose: the first match is the rewritten report and the
    // second, after the trajectory is inserted, is the study table.
    EXPECT_TRUE(InOrder(CallLog::Entries(),
                        {"IHFOperationManager::BeginOperation Powder Refinement \"Powder "
                         "refinement\" 3",
                         StepMarks(results)[0], "Ruvex::Document::SaveDocument",
                         StepMarks(results)[1], "IHFDocEventHandlerManager::RegisterHandler",
                         StepMarks(results)[2], "IHFDocumentManager::CreateDocumentInFolder",
                         "Ruvex::Document::InsertTrajectory", "Ruvex::Document::SaveDocument",
                         StepMarks(results)[3], "IHFDiskManager::SetHidden " + results + "Job1.trj",
                         StepMarks(results)[4], "IHFOperation ended Powder Refinement"}));
    // No operation may stay open once the handler has answered.
    EXPECT_EQ(project.HostApp().OpenOperationCount(), 0);

    // The study table, named by the prefix, one row per cycle of the trajectory.
    QorComPtr<IUnknown> opened;
    ASSERT_EQ(Host::OpenDocumentFile(results + "Job1.std", &opened), S_OK);
    auto* study = dynamic_cast<Host::CStudyTableDocument*>(Host::DocumentOf(opened.Get()));
    ASSERT_NE(study, nullptr);
    // One row for each of the three frames. Cells are addressed by column and then row, both as
    // the table numbers them, and row 2 holds 40 / 2 = 20.
    EXPECT_EQ(study->RowCount(), 3);
    const LONG rwp = study->Column("Rwp");
    EXPECT_EQ(study->Cell(rwp, 2).Double(), 20.0);

    // The raw trajectory is hidden; the others are listed as they were.
    for (const Host::ResultFile& file : project.Job().FolderFiles())
        EXPECT_EQ(file.visible, fs::path(file.path).extension() != ".trj") << file.path;
}

// Things that are absent are not errors: a missing file or an empty answer costs only what depends
// on it, and the later steps go on. Only the missing job makes the handler answer with a failure.
TEST(RefinementJobFinishTest, MissingFilesTheShowFlagAndNoJob) {
    struct Case {
        const char* name;
        std::vector<std::string> removed;
        bool show;
        bool attached;
        // A fault planned as a success without an answer: the call gives nothing.
        const char* emptyAnswer;
        Outcome outcome;
        int stepsRun;
        // Whether a link between the chart and the trajectory was registered with the host, which
        // takes both documents.
        bool linked;
        // Whether the host was asked for the table, and whether it was saved.
        bool tableMade;
        bool tableSaved;
    };
    const Outcome kOk = {S_OK, ""};
    // A step counts as run even when it finds nothing, so rows with a removed file still expect 5.
    // Removing Job1.xtd costs both the link, which needs two ends, and the table, which has no
    // frames to show. When the host returns no table, tableMade is still true because it was asked
    // for one.
    const Case cases[] = {
        {"everything there", {}, true, true, nullptr, kOk, 5, true, true, true},
        {"no Rwp chart: no link, the later steps still run",
         {"Job1 E vs Rwp.xcd"},
         true,
         true,
         nullptr,
         kOk,
         5,
         false,
         true,
         true},
        {"no trajectory document: no link and no table",
         {"Job1.xtd"},
         true,
         true,
         nullptr,
         kOk,
         5,
         false,
         false,
         false},
        {"no trajectory analysis: the table is made and left unsaved, the later steps run",
         {},
         true,
         true,
         "Ruvex::Container::GetLogic",
         kOk,
         5,
         true,
         true,
         false},
        {"the host makes no table: the step ends quietly",
         {},
         true,
         true,
         "IHFDocumentManager::CreateDocumentInFolder",
         kOk,
         5,
         true,
         true,
         false},
        {"results the user did not ask to see", {}, false, true, nullptr, kOk, 5, true, true, true},
        {"no attached job: the null-pointer status, the later steps not run",
         {},
         true,
         false,
         nullptr,
         {E_POINTER, "Attempt to use a null reference."},
         0,
         false,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FinishProject project;
        project.WriteJobFiles();
        // The full set is written first and the case's files are then taken away, so each row
        // differs from the complete folder only in what it names.
        for (const std::string& name : c.removed) fs::remove(project.Results() + name);
        project.Job().SetShowResults(c.show);
        if (c.attached) project.Attach();
        Host::ResetObservations();
        // S_FALSE is a success code, so a check for failure lets it through and the handler has to
        // notice that the returned object is null.
        if (c.emptyAnswer) Host::PlanFault(c.emptyAnswer, S_FALSE);
        EXPECT_EQ(Result(project.Handler().Events()->OnResultsReady()), c.outcome);
        const std::string results = project.Results();
        EXPECT_EQ(StepsRun(results), c.stepsRun);
        EXPECT_EQ(!CallLog::EntriesOf("IHFDocEventHandlerManager::RegisterHandler").empty(),
                  c.linked);
        EXPECT_EQ(!CallLog::EntriesOf("IHFDocumentManager::CreateDocumentInFolder").empty(),
                  c.tableMade);
        EXPECT_EQ(fs::exists(results + "Job1.std"), c.tableSaved);
        EXPECT_EQ(project.HostApp().OpenOperationCount(), 0);
        // This holds for the row without a job too: the operation begins before the job is first
        // used, and it is closed again although no step ran.
        EXPECT_EQ(project.HostApp().Operations(), std::vector<std::string>{"Powder Refinement"});
        // The structures are refreshed twice, first without showing and later with the flag. The
        // last pattern carries the job's prefix, so that of the charts only the job's own is shown
        // and the Rwp chart is not.
        if (c.stepsRun == 5) {
            // Every refresh in the order of its patterns, the show flag only on the last three.
            const std::string flag = c.show ? " show" : " noshow";
            std::vector<std::string> refreshed;
            for (const std::string& entry : CallLog::EntriesOf("Jorvat::RefreshResults"))
                refreshed.push_back(entry);
            EXPECT_EQ(
                refreshed,
                (std::vector<std::string>{
                    "Jorvat::RefreshResults " + Host::Quote(results + "*Status.txt") + " noshow 1",
                    "Jorvat::RefreshResults " + Host::Quote(results + "*.xsd") + " noshow 1",
                    "Jorvat::RefreshResults " + Host::Quote(results + "*.xcd") + " noshow 1",
                    "Jorvat::RefreshResults " + Host::Quote(results + "*.xsd") + flag + " 1",
                    "Jorvat::RefreshResults " + Host::Quote(results + "*.xtd") + flag + " 1",
                    "Jorvat::RefreshResults " + Host::Quote(results + "*Job1.xcd") + flag + " 1"}));
        }
        // The planned fault is not held by the project, so one left over would strike the next
        // case.
        Host::ClearFaults();
    }
}

// Each row lets one host call fail and checks three things: what the handler answers, how many
// steps began, and that the operation was closed. A failure is either raised, which stops the
// steps after it, or quiet, which lets all five run.
TEST(RefinementJobFinishTest, EveryFailureOfTheSteps) {
    struct Case {
        const char* call;
        // A positive number picks one call among several of the same name, which places the fault
        // in a chosen step. For get_ResultsFolder, the calls 1 to 5 fail at the start of the steps
        // one to five, before the step's mark, and so leave 0 to 4 steps begun.
        int nth;
        // The status and text the job handler answers; S_OK for a quiet row.
        Outcome outcome;
        // How many of the five steps began (their marks in the log).
        int stepsRun;
    };
    // The status and text planned for every row. Rows that expect this value show the host's error
    // passed on unchanged; the others show where the handler puts its own text in its place or
    // goes on without an error.
    const Outcome host = {E_ACCESSDENIED, "The host says no."};
    // The rows follow the order in which the handler makes the calls. The same call can matter
    // differently by place: the first ImportDocument opens a report and its failure is raised,
    // while the second to fourth serve the link and the table and are passed over quietly.
    const Case cases[] = {
        {"IHFOperationManager::BeginOperation", 0, host, 0},
        {"IHFManagedJob::get_ResultsFolder", 1, host, 0},
        {"IHFFolderManager::get_CoreFolder", 0, host, 0},
        {"IHFDiskManager::CombinePath", 1, host, 0},
        {"IHFDiskManager::CombinePath", 3, host, 0},
        {"Jorvat::ListFiles", 1, host, 1},
        {"IHFDocumentManager::ImportDocument", 1, {E_UNEXPECTED, "Unable to import document."}, 1},
        {"IPKTextDocument::get_Text", 0, host, 1},
        {"IPKTextDocument::Clear", 0, host, 1},
        {"IPKTextDocument::put_Text", 0, host, 1},
        {"Ruvex::Document::SaveDocument", 1, host, 1},
        {"IHFManagedJob::get_ResultsFolder",
         2,
         {E_UNEXPECTED, "Unable to find results folder."},
         1},
        {"IHFManagedJob::get_JobPrefix", 1, {E_UNEXPECTED, "Unable to get job prefix."}, 1},
        {"IHFDiskManager::CombinePath", 4, host, 2},
        {"IHFDocumentManager::ImportDocument", 2, {S_OK, ""}, 5},
        {"IHFDocumentManager::ImportDocument", 3, {S_OK, ""}, 5},
        {"IHFContainerRoot::get_DocEventHandlerManager", 0, host, 2},
        {"IHFDocEventHandlerManager::RegisterHandler", 0, host, 2},
        {"IHFManagedJob::get_ResultsFolder", 3, host, 2},
        {"Jorvat::ListFiles", 2, host, 3},
        {"Ruvex::Container::GetDocumentManager", 0, host, 3},
        {"IHFManagedJob::get_JobPrefix", 2, host, 3},
        {"Ruvex::Document::RelativeFileURL", 0, host, 3},
        {"IHFDocumentManager::CreateDocumentInFolder", 0, host, 3},
        {"IHFContainerRoot::get_ModuleManager", 0, {E_FAIL, "Failed to get Module Manager"}, 3},
        {"IHFModuleManager::GetExtension", 0, {E_FAIL, "Failed to get Extension"}, 3},
        {"IHFDocumentManager::ImportDocument", 4, {S_OK, ""}, 5},
        {"Ruvex::Document::SaveDocument", 2, host, 3},
        {"IHFManagedJob::get_ResultsFolder", 4, host, 3},
        {"Jorvat::ListFiles", 3, host, 4},
        {"IHFDiskManager::SetHidden", 0, {S_OK, ""}, 5},
        {"IHFManagedJob::get_ResultsFolder", 5, host, 4},
        {"IHFManagedJob::get_ShowResults", 0, host, 4},
        {"Jorvat::RefreshProject", 0, host, 5},
        {"IHFManagedJob::get_JobPrefix", 3, host, 5},
        {"Jorvat::RefreshResults", 4, host, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " #" + std::to_string(c.nth));
        FinishProject project;
        project.WriteJobFiles();
        project.Attach();
        Host::ResetObservations();
        Host::PlanFault(c.call, host.status, host.message, c.nth);
        EXPECT_EQ(Result(project.Handler().Events()->OnResultsReady()), c.outcome);
        Host::ClearFaults();
        EXPECT_EQ(StepsRun(project.Results()), c.stepsRun);
        EXPECT_EQ(project.HostApp().OpenOperationCount(), 0);
        // When beginning the operation is what fails, there is none to find in the host's list.
        // The comparison is with a std::string so that the text is compared and not the pointers.
        if (c.call != std::string("IHFOperationManager::BeginOperation")) {
            EXPECT_EQ(project.HostApp().Operations(),
                      std::vector<std::string>{"Powder Refinement"});
        }
        // A quiet failure must not cut the work short, so the refreshes of the last step have to
        // be in the log.
        if (c.outcome.status == S_OK) {
            EXPECT_FALSE(CallLog::EntriesOf("Jorvat::RefreshResults").empty());
        }
    }
}

// Here the host does return an analysis object, but one that lacks the interface asked for. Unlike
// an empty answer, which leaves the table unsaved and goes on, this is raised: the table step has
// begun, making 3, and hiding and refreshing do not follow.
TEST(RefinementJobFinishTest, ATrajectoryAnalysisWithoutItsInterfaceIsAFailedQuery) {
    FinishProject project;
    project.WriteJobFiles();
    project.Attach();
    // With no interface named in its argument list, the object has none of the analysis to offer.
    auto logic = QorComPtr<TestLogicOf<>>::Adopt(new TestLogicOf<>);
    project.HostApp().SetLogic("TRJAnalysis", logic.Get());
    Host::ResetObservations();
    const Outcome outcome = Result(project.Handler().Events()->OnResultsReady());
    EXPECT_EQ(outcome.status, E_NOINTERFACE);
    EXPECT_EQ(outcome.message, "The object does not support the interface " +
                                   GuidToString(IID_IHFTRJAnalysis) + ".");
    EXPECT_EQ(StepsRun(project.Results()), 3);
    EXPECT_FALSE(fs::exists(project.Results() + "Job1.std"));
    EXPECT_EQ(project.HostApp().OpenOperationCount(), 0);
    // The host's entry is cleared while the object still exists; logic is declared after project
    // and is therefore released first.
    project.HostApp().SetLogic("TRJAnalysis", nullptr);
}

// The only test here in which the job is launched by Refine and its files come from the run. It
// checks the handler the job itself was given, from the events through the files to the working
// link, once for each value of the show flag.
TEST(RefinementJobRunTest, ARietveldJobOnTheSimulatedServerIsFollowedToItsEnd) {
    for (const bool show : {true, false}) {
        SCOPED_TRACE(show ? "results shown" : "results not shown");
        RefinementProject project;
        Host::InMemoryHost& host = project.HostApp();
        // The handler registers its link through the host's manager, so one is put in place before
        // the job is launched, and it is kept here to count the links afterwards.
        auto links = QorComPtr<Host::CDocEventHandlerManager>::Adopt(
            Host::NewDocEventHandlerManager(host.ContainerRoot()));
        host.SetDocEventHandlerManager(links.Get());
        project.Set(false, 2);
        ASSERT_EQ(Result(project.Refinement()->Refine(project.Scope(), project.Pattern(), nullptr)),
                  (Outcome{S_OK, ""}));
        Host::CManagedJob& job = *project.LastJob();
        // Refine has submitted the job but it has not run yet, so the flag is set in time for the
        // handler to read it when the results are ready.
        job.SetShowResults(show);
        Host::ResetObservations();
        ASSERT_EQ(Host::RunSubmittedJob(job), S_OK) << QorResult::LastDescription();

        // Every event reached the job's own handler, which answered each with S_OK.
        const std::vector<std::string> answers = CallLog::EntriesOf("IHFManagedJobEvents::");
        ASSERT_FALSE(answers.empty());
        // The entry's last six characters are compared, the length of "-> 0x0". Any other status
        // ends in other digits, so even a different success code would fail here.
        for (const std::string& answer : answers)
            EXPECT_EQ(answer.substr(answer.size() - 6), "-> 0x0") << answer;
        EXPECT_EQ(CallLog::EntriesOf("IHFManagedJobEvents::OnResultsReady").size(), 1u);

        // Every file of the run in the results folder, the study table beside them; the raw
        // trajectory was never announced and is hidden.
        const std::string results = job.ResultsFolder();
        std::vector<std::string> names;
        for (const Host::ResultFile& file : job.FolderFiles()) {
            const std::string name = fs::path(file.path).filename().string();
            names.push_back(name);
            EXPECT_EQ(file.visible, name != "Job1.trj") << name;
        }
        // The comparison includes the order, so the folder has to be listed by name; the two names
        // with a space come first because a space sorts before a full stop.
        EXPECT_EQ(names, (std::vector<std::string>{"Job1 E vs Rwp.xcd", "Job1 Status.txt",
                                                   "Job1.htm", "Job1.std", "Job1.trj", "Job1.xcd",
                                                   "Job1.xsd", "Job1.xtd"}));
        for (const std::string& event : CallLog::EntriesOf("IHFManagedJobEvents::OnResultFile"))
            EXPECT_EQ(event.find(".trj"), std::string::npos) << event;

        // The study table: one row per cycle, "Rwp" and "Step Number" from the trajectory
        // document's own frames, "Temperature" and "Energy" empty.
        QorComPtr<IUnknown> opened;
        ASSERT_EQ(Host::OpenDocumentFile(results + "Job1.std", &opened), S_OK);
        auto* table = dynamic_cast<Host::CStudyTableDocument*>(Host::DocumentOf(opened.Get()));
        ASSERT_NE(table, nullptr);
        QorComPtr<IUnknown> trajectoryFile;
        ASSERT_EQ(Host::OpenDocumentFile(results + "Job1.xtd", &trajectoryFile), S_OK);
        auto* frames = dynamic_cast<Host::CModelDocument*>(Host::DocumentOf(trajectoryFile.Get()));
        ASSERT_TRUE(frames && frames->Trajectory());
        // The number of cycles is taken from the run and not fixed in the test. It must be above
        // 1, as the link is later tried with cycle 2.
        const LONG cycles = frames->Trajectory()->FrameCount();
        EXPECT_GT(cycles, 1);
        EXPECT_EQ(table->RowCount(), cycles);
        for (LONG row = 1; row <= table->RowCount(); ++row) {
            SCOPED_TRACE(row);
            EXPECT_EQ(table->Cell(table->Column("Step Number"), row).Double(), row);
            EXPECT_NEAR(table->Cell(table->Column("Rwp"), row).Double(),
                        *frames->Trajectory()->FrameValue(row, "Rwp"), 1e-12);
            EXPECT_TRUE(table->Cell(table->Column("Temperature"), row).IsEmpty());
            EXPECT_TRUE(table->Cell(table->Column("Energy"), row).IsEmpty());
        }

        // The Rwp chart and the trajectory document are linked: a value put on the chart makes
        // that cycle's frame current.
        EXPECT_EQ(links->LinkCount(), 1u);
        Host::CDocumentManager& documents = DocumentManagerOf(host);
        QorComPtr<IHFDocumentRoot> chartDocument, trajectoryDocument;
        QorVariant empty;
        // The link acts on the documents that the host's document manager holds, so both ends are
        // fetched through that manager and not read from their files again.
        ASSERT_EQ(
            documents.ImportDocument(0, QorBSTR(results + "Job1 E vs Rwp.xcd").Get(), empty.Get(),
                                     empty.Get(), empty.Get(), chartDocument.Out()),
            S_OK);
        ASSERT_EQ(documents.ImportDocument(0, QorBSTR(results + "Job1.xtd").Get(), empty.Get(),
                                           empty.Get(), empty.Get(), trajectoryDocument.Out()),
                  S_OK);
        auto* chart = dynamic_cast<Host::CChartDocument*>(Host::DocumentOf(chartDocument.Get()));
        auto* trajectory =
            dynamic_cast<Host::CModelDocument*>(Host::DocumentOf(trajectoryDocument.Get()));
        ASSERT_TRUE(chart && trajectory && trajectory->Trajectory());
        // Stands in for a user picking a point of the chart. The value is the cycle's number, so 2
        // has to make frame 2 current.
        ASSERT_EQ(chart->Chart(1)->LinkedValue().put_Value(QorVariant::Int(2).Get()), S_OK);
        EXPECT_EQ(trajectory->Trajectory()->CurrentFrame(), 2);

        // The report points at the installed graphics.
        std::string report;
        ASSERT_EQ(Host::ReadWholeFile(results + "Job1.htm", &report), S_OK);
        const std::string graphics = host.InstallationFolder() + "/Graphics/";
        EXPECT_NE(report.find("HREF=\"" + graphics + "corlog.css\""), std::string::npos);
        EXPECT_NE(report.find("src=\"FILE://" + graphics + "reportbanner.gif\""),
                  std::string::npos);

        // The show flag: the structures, trajectories and the job's chart are refreshed with it.
        const std::vector<std::string> refreshed = CallLog::EntriesOf("Jorvat::RefreshResults");
        ASSERT_EQ(refreshed.size(), 6u);
        // Entries 0 to 2 are never shown; entries 3 to 5 follow the flag. The space before "show"
        // matters, because without it the text would also be found inside "noshow".
        for (std::size_t i = 0; i < refreshed.size(); ++i)
            EXPECT_NE(refreshed[i].find(i >= 3 && show ? " show 1" : " noshow 1"),
                      std::string::npos)
                << refreshed[i];
        // The first of each kind was viewed when it came.
        EXPECT_EQ(host.OpenedViews(), (std::vector<std::string>{"Job1 Status", "Job1", "Job1"}));
    }
}

}  // namespace

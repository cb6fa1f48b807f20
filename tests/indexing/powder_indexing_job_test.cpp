// The indexing job through the host: the module loaded as the host loads it, a peak grid in the
// active view, a chart document as the job's scope, and the stand-in job manager and server.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frame/module_interfaces.h"
#include "host/chart_document.h"
#include "host/document_manager.h"
#include "host/grid_document.h"
#include "host/host_log.h"
#include "host/job_manager.h"
#include "host/job_server.h"
#include "host/scope.h"
#include "support/loaded_module.h"

namespace {

using Host::CallLog;
using Commands = std::vector<std::pair<std::string, std::string>>;

// The module registers this moniker on a job, and the call log repeats it in the handler's event
// entries, so both kinds of check compare against the same text.
constexpr const char* kHandler = "ModuleManager!KTXQuarzel.Extension!QuellanJob";
// The description a planned fault carries. An expected message that ends in it shows the module
// passing on the host's reason; one without it shows the module using its own words alone.
constexpr const char* kHostText = "Host says no.";

// The observed lines of rutile in the genuine ITO15 run of tests/data/indexing/ito15/rutile.
const double kRutileLines[] = {27.431, 36.084,  39.195,  41.245,  44.046,  54.321, 56.626, 62.775,
                               64.05,  65.516,  69.003,  69.819,  72.417,  74.403, 76.551, 79.839,
                               82.34,  84.248,  87.484,  89.557,  90.698,  95.263, 96.021, 97.161,
                               98.5,   105.091, 105.871, 106.067, 109.447, 113.95};

// Binary mode keeps line endings as they are, so comparisons made through this are byte for byte.
// A file that cannot be opened reads as an empty string.
std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The genuine ITO15 run of rutile: its input, listing and condensed output.
const std::string kRutileRun = std::string(QUARZEL_TEST_DATA) + "/indexing/ito15/rutile";

std::string DataFile(const std::string& name) {
    return kRutileRun + "/" + name;
}

// A project with the module's indexing component, a job manager, a grid of the rutile lines shown
// in the active view, and the pattern chart "Rutile pattern" as the scope to index.
class IndexingRun {
public:
    // The order matters: the job manager is in place before any job is asked for, and the peak
    // grid is filled before it becomes the active document. The chart that is the scope and the
    // grid that is the active view are separate documents.
    IndexingRun() : m_host(m_project.Host()) {
        m_jobs = QorComPtr<Host::CJobManager>::Adopt(Host::NewJobManager(m_host));
        m_host.SetJobManager(m_jobs.Get());
        m_pattern = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
        m_pattern->SetName("Rutile pattern");
        // One equal height for each of the 30 lines, because SetPoints takes positions and heights
        // as two parallel lists.
        std::vector<double> heights(std::size(kRutileLines), 100.0);
        m_pattern->Chart(1)->AddGraph()->SetPoints(
            std::vector<double>(std::begin(kRutileLines), std::end(kRutileLines)), heights);
        m_scope = QorComPtr<Host::CScope>::Adopt(
            Host::NewScope(m_pattern->Unknown(), {static_cast<IPKChart2d*>(m_pattern->Chart(1))}));
        m_peaks = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
        FillPeakGrid();
        QorComPtr<IHFDocumentRoot> shown(m_peaks.Get(), IID_IHFDocumentRoot, true);
        m_host.SetActiveDocument(shown.Get());
        // The logic and its settings are fetched under the same name, so what a test writes
        // through Settings() is what the indexing logic reads when it configures a job.
        m_indexing = QorComPtr<IKTPowderIndexing>(m_host.Logic("PowderIndexing").Get(),
                                                  IID_IKTPowderIndexing, true);
        m_settings = m_host.StateValues("PowderIndexing");
    }

    Host::InMemoryHost& HostApp() { return m_host; }
    IHFStateValues* Settings() { return m_settings.Get(); }
    IKTPowderIndexing* Indexing() { return m_indexing.Get(); }
    Host::CJobManager& Jobs() { return *m_jobs.Get(); }
    Host::CChartDocument& Pattern() { return *m_pattern.Get(); }

    // A gtest ASSERT returns only from the function it stands in. A failure here is recorded
    // against the test, but the calling test carries on with its next line.
    void SelectProgram(const char* label) {
        ASSERT_EQ(Settings()->SetTextValue(u"IndexingProgram", label), S_OK) << label;
    }
    // The settings of the genuine ITO15 run: every system tested, de Wolff figure 5.
    void MatchGenuineIto15Run() {
        // Of the crystal systems only the triclinic one is switched on here; the others keep the
        // state the module starts with.
        SelectProgram("ITO15");
        ASSERT_EQ(Settings()->SetBool(u"UseTriclinic", VARIANT_TRUE), S_OK);
        ASSERT_EQ(Settings()->SetDouble(u"DeWolffFOM", 5.0), S_OK);
    }
    IUnknown* Scope() { return static_cast<IHFScope*>(m_scope.Get()); }
    // Leaves the observations alone, so a test can reset them, plan its faults and then start.
    // StartJob is the short way for runs that plan nothing.
    HRESULT StartPrepared() { return m_indexing->StartIndexingJob(Scope()); }
    // Starts observing now: the log then holds the job's calls only.
    HRESULT StartJob() {
        Host::ResetObservations();
        return StartPrepared();
    }
    // The pointer is borrowed: the job manager holds the job, so it is good only while this run
    // lives. It is null until a first job has been created, and a job whose start failed is still
    // returned.
    Host::CManagedJob* LastJob() {
        return Jobs().Jobs().empty() ? nullptr : Jobs().Jobs().back().Get();
    }

private:
    // A function of its own because the ASSERT macros need a plain return, which a constructor
    // does not allow.
    void FillPeakGrid() {
        ASSERT_EQ(m_peaks->AddSheets(1), S_OK);
        QorComPtr<IPKGridSheet> sheet;
        ASSERT_EQ(m_peaks->get_Sheet(1, sheet.Out()), S_OK);
        ASSERT_EQ(sheet->put_ColumnCount(1), S_OK);
        ASSERT_EQ(sheet->AddRows(static_cast<LONG>(std::size(kRutileLines))), S_OK);
        // Columns and rows count from 1 and the column comes first. The increment before use puts
        // 27.431 in row 1 and 113.95 in row 30, the last of the rows added.
        LONG row = 0;
        for (double line : kRutileLines)
            ASSERT_EQ(sheet->put_Cell(1, ++row, QorVariant::Real(line).Get()), S_OK);
    }

    // Members are built in this order and destroyed in reverse. The project must stay first:
    // m_host refers to the host inside it, and the interface pointers below are then released
    // while that host still exists.
    TestProject m_project;
    Host::InMemoryHost& m_host;
    QorComPtr<Host::CJobManager> m_jobs;
    QorComPtr<Host::CChartDocument> m_pattern;
    QorComPtr<Host::CScope> m_scope;
    QorComPtr<IPKGridDocument> m_peaks;
    QorComPtr<IKTPowderIndexing> m_indexing;
    QorComPtr<IHFStateValues> m_settings;
};

// One file transfer as the module should request it. The name is the template handed to the host,
// while serverName is what the host makes of it: with the prefix Job1, the scratch-folder template
// ending in .dvin becomes "Job1.dvin", without a folder.
struct ExpectedItem {
    const char* name;
    const char* serverName;
    LONG flags1;
    LONG flags2;
    const char* key;
    const char* documentProgId;
    const char* importExportProgId;
};

// The same for all four programs. The template has no extension, yet the server name has one: the
// document named "Rutile pattern" is expected as "Rutile pattern.xcd".
const ExpectedItem kPatternItem{"%JOB_SCRATCH_FOLDER%\\%SCOPE_DOC_NAME%",
                                "Rutile pattern.xcd",
                                0xB2,
                                0,
                                "",
                                "VORovodozar.Chart2dDocument",
                                "VORovodozar.Chart2dDocXCDImportExport"};
// Takes the .xgd name under which the results grid is later opened. Vormix lists an output of that
// same name instead, so its case has no descriptor.
const ExpectedItem kDescriptorItem{
    "%JOB_SCRATCH_FOLDER%\\%JOB_PREFIX%.xgd", "Job1.xgd", 0x34, 0x24, "", "", ""};

// The program's input, which stands first in each list below; the tests rely on that position. The
// extension appears in both names and has to be changed in both.
ExpectedItem InputItem(const char* name, const char* serverName) {
    return {name, serverName, 0x95, 0x21, "", "", ""};
}
// A file the program writes. Its template has no scratch folder, unlike that of the input.
ExpectedItem OutputItem(const char* name, const char* serverName) {
    return {name, serverName, 0x10, 0x21, "", "", ""};
}

// The blank before each line end belongs to the expected text, since the result is compared
// exactly with both the item's content and the file on the server.
std::string Descriptor(const char* type, const char* importer) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?> \n<!DOCTYPE Import []> \n") +
           "<Import Type=\"" + type + "\" ImporterProgID=\"" + importer + "\"/> \n";
}

// Items and commands are compared in order, so they must be listed in the order in which the
// module adds them. The label serves twice, as the setting to select and as the value expected in
// the IndexingProgram command.
struct ProgramCase {
    const char* label;
    const char* taskType;
    std::vector<ExpectedItem> items;
    Commands commands;
    std::string descriptor;  // empty: no descriptor item
};

// The names start with Job1 because each case gets a fresh job manager, whose first job has that
// prefix. The interval of 5 is not set by the test, so it is the value the module starts with.
// Only Vormix is sent MaxCPUTime.
const ProgramCase kPrograms[] = {
    {"DICVOL91",
     "Quarzel DICVOL",
     {InputItem("%JOB_SCRATCH_FOLDER%\\%JOB_PREFIX%.dvin", "Job1.dvin"), kPatternItem,
      OutputItem("%JOB_PREFIX%.dvout", "Job1.dvout"), kDescriptorItem},
     {{"SeedName", "Job1"}, {"IndexingProgram", "DICVOL91"}, {"UpdateInterval", "5"}},
     Descriptor("dvout", "KTXQuarzel.QuarzelDicvol91Import")},
    {"TREOR90",
     "Quarzel TREOR",
     {InputItem("%JOB_SCRATCH_FOLDER%\\%JOB_PREFIX%.trin", "Job1.trin"), kPatternItem,
      OutputItem("%JOB_PREFIX%.trcout", "Job1.trcout"),
      OutputItem("%JOB_PREFIX%.trout", "Job1.trout"), kDescriptorItem},
     {{"SeedName", "Job1"}, {"IndexingProgram", "TREOR90"}, {"UpdateInterval", "5"}},
     Descriptor("trcout", "KTXQuarzel.QuarzelTreor90Import")},
    {"ITO15",
     "Quarzel ITO",
     {InputItem("%JOB_SCRATCH_FOLDER%\\%JOB_PREFIX%.itin", "Job1.itin"), kPatternItem,
      OutputItem("%JOB_PREFIX%.itout", "Job1.itout"),
      OutputItem("%JOB_PREFIX%.itcout", "Job1.itcout"), kDescriptorItem},
     {{"SeedName", "Job1"}, {"IndexingProgram", "ITO15"}, {"UpdateInterval", "5"}},
     Descriptor("itout", "KTXQuarzel.QuarzelIto15Import")},
    {"Vormix",
     "Quarzel Vormix",
     {InputItem("%JOB_SCRATCH_FOLDER%\\%JOB_PREFIX%.vmin", "Job1.vmin"),
      kPatternItem,
      {"%JOB_PREFIX%.xgd", "Job1.xgd", 0x10, 0x25, "", "", "VORovodozar.GridDocXGDImportExport"},
      {"Vormix_Logfile.txt", "Vormix_Logfile.txt", 0, 3, "Log file", "VORovodozar.TextDocument",
       ""}},
     {{"SeedName", "Job1"},
      {"IndexingProgram", "Vormix"},
      {"UpdateInterval", "5"},
      {"MaxCPUTime", "90.5"}},
     ""},
};

TEST(IndexingJob, EachProgramDescribesItsFilesAndCommands) {
    for (const ProgramCase& program : kPrograms) {
        SCOPED_TRACE(program.label);
        // A new run for each program keeps the prefix at Job1 and stops settings and log entries
        // of one case from reaching the next.
        IndexingRun run;
        run.SelectProgram(program.label);
        // Set for every program, though only Vormix may pass it on: the exact comparison of
        // commands below fails if another one sends it. The fraction shows that the value reaches
        // the command text unrounded.
        ASSERT_EQ(run.HostApp().StateValues("DiffJobTemplate")->SetDouble(u"MaxCPUTime", 90.5),
                  S_OK);
        ASSERT_EQ(run.StartJob(), S_OK) << TakeErrorDescription();
        Host::CManagedJob* job = run.LastJob();
        ASSERT_NE(job, nullptr);

        EXPECT_EQ(job->JobType(), "PowderIndexing");
        EXPECT_EQ(job->TemplateMoniker(), "ModuleManager!KTXQuarzel.Extension!DiffJobTemplate");
        EXPECT_EQ(job->TaskType(), program.taskType);
        // Compares the pointers, so the job must hold the very scope object it was given and not
        // merely an equal one.
        EXPECT_EQ(job->Scope(), run.Scope());
        EXPECT_EQ(Host::DocumentOf(job->Scope()), &run.Pattern());
        EXPECT_EQ(job->HandlerMonikers(), std::vector<std::string>{kHandler});
        ASSERT_TRUE(job->Started());
        ASSERT_EQ(job->Handlers().size(), 1u);
        EXPECT_EQ(
            CallLog::EntriesOf("IHFManagedJobEvents::AttachJob " + std::string(kHandler)).size(),
            1u);

        // Has to stop the test on a mismatch, since the loop below indexes both lists up to the
        // expected size.
        ASSERT_EQ(job->Items().size(), program.items.size());
        for (std::size_t i = 0; i < program.items.size(); ++i) {
            SCOPED_TRACE("item " + std::to_string(i + 1));
            const ExpectedItem& expected = program.items[i];
            const Host::FileTransferFields& fields = job->Items()[i]->Fields();
            EXPECT_EQ(fields.name, expected.name);
            EXPECT_EQ(job->Items()[i]->ServerName(), expected.serverName);
            EXPECT_EQ(fields.flags1, expected.flags1);
            EXPECT_EQ(fields.flags2, expected.flags2);
            EXPECT_EQ(fields.key, expected.key);
            EXPECT_EQ(fields.documentProgId, expected.documentProgId);
            EXPECT_EQ(fields.importExportProgId, expected.importExportProgId);
            EXPECT_EQ(fields.viewerProgId, "");
        }
        EXPECT_EQ(job->ServerCommands(), program.commands);

        // Follows the content to the server: what the module put into the first item and what
        // arrived under its server name must be the same bytes.
        const Host::CFileTransferItem& input = *job->Items()[0].Get();
        ASSERT_TRUE(input.HasContent());
        EXPECT_EQ(FileText(job->ServerPath(input.ServerName())), input.Content());
        // The pattern item gets no content from the module; the file on the server must equal the
        // chart document's own text form.
        EXPECT_EQ(FileText(job->ServerPath("Rutile pattern.xcd")), run.Pattern().ToText());
        if (program.descriptor.empty()) {
            // Without a descriptor, the input is the only item that may carry content.
            for (const auto& item : job->Items())
                EXPECT_FALSE(item->HasContent() && item.Get() != &input);
        } else {
            // The descriptor is expected as the last item, after the program's outputs.
            const Host::CFileTransferItem& descriptor = *job->Items().back().Get();
            EXPECT_EQ(descriptor.Content(), program.descriptor);
            EXPECT_EQ(FileText(job->ServerPath("Job1.xgd")), program.descriptor);
        }
    }
}

TEST(IndexingJob, Ito15InputReachingTheServerIsTheGenuineRutileInput) {
    IndexingRun run;
    run.MatchGenuineIto15Run();
    ASSERT_EQ(run.StartJob(), S_OK) << TakeErrorDescription();
    // An exact comparison, so the peak positions, the settings and the layout of the numbers must
    // all agree with the recorded input.
    EXPECT_EQ(FileText(run.LastJob()->ServerPath("Job1.itin")), FileText(DataFile("itin")));
}

TEST(IndexingJob, FlagsOfTheConfigurationChangeNothing) {
    IndexingRun run;
    std::vector<Host::CManagedJob*> jobs;
    // StartIndexingJob takes no flags, so the jobs are created by hand and configured directly,
    // once with no bit set and once with the low sixteen. Both come from one manager, which gives
    // them the prefixes Job1 and Job2.
    for (LONG flags : {0, 0xFFFF}) {
        QorBSTR type("PowderIndexing");
        QorVariant moniker = QorVariant::Text("ModuleManager!KTXQuarzel.Extension!DiffJobTemplate");
        QorComPtr<IUnknown> made;
        ASSERT_EQ(run.Jobs().CreateJob(type.Get(), moniker.Get(), QorVariant().Get(), made.Out()),
                  S_OK);
        QorComPtr<IHFManagedJob> job(made.Get(), IID_IHFManagedJob, true);
        // StartIndexingJob would set the scope itself; a job made by hand needs it set here.
        ASSERT_EQ(job->put_Scope(run.Scope()), S_OK);
        ASSERT_EQ(run.Indexing()->ConfigureIndexingJob(job.Get(), flags), S_OK)
            << TakeErrorDescription();
        jobs.push_back(run.LastJob());
    }
    ASSERT_EQ(jobs[0]->Items().size(), jobs[1]->Items().size());
    for (std::size_t i = 0; i < jobs[0]->Items().size(); ++i) {
        const Host::FileTransferFields& first = jobs[0]->Items()[i]->Fields();
        const Host::FileTransferFields& second = jobs[1]->Items()[i]->Fields();
        // Compares the templates and not the server names, which differ between the jobs by their
        // prefix.
        EXPECT_EQ(first.name, second.name);
        EXPECT_EQ(first.flags1, second.flags1);
        EXPECT_EQ(first.flags2, second.flags2);
        EXPECT_EQ(jobs[0]->Items()[i]->Content(), jobs[1]->Items()[i]->Content());
    }
    // The seeds differ with the prefixes; the rest is the same.
    Commands firstCommands = jobs[0]->ServerCommands();
    Commands secondCommands = jobs[1]->ServerCommands();
    EXPECT_EQ(firstCommands.front().second, "Job1");
    EXPECT_EQ(secondCommands.front().second, "Job2");
    EXPECT_EQ(Commands(firstCommands.begin() + 1, firstCommands.end()),
              Commands(secondCommands.begin() + 1, secondCommands.end()));
    // Configuring only describes the job; starting it is a separate step that StartIndexingJob
    // adds.
    EXPECT_FALSE(jobs[0]->Started());
    EXPECT_FALSE(jobs[1]->Started());
}

// A job whose items answer the server names a test gives; it keeps the commands sent.
class SeedItem final : public WemuObject<IHFFileTransferItem> {
public:
    explicit SeedItem(std::string serverName) : m_serverName(std::move(serverName)) {}
    // Accepts the content and drops it, because these tests look only at the commands. The members
    // that answer E_NOTIMPL must not be needed for a configuration to succeed.
    HRESULT put_Content(BSTR) override { return S_OK; }
    HRESULT get_Content(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_ServerFileName(BSTR* name) override { return Host::OutText(name, m_serverName); }
    HRESULT get_LocalLocation(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_FileName(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Key(BSTR*) override { return E_NOTIMPL; }

private:
    std::string m_serverName;
};

class SeedJob final : public WemuObject<IHFManagedJob> {
public:
    // The given name is handed to every item this job makes, so the input item answers with it
    // whatever template the module asked for.
    explicit SeedJob(std::string serverName) : m_serverName(std::move(serverName)) {}
    HRESULT RegisterNotificationHandler(BSTR) override { return S_OK; }
    HRESULT put_Scope(IUnknown*) override { return S_OK; }
    HRESULT get_Scope(IUnknown**) override { return E_NOTIMPL; }
    HRESULT put_TaskType(BSTR) override { return S_OK; }
    HRESULT get_TaskType(BSTR*) override { return E_NOTIMPL; }
    // With no prefix to be had here, the seed can come only from the server name of the item.
    HRESULT get_JobPrefix(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_ResultsFolder(BSTR*) override { return E_NOTIMPL; }
    // Ignores the requested transfer and returns a new item, whose first reference passes to the
    // caller.
    HRESULT AddFileTransfer(BSTR, LONG, LONG, VARIANT, VARIANT, VARIANT, VARIANT,
                            IUnknown** item) override {
        *item = static_cast<IHFFileTransferItem*>(new SeedItem(m_serverName));
        return S_OK;
    }
    HRESULT get_FileTransfers(IHFFileTransferCollection**) override { return E_NOTIMPL; }
    // The caller owns both strings, so they are copied as UTF-8 text, in the order of the calls.
    HRESULT AddServerCommand(BSTR name, BSTR value) override {
        m_commands.emplace_back(WemuExports::BstrToUtf8(name), WemuExports::BstrToUtf8(value));
        return S_OK;
    }
    HRESULT Start() override { return S_OK; }
    HRESULT get_Job(IHFJob**) override { return E_NOTIMPL; }
    HRESULT get_ShowResults(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT get_ReadyFiles(ULONG*) override { return E_NOTIMPL; }
    const Commands& ServerCommands() const { return m_commands; }

private:
    std::string m_serverName;
    Commands m_commands;
};

TEST(IndexingJob, SeedNameIsTheServerInputNameWithoutItsExtension) {
    struct Case {
        const char* serverName;
        const char* seed;
    };
    // Only the last dot counts, and only when it comes after the last separator, be it a slash or
    // a backslash. So "run.2.Job1.dvin" loses just ".dvin", and the folder "run.2" stays whole.
    const Case kCases[] = {
        {"Job1.dvin", "Job1"},
        {"Job1", "Job1"},
        {"run.2.Job1.dvin", "run.2.Job1"},
        // A dot in a folder name is no extension of the file.
        {"/scratch/run.2/Job1", "/scratch/run.2/Job1"},
        {"C:\\scratch\\run.2\\Job1.dvin", "C:\\scratch\\run.2\\Job1"},
    };
    // One run serves all cases, since each case brings a fresh SeedJob and the run supplies only
    // the module, its settings and the peak grid.
    IndexingRun run;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.serverName);
        auto job = QorComPtr<SeedJob>::Adopt(new SeedJob(c.serverName));
        ASSERT_EQ(run.Indexing()->ConfigureIndexingJob(job.Get(), 0), S_OK)
            << TakeErrorDescription();
        // SeedName must be the first command sent; the check for an empty list comes first because
        // front() needs an element.
        ASSERT_FALSE(job->ServerCommands().empty());
        EXPECT_EQ(job->ServerCommands().front(),
                  std::make_pair(std::string("SeedName"), std::string(c.seed)));
    }
}

// The n-th call (1-based) of "Interface::Method" that a failing run must refuse: the first one
// at or after the entry that starts with the marker.
int NthCallFrom(const std::vector<std::string>& log, const std::string& call,
                const std::string& marker) {
    // Counts from the start of the log, not from the marker. With matching calls at entries 2, 5
    // and 9 and the marker at entry 6, the result is 3.
    int count = 0;
    bool reached = false;
    for (const std::string& entry : log) {
        // Once reached, it stays reached. The test comes before the match below, so an entry that
        // is both marker and call is itself the one returned.
        reached = reached || entry.compare(0, marker.size(), marker) == 0;
        // The name must end the entry or be followed by a blank, so that a longer method name with
        // the same beginning is not counted.
        if (entry.compare(0, call.size(), call) == 0 &&
            (entry.size() == call.size() || entry[call.size()] == ' ')) {
            ++count;
            if (reached) return count;
        }
    }
    // No such call after the marker. FaultFrom turns this into a test failure, as 0 is no valid
    // position.
    return 0;
}

// One way for a start to fail. The number of items left tells how far the configuration got before
// it stopped, and startCalled separates a refused start from one that was never tried.
struct FailureCase {
    const char* name;
    const char* program;
    // Prepares the run; the reference log is that of a good run of the same program.
    std::function<void(IndexingRun&, const std::vector<std::string>& reference)> arrange;
    HRESULT status;
    std::string description;
    std::size_t itemsLeft;  // on the unstarted job
    bool startCalled = false;
};

// The host refuses with E_FAIL throughout, so a case that expects E_UNEXPECTED or E_POINTER also
// checks that the module reports a status of its own.
void Fault(const char* call, int nth = 0) {
    Host::PlanFault(call, E_FAIL, kHostText, nth);
}

// Finds the call number in the log of the good run. That holds for the failing run because both
// logs begin right before the start and the two runs make the same calls up to the fault.
void FaultFrom(const std::vector<std::string>& reference, const char* call, const char* marker) {
    int nth = NthCallFrom(reference, call, marker);
    ASSERT_GT(nth, 0) << call << " from " << marker;
    Fault(call, nth);
}

// The application settings are read after this command is sent. Starting the search here skips
// earlier calls of the same methods, which have to succeed for the run to get this far.
const char* const kTemplateMarker = "IHFManagedJob::AddServerCommand IndexingProgram=";

// The item counts follow the module's order of work. A refused SeedName leaves 1, as the input is
// added first and names the seed; a refused fourth transfer leaves 3; from IndexingProgram on all
// 4 are there. The numbers given for AddServerCommand are positions in the command lists of
// kPrograms.
const FailureCase kFailures[] = {
    {"the new job has no managed-job interface", "DICVOL91",
     [](IndexingRun&, const auto&) { Fault("IHFManagedJob::QueryInterface"); }, E_POINTER,
     "The new job has no managed-job interface.", 0},
    {"handler registration refused", "DICVOL91",
     [](IndexingRun&, const auto&) { Fault("IHFManagedJob::RegisterNotificationHandler"); },
     E_UNEXPECTED, "Unable to register QuellanJob notification handler.", 0},
    {"scope refused", "DICVOL91",
     [](IndexingRun&, const auto&) { Fault("IHFManagedJob::put_Scope"); }, E_UNEXPECTED,
     std::string("Failed to set Scope on Managed Job.") + kHostText, 0},
    {"start refused", "DICVOL91", [](IndexingRun&, const auto&) { Fault("IHFManagedJob::Start"); },
     E_UNEXPECTED, std::string("Failed to start Powder Indexing.\n") + kHostText, 4, true},
    {"task type refused", "DICVOL91",
     [](IndexingRun&, const auto&) { Fault("IHFManagedJob::put_TaskType"); }, E_UNEXPECTED,
     std::string("Failed to set the type of task required on Managed Job") + kHostText, 0},
    {"no crystal system selected", "DICVOL91",
     [](IndexingRun& run, const auto&) {
         // All six systems go off, as a single one left on would be enough to test. The expected
         // count of 0 shows that this is checked before any file is added.
         for (const char16_t* system : {u"UseCubic", u"UseTetragonal", u"UseHexagonal",
                                        u"UseOrthorhombic", u"UseMonoclinic", u"UseTriclinic"})
             ASSERT_EQ(run.Settings()->SetBool(system, VARIANT_FALSE), S_OK);
     },
     E_UNEXPECTED, "No crystal systems have been defined for testing.", 0},
    {"no view manager", "DICVOL91",
     [](IndexingRun&, const auto&) { Fault("IHFContainerRoot::get_ViewManager"); }, E_UNEXPECTED,
     "failed to obtain a View Manager", 0},
    {"no active view", "DICVOL91",
     [](IndexingRun& run, const auto&) { run.HostApp().SetActiveViewPresent(false); }, E_POINTER,
     "Failed to find the Active View.\nThere is no active view.", 0},
    {"the view has no document", "DICVOL91",
     [](IndexingRun& run, const auto&) { run.HostApp().SetActiveDocument(nullptr); }, E_POINTER,
     "Failed to find the Document Root.\nThe active view shows no document.", 0},
    {"SeedName refused", "DICVOL91",
     [](IndexingRun&, const auto&) { Fault("IHFManagedJob::AddServerCommand", 1); }, E_UNEXPECTED,
     std::string("Failed to add server command to set the SeedName.\n") + kHostText, 1},
    {"no item handed back for the log file", "Vormix",
     [](IndexingRun&, const auto&) { Fault("IHFManagedJob::AddFileTransfer", 4); }, E_UNEXPECTED,
     "Invalid file transfer item returned.", 3},
    {"IndexingProgram refused", "DICVOL91",
     [](IndexingRun&, const auto&) { Fault("IHFManagedJob::AddServerCommand", 2); }, E_UNEXPECTED,
     std::string("Failed to add server command to set the Indexing Program.\n") + kHostText, 4},
    {"UpdateInterval refused", "DICVOL91",
     [](IndexingRun&, const auto&) { Fault("IHFManagedJob::AddServerCommand", 3); }, E_UNEXPECTED,
     std::string("Failed to add server command to set the UpdateInterval.\n") + kHostText, 4},
    {"MaxCPUTime refused", "Vormix",
     [](IndexingRun&, const auto&) { Fault("IHFManagedJob::AddServerCommand", 4); }, E_UNEXPECTED,
     std::string("Failed to add server command to set the MaxCPUTime.\n") + kHostText, 4},
    {"no extension for the application settings", "DICVOL91",
     [](IndexingRun&, const auto& reference) {
         FaultFrom(reference, "IHFModuleManager::GetExtension", kTemplateMarker);
     },
     E_FAIL, "Failed to get Extension", 4},
    {"no logic collection for the application settings", "DICVOL91",
     [](IndexingRun&, const auto& reference) {
         FaultFrom(reference, "IHFExtension::get_Logics", kTemplateMarker);
     },
     E_FAIL, "Failed to get Quarzel logic collection.", 4},
    {"no logic DiffJobTemplate", "DICVOL91",
     [](IndexingRun&, const auto& reference) {
         // The call is given without its argument and the marker with it, so the fault hits the
         // lookup of DiffJobTemplate and not an earlier lookup of another logic.
         FaultFrom(reference, "IHFLogicCollection::Item",
                   "IHFLogicCollection::Item DiffJobTemplate");
     },
     E_FAIL, "Failed to get the job template logic \"DiffJobTemplate\".", 4},
    {"LiveUpdateInterval not readable", "DICVOL91",
     [](IndexingRun&, const auto& reference) {
         FaultFrom(reference, "IHFStateValues::GetLong",
                   "IHFStateValues::GetLong LiveUpdateInterval");
     },
     E_UNEXPECTED,
     std::string("Failed to read application setting (named \"LiveUpdateInterval\").\n") +
         kHostText,
     4},
    {"MaxCPUTime not readable", "Vormix",
     [](IndexingRun&, const auto& reference) {
         // Needs the Vormix program, the only one whose commands include MaxCPUTime.
         FaultFrom(reference, "IHFStateValues::GetDouble", "IHFStateValues::GetDouble MaxCPUTime");
     },
     E_UNEXPECTED,
     std::string("Failed to read application setting (named \"MaxCPUTime\").\n") + kHostText, 4},
};

TEST(IndexingJob, EachRefusalFailsWithItsStatusAndMessage) {
    for (const FailureCase& failure : kFailures) {
        SCOPED_TRACE(failure.name);
        std::vector<std::string> reference;
        {
            // The good run ends with this block, so its host is gone before the failing run loads
            // the module again; only the copied log remains.
            IndexingRun good;
            good.SelectProgram(failure.program);
            ASSERT_EQ(good.StartJob(), S_OK) << TakeErrorDescription();
            reference = CallLog::Entries();
        }
        IndexingRun run;
        run.SelectProgram(failure.program);
        // The reset comes after the program is selected, as in StartJob, and before the faults are
        // planned. The calls are then counted from the same point as in the reference log.
        Host::ResetObservations();
        failure.arrange(run, reference);
        EXPECT_EQ(run.StartPrepared(), failure.status);
        EXPECT_EQ(TakeErrorDescription(), failure.description);
        EXPECT_EQ(CallLog::Contains("IHFManagedJob::Start"), failure.startCalled);
        Host::CManagedJob* job = run.LastJob();
        // The job is created before any of these failures, so the manager still has it, left
        // unstarted.
        ASSERT_NE(job, nullptr);
        EXPECT_FALSE(job->Started());
        EXPECT_EQ(job->Items().size(), failure.itemsLeft);
    }
}

// The cell of a results-grid row: the importer writes numbers as padded texts.
double NumberIn(IPKGridSheet* sheet, LONG column, LONG row) {
    // EXPECT is used because the function returns a value, which rules out ASSERT. A blank cell
    // makes substr throw and a text that is no number makes stod throw, so call this only for
    // cells known to hold a number.
    QorVariant cell;
    EXPECT_EQ(sheet->get_Cell(column, row, cell.Out()), S_OK);
    std::string text = cell.Text();
    return std::stod(text.substr(text.find_first_not_of(' ')));
}

TEST(IndexingJob, ServerPlaysBackTheGenuineRutileRunIntoAResultsGrid) {
    IndexingRun run;
    run.MatchGenuineIto15Run();
    ASSERT_EQ(run.StartJob(), S_OK) << TakeErrorDescription();
    Host::CManagedJob& job = *run.LastJob();
    // Names the folder of the recorded run, then its input and its two outputs by their file names
    // there. The outputs are listed in the order in which the events below report them.
    const Host::RecordedRun rutile{kRutileRun, "itin", {"itout", "itcout"}};
    ASSERT_EQ(Host::PlayRecordedRun(job, rutile), S_OK) << QorResult::LastDescription();

    EXPECT_EQ(FileText(job.ResultsPath("Job1.itin")), FileText(DataFile("itin")));
    EXPECT_EQ(FileText(job.ResultsPath("Job1.itout")), FileText(DataFile("itout")));
    EXPECT_EQ(FileText(job.ResultsPath("Job1.itcout")), FileText(DataFile("itcout")));
    // The pattern was sent to the server but is not among the files that come back.
    EXPECT_FALSE(std::filesystem::exists(job.ResultsPath("Rutile pattern.xcd")));

    auto grid = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    // Opening the .xgd file from the results folder must yield a full grid document with a
    // "Summary" sheet.
    ASSERT_EQ(Host::LoadGridDocumentFile(grid.Get(), job.ResultsPath("Job1.xgd")), S_OK)
        << QorResult::LastDescription();
    QorComPtr<IPKGridSheet> summary;
    QorBSTR summaryName("Summary");
    ASSERT_EQ(grid->get_SheetByName(summaryName.Get(), summary.Out()), S_OK);
    LONG rows = 0;
    ASSERT_EQ(summary->get_RowCount(&rows), S_OK);
    bool rutileFound = false;
    for (LONG row = 1; row <= rows; ++row) {
        QorVariant system;
        ASSERT_EQ(summary->get_Cell(4, row, system.Out()), S_OK);
        // ITO15 prints the cell to 0.01 angstrom: a = 4.594, c = 2.959 for rutile.
        if (system.Text() == "Tetragonal" &&
            std::abs(NumberIn(summary.Get(), 5, row) - 4.594) < 0.01 &&
            std::abs(NumberIn(summary.Get(), 7, row) - 2.959) < 0.01)
            rutileFound = true;
    }
    EXPECT_TRUE(rutileFound) << Host::GridDocumentAsText(grid.Get());

    // The handler hears every event in order, whatever it answers.
    std::vector<std::string> heard;
    // Cuts off the handler's answer, which the log adds after an arrow; an entry without an arrow
    // is kept whole.
    for (const std::string& entry : CallLog::EntriesOf("IHFManagedJobEvents::"))
        heard.push_back(entry.substr(0, entry.find(" -> ")));
    const std::string handler = kHandler;
    // Exactly two files are announced, the two recorded outputs. The input and the .xgd file are
    // also in the results folder but raise no event.
    EXPECT_EQ(heard, (std::vector<std::string>{
                         "IHFManagedJobEvents::AttachJob " + handler,
                         "IHFManagedJobEvents::OnJobStarted " + handler,
                         "IHFManagedJobEvents::OnResultFile " + handler + " Job1.itout",
                         "IHFManagedJobEvents::OnResultFile " + handler + " Job1.itcout",
                         "IHFManagedJobEvents::OnResultsReady " + handler,
                         "IHFManagedJobEvents::StopFollowingJob " + handler,
                         "IHFManagedJobEvents::DetachJob " + handler,
                     }));
    // Detaching must also take the handler off the job's list.
    EXPECT_TRUE(job.Handlers().empty());
}

}  // namespace

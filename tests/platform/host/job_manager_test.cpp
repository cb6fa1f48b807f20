// The stand-in job manager and the simulated job server, on components of the test's own in place
// of the module's: a job template, a notification handler that answers what it is told to, and an
// importer that describes the stream it was handed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/chart_document.h"
#include "host/grid_document.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "host/in_memory_host.h"
#include "host/job_manager.h"
#include "host/job_server.h"
#include "host/model_document.h"
#include "job_test_components.h"
#include "qor/qor_types.h"
#include "wemu/wemu_object.h"

namespace {

using Host::CallLog;
using Host::JobEvent;
using Kind = JobEvent::Kind;

// The last part of the moniker, DiffJobTemplate, is also the name under which m_host->Logic()
// finds the shared object that a job reports as its TemplateObject().
constexpr const char* kTemplate = "ModuleManager!KTXQuarzel.Extension!DiffJobTemplate";
constexpr const char* kHandler = "ModuleManager!KTXQuarzel.Extension!QuellanJob";
// Written into import descriptors by Descriptor(), and the name under which RegisterTestComponents
// registers LineCountImporter.
constexpr const char* kTestImporter = "QuarzelTest.LineCountImport";

using job_test::Register;
using job_test::TestLogicOf;
using TestLogic = TestLogicOf<>;

// Answers every job event with the status a test sets, and counts how the host connects the
// instances it makes.
class AnsweringHandler final : public TestLogicOf<IHFManagedJobEvents, IHFContainerRootConsumer> {
public:
    // Static, because the host makes the handler instances itself and a test has none at hand to
    // configure. The fixture sets it back to S_OK before each test.
    static inline HRESULT s_answer = S_OK;
    // Kept by the constructor and destructor alone. It returns to zero by itself once the host has
    // let go of every instance, so a test can read it without resetting it.
    static inline int s_alive = 0;
    // This counter and the two below run on across the tests of one process; a test that compares
    // them sets them to zero first.
    static inline int s_rootConnections = 0;
    static inline int s_activations = 0;
    static inline int s_disconnections = 0;

    AnsweringHandler() { ++s_alive; }
    ~AnsweringHandler() override { --s_alive; }
    // The two OnConnect overloads are told apart by their arguments: this one counts a connection
    // to the container root, the one taking an extension counts an activation.
    HRESULT OnConnect(IUnknown*) override {
        ++s_rootConnections;
        return S_OK;
    }
    HRESULT OnDisconnect(IUnknown*) override {
        ++s_disconnections;
        return S_OK;
    }
    HRESULT OnConnect(IHFExtension*, VARIANT) override {
        ++s_activations;
        return S_OK;
    }

    // The event methods do nothing but answer, so the entries a test finds in the call log come
    // from the host's side of each call.
    HRESULT AttachJob(IHFManagedJob*) override { return s_answer; }
    HRESULT DetachJob() override { return s_answer; }
    HRESULT OnJobStarted() override { return s_answer; }
    HRESULT OnResultsReady() override { return s_answer; }
    HRESULT OnResultFile(BSTR) override { return s_answer; }
    HRESULT OnLiveMessage(BSTR) override { return s_answer; }
    HRESULT OnJobProgress() override { return s_answer; }
    HRESULT StopFollowingJob() override { return s_answer; }
    HRESULT OnJobReattached() override { return s_answer; }
};

// Publishes what it was handed as one sheet named after the stream: its size and mode. A stream
// holding "BROKEN" fails as a parser does.
class LineCountImporter final : public WemuObject<IHFImporter> {
public:
    // Takes the whole stream in one Read and publishes the number of bytes actually read, not the
    // size asked for, so a short read would show up in the grid.
    HRESULT Import(IHFStream* input, IUnknown* target) override {
        ULONG size = 0;
        input->get_Size(&size);
        // The string gets its full length before the Read, which writes straight into its storage.
        std::string bytes(size, '\0');
        ULONG read = 0;
        input->Read(bytes.data(), size, &read);
        if (bytes.find("BROKEN") != std::string::npos) {
            // The detail travels through the last error: the host appends this text to its own
            // "Importing ... failed:" message, which AFailedImportLeavesNoResultsGrid checks.
            QorResult::SetLastError(E_FAIL, "line 2: the listing is broken");
            return E_FAIL;
        }
        VARIANT_BOOL binary = VARIANT_FALSE;
        input->get_Binary(&binary);
        // A stream without a name is accepted; the sheet's name then stays empty.
        QorComPtr<IHFNamedStream> named(input, IID_IHFNamedStream, false);
        QorBSTR name;
        if (named) named->get_Name(name.Out());
        QorComPtr<IPKGridDocument> grid(target, IID_IPKGridDocument, false);
        QorComPtr<IPKGridSheet> sheet;
        // The order of the conditions matters: there is no sheet 1 to fetch until AddSheets has
        // run, and neither call may be made without a grid.
        if (!grid || FAILED(grid->AddSheets(1)) || FAILED(grid->get_Sheet(1, sheet.Out())))
            return E_INVALIDARG;
        sheet->put_Name(name.Get());
        // The two columns and the row are made before the cells are filled. put_Cell takes the
        // column first, then the row, so (2, 1) is the second cell of the only row.
        sheet->put_ColumnCount(2);
        sheet->AddRows(1);
        sheet->put_Cell(1, 1, QorVariant::Int(static_cast<std::int32_t>(read)).Get());
        sheet->put_Cell(2, 1, QorVariant::Boolean(binary != VARIANT_FALSE).Get());
        return S_OK;
    }
};

void RegisterTestComponents() {
    // Every fixture constructor calls this function; the static initializer makes the three
    // registrations run once in the process.
    static const bool registered = [] {
        Register<TestLogic>("{6C1D3F72-04B5-4E1F-9D2E-3B8F57E2C401}",
                            "KTXQuarzel.DiffractionJobTemplate",
                            "KTXQuarzel.DiffractionJobTemplate.1");
        Register<AnsweringHandler>("{6C1D3F72-04B5-4E1F-9D2E-3B8F57E2C402}",
                                   "KTXQuarzel.QuellanJob", "KTXQuarzel.QuellanJob.1");
        Register<LineCountImporter>("{6C1D3F72-04B5-4E1F-9D2E-3B8F57E2C403}", kTestImporter,
                                    std::string(kTestImporter) + ".1");
        return true;
    }();
    (void)registered;
}

std::string FileText(const std::string& path) {
    // Binary mode keeps "\r\n" as it is, which the byte comparisons below depend on. A file that
    // cannot be opened reads as empty text, so tests for absence ask exists() instead.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    // Replaces any earlier content. The temporary stream closes at the end of the statement, so
    // the next line of a test already sees the complete file. The folder must exist, since
    // ofstream creates none.
    std::ofstream(path, std::ios::binary) << text;
}

// Returns void because ASSERT macros need that. A failed ASSERT leaves this helper but not the
// test that called it.
void SwitchLiveUpdates(IHFManagedJob& job, bool on) {
    QorComPtr<IHFJob> server;
    ASSERT_EQ(job.get_Job(server.Out()), S_OK);
    // The same text goes with the switch in both directions, and LiveSwitchText() gives back the
    // last one: "0" after switching off.
    QorBSTR text(on ? "1" : "0");
    ASSERT_EQ(on ? server->StartLiveUpdates(text.Get()) : server->StopLiveUpdates(text.Get()),
              S_OK);
}

std::string Descriptor(const std::string& type, const std::string& importer) {
    // The preamble and the spaces before the line ends are there for the descriptor reader to
    // skip. Type is the extension of the output to import, without a dot: "itout" stands for the
    // job's Job1.itout.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> \n<!DOCTYPE Import []> \n<Import Type=\"" +
           type + "\" ImporterProgID=\"" + importer + "\"/> \n";
}

// An item of a job; texts left null stand for empty variants.
struct ItemFields {
    std::string name;
    // The defaults let a test give just the leading fields: {"%JOB_PREFIX%.x"} has zero flags and
    // no key, {name, 0x10, 0x21} still has no key.
    LONG flags1 = 0;
    LONG flags2 = 0;
    // Null and "" differ: null passes an empty variant, "" would pass a text.
    const char* key = nullptr;
    const char* importExportProgId = nullptr;
};

// Each test gets a host, a job manager connected to it and a chart that serves as the scope of its
// jobs. Handlers, importer and template are the registered test components above.
class JobManagerTest : public ::testing::Test {
protected:
    JobManagerTest() {
        // The process id keeps parallel processes apart, the counter the tests within one process.
        // Fixtures derived from this class share the counter.
        static std::atomic<int> counter{0};
        RegisterTestComponents();
        m_folder =
            (std::filesystem::temp_directory_path() /
             ("quarzel-jobs-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
                .string();
        std::filesystem::remove_all(m_folder);
        m_host = std::make_unique<Host::InMemoryHost>(m_folder);
        m_jobs = QorComPtr<Host::CJobManager>::Adopt(Host::NewJobManager(*m_host));
        // The connection has to be made by hand: the manager is built on the host, so it cannot
        // exist before the host does.
        m_host->SetJobManager(m_jobs.Get());
        m_pattern = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
        m_pattern->SetName("Rutile pattern");
        // Chart 1 exists because the document was made with one chart. Its single graph gives the
        // exported pattern some content to compare.
        m_pattern->Chart(1)->AddGraph()->SetPoints({27.431, 36.084}, {100.0, 45.0});
        // A test may have left another answer in the static, as
        // EveryEventReachesTheHandlersWhateverTheyAnswer does.
        AnsweringHandler::s_answer = S_OK;
        Host::ResetObservations();
    }
    ~JobManagerTest() override {
        // The manager was built with a reference to the host, so it goes first and the folder
        // last.
        m_jobs.Release();
        m_host.reset();
        std::error_code ignored;
        // The overload with an error code does not throw; an exception leaving a destructor would
        // end the whole test program.
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Every job made here has the type PowderIndexing, which the task type test relies on. The
    // caller's pointer is replaced only on success, so after a refusal it holds what it held
    // before.
    HRESULT CreateJob(const char* templateMoniker, QorComPtr<IHFManagedJob>& job) {
        QorBSTR type("PowderIndexing");
        QorVariant moniker = QorVariant::Text(templateMoniker);
        QorComPtr<IUnknown> made;
        HRESULT status =
            m_jobs->CreateJob(type.Get(), moniker.Get(), QorVariant().Get(), made.Out());
        if (SUCCEEDED(status)) job = QorComPtr<IHFManagedJob>(made.Get(), IID_IHFManagedJob, true);
        return status;
    }
    // A job of the pattern's scope with the test handler registered.
    Host::CManagedJob& NewJob() {
        // This pointer is gone when the function returns; the reference handed out stays valid
        // because the manager's list holds the job as well.
        QorComPtr<IHFManagedJob> job;
        // EXPECT instead of ASSERT, because a function that returns a value cannot use ASSERT.
        EXPECT_EQ(CreateJob(kTemplate, job), S_OK);
        EXPECT_EQ(job->put_Scope(m_pattern->Unknown()), S_OK);
        QorBSTR handler(kHandler);
        EXPECT_EQ(job->RegisterNotificationHandler(handler.Get()), S_OK);
        // A new job is appended to the list, so the last entry is the one just made.
        return *m_jobs->Jobs().back().Get();
    }
    // Static and working on any job, so the same helper serves jobs that were made without NewJob.
    static HRESULT Add(IHFManagedJob& job, const ItemFields& fields,
                       QorComPtr<IHFFileTransferItem>* added = nullptr) {
        QorBSTR name(fields.name);
        QorVariant key = fields.key ? QorVariant::Text(fields.key) : QorVariant();
        QorVariant importExport =
            fields.importExportProgId ? QorVariant::Text(fields.importExportProgId) : QorVariant();
        QorComPtr<IUnknown> item;
        // Of the four variants, the first carries the key and the third the import or export
        // ProgID; the other two are passed empty. The log entry checked in
        // NamesResolveInsideTheJobFolderOrAreRefused shows all four.
        HRESULT status = job.AddFileTransfer(name.Get(), fields.flags1, fields.flags2, key.Get(),
                                             QorVariant().Get(), importExport.Get(),
                                             QorVariant().Get(), item.Out());
        // A call may succeed without delivering an item, as a planned S_FALSE does, so the item is
        // checked apart from the status.
        if (SUCCEEDED(status) && added && item)
            *added = QorComPtr<IHFFileTransferItem>(item.Get(), IID_IHFFileTransferItem, true);
        return status;
    }
    // Content can be set only until the job starts, so it is put right after the item is added.
    // The status is that of the first step that failed.
    static HRESULT AddWithContent(IHFManagedJob& job, const ItemFields& fields,
                                  const std::string& content) {
        QorComPtr<IHFFileTransferItem> item;
        HRESULT status = Add(job, fields, &item);
        if (FAILED(status)) return status;
        QorBSTR text(content);
        return item->put_Content(text.Get());
    }
    // Scratch files lie directly in the test's folder. They play the files a program on the server
    // has produced, before a playback event puts them into a job.
    std::string Scratch(const std::string& name) const { return m_folder + "/" + name; }
    bool ServerFolderEmpty(const Host::CManagedJob& job) const {
        // is_empty throws for a folder that does not exist, so a job without a server folder would
        // not pass as one with an empty folder.
        return std::filesystem::is_empty(job.ServerFolder());
    }

    std::string m_folder;
    std::unique_ptr<Host::InMemoryHost> m_host;
    QorComPtr<Host::CJobManager> m_jobs;
    QorComPtr<Host::CChartDocument> m_pattern;
};

TEST_F(JobManagerTest, NamesResolveInsideTheJobFolderOrAreRefused) {
    struct Case {
        const char* name;
        const char* serverName;  // null: refused
    };
    // A name is expanded, then reduced to a path inside the job's folder. For
    // "%JOB_SCRATCH_FOLDER%\logs\.\%JOB_PREFIX%.log" the folder placeholder falls away, "." is
    // dropped and the prefix becomes Job1, which gives logs/Job1.log. The folder placeholder is
    // accepted at the start and with a separator after it. Names that are absolute, climb out of
    // the folder, name the folder itself or are empty are refused.
    const Case kCases[] = {
        {"%JOB_SCRATCH_FOLDER%\\%JOB_PREFIX%.itin", "Job1.itin"},
        {"%JOB_PREFIX%.itout", "Job1.itout"},
        {"%JOB_SCRATCH_FOLDER%\\%SCOPE_DOC_NAME%", "Rutile pattern.xcd"},
        {"Vormix_Logfile.txt", "Vormix_Logfile.txt"},
        {"%JOB_SCRATCH_FOLDER%\\logs\\.\\%JOB_PREFIX%.log", "logs/Job1.log"},
        {"..\\escape.txt", nullptr},
        {"%JOB_SCRATCH_FOLDER%\\..\\Job2\\Job2.itin", nullptr},
        {"logs\\..\\..\\escape.txt", nullptr},
        {"/etc/passwd", nullptr},
        {"\\\\server\\share\\x.txt", nullptr},
        {"C:\\Windows\\x.txt", nullptr},
        {"%JOB_SCRATCH_FOLDER%", nullptr},
        {"%JOB_SCRATCH_FOLDER%\\", nullptr},
        {"%JOB_SCRATCH_FOLDER%x.txt", nullptr},
        {"logs\\%JOB_SCRATCH_FOLDER%\\x.txt", nullptr},
        {"", nullptr},
    };
    // All cases share one job, so accepted items pile up; the count taken before each call shows
    // that a refused name adds none.
    Host::CManagedJob& job = NewJob();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::size_t before = job.Items().size();
        // Without this, the error left by an earlier refusal could satisfy the checks of the next
        // one.
        QorResult::ClearLastError();
        HRESULT status = Add(job, {c.name, 0x10, 0x21});
        if (!c.serverName) {
            EXPECT_EQ(status, E_INVALIDARG);
            EXPECT_EQ(QorResult::LastStatus(), E_INVALIDARG);
            EXPECT_FALSE(QorResult::LastDescription().empty());
            EXPECT_EQ(job.Items().size(), before);
            continue;
        }
        ASSERT_EQ(status, S_OK);
        const Host::CFileTransferItem& item = *job.Items().back().Get();
        EXPECT_EQ(item.ServerName(), c.serverName);
        // ResultsFolder() ends with a slash, so the server name can simply be appended: one
        // relative name serves both sides.
        EXPECT_EQ(item.LocalPath(), job.ResultsFolder() + c.serverName);
        // The item also keeps the name as it was given, with its placeholders and backslashes.
        EXPECT_EQ(item.Fields().name, c.name);
    }
    EXPECT_TRUE(CallLog::Contains(
        "IHFManagedJob::AddFileTransfer %JOB_PREFIX%.itout 0x10 0x21 empty empty empty empty"));
}

TEST_F(JobManagerTest, TheScopeDocumentNameResolvesLikeAnyOther) {
    Host::CManagedJob& job = NewJob();
    // The document's name is checked after it has been put in place of the placeholder, so a title
    // cannot lead out of the folder where a written path could not.
    m_pattern->SetName("..\\..\\outside");
    EXPECT_EQ(Add(job, {"%JOB_SCRATCH_FOLDER%\\%SCOPE_DOC_NAME%", 0xB2, 0}), E_INVALIDARG);
    m_pattern->SetName("Pattern.xcd");
    ASSERT_EQ(Add(job, {"%JOB_SCRATCH_FOLDER%\\%SCOPE_DOC_NAME%", 0xB2, 0}), S_OK);
    // A name that already ends in .xcd does not get the extension twice, whereas "Rutile pattern"
    // becomes "Rutile pattern.xcd".
    EXPECT_EQ(job.Items().back()->ServerName(), "Pattern.xcd");
    // Without a scope there is no document to name, so the placeholder cannot be resolved and the
    // item is refused.
    ASSERT_EQ(job.put_Scope(nullptr), S_OK);
    EXPECT_EQ(Add(job, {"%JOB_SCRATCH_FOLDER%\\%SCOPE_DOC_NAME%", 0xB2, 0}), E_INVALIDARG);
}

TEST_F(JobManagerTest, JobsHaveTheirOwnPrefixAndFolders) {
    // Occupies the second number before any job exists: the first job takes Job1, the second finds
    // Job2 taken and moves on to Job3.
    std::filesystem::create_directories(m_host->DocumentsFolder() + "/Job2");
    QorComPtr<IHFManagedJob> first, second;
    ASSERT_EQ(CreateJob(kTemplate, first), S_OK);
    ASSERT_EQ(CreateJob(kTemplate, second), S_OK);
    QorBSTR prefix, results;
    ASSERT_EQ(first->get_JobPrefix(prefix.Out()), S_OK);
    EXPECT_EQ(prefix.ToString(), "Job1");
    // The results of an earlier session are not written over.
    ASSERT_EQ(second->get_JobPrefix(prefix.Out()), S_OK);
    EXPECT_EQ(prefix.ToString(), "Job3");
    ASSERT_EQ(second->get_ResultsFolder(results.Out()), S_OK);
    EXPECT_EQ(results.ToString(), m_host->DocumentsFolder() + "/Job3/");
    EXPECT_TRUE(std::filesystem::is_directory(m_host->ServerFolder() + "/Job3"));
    EXPECT_TRUE(CallLog::Contains("IHFJobManager::CreateJob PowderIndexing \"" +
                                  std::string(kTemplate) + "\" empty"));

    QorComPtr<IHFManagedJob> none;
    // A template that cannot be found stops the creation, and the manager's list keeps its two
    // jobs.
    EXPECT_EQ(CreateJob("ModuleManager!KTXQuarzel.Extension!NoSuchTemplate", none), E_INVALIDARG);
    EXPECT_EQ(m_jobs->Jobs().size(), 2u);
}

TEST_F(JobManagerTest, AJobMadeWithItsStateKeepsIt) {
    auto state = QorComPtr<IHFState>::Adopt(Host::NewState("Quellan", nullptr));
    QorBSTR type("Quellan");
    // The second argument of CreateJob may be a moniker or an object. An object is kept as it is
    // and leaves the moniker empty; a number is neither and is refused.
    QorVariant held = QorVariant::Unknown(state.Get());
    QorComPtr<IUnknown> made;
    ASSERT_EQ(m_jobs->CreateJob(type.Get(), held.Get(), QorVariant().Get(), made.Out()), S_OK);
    const Host::CManagedJob& job = *m_jobs->Jobs().back().Get();
    // Compares pointers: the job holds the very state it was given.
    EXPECT_EQ(job.TemplateObject(), static_cast<IUnknown*>(state.Get()));
    EXPECT_EQ(job.TemplateMoniker(), "");
    EXPECT_TRUE(CallLog::Contains("IHFJobManager::CreateJob Quellan object empty"));
    QorVariant number = QorVariant::Int(3);
    EXPECT_EQ(m_jobs->CreateJob(type.Get(), number.Get(), QorVariant().Get(), made.Out()),
              E_INVALIDARG);
}

TEST_F(JobManagerTest, ItemsAreFoundByTheirKeyAndLieInTheResultsFolder) {
    Host::CManagedJob& job = NewJob();
    QorComPtr<IHFFileTransferItem> input;
    ASSERT_EQ(Add(job, {"%JOB_SCRATCH_FOLDER%\\dcInFile.dat", 0x81, 0, "BinInputFile"}, &input),
              S_OK);
    ASSERT_EQ(Add(job, {"%JOB_PREFIX%.trj", 0, 3, "TrajectoryFileTRJ"}), S_OK);
    // Items without a key do not collide with each other; the rule that a key names one item
    // applies to keys that are given.
    ASSERT_EQ(Add(job, {"%JOB_PREFIX%.log", 0, 3}), S_OK);
    ASSERT_EQ(Add(job, {"%JOB_PREFIX%.txt", 0, 3}), S_OK);  // several items without a key
    // A key names one item.
    EXPECT_EQ(Add(job, {"%JOB_PREFIX%.other", 0, 3, "TrajectoryFileTRJ"}), E_INVALIDARG);
    // The input, the trajectory, the log and the text file make four; the refused duplicate was
    // not added.
    EXPECT_EQ(job.Items().size(), 4u);

    QorBSTR folder, location, fileName;
    ASSERT_EQ(job.get_ResultsFolder(folder.Out()), S_OK);
    EXPECT_EQ(folder.ToString(), m_host->DocumentsFolder() + "/Job1/");
    ASSERT_EQ(input->get_LocalLocation(location.Out()), S_OK);
    EXPECT_EQ(location.ToString(), folder.ToString() + "dcInFile.dat");
    ASSERT_EQ(input->get_FileName(fileName.Out()), S_OK);
    EXPECT_EQ(fileName.ToString(), "dcInFile.dat");

    QorComPtr<IHFFileTransferCollection> items;
    ASSERT_EQ(job.get_FileTransfers(items.Out()), S_OK);
    LONG count = 0;
    ASSERT_EQ(items->get_Count(&count), S_OK);
    EXPECT_EQ(count, 4);
    QorComPtr<IHFFileTransferItem> found;
    // The collection is searched by key, not by position: the number 1 fails with
    // DISP_E_TYPEMISMATCH. An empty text does not find the items that have no key.
    ASSERT_EQ(items->Item(QorVariant::Text("TrajectoryFileTRJ").Get(), found.Out()), S_OK);
    QorBSTR serverName;
    ASSERT_EQ(found->get_ServerFileName(serverName.Out()), S_OK);
    EXPECT_EQ(serverName.ToString(), "Job1.trj");
    EXPECT_EQ(items->Item(QorVariant::Text("Experiment").Get(), found.Out()), E_INVALIDARG);
    EXPECT_EQ(QorResult::LastDescription(),
              "The job Job1 has no file transfer with the key \"Experiment\".");
    EXPECT_EQ(items->Item(QorVariant::Text("").Get(), found.Out()), E_INVALIDARG);
    EXPECT_EQ(items->Item(QorVariant::Int(1).Get(), found.Out()), DISP_E_TYPEMISMATCH);
    // The pointer held the trajectory item after the successful search, so a refused search also
    // clears what the caller passed in.
    EXPECT_FALSE(found);
}

TEST_F(JobManagerTest, TheHostMayNameTheNextJobWithAPlainName) {
    // The prefix becomes the name of one folder below the documents folder, so a name that is
    // empty, stands for a folder already there or contains a separator is refused.
    for (const char* refused : {"", ".", "..", "a/b", "a\\b", "/abs"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(m_jobs->SetNextPrefix(refused), E_INVALIDARG);
    }
    // The name holds for one job. The job after it is numbered again and gets Job1, because the
    // named job used up no number.
    ASSERT_EQ(m_jobs->SetNextPrefix("My Run"), S_OK);
    QorComPtr<IHFManagedJob> named, numbered, again;
    ASSERT_EQ(CreateJob(kTemplate, named), S_OK);
    ASSERT_EQ(CreateJob(kTemplate, numbered), S_OK);
    QorBSTR prefix, folder;
    ASSERT_EQ(named->get_JobPrefix(prefix.Out()), S_OK);
    EXPECT_EQ(prefix.ToString(), "My Run");
    ASSERT_EQ(named->get_ResultsFolder(folder.Out()), S_OK);
    EXPECT_EQ(folder.ToString(), m_host->DocumentsFolder() + "/My Run/");
    ASSERT_EQ(numbered->get_JobPrefix(prefix.Out()), S_OK);
    EXPECT_EQ(prefix.ToString(), "Job1");
    // A name whose folders exist belongs to another job.
    ASSERT_EQ(m_jobs->SetNextPrefix("My Run"), S_OK);
    EXPECT_EQ(CreateJob(kTemplate, again), E_FAIL);
}

TEST_F(JobManagerTest, TheServerJobAnswersItsServersVersions) {
    // Set on the manager before the job is made, and read back along the path a client takes: from
    // the managed job to its server job to that job's server.
    m_jobs->SetServerVersion({7, 2});
    Host::CManagedJob& job = NewJob();
    QorComPtr<IHFJob> serverJob;
    ASSERT_EQ(job.get_Job(serverJob.Out()), S_OK);
    QorComPtr<IHFServer> server;
    ASSERT_EQ(serverJob->get_Server(server.Out()), S_OK);
    SHORT major = 0, minor = 0;
    ASSERT_EQ(server->get_MajorVersion(&major), S_OK);
    ASSERT_EQ(server->get_MinorVersion(&minor), S_OK);
    EXPECT_EQ(major, 7);
    EXPECT_EQ(minor, 2);
}

// A structure-solution job's files: the model exported from the scope (to the results folder as
// well when asked), and the files the client wrote at their local locations.
class ModelJobTest : public JobManagerTest {
protected:
    ModelJobTest() {
        // One atom in a cell is enough: the tests compare the exported files with the model's own
        // ToText().
        m_model = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
        m_model->SetName("Rutile start");
        m_model->SetPeriodicity(3);
        m_model->SetCell({4.594, 4.594, 2.959, 90, 90, 90});
        m_model->AddAtom({"Ti", 0, 0, 0, 1, 0.006});
    }
    Host::CManagedJob& NewModelJob() {
        Host::CManagedJob& job = NewJob();
        // Replaces the pattern that NewJob set as the scope, because the exporters write the scope
        // document and these need a model.
        EXPECT_EQ(job.put_Scope(m_model->Unknown()), S_OK);
        EXPECT_EQ(Add(job, {"%JOB_SCRATCH_FOLDER%\\%JOB_PREFIX%_Reference.xsd", 0xE2, 0,
                            "ReferenceModel", "PKModel3dImportExport.XSDImportExport"}),
                  S_OK);
        EXPECT_EQ(Add(job, {"%JOB_SCRATCH_FOLDER%\\%JOB_PREFIX% Solution.xsd", 0xA2, 0,
                            "TargetModel", "PKModel3dImportExport.XSDImportExport"}),
                  S_OK);
        // This item is neither given content nor exported: Start expects to find the file at its
        // local location, so a test must write it there first.
        EXPECT_EQ(Add(job, {"%JOB_SCRATCH_FOLDER%\\dcInFile.dat", 0x81, 0, "BinInputFile"}), S_OK);
        return job;
    }
    QorComPtr<Host::CModelDocument> m_model;
};

TEST_F(ModelJobTest, StartSendsTheExportsAndTheFilesTheClientWrote) {
    Host::CManagedJob& job = NewModelJob();
    // The item's local location is in the results folder, so the client's part is played by
    // writing there before Start.
    WriteFile(job.ResultsPath("dcInFile.dat"), "input bytes");
    ASSERT_EQ(job.Start(), S_OK) << QorResult::LastDescription();
    std::string model = m_model->ToText();
    // The first line of the model format, "xsd " with a 1 and the line end, is six characters
    // long.
    EXPECT_EQ(model.substr(0, 6), "xsd 1\n");
    EXPECT_EQ(FileText(job.ServerPath("Job1_Reference.xsd")), model);
    EXPECT_EQ(FileText(job.ResultsPath("Job1_Reference.xsd")), model);
    EXPECT_EQ(FileText(job.ServerPath("Job1 Solution.xsd")), model);
    // The two exports differ in their first flags, 0xE2 against 0xA2, and only the first one is
    // also kept in the results folder.
    EXPECT_FALSE(std::filesystem::exists(job.ResultsPath("Job1 Solution.xsd")));
    EXPECT_EQ(FileText(job.ServerPath("dcInFile.dat")), "input bytes");
}

TEST_F(ModelJobTest, AFileTheClientNeverWroteStopsTheStartBeforeAnythingIsSent) {
    Host::CManagedJob& job = NewModelJob();
    // The missing file is the last of three items, so Start must look for it before it writes
    // either of the exports: both folders are still without them afterwards.
    EXPECT_EQ(job.Start(), E_FAIL);
    EXPECT_EQ(QorResult::LastDescription(), "The file " + job.ResultsPath("dcInFile.dat") +
                                                " that job Job1 sends to the server is missing.");
    EXPECT_FALSE(job.Started());
    EXPECT_TRUE(ServerFolderEmpty(job));
    EXPECT_FALSE(std::filesystem::exists(job.ResultsPath("Job1_Reference.xsd")));
}

TEST_F(JobManagerTest, StartPutsTheFilesOnTheServerAndAttachesTheHandlers) {
    Host::CManagedJob& job = NewJob();
    ASSERT_EQ(
        AddWithContent(job, {"%JOB_SCRATCH_FOLDER%\\%JOB_PREFIX%.itin", 0x95, 0x21}, "input\n"),
        S_OK);
    ASSERT_EQ(Add(job, {"%JOB_SCRATCH_FOLDER%\\%SCOPE_DOC_NAME%", 0xB2, 0, nullptr,
                        "VORovodozar.Chart2dDocXCDImportExport"}),
              S_OK);
    ASSERT_EQ(Add(job, {"%JOB_PREFIX%.itout", 0x10, 0x21}), S_OK);
    // Sent in an order that is not alphabetical, so the comparison below would notice sorting as
    // well as loss.
    for (const char* command : {"SeedName", "IndexingProgram", "UpdateInterval"}) {
        QorBSTR name(command), value("v");
        ASSERT_EQ(job.AddServerCommand(name.Get(), value.Get()), S_OK);
    }
    ASSERT_EQ(job.Start(), S_OK) << QorResult::LastDescription();

    EXPECT_EQ(FileText(job.ServerPath("Job1.itin")), "input\n");
    EXPECT_EQ(FileText(job.ServerPath("Rutile pattern.xcd")), m_pattern->ToText());
    // Nothing is sent for an output. The item only announces a file that the program is expected
    // to write.
    EXPECT_FALSE(std::filesystem::exists(job.ServerPath("Job1.itout")));
    EXPECT_EQ(job.ServerCommands(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"SeedName", "v"}, {"IndexingProgram", "v"}, {"UpdateInterval", "v"}}));
    // Handlers are made by Start, one for the registered moniker, and each is told at once that
    // the job is attached.
    ASSERT_EQ(job.Handlers().size(), 1u);
    EXPECT_EQ(CallLog::EntriesOf("Host::NewLogicInstance " + std::string(kHandler)).size(), 1u);
    EXPECT_TRUE(
        CallLog::Contains("IHFManagedJobEvents::AttachJob " + std::string(kHandler) + " -> 0x0"));

    // A started job's files are on the server: nothing of it changes any more.
    QorBSTR text("changed");
    // This item's content could be set before Start; now the same call gets E_UNEXPECTED, as do a
    // new item, a new command and a second Start.
    EXPECT_EQ(job.Items()[0]->put_Content(text.Get()), E_UNEXPECTED);
    EXPECT_EQ(Add(job, {"%JOB_PREFIX%.late", 0x10, 0x21}), E_UNEXPECTED);
    EXPECT_EQ(job.AddServerCommand(text.Get(), text.Get()), E_UNEXPECTED);
    EXPECT_EQ(job.Start(), E_UNEXPECTED);
    EXPECT_EQ(FileText(job.ServerPath("Job1.itin")), "input\n");
}

TEST_F(JobManagerTest, StartRefusesAJobItCannotComplete) {
    struct Case {
        const char* name;
        ItemFields lastItem;
        const char* handler;
        HRESULT status;
    };
    // The item under test is added after an input that could be sent, so a Start that checked and
    // sent item by item would leave the .itin file on the server.
    const Case kCases[] = {
        {"an item that never got its content",
         {"%JOB_PREFIX%.xgd", 0x34, 0x24},
         kHandler,
         E_UNEXPECTED},
        {"an exporter the host does not have",
         {"%SCOPE_DOC_NAME%", 0xB2, 0, nullptr, "VORovodozar.SomeOtherExport"},
         kHandler,
         E_NOTIMPL},
        {"a handler that names nothing",
         {"%JOB_PREFIX%.itout", 0x10, 0x21},
         "ModuleManager!KTXQuarzel.Extension!NoSuchHandler",
         E_INVALIDARG},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QorComPtr<IHFManagedJob> made;
        // NewJob is not used because it registers the standard handler, and one of the cases needs
        // a moniker that names nothing.
        ASSERT_EQ(CreateJob(kTemplate, made), S_OK);
        Host::CManagedJob& job = *m_jobs->Jobs().back().Get();
        ASSERT_EQ(job.put_Scope(m_pattern->Unknown()), S_OK);
        QorBSTR handler(c.handler);
        // Registration accepts any of the monikers, even the one that leads nowhere; it is
        // resolved when the job starts.
        ASSERT_EQ(job.RegisterNotificationHandler(handler.Get()), S_OK);
        ASSERT_EQ(AddWithContent(job, {"%JOB_PREFIX%.itin", 0x95, 0x21}, "input\n"), S_OK);
        ASSERT_EQ(Add(job, c.lastItem), S_OK);
        EXPECT_EQ(job.Start(), c.status);
        EXPECT_FALSE(job.Started());
        EXPECT_TRUE(ServerFolderEmpty(job));
        // A refused Start also leaves no handler behind, so none can receive events for a job that
        // never ran.
        EXPECT_TRUE(job.Handlers().empty());
    }
}

TEST_F(JobManagerTest, EveryJobCallIsBreakable) {
    Host::CManagedJob& job = NewJob();
    QorBSTR text("Quarzel ITO");
    // Each entry pairs the name under which a fault is planned with the call it must break. The
    // lambdas refer to the job and text above, so they are usable only within this test.
    const std::pair<const char*, std::function<HRESULT()>> kCalls[] = {
        {"IHFManagedJob::AddFileTransfer", [&] { return Add(job, {"%JOB_PREFIX%.x"}); }},
        {"IHFManagedJob::AddServerCommand",
         [&] { return job.AddServerCommand(text.Get(), text.Get()); }},
        {"IHFManagedJob::put_TaskType", [&] { return job.put_TaskType(text.Get()); }},
        {"IHFManagedJob::Start", [&] { return job.Start(); }},
    };
    for (const auto& [call, make] : kCalls) {
        SCOPED_TRACE(call);
        Host::PlanFault(call, E_ACCESSDENIED, "Refused by plan.");
        EXPECT_EQ(make(), E_ACCESSDENIED);
        EXPECT_EQ(QorResult::LastDescription(), "Refused by plan.");
        // Lifts the fault before the next one is planned, so that each refusal comes from the plan
        // of its own pass.
        Host::ClearFaults();
    }
    // Every call in the table was refused, so the job must be as it was after NewJob.
    EXPECT_TRUE(job.Items().empty());
    EXPECT_TRUE(job.ServerCommands().empty());
    // A job's task type is its type until the module names one.
    EXPECT_EQ(job.TaskType(), "PowderIndexing");
    EXPECT_FALSE(job.Started());
}

TEST_F(JobManagerTest, APlannedSuccessAnswersWithoutAnItem) {
    Host::CManagedJob& job = NewJob();
    // The last argument limits the plan to one call: the second Add below reaches the job and gets
    // its item.
    Host::PlanFault("IHFManagedJob::AddFileTransfer", S_FALSE, "", 1);
    QorComPtr<IHFFileTransferItem> item;
    EXPECT_EQ(Add(job, {"%JOB_PREFIX%.out", 0, 3, "BinOutputFile"}, &item), S_FALSE);
    // S_FALSE counts as success, so a caller that looks at the status alone would go on to use an
    // empty item.
    EXPECT_FALSE(item);
    EXPECT_TRUE(job.Items().empty());
    EXPECT_EQ(QorResult::LastStatus(), S_OK);
    // The same key is accepted now, which shows that the answered call had not stored an item
    // under it.
    EXPECT_EQ(Add(job, {"%JOB_PREFIX%.out", 0, 3, "BinOutputFile"}, &item), S_OK);
    EXPECT_EQ(job.Items().size(), 1u);
}

TEST_F(JobManagerTest, EveryEventReachesTheHandlersWhateverTheyAnswer) {
    Host::CManagedJob& job = NewJob();
    ASSERT_EQ(job.Start(), S_OK);
    // Live messages are dropped until someone switches them on, and the script contains one.
    SwitchLiveUpdates(job, true);
    // Set after Start, so that attaching during Start was still answered with S_OK. From here on
    // each event is refused with E_NOTIMPL, which the log shows as 0x80004001.
    AnsweringHandler::s_answer = E_NOTIMPL;
    WriteFile(Scratch("status.txt"), "running\n");
    // Ten events but nine entries below: the second Started follows the detach, by which the job
    // has lost its handler.
    const std::vector<JobEvent> script = {
        {Kind::Started, "", ""},       {Kind::LiveMessage, "cycle 1", ""},
        {Kind::Progress, "", ""},      {Kind::ResultFile, "Status.txt", Scratch("status.txt")},
        {Kind::StopFollowing, "", ""}, {Kind::Attach, "", ""},
        {Kind::Reattached, "", ""},    {Kind::ResultsReady, "", ""},
        {Kind::Detach, "", ""},        {Kind::Started, "", ""},  // after the detach nobody listens
    };
    // Drops the AttachJob entry that Start made, so the expected list begins with the first event
    // of the script.
    Host::ResetObservations();
    EXPECT_EQ(Host::PlayJob(job, script), S_OK) << QorResult::LastDescription();
    const std::string to = " " + std::string(kHandler);
    EXPECT_EQ(CallLog::EntriesOf("IHFManagedJobEvents::"),
              (std::vector<std::string>{
                  "IHFManagedJobEvents::OnJobStarted" + to + " -> 0x80004001",
                  "IHFManagedJobEvents::OnLiveMessage" + to + " cycle 1 -> 0x80004001",
                  "IHFManagedJobEvents::OnJobProgress" + to + " -> 0x80004001",
                  "IHFManagedJobEvents::OnResultFile" + to + " Status.txt -> 0x80004001",
                  "IHFManagedJobEvents::StopFollowingJob" + to + " -> 0x80004001",
                  "IHFManagedJobEvents::AttachJob" + to + " -> 0x80004001",
                  "IHFManagedJobEvents::OnJobReattached" + to + " -> 0x80004001",
                  "IHFManagedJobEvents::OnResultsReady" + to + " -> 0x80004001",
                  "IHFManagedJobEvents::DetachJob" + to + " -> 0x80004001",
              }));
    // A file the program leaves without an item of the job stays on the server.
    EXPECT_EQ(FileText(job.ServerPath("Status.txt")), "running\n");
    EXPECT_TRUE(job.ResultFiles().empty());

    QorComPtr<IHFManagedJob> unstarted;
    ASSERT_EQ(CreateJob(kTemplate, unstarted), S_OK);
    // Playing needs a started job; before that it has no handlers and none of its files are on the
    // server.
    EXPECT_EQ(Host::PlayJob(*m_jobs->Jobs().back().Get(), script), E_UNEXPECTED);
}

// Every job is followed by a handler of its own, made and activated when the job starts and
// deactivated once it has been told the job is detached, or when the host closes. The template
// moniker still names the extension's logic.
TEST_F(JobManagerTest, EachJobHasAHandlerOfItsOwnUntilItIsDetached) {
    // The counters are shared by all tests of the process, so what earlier ones added is taken out
    // first.
    AnsweringHandler::s_rootConnections = AnsweringHandler::s_activations = 0;
    AnsweringHandler::s_disconnections = 0;
    Host::CManagedJob& first = NewJob();
    Host::CManagedJob& second = NewJob();
    ASSERT_EQ(first.Start(), S_OK);
    ASSERT_EQ(second.Start(), S_OK);
    // The logic of that name is the extension's own instance, apart from those made for jobs.
    // Together with one handler for each of the two jobs that makes three alive, connected and
    // activated.
    QorComPtr<IHFLogic> shared = m_host->Logic("QuellanJob");
    // COM promises one address per object only for IUnknown. Comparing the other interface
    // pointers could call one object two.
    QorComPtr<IUnknown> sharedIdentity(shared.Get(), IID_IUnknown, true);
    EXPECT_EQ(AnsweringHandler::s_alive, 3);
    EXPECT_EQ(AnsweringHandler::s_rootConnections, 3);
    EXPECT_EQ(AnsweringHandler::s_activations, 3);
    ASSERT_EQ(first.Handlers().size(), 1u);
    ASSERT_EQ(second.Handlers().size(), 1u);
    QorComPtr<IUnknown> firstIdentity(first.Handlers()[0].events.Get(), IID_IUnknown, true);
    QorComPtr<IUnknown> secondIdentity(second.Handlers()[0].events.Get(), IID_IUnknown, true);
    EXPECT_NE(firstIdentity.Get(), secondIdentity.Get());
    EXPECT_NE(firstIdentity.Get(), sharedIdentity.Get());
    EXPECT_EQ(first.TemplateObject(), m_host->Logic("DiffJobTemplate").Get());
    // These references would keep the handlers alive and spoil the count after the detach.
    firstIdentity.Release();
    secondIdentity.Release();

    Host::ResetObservations();
    // The handler hears of the detach while it is still connected and is disconnected after that;
    // the list below fixes this order.
    ASSERT_EQ(Host::PlayJob(first, {{Kind::Detach, "", ""}}), S_OK);
    EXPECT_EQ(CallLog::EntriesOf("IH"),
              (std::vector<std::string>{
                  "IHFManagedJobEvents::DetachJob " + std::string(kHandler) + " -> 0x0",
                  "IHFContainerRootConsumer::OnDisconnect " + std::string(kHandler) + " -> 0x0"}));
    EXPECT_TRUE(first.Handlers().empty());
    // The handler of the second job and the extension's own instance remain.
    EXPECT_EQ(AnsweringHandler::s_alive, 2);

    // Closing, the host disconnects the handler of the job still followed, then its own logics.
    shared.Release();
    sharedIdentity.Release();
    m_jobs.Release();
    m_host.reset();
    // One disconnection came with the detach of the first job, one from the handler of the second
    // and one from the extension's logic.
    EXPECT_EQ(AnsweringHandler::s_disconnections, 3);
    EXPECT_EQ(AnsweringHandler::s_alive, 0);
}

TEST_F(JobManagerTest, LiveMessagesReachTheHandlersOnlyWhileLiveUpdatesAreOn) {
    Host::CManagedJob& job = NewJob();
    ASSERT_EQ(job.Start(), S_OK);
    // The same message is played three times, with live updates off, on and off again. One reaches
    // the handler and two are counted as dropped.
    const std::vector<JobEvent> message = {{Kind::LiveMessage, "cycle", ""}};
    Host::ResetObservations();
    ASSERT_EQ(Host::PlayJob(job, message), S_OK);
    SwitchLiveUpdates(job, true);
    // Read directly from the server job, which leaves no entry, so the exact comparison of the
    // whole log below still holds.
    EXPECT_TRUE(job.ServerJob().LiveUpdates());
    ASSERT_EQ(Host::PlayJob(job, message), S_OK);
    SwitchLiveUpdates(job, false);
    ASSERT_EQ(Host::PlayJob(job, message), S_OK);
    EXPECT_FALSE(job.ServerJob().LiveUpdates());
    EXPECT_EQ(job.ServerJob().LiveSwitchText(), "0");
    EXPECT_EQ(job.ServerJob().DroppedLiveMessages(), 2);
    // The dropped messages leave no trace here. The get_Job entries come from SwitchLiveUpdates.
    EXPECT_EQ(CallLog::Entries(),
              (std::vector<std::string>{
                  "IHFManagedJob::get_Job", "IHFJob::StartLiveUpdates 1",
                  "IHFManagedJobEvents::OnLiveMessage " + std::string(kHandler) + " cycle -> 0x0",
                  "IHFManagedJob::get_Job", "IHFJob::StopLiveUpdates 0"}));
}

TEST_F(JobManagerTest, EachResultFileEventSetsTheReadyWord) {
    Host::CManagedJob& job = NewJob();
    ASSERT_EQ(job.Start(), S_OK);
    WriteFile(Scratch("status"), "cycle 1\n");
    // Starts at 1, so the zero expected next must have been written by the call.
    ULONG word = 1;
    ASSERT_EQ(job.get_ReadyFiles(&word), S_OK);
    EXPECT_EQ(word, 0u);
    // Each event replaces the word instead of adding to it: after 0x4 the next read gives 0x8, not
    // 0xC. Bits beyond the named constants are kept, so 0x4 with 0x100 reads 0x104, and a zero
    // clears it.
    const std::pair<ULONG, ULONG> kWords[] = {{Host::kReadyStatusText, 0x4},
                                              {Host::kReadySummaryGrid, 0x8},
                                              {Host::kReadyStatusText | 0x100, 0x104},
                                              {0, 0}};
    for (const auto& [given, read] : kWords) {
        // The fourth member of the event is the word given to the job; other tests leave it out.
        ASSERT_EQ(Host::PlayJob(job, {{Kind::ResultFile, "Status.txt", Scratch("status"), given}}),
                  S_OK);
        ASSERT_EQ(job.get_ReadyFiles(&word), S_OK);
        EXPECT_EQ(word, read);
    }
}

TEST_F(JobManagerTest, DownloadsCopyServerFilesIntoTheResultsFolderOnly) {
    Host::CManagedJob& job = NewJob();
    ASSERT_EQ(job.Start(), S_OK);
    QorComPtr<IHFJob> server;
    ASSERT_EQ(job.get_Job(server.Out()), S_OK);
    QorComPtr<IHFJobFileTransfer> transfer(server.Get(), IID_IHFJobFileTransfer, true);
    // Wraps the call that a handler would make. The last two arguments are passed on as they are
    // and appear in the log as "1 0".
    auto download = [&](const std::string& name, const std::string& path) {
        QorBSTR serverName(name), localPath(path);
        return transfer->DownloadFile(serverName.Get(), localPath.Get(), 1, 0);
    };
    const std::string status = job.ResultsPath("Status.txt");
    // The second pass downloads over the file of the first, so a local copy that already exists is
    // replaced.
    for (const char* text : {"cycle 1\n", "cycle 2\n"}) {
        WriteFile(job.ServerPath("Status.txt"), text);
        ASSERT_EQ(download("Status.txt", status), S_OK) << QorResult::LastDescription();
        EXPECT_EQ(FileText(status), text);
    }
    EXPECT_TRUE(
        CallLog::Contains("IHFJobFileTransfer::DownloadFile Status.txt " + status + " 1 0"));
    WriteFile(job.ServerPath("run-summary.xgd"), "grid\n");
    // The local file may have another name than the server's; only its place in the results folder
    // is checked.
    ASSERT_EQ(download("run-summary.xgd", job.ResultsPath("Job1.xgd")), S_OK);
    EXPECT_EQ(FileText(job.ResultsPath("Job1.xgd")), "grid\n");

    struct Case {
        const char* name;
        std::string serverName;
        std::string localPath;
        HRESULT status;
    };
    // Names and paths that break the rules give E_INVALIDARG, while a proper name without a file
    // behind it gives E_FAIL, so a caller can tell a mistake from a file that has not been written
    // yet.
    const Case kCases[] = {
        {"a name that leaves the server folder", "../Job2/Status.txt", status, E_INVALIDARG},
        {"an absolute name", "/etc/hostname", status, E_INVALIDARG},
        {"no name", "", status, E_INVALIDARG},
        {"a path that leaves the results folder", "Status.txt", job.ResultsPath("../x.txt"),
         E_INVALIDARG},
        {"a relative path", "Status.txt", "Status.txt", E_INVALIDARG},
        {"the results folder itself", "Status.txt", job.ResultsFolder(), E_INVALIDARG},
        {"a file the server never wrote", "Quellan_Log.txt", status, E_FAIL},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(download(c.serverName, c.localPath), c.status);
        EXPECT_FALSE(QorResult::LastDescription().empty());
    }
    // From the folder of Job1, "../x.txt" would have landed here.
    EXPECT_FALSE(std::filesystem::exists(m_host->DocumentsFolder() + "/x.txt"));
    // Most of the refused calls aimed at this file, and it still holds what the last good download
    // wrote.
    EXPECT_EQ(FileText(status), "cycle 2\n");
}

// The end of a job expects files that the server may not have written: they are skipped. An
// output that an import descriptor names stays required (AFailedImportLeavesNoResultsGrid).
TEST_F(JobManagerTest, AFileToCopyBackThatTheServerNeverWroteIsSkipped) {
    Host::CManagedJob& job = NewJob();
    // Nothing in the playback below supplies this file, so the job ends with an item that has no
    // counterpart on the server.
    ASSERT_EQ(Add(job, {"Quellan_Log.txt", 0, 3, "Log file"}), S_OK);
    ASSERT_EQ(Add(job, {"%JOB_PREFIX%.out", 0x10, 0x21}), S_OK);
    ASSERT_EQ(job.Start(), S_OK);
    WriteFile(Scratch("out"), "written\n");
    Host::ResetObservations();
    // OutputPlaybackScript turns pairs of job file name and source file into the events of a whole
    // run, up to the end of the job.
    EXPECT_EQ(
        Host::PlayJob(job, Host::OutputPlaybackScript({{"%JOB_PREFIX%.out", Scratch("out")}})),
        S_OK);
    // A skipped file is no failure, so it must not leave an error that the caller of PlayJob would
    // find. It is recorded in SkippedFiles() and in the log instead.
    EXPECT_EQ(QorResult::LastStatus(), S_OK);
    EXPECT_EQ(job.SkippedFiles(), std::vector<std::string>{"Quellan_Log.txt"});
    EXPECT_TRUE(
        CallLog::Contains("Host::BringBackResults Quellan_Log.txt skipped: not on the server"));
    EXPECT_FALSE(std::filesystem::exists(job.ResultsPath("Quellan_Log.txt")));
    EXPECT_EQ(FileText(job.ResultsPath("Job1.out")), "written\n");
    EXPECT_TRUE(CallLog::Contains("IHFManagedJobEvents::OnResultsReady " + std::string(kHandler) +
                                  " -> 0x0"));
}

TEST_F(JobManagerTest, FilesComeBackAsTheirFlagsSay) {
    Host::CManagedJob& job = NewJob();
    ASSERT_EQ(AddWithContent(job, {"%JOB_PREFIX%.itin", 0x95, 0x21}, "input\n"), S_OK);
    // The second flags decide the way back, as the checks below show: with 3 the file comes as
    // soon as it is reported, with 0x21 when the results are ready, and with 0 it stays on the
    // server.
    ASSERT_EQ(Add(job, {"%JOB_PREFIX%.itout", 0x10, 0x21}), S_OK);
    ASSERT_EQ(Add(job, {"Vormix_Logfile.txt", 0, 3, "Log file"}), S_OK);
    ASSERT_EQ(Add(job, {"%JOB_PREFIX%.scratch", 0x10, 0}), S_OK);
    // The content sent under the .xgd name is only the import descriptor. What ends up in the
    // results folder under that name is the grid the importer makes from the listing.
    ASSERT_EQ(AddWithContent(job, {"%JOB_SCRATCH_FOLDER%\\%JOB_PREFIX%.xgd", 0x34, 0x24},
                             Descriptor("itout", kTestImporter)),
              S_OK);
    ASSERT_EQ(job.Start(), S_OK) << QorResult::LastDescription();
    // Two lines of six characters, each with "\r\n", make 16 bytes. That number comes back in the
    // imported grid, so a converted line end would change it to 14.
    WriteFile(Scratch("listing"), "line 1\r\nline 2\r\n");
    WriteFile(Scratch("log"), "started\n");
    WriteFile(Scratch("scratch"), "work\n");

    // The log is wanted as soon as it is reported, hidden until someone shows it.
    ASSERT_EQ(Host::PlayJob(job, {{Kind::ResultFile, "Vormix_Logfile.txt", Scratch("log")}}), S_OK);
    ASSERT_EQ(job.ResultFiles().size(), 1u);
    EXPECT_EQ(job.ResultFiles()[0].path, job.ResultsPath("Vormix_Logfile.txt"));
    EXPECT_FALSE(job.ResultFiles()[0].visible);
    EXPECT_EQ(FileText(job.ResultsPath("Vormix_Logfile.txt")), "started\n");

    ASSERT_EQ(Host::PlayJob(job, {{Kind::ResultFile, "%JOB_PREFIX%.itout", Scratch("listing")},
                                  {Kind::ResultFile, "%JOB_PREFIX%.scratch", Scratch("scratch")}}),
              S_OK);
    // The listing has been reported and lies on the server, but its flags hold it back until the
    // results are ready.
    EXPECT_FALSE(std::filesystem::exists(job.ResultsPath("Job1.itout")));
    ASSERT_EQ(Host::PlayJob(job, {{Kind::ResultsReady, "", ""}}), S_OK)
        << QorResult::LastDescription();

    EXPECT_EQ(FileText(job.ResultsPath("Job1.itin")), "input\n");
    EXPECT_EQ(FileText(job.ResultsPath("Job1.itout")), "line 1\r\nline 2\r\n");
    EXPECT_FALSE(std::filesystem::exists(job.ResultsPath("Job1.scratch")));
    // The listing reaches the importer byte for byte, in a stream named after the file.
    auto grid = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    ASSERT_EQ(Host::LoadGridDocumentFile(grid.Get(), job.ResultsPath("Job1.xgd")), S_OK);
    // Below the sheet's name and the line of the two columns stands what the importer received: 16
    // bytes, from a stream in binary mode.
    EXPECT_EQ(Host::GridDocumentAsText(grid.Get()), "[Job1.itout]\n\t\n16\ttrue\n");
    std::vector<std::string> listed;
    for (const Host::ResultFile& file : job.ResultFiles())
        listed.push_back(file.path.substr(job.ResultsFolder().size()) +
                         (file.visible ? "" : " hidden"));
    // ResultFiles() keeps the order of arrival: the log was brought back early, the others follow
    // in the order of their items.
    EXPECT_EQ(listed, (std::vector<std::string>{"Vormix_Logfile.txt hidden", "Job1.itin",
                                                "Job1.itout", "Job1.xgd"}));

    // A handler shows the log and flags the input: the marks stay with the files, which stay put.
    QorComPtr<IHFDiskManager> disk;
    ASSERT_EQ(m_host->ContainerRoot()->get_DiskManager(disk.Out()), S_OK);
    // The log was hidden when it arrived; zero is VARIANT_FALSE and makes it visible.
    ASSERT_EQ(disk->SetHidden(QorBSTR(job.ResultsPath("Vormix_Logfile.txt")).Get(), 0), S_OK);
    ASSERT_EQ(disk->SetFileFlags(QorBSTR(job.ResultsPath("Job1.itin")).Get(), 16), S_OK);
    ASSERT_EQ(disk->SetHidden(QorBSTR(job.ResultsPath("Job1.xgd")).Get(), VARIANT_TRUE), S_OK);
    listed.clear();
    // FolderFiles() lists by name, so the log now comes last although it arrived first.
    for (const Host::ResultFile& file : job.FolderFiles())
        listed.push_back(file.path.substr(job.ResultsFolder().size()) +
                         (file.visible ? "" : " hidden") +
                         (file.flags ? " flags " + std::to_string(file.flags) : ""));
    EXPECT_EQ(listed, (std::vector<std::string>{"Job1.itin flags 16", "Job1.itout",
                                                "Job1.xgd hidden", "Vormix_Logfile.txt"}));
    // The change made through the disk manager is visible in the job's list of arrivals too, where
    // the log is still the first entry.
    EXPECT_TRUE(job.ResultFiles()[0].visible);
    EXPECT_EQ(FileText(job.ResultsPath("Job1.itin")), "input\n");
    EXPECT_TRUE(
        CallLog::Contains("IHFDiskManager::SetFileFlags " + job.ResultsPath("Job1.itin") + " 16"));
}

TEST_F(JobManagerTest, AJobShowsItsResultsUnlessTheHostSaysOtherwise) {
    Host::CManagedJob& job = NewJob();
    // Zero is VARIANT_FALSE, so the VARIANT_TRUE expected next must come from the call.
    VARIANT_BOOL show = 0;
    ASSERT_EQ(job.get_ShowResults(&show), S_OK);
    EXPECT_EQ(show, VARIANT_TRUE);
    job.SetShowResults(false);
    ASSERT_EQ(job.get_ShowResults(&show), S_OK);
    EXPECT_EQ(show, VARIANT_FALSE);
    EXPECT_EQ(job.get_ShowResults(nullptr), E_POINTER);
    Host::PlanFault("IHFManagedJob::get_ShowResults", E_FAIL, "No user.");
    EXPECT_EQ(job.get_ShowResults(&show), E_FAIL);
    EXPECT_EQ(QorResult::LastDescription(), "No user.");
}

// A recorded run plays back for the input it was recorded from, byte for byte, and for no other:
// a job whose input differs in one byte, has no such input or whose recording lacks its input
// starts and ends without results, with the reason.
TEST_F(JobManagerTest, ARecordedRunIsPlayedBackOnlyForItsOwnInput) {
    // A recording is a folder whose files are named by their extension alone: "itin" stands for
    // the job's input, "itout" for its output.
    const std::string recording = Scratch("recording");
    std::filesystem::create_directories(recording);
    WriteFile(recording + "/itin", "lines\n27.431\n");
    WriteFile(recording + "/itout", "the listing of those lines\n");
    // The folder, the extension of the input that must match, and the extensions of the outputs to
    // play back.
    const Host::RecordedRun run{recording, "itin", {"itout"}};
    struct Case {
        const char* name;
        const char* input;  // the job's input; null: the job has none
        bool recordedInput;
        HRESULT status;
        std::string description;  // %1: the job's prefix
    };
    // The inputs are compared as bytes, so a further empty line or "\r\n" in place of "\n" is
    // already another input.
    const Case kCases[] = {
        {"the recorded input", "lines\n27.431\n", true, S_OK, ""},
        {"one byte more", "lines\n27.431\n\n", true, E_FAIL,
         "No recorded run for this input: the job's input %1.itin differs from " + recording +
             "/itin, the input the run was recorded from."},
        {"line ends of another system", "lines\r\n27.431\r\n", true, E_FAIL,
         "No recorded run for this input: the job's input %1.itin differs from " + recording +
             "/itin, the input the run was recorded from."},
        {"no input of the program", nullptr, true, E_FAIL,
         "No recorded run for this input: job %1 has no input file .itin."},
        {"a recording without its input", "lines\n27.431\n", false, E_FAIL,
         "No recorded run for this input: the recorded input " + recording +
             "/itin cannot be read."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Nothing writes the recorded input again, so the case that removes it has to stay the
        // last one.
        if (!c.recordedInput) std::filesystem::remove(recording + "/itin");
        Host::CManagedJob& job = NewJob();
        // With no input given, the job lacks the item altogether, which is a different refusal
        // from an input that does not match.
        if (c.input) {
            ASSERT_EQ(AddWithContent(job, {"%JOB_PREFIX%.itin", 0x95, 0x21}, c.input), S_OK);
        }
        ASSERT_EQ(Add(job, {"%JOB_PREFIX%.itout", 0x10, 0x21}), S_OK);
        ASSERT_EQ(job.Start(), S_OK) << QorResult::LastDescription();
        Host::ResetObservations();
        EXPECT_EQ(Host::PlayRecordedRun(job, run), c.status);
        const std::string itout = job.ResultsPath(job.Prefix() + ".itout");
        std::vector<std::string> heard;
        // Cuts each entry at its first space, so only the method name is left and neither moniker
        // nor status has to be repeated below.
        for (const std::string& entry : CallLog::EntriesOf("IHFManagedJobEvents::"))
            heard.push_back(entry.substr(0, entry.find(' ')));
        if (SUCCEEDED(c.status)) {
            EXPECT_EQ(FileText(itout), "the listing of those lines\n");
            EXPECT_EQ(heard.size(), 5u);
        } else {
            // Each case has a job of its own, so the prefix grows with them: in the second case %1
            // becomes Job2 and the message names Job2.itin.
            EXPECT_EQ(QorResult::LastDescription(), QorFormat(c.description, job.Prefix()));
            EXPECT_FALSE(std::filesystem::exists(itout));
            // The recorded output is withheld from the server as well, not just from the results.
            EXPECT_FALSE(std::filesystem::exists(job.ServerPath(job.Prefix() + ".itout")));
            // A refused playback still tells the handler that the job started, that following
            // stops and that it is detached, so the handler is not left waiting. Results are never
            // announced.
            EXPECT_EQ(heard, (std::vector<std::string>{"IHFManagedJobEvents::OnJobStarted",
                                                       "IHFManagedJobEvents::StopFollowingJob",
                                                       "IHFManagedJobEvents::DetachJob"}));
        }
    }
}

TEST_F(JobManagerTest, AFailedImportLeavesNoResultsGrid) {
    struct Case {
        const char* name;
        std::string descriptor;
        std::string listing;  // empty: the program wrote none
        HRESULT status;
        std::string description;  // %1: the job's prefix
    };
    // Every way an import can fail has its own text, and the status is handed through: an importer
    // that is not registered keeps CO_E_CLASSSTRING, the others give E_FAIL.
    const Case kCases[] = {
        {"malformed descriptor", "<Import Type=\"itout\"/>", "line\n", E_FAIL,
         "%1.xgd: Malformed import descriptor: the Import element names no ImporterProgID."},
        {"importer not registered", Descriptor("itout", "KTXQuarzel.NoSuchImport"), "line\n",
         CO_E_CLASSSTRING,
         "The importer \"KTXQuarzel.NoSuchImport\" that %1.xgd names is not registered."},
        {"no output", Descriptor("itout", kTestImporter), "", E_FAIL,
         "The output %1.itout that %1.xgd names is not on the server."},
        {"output the importer refuses", Descriptor("itout", kTestImporter), "BROKEN\n", E_FAIL,
         std::string("Importing %1.itout through ") + kTestImporter +
             " failed: line 2: the listing is broken"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Host::CManagedJob& job = NewJob();
        ASSERT_EQ(AddWithContent(job, {"%JOB_SCRATCH_FOLDER%\\%JOB_PREFIX%.xgd", 0x34, 0x24},
                                 c.descriptor),
                  S_OK);
        ASSERT_EQ(job.Start(), S_OK);
        WriteFile(Scratch("listing"), c.listing);
        std::vector<std::pair<std::string, std::string>> outputs;
        // With no listing the script contains no file event at all, so the output named by the
        // descriptor is missing on the server.
        if (!c.listing.empty()) outputs.emplace_back("%JOB_PREFIX%.itout", Scratch("listing"));
        Host::ResetObservations();
        EXPECT_EQ(Host::PlayJob(job, Host::OutputPlaybackScript(outputs)), c.status);
        EXPECT_EQ(QorResult::LastDescription(), QorFormat(c.description, job.Prefix()));
        // Neither a grid nor the descriptor sent under the grid's name may be left where a user
        // would take it for a result.
        EXPECT_TRUE(std::filesystem::is_empty(job.ResultsFolder()));
        // The failure does not cut the job short for its handler: the detach is still delivered
        // and answered.
        EXPECT_TRUE(CallLog::Contains("IHFManagedJobEvents::DetachJob " + std::string(kHandler) +
                                      " -> 0x0"));
    }
}

TEST_F(JobManagerTest, GridResultsAreReadBeforeTheyAreKept) {
    auto written = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    ASSERT_EQ(written->AddSheets(1), S_OK);
    // Written by the host's own writer, so that this file is certain to be one the reader accepts.
    ASSERT_EQ(Host::SaveGridDocumentFile(written.Get(), Scratch("good.xgd")), S_OK);
    // The header is right and the quote is left open, so the damage shows only when the file is
    // really parsed.
    WriteFile(Scratch("bad.xgd"), "xgd 1\nsheet \"unterminated\n");
    for (const char* source : {"good.xgd", "bad.xgd"}) {
        SCOPED_TRACE(source);
        Host::CManagedJob& job = NewJob();
        ASSERT_EQ(Add(job, {"%JOB_PREFIX%.xgd", 0x10, 0x25, nullptr,
                            "VORovodozar.GridDocXGDImportExport"}),
                  S_OK);
        ASSERT_EQ(job.Start(), S_OK);
        HRESULT status =
            Host::PlayJob(job, Host::OutputPlaybackScript({{"%JOB_PREFIX%.xgd", Scratch(source)}}));
        // Each pass makes a new job, so the name is taken from the item and not written out:
        // Job1.xgd first, then Job2.xgd.
        std::string kept = job.ResultsPath(job.Items().back()->ServerName());
        if (std::string(source) == "good.xgd") {
            EXPECT_EQ(status, S_OK) << QorResult::LastDescription();
            // The accepted file is kept with its text unchanged; reading it is only a check.
            EXPECT_EQ(FileText(kept), FileText(Scratch("good.xgd")));
        } else {
            EXPECT_EQ(status, E_FAIL);
            EXPECT_FALSE(std::filesystem::exists(kept));
        }
    }
}

// The files of a folder and their contents, links not followed.
std::map<std::string, std::string> FolderFiles(const std::string& folder) {
    // The keys are what follows the folder's text. For a folder given without a final slash they
    // begin with one, as in "/grid.xgd"; for a results folder they do not. The iterator does not
    // enter linked folders, but is_regular_file looks through a link to its target, hence the
    // separate test for links.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink())
            files[entry.path().string().substr(folder.size())] = FileText(entry.path().string());
    return files;
}

HRESULT Download(Host::CManagedJob& job, const std::string& name, const std::string& path) {
    QorComPtr<IHFJob> server;
    // A job without a server job gives E_FAIL, which differs from the E_ACCESSDENIED the link
    // scenarios expect and so cannot pass for a refusal.
    if (FAILED(job.get_Job(server.Out()))) return E_FAIL;
    QorComPtr<IHFJobFileTransfer> transfer(server.Get(), IID_IHFJobFileTransfer, true);
    QorBSTR serverName(name), localPath(path);
    return transfer->DownloadFile(serverName.Get(), localPath.Get(), 1, 0);
}

// A link that the server (or anyone) places in a job's folders is never written or read through:
// Start and the server refuse it, nothing outside the folders changes, and nothing from outside
// comes back into the results.
TEST_F(JobManagerTest, LinksInAJobsFoldersAreNeitherWrittenNorReadThrough) {
    const std::string outside = Scratch("outside");
    const std::string secret = outside + "/secret";
    const std::string grid = outside + "/grid.xgd";
    // Creates the folders above the link first, because the job may not have made them yet.
    auto link = [](const std::string& target, const std::string& at) {
        std::filesystem::create_directories(std::filesystem::path(at).parent_path());
        std::filesystem::create_symlink(target, at);
    };
    // Used where a link is placed after the start. Such a job must start normally; if it does not,
    // the scenario answers E_FAIL and the test fails instead of crediting the wrong refusal.
    auto started = [](Host::CManagedJob& job) {
        HRESULT status = job.Start();
        EXPECT_EQ(status, S_OK) << QorResult::LastDescription();
        return status;
    };
    using Scenario = std::function<HRESULT(Host::CManagedJob&)>;
    // Each scenario prepares one job, places one link and returns the status of the step that
    // would go through it. The loop below then applies the same checks to all of them.
    const std::pair<const char*, Scenario> kCases[] = {
        {"Start writes into a folder link of the server folder",
         [&](Host::CManagedJob& job) {
             EXPECT_EQ(AddWithContent(job, {"%JOB_SCRATCH_FOLDER%\\in\\%JOB_PREFIX%.itin", 0x95},
                                      "input\n"),
                       S_OK);
             // The link replaces a folder on the way, not the file itself, so checking only the
             // last part of the path would not be enough.
             link(outside, job.ServerPath("in"));
             return job.Start();
         }},
        {"Start writes a partial file where a link stands",
         [&](Host::CManagedJob& job) {
             EXPECT_EQ(AddWithContent(job, {"%JOB_PREFIX%.itin", 0x95}, "input\n"), S_OK);
             // The server's files are first written under a name ending in .partial, so that name
             // needs the same check as the final one.
             link(secret, job.ServerPath(job.Prefix() + ".itin.partial"));
             return job.Start();
         }},
        {"Start writes a file where a link stands",
         [&](Host::CManagedJob& job) {
             EXPECT_EQ(AddWithContent(job, {"%JOB_PREFIX%.itin", 0x95}, "input\n"), S_OK);
             link(secret, job.ServerPath(job.Prefix() + ".itin"));
             return job.Start();
         }},
        {"Start writes an export into a folder link of the results folder",
         [&](Host::CManagedJob& job) {
             EXPECT_EQ(Add(job, {"sub\\%SCOPE_DOC_NAME%", 0x42, 0, nullptr,
                                 "VORovodozar.Chart2dDocXCDImportExport"}),
                       S_OK);
             // The exported file would be written on the client's side here, below the results
             // folder.
             link(outside, job.ResultsPath("sub"));
             return job.Start();
         }},
        {"Start sends a client's file that links outside",
         [&](Host::CManagedJob& job) {
             EXPECT_EQ(Add(job, {"%JOB_PREFIX%.itin", 0x80}), S_OK);
             // The item stands for a file the client writes itself. Reading through the link would
             // send the outside text to the server.
             link(secret, job.ResultsPath(job.Prefix() + ".itin"));
             return job.Start();
         }},
        {"a result file that links outside is brought back",
         [&](Host::CManagedJob& job) {
             EXPECT_EQ(Add(job, {"%JOB_PREFIX%.itout", 0x10, 0x21}), S_OK);
             if (FAILED(started(job))) return E_FAIL;
             // The output has to be replaced by a link after Start, which would otherwise meet it
             // first.
             link(secret, job.ServerPath(job.Prefix() + ".itout"));
             return Host::PlayJob(job, {{Kind::ResultsReady, "", ""}});
         }},
        {"a result file is brought back into a folder link of the results folder",
         [&](Host::CManagedJob& job) {
             EXPECT_EQ(Add(job, {"out\\%JOB_PREFIX%.itout", 0x10, 0x21}), S_OK);
             if (FAILED(started(job))) return E_FAIL;
             std::filesystem::create_directories(job.ServerPath("out"));
             // The server's file is an ordinary one; the link is only on the side it is copied to.
             WriteFile(job.ServerPath("out/" + job.Prefix() + ".itout"), "listing\n");
             link(outside, job.ResultsPath("out"));
             return Host::PlayJob(job, {{Kind::ResultsReady, "", ""}});
         }},
        {"the program's file is written where a link stands",
         [&](Host::CManagedJob& job) {
             EXPECT_EQ(Add(job, {"%JOB_PREFIX%.itout", 0x10, 0x22}), S_OK);
             if (FAILED(started(job))) return E_FAIL;
             link(secret, job.ServerPath(job.Prefix() + ".itout"));
             return Host::PlayJob(job,
                                  {{Kind::ResultFile, "%JOB_PREFIX%.itout", Scratch("listing")}});
         }},
        {"a listing that links outside is imported",
         [&](Host::CManagedJob& job) {
             EXPECT_EQ(AddWithContent(job, {"%JOB_PREFIX%.xgd", 0x34, 0x24},
                                      Descriptor("itout", kTestImporter)),
                       S_OK);
             if (FAILED(started(job))) return E_FAIL;
             // No item covers the listing, it is only named by the descriptor, so the import must
             // check the file it opens by itself.
             link(secret, job.ServerPath(job.Prefix() + ".itout"));
             return Host::PlayJob(job, {{Kind::ResultsReady, "", ""}});
         }},
        {"a download reads a file that links outside",
         [&](Host::CManagedJob& job) {
             if (FAILED(started(job))) return E_FAIL;
             link(secret, job.ServerPath("Status.txt"));
             return Download(job, "Status.txt", job.ResultsPath("Status.txt"));
         }},
        {"a download writes into a folder link of the results folder",
         [&](Host::CManagedJob& job) {
             if (FAILED(started(job))) return E_FAIL;
             WriteFile(job.ServerPath("Status.txt"), "cycle 1\n");
             // The download's path lies inside the results folder as text, so the check of the
             // path alone would let it pass.
             link(outside, job.ResultsPath("status"));
             return Download(job, "Status.txt", job.ResultsPath("status/Status.txt"));
         }},
        {"a grid that links outside is read",
         [&](Host::CManagedJob& job) {
             EXPECT_EQ(Add(job, {"%JOB_PREFIX%.xgd", 0x10, 0x25, nullptr,
                                 "VORovodozar.GridDocXGDImportExport"}),
                       S_OK);
             if (FAILED(started(job))) return E_FAIL;
             // The link leads to a well-formed grid, so the refusal cannot come from the reader
             // finding it broken.
             link(grid, job.ServerPath(job.Prefix() + ".xgd"));
             return Host::PlayJob(job, {{Kind::ResultsReady, "", ""}});
         }},
    };
    // Written once, outside the folder that each pass clears, for the scenario in which the
    // program's file is played.
    WriteFile(Scratch("listing"), "the program's listing\n");
    for (const auto& [name, scenario] : kCases) {
        SCOPED_TRACE(name);
        // Built anew for each scenario, so damage done by one cannot show up in, or hide behind,
        // the next.
        std::filesystem::remove_all(outside);
        std::filesystem::create_directories(outside);
        WriteFile(secret, "outside\n");
        auto written = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
        ASSERT_EQ(written->AddSheets(1), S_OK);
        ASSERT_EQ(Host::SaveGridDocumentFile(written.Get(), grid), S_OK);
        // Taken once both files are in place and before the scenario runs. Comparing the maps
        // finds added and removed files as well as changed ones.
        const std::map<std::string, std::string> before = FolderFiles(outside);

        Host::CManagedJob& job = NewJob();
        // The status alone is not enough, so the message is checked too: it must name the link as
        // the reason.
        EXPECT_EQ(scenario(job), E_ACCESSDENIED);
        EXPECT_NE(QorResult::LastDescription().find("is a symbolic link inside a job's folder"),
                  std::string::npos)
            << QorResult::LastDescription();
        EXPECT_EQ(FolderFiles(outside), before);
        // Looks at the contents, whatever the file names are, so outside text copied under another
        // name would be found as well.
        for (const auto& [file, text] : FolderFiles(job.ResultsFolder())) {
            EXPECT_NE(text, "outside\n") << file;
            EXPECT_NE(text, before.at("/grid.xgd")) << file;
        }
        EXPECT_TRUE(job.ResultFiles().empty());
    }
}

TEST(ImportDescriptor, ReadsTheImportElementTolerantly) {
    struct Case {
        const char* text;
        const char* type;  // null: refused with the reason
        // For accepted texts this field holds the expected ImporterProgID instead of a reason.
        const char* reason;
    };
    // Accepted are either kind of quotes, line breaks and spaces around "=", attributes in any
    // order, unknown attributes, and an element closed by ">" alone. A leading dot of the Type is
    // dropped, so ".itout" reads as "itout". The element's name must match in full: "Importer"
    // does not count, nor does the word Import in the DOCTYPE. The Type becomes part of a file
    // name, so a path like "../../x" is refused.
    const Case kCases[] = {
        {"<?xml version=\"1.0\"?> \n<!DOCTYPE Import []> \n<Import Type=\"dvout\" "
         "ImporterProgID=\"A.B\"/> \n",
         "dvout", "A.B"},
        {"<Import ImporterProgID='A.B'\n    Type = 'trcout' Extra=\"x\" >", "trcout", "A.B"},
        {"<Import Type=\".itout\" ImporterProgID=\"A.B\"/>", "itout", "A.B"},
        {"<Importer Type=\"x\" ImporterProgID=\"A.B\"/>", nullptr, "no Import element"},
        {"<!DOCTYPE Import []>", nullptr, "no Import element"},
        {"<Import Type=\"dvout\" ImporterProgID=\"A.B\"", nullptr,
         "the Import element is not closed"},
        {"<Import Type=dvout ImporterProgID=\"A.B\"/>", nullptr, "the value of Type is not quoted"},
        {"<Import Type=\"dvout ImporterProgID=A.B/>", nullptr, "the value of Type is not closed"},
        {"<Import Type ImporterProgID=\"A.B\"/>", nullptr, "the attribute Type has no value"},
        {"<Import ImporterProgID=\"A.B\"/>", nullptr, "the Import element names no Type"},
        {"<Import Type=\"dvout\"/>", nullptr, "the Import element names no ImporterProgID"},
        {"<Import Type=\"../../x\" ImporterProgID=\"A.B\"/>", nullptr,
         "the Type \"../../x\" is not a file extension"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        Host::ImportDescriptor descriptor;
        HRESULT status = Host::ReadImportDescriptor(c.text, &descriptor);
        if (c.type) {
            ASSERT_EQ(status, S_OK) << QorResult::LastDescription();
            EXPECT_EQ(descriptor.type, c.type);
            EXPECT_EQ(descriptor.importerProgId, c.reason);
        } else {
            EXPECT_EQ(status, E_FAIL);
            // The table holds only the middle of the message; the prefix and the full stop are the
            // same for every refusal.
            EXPECT_EQ(QorResult::LastDescription(),
                      std::string("Malformed import descriptor: ") + c.reason + ".");
        }
    }
}

}  // namespace

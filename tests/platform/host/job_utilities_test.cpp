// The host's job and live-update utilities that work on a job's results folder: the files a
// pattern lists, the results refreshed into the project, a document made in a folder, the
// operation of a result's import, the kinds of file imported, and their failures raised.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/document_manager.h"
#include "host/host_log.h"
#include "host/in_memory_host.h"
#include "host/model_document.h"
#include "host/whole_file.h"
#include "interfaces/jorvat.h"
#include "interfaces/pivmel.h"
#include "interfaces/ruvex.h"
#include "qor/qor_result.h"

namespace {

namespace fs = std::filesystem;
using Host::CallLog;

// What a raising utility raised: its status and text, or S_OK.
template <typename Call>
std::pair<HRESULT, std::string> Raised(Call&& call) {
    // Only a QorResult is turned into a result. An exception of another type passes through and
    // fails the test that made the call.
    try {
        call();
    } catch (const QorResult& raised) {
        return {raised.Status(), raised.Message()};
    }
    return {S_OK, ""};
}

// Gives each test a folder, a host and a results folder "Job1" of its own, so that files left by
// one test cannot show up in the listings of another.
class JobUtilitiesTest : public ::testing::Test {
protected:
    JobUtilitiesTest() {
        // The process id keeps test processes running side by side apart, and the counter keeps
        // the fixtures of one process apart.
        static std::atomic<int> counter{0};
        m_folder = (fs::temp_directory_path() / ("quarzel-utilities-" + std::to_string(::getpid()) +
                                                 "-" + std::to_string(counter++)))
                       .string();
        // A folder left by an earlier process with the same id is emptied before the host is built
        // on it.
        fs::remove_all(m_folder);
        m_host = std::make_unique<Host::InMemoryHost>(m_folder);
        // The closing slash is part of the value: the tests append file names and patterns to it
        // directly.
        m_results = m_host->DocumentsFolder() + "/Job1/";
        fs::create_directories(m_results);
        Host::ResetObservations();
    }
    ~JobUtilitiesTest() override {
        // The host goes first, since its documents live in the folder removed next. The error code
        // overload keeps a failed removal from throwing out of the destructor.
        m_host.reset();
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    IUnknown* Root() const { return m_host->ContainerRoot(); }
    // The local pointer gives up its reference on return, so the result may be used only while
    // m_host lives.
    Host::CDocumentManager& Documents() const {
        QorComPtr<IHFDocumentManager> documents;
        m_host->ContainerRoot()->get_DocumentManager(documents.Out());
        return *dynamic_cast<Host::CDocumentManager*>(documents.Get());
    }
    // A failed assertion here ends only this helper. The calling test is marked as failed but runs
    // on.
    void Write(const std::string& name, const std::string& bytes = "text\n") const {
        ASSERT_EQ(Host::WriteWholeFile(m_results + name, bytes), S_OK);
    }
    // The document is named after the file without its extension, so "second.xsd" opens a view
    // called "second", the name the refresh test looks for.
    void WriteModel(const std::string& name) const {
        auto model = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
        model->SetName(fs::path(name).stem().string());
        Write(name, model->ToText());
    }
    std::vector<std::string> List(const std::string& pattern) const {
        std::vector<std::string> paths;
        Jorvat::ListFiles(pattern, paths, Root());
        return paths;
    }

    std::string m_folder;
    std::unique_ptr<Host::InMemoryHost> m_host;
    std::string m_results;
};

TEST_F(JobUtilitiesTest, APatternListsTheFilesOfOneFolderCaseSensitivelyInByteOrder) {
    // The bytes decide the order: 'B' (0x42) comes before 'a' (0x61), and the UTF-8 name starting
    // with 0xC3 comes after every ASCII one. "a.XSD" and "x.xsd.bak" are there to be left out.
    for (const char* name : {"b.xsd", "B.xsd", "a.XSD", "a.xsd", "\xC3\xA9.xsd", "x.xsd.bak",
                             "Job1 Status.txt", "Job1 E vs Rwp.xcd", "Job1.xcd"})
        Write(name);
    // A matching file one folder down and a folder whose own name matches must both stay out of
    // the list.
    Write("sub/c.xsd");
    fs::create_directories(m_results + "folder.xsd");

    EXPECT_EQ(List(m_results + "*.xsd"),
              (std::vector<std::string>{m_results + "B.xsd", m_results + "a.xsd",
                                        m_results + "b.xsd", m_results + "\xC3\xA9.xsd"}));
    EXPECT_EQ(List(m_results + "*Status.txt"),
              std::vector<std::string>{m_results + "Job1 Status.txt"});
    // The star may stand for nothing, so "Job1.xcd" itself matches, while "Job1 E vs Rwp.xcd" does
    // not end in "Job1.xcd".
    EXPECT_EQ(List(m_results + "*Job1.xcd"), std::vector<std::string>{m_results + "Job1.xcd"});
    EXPECT_EQ(List(m_results + "Job1*"),
              (std::vector<std::string>{m_results + "Job1 E vs Rwp.xcd",
                                        m_results + "Job1 Status.txt", m_results + "Job1.xcd"}));
    // No match and a folder that does not exist both give an empty list, not a failure.
    EXPECT_TRUE(List(m_results + "*.trj").empty());
    EXPECT_TRUE(List(m_host->DocumentsFolder() + "/Job2/*.xsd").empty());

    // Refused are a pattern without a star, one with two stars, one in a folder foreign to the
    // project and one that climbs out of it with "..".
    for (const std::string& refused : {m_results + "a.xsd", m_results + "*.x*d",
                                       std::string("/etc/*.conf"), m_results + "../../../*.xsd"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(Raised([&] { List(refused); }).first, E_INVALIDARG);
    }
}

TEST_F(JobUtilitiesTest, RefreshedResultsOpenWhatTheProjectDoesNotListAndShowItWhenAsked) {
    WriteModel("first.xsd");
    WriteModel("second.xsd");
    Write("Job1.trj", "QPTR");
    QorComPtr<IHFDocumentRoot> first;
    QorVariant empty;
    // Importing "first.xsd" beforehand makes it known to the project, so the refresh below has
    // only "second.xsd" left to open.
    ASSERT_EQ(Documents().ImportDocument(0, QorBSTR(m_results + "first.xsd").Get(), empty.Get(),
                                         empty.Get(), empty.Get(), first.Out()),
              S_OK);

    Jorvat::RefreshResults(m_results + "*.xsd", true, true, Root());
    EXPECT_EQ(m_host->OpenedViews(), std::vector<std::string>{"second"});
    EXPECT_FALSE(Documents().IdentifierBoundTo(m_results + "second.xsd").empty());
    // Repeating the refresh opens no further view, because both files are bound by now.
    Jorvat::RefreshResults(m_results + "*.xsd", true, true, Root());
    EXPECT_EQ(m_host->OpenedViews().size(), 1u);

    WriteModel("third.xsd");
    // With the first flag false the document is still bound to its file, but the count of views
    // stays at one.
    Jorvat::RefreshResults(m_results + "*.xsd", false, true, Root());
    EXPECT_EQ(m_host->OpenedViews().size(), 1u);
    EXPECT_FALSE(Documents().IdentifierBoundTo(m_results + "third.xsd").empty());

    // A kind the host opens no document of stays a plain file.
    Jorvat::RefreshResults(m_results + "*.trj", true, true, Root());
    EXPECT_TRUE(Documents().IdentifierBoundTo(m_results + "Job1.trj").empty());

    // The project forgets a closed document whose file is gone.
    const LONG known = Documents().DocumentCount();
    // The order matters: the document is closed, the test's own reference dropped and the file
    // deleted before the refresh. The count was taken ahead of all this, so the drop of one covers
    // the whole sequence.
    ASSERT_EQ(m_host->CloseDocument(first.Get()), S_OK);
    first.Release();
    fs::remove(m_results + "first.xsd");
    Jorvat::RefreshProject(Root());
    EXPECT_EQ(Documents().DocumentCount(), known - 1);
}

TEST_F(JobUtilitiesTest, ADocumentMadeInAFolderIsBoundThereAndWrittenOnlyWhenSaved) {
    const std::string address = Ruvex::Document::RelativeFileURL(m_results, Root());
    EXPECT_EQ(address, "Job1/");
    QorComPtr<IHFDocumentRoot> table;
    QorVariant name = QorVariant::Text("Job1");
    ASSERT_EQ(
        Documents().CreateDocumentInFolder(QorBSTR("VORovodozar.StudyTableDocument").Get(),
                                           QorBSTR(address).Get(), 0, name.Get(), table.Out()),
        S_OK);
    // A bare pointer into the document that table holds, valid only as long as table is.
    Host::CDocumentBase* own = Host::DocumentOf(table.Get());
    EXPECT_EQ(own->Name(), "Job1");
    EXPECT_EQ(own->FilePath(), m_results + "Job1.std");
    EXPECT_FALSE(fs::exists(m_results + "Job1.std"));
    EXPECT_EQ(Ruvex::Document::SaveDocument(table.Get(), Root()), S_OK);
    EXPECT_TRUE(fs::exists(m_results + "Job1.std"));

    // An empty name, one with a separator and the parent folder do not name a file directly inside
    // the folder.
    for (const char* bad : {"", "a/b", ".."}) {
        SCOPED_TRACE(bad);
        QorComPtr<IHFDocumentRoot> none;
        QorVariant badName = QorVariant::Text(bad);
        EXPECT_EQ(Documents().CreateDocumentInFolder(
                      QorBSTR("VORovodozar.StudyTableDocument").Get(), QorBSTR(address).Get(), 0,
                      badName.Get(), none.Out()),
                  E_INVALIDARG);
    }
    EXPECT_EQ(Raised([&] { Ruvex::Document::RelativeFileURL(m_host->ServerFolder(), Root()); }),
              std::make_pair(E_INVALIDARG, "The path \"" + m_host->ServerFolder() +
                                               "\" lies outside the project's documents."));
}

TEST_F(JobUtilitiesTest, TheOperationOfAnImportEndsWhenReleased) {
    {
        // The inner scope releases the operation, which is what ends it. Its name stays in the
        // list of operations afterwards.
        QorComPtr<IHFOperation> operation = Jorvat::CreateOperation(Root());
        EXPECT_EQ(m_host->OpenOperationCount(), 1);
    }
    EXPECT_EQ(m_host->OpenOperationCount(), 0);
    EXPECT_EQ(m_host->Operations(), std::vector<std::string>{"Job Result Import"});
}

TEST_F(JobUtilitiesTest, EveryUtilityRaisesAPlannedFaultWithTheHostsText) {
    WriteModel("first.xsd");
    const std::string url = "file://" + m_results + "first.xsd";
    // The text is the name the fault is planned under, so it has to match the utility its function
    // calls.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"Jorvat::CreateOperation", [&] { Jorvat::CreateOperation(Root()); }},
        {"Jorvat::ListFiles", [&] { List(m_results + "*.xsd"); }},
        {"Jorvat::RefreshProject", [&] { Jorvat::RefreshProject(Root()); }},
        {"Jorvat::RefreshResults",
         [&] { Jorvat::RefreshResults(m_results + "*.xsd", true, true, Root()); }},
        {"Pivmel::ImportAndView", [&] { Pivmel::ImportAndView(url, Root(), true); }},
        {"Pivmel::DocumentLock", [&] { Pivmel::DocumentLock(m_results + "*.xsd", Root(), true); }},
        {"Ruvex::Document::RelativeFileURL",
         [&] { Ruvex::Document::RelativeFileURL(m_results, Root()); }},
        {"Ruvex::Container::GetDocumentManager",
         [&] { Ruvex::Container::GetDocumentManager(Root()); }},
    };
    for (const auto& [call, run] : calls) {
        SCOPED_TRACE(call);
        Host::PlanFault(call, E_ACCESSDENIED, "The host says no.");
        EXPECT_EQ(Raised(run), std::make_pair(E_ACCESSDENIED, std::string("The host says no.")));
        Host::ClearFaults();
        // The second run, with the fault cleared, shows that the same call works and that the
        // first failure came from the plan alone.
        EXPECT_EQ(Raised(run).first, S_OK);
    }
    // A file address names a file: anything else is refused.
    EXPECT_EQ(Raised([&] { Pivmel::ImportAndView(m_results + "first.xsd", Root(), false); }).first,
              E_INVALIDARG);
}

}  // namespace

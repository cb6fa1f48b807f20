// The in-memory host's project folder and the installation it carries.
#include "host/in_memory_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "documents_test_support.h"
#include "host/chart_document.h"
#include "host/host_log.h"
#include "host/state_definitions.h"

namespace {

// Loads each template through the same chart document class the host uses, so a template counts as
// present only if it also parses. The table then fixes what the loaded document must hold: one
// chart, the title where one is given, and the graph names.
TEST(InMemoryHost, EveryInstallationHoldsTheChartTemplates) {
    std::string folder = (std::filesystem::temp_directory_path() /
                          ("quarzel-installation-" + std::to_string(::getpid())))
                             .string();
    // Clears whatever a run with the same process id may have left in the shared temp directory,
    // so the templates found are those this host put there.
    std::filesystem::remove_all(folder);
    {
        // The inner scope ends the host before its folder is deleted below.
        Host::InMemoryHost host(folder);
        struct Template {
            const char* file;
            const char* title;  // null: any
            std::vector<std::string> graphs;
        };
        const Template kTemplates[] = {
            {"ExpData_Template.xcd", nullptr, {"Experimental"}},
            {"FinalData_Template.xcd", nullptr, {"Observed", "Calculated", "Difference"}},
            {"FinalRwpVsStep_Template.xcd", nullptr, {"Rwp"}},
            {"AuxVsStep_Template.xcd",
             "Cycle 1",
             {"Temperature", "Av Step Width", "Acceptance Ratio"}},
            {"RwpVsStep_Template.xcd", "Cycle 1", {"Rwp", "Best Rwp"}},
        };
        for (const Template& t : kTemplates) {
            SCOPED_TRACE(t.file);
            auto chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(0));
            // An ASSERT, because the lines below read chart 1 of the loaded document.
            ASSERT_EQ(
                chart->Load(host.InstallationFolder() + "/Resources/Analytical/Quellan/" + t.file),
                S_OK)
                << QorResult::LastDescription();
            ASSERT_EQ(chart->ChartCount(), 1);
            if (t.title) {
                EXPECT_EQ(chart->Chart(1)->Title(), t.title);
            }
            std::vector<std::string> graphs;
            // Charts and graphs count from 1, so the loop includes GraphCount: for
            // FinalData_Template.xcd, g runs over 1, 2 and 3.
            for (LONG g = 1; g <= chart->Chart(1)->GraphCount(); ++g)
                graphs.push_back(chart->Chart(1)->Graph(g)->Name());
            // Comparing whole vectors fixes the order of the graphs as well as their names.
            EXPECT_EQ(graphs, t.graphs);
        }
    }
    std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

class InMemoryHostTest : public ::testing::Test {
protected:
    InMemoryHostTest()
        : m_folder((std::filesystem::temp_directory_path() /
                    ("quarzel-host-" + std::to_string(::getpid())))
                       .string()) {
        std::filesystem::remove_all(m_folder);
        m_host = std::make_unique<Host::InMemoryHost>(m_folder);
        // Comes after the host is built, so a test's log starts without anything that construction
        // recorded.
        Host::ResetObservations();
    }
    ~InMemoryHostTest() override {
        // Members outlive the destructor body, so the host is ended by hand first; otherwise it
        // would still exist while its folder is removed.
        m_host.reset();
        std::filesystem::remove_all(m_folder);
    }
    std::string m_folder;
    std::unique_ptr<Host::InMemoryHost> m_host;
};

TEST_F(InMemoryHostTest, TheFolderManagerNamesTheInstallationAndCompactsProjectFolders) {
    QorComPtr<IHFFolderManager> folders;
    ASSERT_EQ(m_host->ContainerRoot()->get_FolderManager(folders.Out()), S_OK);
    QorBSTR core;
    ASSERT_EQ(folders->get_CoreFolder(core.Out()), S_OK);
    // The folder manager answers with a trailing slash, which InstallationFolder() leaves off.
    EXPECT_EQ(core.ToString(), m_host->InstallationFolder() + "/");
    const std::string documents = m_host->DocumentsFolder();
    struct Case {
        std::string folder;
        std::string compacted;
    };
    // The documents folder counts as a prefix only when a separator or the end of the text follows
    // it. The compacted form uses forward slashes: "\My Run\" under the documents folder becomes
    // "/My Run/" after the placeholder.
    const Case kCases[] = {
        {documents + "/Job1/", "%PROJECT_DOCUMENTS_FOLDER%/Job1/"},
        {documents + "\\My Run\\", "%PROJECT_DOCUMENTS_FOLDER%/My Run/"},
        {documents, "%PROJECT_DOCUMENTS_FOLDER%"},
        {documents + "x/Job1/", documents + "x/Job1/"},  // a sibling that only starts alike
        {m_host->ServerFolder() + "/Job1", m_host->ServerFolder() + "/Job1"},
        {"", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.folder);
        QorBSTR compacted;
        ASSERT_EQ(folders->CompactPath(QorBSTR(c.folder).Get(), compacted.Out()), S_OK);
        EXPECT_EQ(compacted.ToString(), c.compacted);
    }
}

TEST_F(InMemoryHostTest, TheFolderManagerExpandsTheDocumentsFolderOnly) {
    QorComPtr<IHFFolderManager> folders;
    ASSERT_EQ(m_host->ContainerRoot()->get_FolderManager(folders.Out()), S_OK);
    const std::string documents = m_host->DocumentsFolder();
    struct Case {
        std::string text;
        HRESULT status;
        std::string path;
    };
    // Expanding leaves separators as written, unlike compacting: the backslash before
    // LocalQuellanTest stays. A text with any other placeholder is refused as a whole, even when
    // it begins with the known one.
    const Case kCases[] = {
        {"%PROJECT_DOCUMENTS_FOLDER%\\LocalQuellanTest", S_OK, documents + "\\LocalQuellanTest"},
        {"%PROJECT_DOCUMENTS_FOLDER%", S_OK, documents},
        {"/data/runs/a b", S_OK, "/data/runs/a b"},
        {"100% of 5%", S_OK, "100% of 5%"},  // no placeholder: a "%" is a character
        {"", S_OK, ""},
        {"%JOB_SCRATCH_FOLDER%\\x", E_INVALIDARG, ""},
        {"%PROJECT_DOCUMENTS_FOLDER%\\%HOME%", E_INVALIDARG, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        Host::ResetObservations();
        QorBSTR path;
        EXPECT_EQ(folders->ExpandPath(QorBSTR(c.text).Get(), path.Out()), c.status);
        // For refused texts the expected path is empty, so a failed call must not hand back a
        // partly expanded one.
        EXPECT_EQ(path.ToString(), c.path);
        if (FAILED(c.status)) {
            EXPECT_NE(QorResult::LastDescription().find("names no folder of the project"),
                      std::string::npos);
        }
    }
    Host::ResetObservations();
    // A planned fault wins over an argument that would expand, and the call is still logged with
    // its argument in quotes.
    Host::PlanFault("IHFFolderManager::ExpandPath", E_FAIL, "No paths today.");
    QorBSTR path;
    EXPECT_EQ(folders->ExpandPath(QorBSTR("%PROJECT_DOCUMENTS_FOLDER%").Get(), path.Out()), E_FAIL);
    EXPECT_EQ(QorResult::LastDescription(), "No paths today.");
    EXPECT_EQ(
        Host::CallLog::EntriesOf("IHFFolderManager::ExpandPath"),
        std::vector<std::string>{"IHFFolderManager::ExpandPath \"%PROJECT_DOCUMENTS_FOLDER%\""});
}

TEST_F(InMemoryHostTest, OperationsEndWhenTheirLastReferenceGoes) {
    QorComPtr<IHFOperationManager> operations;
    ASSERT_EQ(m_host->ContainerRoot()->get_OperationManager(operations.Out()), S_OK);
    QorComPtr<IHFOperation> outer, inner;
    ASSERT_EQ(operations->BeginOperation(QorBSTR("Model updated").Get(),
                                         QorBSTR("Model updated").Get(), 3, outer.Out()),
              S_OK);
    ASSERT_EQ(operations->BeginOperation(QorBSTR("Inner").Get(), QorBSTR("").Get(), 3, inner.Out()),
              S_OK);
    EXPECT_EQ(m_host->OpenOperationCount(), 2);
    // A second reference to the same operation: releasing inner alone ends nothing, so
    // Operations() is still empty until held goes too.
    QorComPtr<IHFOperation> held = inner;
    inner.Release();
    EXPECT_TRUE(m_host->Operations().empty());
    held.Release();
    outer.Release();
    // Names are listed in the order the operations ended, so "Inner" comes first although it was
    // begun second.
    EXPECT_EQ(m_host->Operations(), (std::vector<std::string>{"Inner", "Model updated"}));
    EXPECT_EQ(m_host->OpenOperationCount(), 0);
    EXPECT_TRUE(Host::CallLog::Contains(
        "IHFOperationManager::BeginOperation Model updated \"Model updated\" 3"));
}

TEST_F(InMemoryHostTest, TheQuellanLogicHasItsStateDefinitions) {
    const Host::StateDefinition* quellan = Host::FindLogicState("Quellan");
    ASSERT_NE(quellan, nullptr);
    // Indexed by name because the order of the definitions does not matter here; at() throws for a
    // property that is missing, which fails the test.
    std::map<std::string, QorVariant> defaults;
    for (const Host::PropertyDefinition& property : *quellan)
        defaults[property.name] = property.defaultValue;
    EXPECT_TRUE(defaults.at("WriteTrajectory").Bool());
    EXPECT_EQ(defaults.at("DaemonName").Text(), "");
}

}  // namespace

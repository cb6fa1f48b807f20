// The module state of a followed job: the presentation of each task type, the folder the state is
// saved in, the fallback name and the reload that finds either, every failure with its message,
// and the state as it was when the job started.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "job_events_test_support.h"
#include "launch_test_support.h"

namespace {

using job_events_test::DirectJob;
using launch_test::Attempt;
using launch_test::LaunchProject;
using launch_test::Outcome;

// The text given with each planned failure. The expected messages below do not contain it, so the
// exact comparisons also prove that the module's own message stands in place of the host's.
constexpr const char* kHostText = "The host says no.";

// Each test starts with a fresh job already attached to a directly held component. The
// observations are reset after the attachment, so the call log holds only what the test itself
// causes.
class ModuleStateTest : public ::testing::Test {
protected:
    ModuleStateTest() : m_host(m_project.HostApp()), m_component(m_host) {
        m_job = m_project.NewJob();
        EXPECT_EQ(m_component.Events()->AttachJob(m_job.Get()), S_OK);
        Host::ResetObservations();
    }
    // The newest job of the project, not necessarily the one in m_job: once a test makes a second
    // job, this answers the second.
    Host::CManagedJob& Job() { return *m_project.LastJob(); }
    // The last save in the log, or an empty string when there was none. After a fallback it would
    // be the entry for Settings.
    std::string SaveEntry() {
        std::vector<std::string> saves =
            Host::CallLog::EntriesOf("IHFStateManager::SaveModuleState");
        return saves.empty() ? std::string() : saves.back();
    }
    // Changes the live state in the host, which a state saved earlier must not follow. A failed
    // assertion here leaves only this helper, and the test goes on.
    void SetWavelength(double value) {
        ASSERT_EQ(m_host.StateValues("QuarzelState")->SetDouble(u"Wavelength1", value), S_OK);
    }

    // The order of these members matters: m_host refers into m_project and m_component is built
    // from m_host. Destruction runs backwards, so the job reference and the component go before
    // the project.
    LaunchProject m_project;
    Host::InMemoryHost& m_host;
    DirectJob m_component;
    QorComPtr<IHFManagedJob> m_job;
};

TEST_F(ModuleStateTest, EachTaskTypeSavesWithItsPresentation) {
    // Task types match whole and with their case: "quellan" and "Quarzel Powder Indexing" are no
    // known types and, like the empty one, get the KTDiffCrystalUI presentation instead of an
    // error.
    const std::pair<const char*, const char*> kPresentations[] = {
        {"Quellan", "KTPQuellan.Presentation"},
        {"Quarzel DICVOL", "KTPPowderIndexing.Presentation"},
        {"Quarzel TREOR", "KTPPowderIndexing.Presentation"},
        {"Quarzel ITO", "KTPPowderIndexing.Presentation"},
        {"Quarzel Vormix", "KTPPowderIndexing.Presentation"},
        {"Quarzel Powder Indexing", "KTDiffCrystalUI.Presentation"},
        {"quellan", "KTDiffCrystalUI.Presentation"},
        {"", "KTDiffCrystalUI.Presentation"},
    };
    for (const auto& [taskType, presentation] : kPresentations) {
        SCOPED_TRACE(taskType);
        ASSERT_EQ(m_job->put_TaskType(QorBSTR(taskType).Get()), S_OK);
        // Drops the previous round's save, so that a start that saves nothing shows up as an empty
        // entry instead of passing on an old one.
        Host::ResetObservations();
        EXPECT_EQ(m_component.Events()->OnJobStarted(), S_OK) << TakeErrorDescription();
        EXPECT_EQ(
            SaveEntry(),
            std::string("IHFStateManager::SaveModuleState ./Job1/ Job1 1 text:") + presentation);
    }
    // The file name is built from the results folder, a fixed stem and the job prefix. The task
    // type has no part in it, so all rounds above saved to this one path.
    std::string path;
    m_component->MakeModuleStateFileName(path);
    EXPECT_EQ(path, Job().ResultsFolder() + "KTXQuarzel_Extension_Job1.xcv");
    EXPECT_TRUE(std::filesystem::exists(path));
}

// The folder is the compacted results folder with its first 26 characters cut, unseen.
TEST_F(ModuleStateTest, TheFolderIsTheCompactedResultsFolderBelowThePlaceholder) {
    // A sibling of the documents folder, so compacting finds no documents path to replace and the
    // cut falls on real characters of the path.
    const std::string outside =
        std::filesystem::path(m_host.DocumentsFolder()).parent_path().string() + "/elsewhere/";
    // The process id keeps parallel runs apart. The path stays below 26 characters: with id 12345
    // it has 7 + 5 + 1 = 13, so a substr(26) on it throws.
    const std::string shortFolder = "/tmp/qz" + std::to_string(::getpid()) + "/";
    struct Case {
        const char* name;
        std::string folder;
        std::string relative;  // as handed to the state manager; empty: no save
        HRESULT status;
        const char* message;
    };
    const std::string cut = outside.substr(26);
    // With "/" in front, the cut of 26 takes the slash and 25 of the x's, leaving
    // "x/../../elsewhere/". Behind the "." this is ".x/../../elsewhere/": the first ".." undoes
    // ".x", the second climbs out of the documents folder.
    const std::string leaving = std::string(26, 'x') + "/../../elsewhere/";
    const Case kCases[] = {
        {"a folder below the documents", m_host.DocumentsFolder() + "/Run 1/", "./Run 1/", S_OK,
         ""},
        {"a folder outside, cut all the same", outside, "." + cut, S_OK, ""},
        {"a cut folder that leaves the documents", "/" + leaving, "." + leaving.substr(25),
         E_UNEXPECTED, "Unable to save module state."},
        {"a folder shorter than the placeholder", shortFolder, "", E_FAIL, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Job().SetResultsFolder(c.folder);
        Host::ResetObservations();
        EXPECT_EQ(m_component.Events()->OnJobStarted(), c.status);
        std::string message = TakeErrorDescription();
        if (*c.message) {
            EXPECT_EQ(message, c.message);
        }
        std::vector<std::string> saves =
            Host::CallLog::EntriesOf("IHFStateManager::SaveModuleState");
        // The cut throws before the state manager is reached, hence no save, not even under the
        // fallback name. The text of the exception, which names substr, becomes the error
        // description.
        if (c.relative.empty()) {
            EXPECT_TRUE(saves.empty());
            EXPECT_NE(message.find("substr"), std::string::npos) << message;
            continue;
        }
        ASSERT_FALSE(saves.empty());
        // A search from position 0 is a test for the beginning. The job name after the folder
        // makes sure that the folder is compared to its end.
        EXPECT_EQ(
            saves.front().rfind("IHFStateManager::SaveModuleState " + c.relative + " Job1 ", 0), 0u)
            << saves.front();
        // A refused folder is tried twice, as Job1 and then as Settings, since the fallback
        // changes only the name and not the folder.
        EXPECT_EQ(saves.size(), c.status == S_OK ? 1u : 2u);
    }
    std::filesystem::remove_all(shortFolder);
    std::filesystem::remove_all(outside);
}

TEST_F(ModuleStateTest, AFailedSaveFallsBackToSettingsWhichTheReloadFinds) {
    SetWavelength(1.2);
    // The final 1 limits the fault to one call, so the save as Job1 fails and the one as Settings
    // succeeds.
    Host::PlanFault("IHFStateManager::SaveModuleState", E_FAIL, kHostText, 1);
    EXPECT_EQ(m_component.Events()->OnJobStarted(), S_OK) << TakeErrorDescription();
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFStateManager::SaveModuleState"),
              (std::vector<std::string>{
                  "IHFStateManager::SaveModuleState ./Job1/ Job1 1 text:KTPQuellan.Presentation",
                  "IHFStateManager::SaveModuleState ./Job1/ Settings 1 "
                  "text:KTPQuellan.Presentation"}));
    EXPECT_FALSE(std::filesystem::exists(Job().ResultsFolder() + "KTXQuarzel_Extension_Job1.xcv"));
    EXPECT_TRUE(
        std::filesystem::exists(Job().ResultsFolder() + "KTXQuarzel_Extension_Settings.xcv"));

    // No file bears the job's name here, so the reload can succeed only through Settings. The
    // wavelength is compared exactly and must come back unrounded.
    QorComPtr<IHFModuleState> saved;
    Outcome reload = Attempt([&] { m_component->ReloadModuleState(saved); });
    EXPECT_EQ(reload.status, S_OK) << reload.message;
    QorComPtr<IHFState> state;
    GetQuarzelState(state, saved.Get());
    double wavelength = 0;
    QorComPtr<IHFStateValues> values(state.Get(), IID_IHFStateValues, true);
    ASSERT_EQ(values->GetDouble(u"Wavelength1", &wavelength), S_OK);
    EXPECT_EQ(wavelength, 1.2);

    Host::ResetObservations();
    // Without a count the fault hits both saves. The Settings file left by the first start does
    // not count as a saved state: the start fails.
    Host::PlanFault("IHFStateManager::SaveModuleState", E_FAIL, kHostText);
    EXPECT_EQ(m_component.Events()->OnJobStarted(), E_UNEXPECTED);
    EXPECT_EQ(TakeErrorDescription(), "Unable to save module state.");
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFStateManager::SaveModuleState").size(), 2u);
}

// After the live diffraction state has changed, the reloaded state is the one of the start.
TEST_F(ModuleStateTest, TheReloadedStateIsTheStateAtTheStart) {
    SetWavelength(1.5406);
    ASSERT_EQ(m_component.Events()->OnJobStarted(), S_OK) << TakeErrorDescription();
    // If the reload handed out the live state instead of the saved one, 0.7093 would be read
    // below.
    SetWavelength(0.7093);
    QorComPtr<IHFModuleState> saved;
    QorComPtr<IHFState> state;
    Outcome reload = Attempt([&] {
        m_component->ReloadModuleState(saved);
        GetQuarzelState(state, saved.Get());
    });
    ASSERT_EQ(reload.status, S_OK) << reload.message;
    double wavelength = 0;
    QorComPtr<IHFStateValues> values(state.Get(), IID_IHFStateValues, true);
    ASSERT_EQ(values->GetDouble(u"Wavelength1", &wavelength), S_OK);
    EXPECT_EQ(wavelength, 1.5406);
    EXPECT_EQ(Attempt([&] { m_component->ExportDocument(saved.Get()); }).status, S_OK);
}

TEST_F(ModuleStateTest, EveryFailureHasItsStatusAndMessage) {
    // The reload cases need a state saved by a successful start; without it they would fail before
    // reaching their planned call.
    ASSERT_EQ(m_component.Events()->OnJobStarted(), S_OK);
    struct Case {
        const char* call;  // planned to fail; null for none
        std::function<void()> step;
        HRESULT status;
        std::string message;
    };
    QorComPtr<IHFModuleState> saved;
    QorComPtr<IHFState> state;
    auto save = [&] { m_component->SaveModuleState(); };
    auto reload = [&] { m_component->ReloadModuleState(saved); };
    // Reloads for itself, so that it does not depend on what an earlier failed reload left in
    // saved.
    auto quarzelState = [&] {
        m_component->ReloadModuleState(saved);
        GetQuarzelState(state, saved.Get());
    };
    const std::string path = Job().ResultsFolder() + "KTXQuarzel_Extension_Job1.xcv";
    // A task type that cannot be read is an error, unlike an unknown one, which gets the default
    // presentation. When FindDocument fails, the message names the path under the job's own name,
    // not the Settings one.
    const Case kCases[] = {
        {"IHFModuleManager::GetExtension", save, E_FAIL, "Failed to get Extension"},
        {"IHFContainerRoot::get_StateManager", save, E_POINTER, ""},
        {"IHFManagedJob::get_ResultsFolder", save, E_UNEXPECTED, "Unable to get results folder."},
        {"IHFFolderManager::CompactPath", save, E_UNEXPECTED, "Unable to compact path."},
        {"IHFManagedJob::get_JobPrefix", save, E_UNEXPECTED, "Unable to retrieve job prefix"},
        {"IHFManagedJob::get_TaskType", save, E_UNEXPECTED,
         "Unable to determine type of Quarzel task."},
        {"IHFManagedJob::get_JobPrefix", reload, E_UNEXPECTED, "Unable to retrieve job prefix"},
        {"IHFManagedJob::get_ResultsFolder", reload, E_UNEXPECTED, "Unable to get results folder."},
        {"IHFDocumentManager::FindDocument", reload, E_UNEXPECTED,
         "Unable to find document for re-load:" + path},
        {"IHFDocumentInfo::get_Content", reload, E_UNEXPECTED,
         "Unable to get get module state content."},
        {nullptr, [&] { GetQuarzelState(state, nullptr); }, E_INVALIDARG, ""},
        {"IHFModuleState::get_Extension", quarzelState, E_UNEXPECTED,
         "Unable to get extension from module state."},
        {"IHFExtension::get_Logics", quarzelState, E_FAIL, "Failed to get logics"},
        {"IHFLogicCollection::Item", quarzelState, E_FAIL, "Failed to get logic"},
        {"IHFLogic::get_State", quarzelState, E_UNEXPECTED,
         "Unable to get quarzel state from quarzel logic."},
        {"IHFDocumentManager::SaveDocumentAs",
         [&] {
             // The reload comes first because the export needs a loaded state; the fault is on
             // SaveDocumentAs, so it is the export that fails.
             m_component->ReloadModuleState(saved);
             m_component->ExportDocument(saved.Get());
         },
         E_UNEXPECTED, "Unable to export final module state."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.call ? c.call : "a null module state");
        // The reset must also end the previous case's fault, which has no count: otherwise
        // GetExtension would still fail in the second save and hide get_StateManager.
        Host::ResetObservations();
        if (c.call) Host::PlanFault(c.call, E_FAIL, kHostText);
        Outcome outcome = Attempt(c.step);
        EXPECT_EQ(outcome.status, c.status);
        // An empty message means that the text is not checked, only the status.
        if (!c.message.empty()) {
            EXPECT_EQ(outcome.message, c.message);
        }
    }

    // A job whose start saved nothing: nothing to import.
    QorComPtr<IHFManagedJob> unsaved = m_project.NewJob();
    // The same component now follows the second job, so the reload lambda looks in that job's
    // folder and must not pick up the state saved for Job1.
    ASSERT_EQ(m_component.Events()->AttachJob(unsaved.Get()), S_OK);
    Host::ResetObservations();
    Outcome missing = Attempt(reload);
    EXPECT_EQ(missing.status, E_UNEXPECTED);
    EXPECT_EQ(missing.message, "Unable to import saved module state.");
    const std::string job2 = m_project.LastJob()->ResultsFolder();
    // The whole list is compared, which fixes the order, the job's own name before Settings, and
    // rules out a further lookup.
    EXPECT_EQ(
        Host::CallLog::EntriesOf("IHFDocumentManager::FindDocument"),
        (std::vector<std::string>{
            "IHFDocumentManager::FindDocument " + job2 + "KTXQuarzel_Extension_Job2.xcv",
            "IHFDocumentManager::FindDocument " + job2 + "KTXQuarzel_Extension_Settings.xcv"}));
}

}  // namespace

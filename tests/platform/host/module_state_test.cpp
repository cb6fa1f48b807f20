// The stand-in state manager and its module-state documents: what a save writes, where, and that
// the saved states are copies that later changes of the live states do not reach.
#include "host/module_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "documents_test_support.h"
#include "host/host_state.h"
#include "host/in_memory_host.h"
#include "host/state_definitions.h"
#include "host/whole_file.h"

namespace {

// A logic of the extension that answers a state of the test's own.
class StateLogic final : public WemuUndispatchedObject<IHFLogic> {
public:
    explicit StateLogic(IHFState* state) : m_state(state) {}
    // Every call answers the same live object that the fixture keeps in m_diffraction, so a value
    // stored there through SetWavelength is what the next save reads through the logic.
    HRESULT get_State(IHFState** state) override { return Host::HandOut(m_state.Get(), state); }
    HRESULT OnConnect(IHFExtension*, VARIANT) override { return S_OK; }
    HRESULT get_Extension(IHFExtension**) override { return E_NOTIMPL; }

private:
    QorComPtr<IHFState> m_state;
};

// Each test gets a host of its own on a fresh folder, the managers and the extension taken from
// that host, and one live state, m_diffraction, that it can change before and after a save.
class ModuleStateTest : public ::testing::Test {
protected:
    ModuleStateTest() {
        // The process id keeps parallel test processes apart and the counter keeps the fixtures of
        // one process apart: in process 4711 the first test uses "quarzel-states-4711-0" and the
        // second "quarzel-states-4711-1".
        static std::atomic<int> counter{0};
        Host::ResetObservations();
        m_folder =
            (std::filesystem::temp_directory_path() /
             ("quarzel-states-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
                .string();
        // Process ids are reused, so a folder left by an aborted run could carry the same name. It
        // has to go before the host is made on it, or old documents would lie among the new ones.
        std::filesystem::remove_all(m_folder);
        m_host = std::make_unique<Host::InMemoryHost>(m_folder);
        m_host->ContainerRoot()->get_StateManager(m_states.Out());
        m_host->ContainerRoot()->get_DocumentManager(m_documents.Out());
        QorComPtr<IHFModuleManager> modules;
        m_host->ContainerRoot()->get_ModuleManager(modules.Out());
        modules->GetExtension(QorBSTR("KTXQuarzel.Extension").Get(), m_extension.Out());
        // The diffraction state is the test's own, as the state holder's would be.
        m_diffraction = QorComPtr<IHFState>::Adopt(
            Host::NewState("QuarzelState", Host::FindLogicState("QuarzelState")));
        auto logic = QorComPtr<StateLogic>::Adopt(new StateLogic(m_diffraction.Get()));
        // This has to happen before a save. A save made earlier would not find m_diffraction
        // behind "QuarzelState", and the wavelengths the tests store would not reach the file.
        m_host->SetLogic("QuarzelState", logic.Get());
        // Drops what the setup itself put into the log, so that a test sees its own calls there.
        Host::ResetObservations();
    }
    ~ModuleStateTest() override {
        // The interface pointers go first, then the host they came from, then the folder the host
        // worked in. RetrieveStatePutsTheSavedValuesBack has already emptied the same members when
        // it gets here, so each step must also work on an empty pointer.
        m_extension.Release();
        m_documents.Release();
        m_states.Release();
        m_host.reset();
        // With an error code the removal reports a failure instead of throwing; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Returns the status instead of checking it, so the same helper serves the saves that must
    // succeed and those that must be refused. The flags are fixed at 1, which the file shows as
    // "flags 1"; a test that needs other flags calls SaveModuleState itself.
    HRESULT Save(const std::string& folder, const std::string& name,
                 QorComPtr<IHFDocumentRoot>& document,
                 QorVariant presentation = QorVariant::Text("KTPQuellan.Presentation")) {
        // The QorBSTR temporaries live until the end of this full expression, so the raw strings
        // taken from them stay valid for the whole call but not beyond it.
        return m_states->SaveModuleState(m_extension.Get(), QorBSTR(folder).Get(),
                                         QorBSTR(name).Get(), 1, presentation.Get(),
                                         document.Out());
    }
    void SetWavelength(double value) {
        // A failing ASSERT leaves this helper and not the test that called it; the test goes on
        // with the old wavelength and is still reported as failed.
        ASSERT_EQ(
            Host::StoreStateValue(m_diffraction.Get(), "Wavelength1", QorVariant::Real(value)),
            S_OK);
    }
    // "Wavelength1" of the saved "QuarzelState", read as the module reads it.
    static double SavedWavelength(IUnknown* document) {
        // Walks from the document to its saved extension, the extension's logics, the logic by
        // name and that logic's state. The checks are EXPECT because ASSERT needs a function that
        // returns void.
        QorComPtr<IHFModuleState> saved(document, IID_IHFModuleState, true);
        QorComPtr<IHFExtension> extension;
        EXPECT_EQ(saved->get_Extension(extension.Out()), S_OK);
        QorComPtr<IHFLogicCollection> logics;
        EXPECT_EQ(extension->get_Logics(logics.Out()), S_OK);
        QorComPtr<IHFLogic> logic;
        EXPECT_EQ(logics->Item(QorVariant::Text("QuarzelState").Get(), logic.Out()), S_OK);
        QorComPtr<IHFState> state;
        EXPECT_EQ(logic->get_State(state.Out()), S_OK);
        for (const Host::StateValue& value : Host::StateValuesOf(state.Get()))
            if (value.name == "Wavelength1") return value.value.Double();
        // No test stores a negative wavelength, so a state without the property cannot be mistaken
        // for one that holds the expected value.
        return -1;
    }
    std::string Documents(const std::string& name) const {
        return m_host->DocumentsFolder() + "/" + name;
    }

    std::string m_folder;
    std::unique_ptr<Host::InMemoryHost> m_host;
    QorComPtr<IHFStateManager> m_states;
    QorComPtr<IHFDocumentManager> m_documents;
    QorComPtr<IHFExtension> m_extension;
    QorComPtr<IHFState> m_diffraction;
};

TEST_F(ModuleStateTest, ASaveWritesEveryLogicsStateWithThePresentation) {
    SetWavelength(1.5406);
    QorComPtr<IHFDocumentRoot> document;
    ASSERT_EQ(Save("./Job1/", "Job1", document), S_OK) << QorResult::LastDescription();
    // The file name is made of the extension's name with its dot turned into an underscore,
    // another underscore and the state name: "KTXQuarzel.Extension" and "Job1" give
    // "KTXQuarzel_Extension_Job1.xcv". The relative folder "./Job1/" is taken from the documents
    // folder.
    const std::string path = Documents("Job1/KTXQuarzel_Extension_Job1.xcv");
    const std::string text = ReadWholeFile(path);
    // The first line has no line break before it, so the search below, which wants one on both
    // sides, could not find it.
    EXPECT_EQ(text.substr(0, 6), "xcv 1\n");
    // The line breaks on both sides make each search match a whole line: "flags 10" would not pass
    // for "flags 1". The fixture sets a logic for "QuarzelState" alone, yet the states of the
    // other logics must be in the file too. In the list of texts a blank separates the items, so
    // the blank inside "Step Number" is written as %20.
    for (const char* line :
         {"\ndocument KTXQuarzel_Extension_Job1\n", "\nextension KTXQuarzel.Extension\n",
          "\nstate Job1\n", "\nflags 1\n", "\npresentation text:KTPQuellan.Presentation\n",
          "\nlogic QuarzelState\n", "\nproperty Wavelength1 r8:1.5406\n",
          "\nlogic PowderIndexing\n", "\nlogic DiffJobTemplate\n", "\nlogic Quellan\n",
          "\ntexts PropertyList Rwp Step%20Number Temperature Energy\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_TRUE(Host::CallLog::Contains(
        "IHFStateManager::SaveModuleState ./Job1/ Job1 1 text:KTPQuellan.Presentation"));

    QorBSTR url;
    ASSERT_EQ(document->get_URL(url.Out()), S_OK);
    EXPECT_EQ(url.ToString(), path);
    QorComPtr<IHFDocumentInfo> info;
    ASSERT_EQ(m_documents->FindDocument(url.Get(), info.Out()), S_OK);
    QorComPtr<IHFDocumentRoot> found;
    ASSERT_EQ(info->get_Content(QorVariant().Get(), found.Out()), S_OK);
    // While the document is open, looking it up by its URL must lead to the very object the save
    // returned, not to a second one read from the file.
    EXPECT_EQ(found.Get(), document.Get());
    EXPECT_EQ(SavedWavelength(found.Get()), 1.5406);

    QorComPtr<IHFModuleState> saved(document.Get(), IID_IHFModuleState, true);
    QorComPtr<IHFExtension> extension;
    ASSERT_EQ(saved->get_Extension(extension.Out()), S_OK);
    QorBSTR name;
    ASSERT_EQ(extension->get_Name(name.Out()), S_OK);
    EXPECT_EQ(name.ToString(), "KTXQuarzel.Extension");
    QorComPtr<IHFLogicCollection> logics;
    ASSERT_EQ(extension->get_Logics(logics.Out()), S_OK);
    QorComPtr<IHFLogic> missing;
    // The saved extension answers for the logics the save wrote, and "QuellanJob" is not among
    // them. Asking for it is an error with a description, not an empty result with S_OK.
    EXPECT_EQ(logics->Item(QorVariant::Text("QuellanJob").Get(), missing.Out()), E_INVALIDARG);
    EXPECT_EQ(QorResult::LastDescription(), "The saved module state has no logic \"QuellanJob\".");
}

// The saved state holds the values it had when it was saved, open or read again from its file.
TEST_F(ModuleStateTest, TheSavedStateIsACopyOfTheLiveOne) {
    SetWavelength(1.5406);
    QorComPtr<IHFDocumentRoot> document;
    ASSERT_EQ(Save("./Job1/", "Job1", document), S_OK);
    // The live state changes after the save. If the document shared the live values, the next
    // check would read 0.7093.
    SetWavelength(0.7093);
    EXPECT_EQ(SavedWavelength(document.Get()), 1.5406);

    // Closing makes the project forget the open object, so the content asked for next has to be
    // read from the file.
    ASSERT_EQ(m_host->CloseDocument(document.Get()), S_OK);
    QorComPtr<IHFDocumentInfo> info;
    ASSERT_EQ(m_documents->FindDocument(
                  QorBSTR(Documents("Job1/KTXQuarzel_Extension_Job1.xcv")).Get(), info.Out()),
              S_OK);
    QorComPtr<IHFDocumentRoot> reopened;
    ASSERT_EQ(info->get_Content(QorVariant().Get(), reopened.Out()), S_OK);
    // The test still holds the closed document, so its address cannot be used again for the new
    // object, and different pointers do mean different objects.
    EXPECT_NE(reopened.Get(), document.Get());
    EXPECT_EQ(SavedWavelength(reopened.Get()), 1.5406);
    // The presentation and the state name are read from the reopened document, which shows that
    // they too came back from the file.
    auto* state = dynamic_cast<Host::CModuleStateDocument*>(Host::DocumentOf(reopened.Get()));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->Presentation().Text(), "KTPQuellan.Presentation");
    EXPECT_EQ(state->StateName(), "Job1");
}

// A saved state put back into the live states of the extension's logics, whose sinks are told to
// refresh: from the document the save made, from the file opened again, and not once the project
// is gone.
TEST_F(ModuleStateTest, RetrieveStatePutsTheSavedValuesBack) {
    SetWavelength(1.5406);
    // An absolute folder is accepted as long as it lies inside the documents folder, and a
    // backslash counts as a separator: the part after the documents folder becomes "Run/" in the
    // path checked below.
    const std::string folder = m_host->DocumentsFolder() + "\\Run";
    QorComPtr<IHFDocumentRoot> document;
    ASSERT_EQ(
        m_states->SaveModuleState(m_extension.Get(), QorBSTR(folder).Get(), QorBSTR("Test").Get(),
                                  0, QorVariant().Get(), document.Out()),
        S_OK);
    const std::string file = Documents("Run/KTXQuarzel_Extension_Test.xcv");
    ASSERT_TRUE(std::filesystem::exists(file));
    SetWavelength(0.7093);
    QorComPtr<IHFModuleState> saved(document.Get(), IID_IHFModuleState, true);
    // Clears the log of the save and of the stored values, so that the single RetrieveState entry
    // and the Refresh entries found below belong to the call that follows.
    Host::ResetObservations();
    ASSERT_EQ(saved->RetrieveState(), S_OK);
    // Reads the live state anew on each call, so the same lambda serves before and after the
    // document is reopened.
    auto wavelength = [&] {
        for (const Host::StateValue& value : Host::StateValuesOf(m_diffraction.Get()))
            if (value.name == "Wavelength1") return value.value.Double();
        return -1.0;
    };
    EXPECT_EQ(wavelength(), 1.5406);
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFModuleState::RetrieveState"),
              std::vector<std::string>{"IHFModuleState::RetrieveState Test"});
    EXPECT_FALSE(Host::CallLog::EntriesOf("IHFState::Refresh").empty());

    // Opened from its file again once the user closed it.
    SetWavelength(0.7093);
    // The live value was moved away again just before, so the 1.5406 expected below can come from
    // nothing but the reopened document.
    ASSERT_EQ(m_host->CloseDocument(document.Get()), S_OK);
    QorComPtr<IHFDocumentInfo> info;
    ASSERT_EQ(m_documents->FindDocument(QorBSTR(file).Get(), info.Out()), S_OK);
    QorComPtr<IHFDocumentRoot> reopened;
    ASSERT_EQ(info->get_Content(QorVariant().Get(), reopened.Out()), S_OK);
    ASSERT_NE(reopened.Get(), document.Get());
    QorComPtr<IHFModuleState> again(reopened.Get(), IID_IHFModuleState, true);
    ASSERT_EQ(again->RetrieveState(), S_OK);
    EXPECT_EQ(wavelength(), 1.5406);

    Host::ResetObservations();
    Host::PlanFault("IHFModuleState::RetrieveState", E_FAIL, "No states today.");
    EXPECT_EQ(again->RetrieveState(), E_FAIL);
    EXPECT_EQ(QorResult::LastDescription(), "No states today.");

    // Without the project, no extension takes the values.
    Host::ResetObservations();
    // The document held by "again" outlives the managers, the extension and the host. Retrieving
    // must then fail with a description, although the saved values themselves are still in memory.
    m_extension.Release();
    m_documents.Release();
    m_states.Release();
    m_host.reset();
    EXPECT_EQ(again->RetrieveState(), E_UNEXPECTED);
    EXPECT_NE(QorResult::LastDescription().find("belongs to no extension loaded now"),
              std::string::npos);
}

// A second save under the same name writes over the first; the project knows one document.
TEST_F(ModuleStateTest, ASecondSaveUnderTheNameReplacesTheFirst) {
    SetWavelength(1.5406);
    QorComPtr<IHFDocumentRoot> first, second;
    ASSERT_EQ(Save("./Job1/", "Settings", first), S_OK);
    // The identifier is taken before the first document is let go and used after the second save.
    // That the lookup then gives the second document shows that both saves go by the same
    // identifier.
    QorBSTR identifier;
    ASSERT_EQ(first->get_Identifier(identifier.Out()), S_OK);
    first.Release();
    SetWavelength(2.2897);
    ASSERT_EQ(Save("./Job1/", "Settings", second, QorVariant()), S_OK);
    QorComPtr<IHFDocumentInfo> info;
    ASSERT_EQ(m_documents->FindDocument(identifier.Get(), info.Out()), S_OK);
    QorComPtr<IHFDocumentRoot> found;
    ASSERT_EQ(info->get_Content(QorVariant().Get(), found.Out()), S_OK);
    EXPECT_EQ(found.Get(), second.Get());
    EXPECT_EQ(SavedWavelength(found.Get()), 2.2897);
    EXPECT_NE(ReadWholeFile(Documents("Job1/KTXQuarzel_Extension_Settings.xcv"))
                  .find("\npresentation empty\n"),
              std::string::npos);
}

TEST_F(ModuleStateTest, ASaveStaysInsideTheDocumentsFolder) {
    QorComPtr<IHFDocumentRoot> document;
    ASSERT_EQ(Save("./Run 1/", "Job1", document), S_OK);
    EXPECT_TRUE(std::filesystem::exists(Documents("Run 1/KTXQuarzel_Extension_Job1.xcv")));
    // A folder of "." puts the file straight into the documents folder, without a subfolder.
    ASSERT_EQ(Save(".", "Job2", document), S_OK);
    EXPECT_TRUE(std::filesystem::exists(Documents("KTXQuarzel_Extension_Job2.xcv")));

    struct Case {
        const char* name;
        std::string folder;
        std::string stateName;
        QorVariant presentation;
        HRESULT status;
    };
    // The folder and the state name both become part of the path, so both are checked: "../Job1"
    // as a name is refused even though its folder is fine. A presentation of the wrong type has a
    // status of its own.
    const Case kCases[] = {
        {"a folder that leaves", "./../../elsewhere/", "Job1", QorVariant::Text("p"), E_INVALIDARG},
        {"an absolute folder outside", "/tmp", "Job1", QorVariant::Text("p"), E_INVALIDARG},
        {"a name with a folder", "./Job1/", "../Job1", QorVariant::Text("p"), E_INVALIDARG},
        {"no name", "./Job1/", "", QorVariant::Text("p"), E_INVALIDARG},
        {"a presentation that is no text", "./Job1/", "Job1", QorVariant::Int(3),
         DISP_E_TYPEMISMATCH},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QorComPtr<IHFDocumentRoot> refused;
        EXPECT_EQ(Save(c.folder, c.stateName, refused, c.presentation), c.status);
        // A refusal leaves the caller's pointer empty and always comes with a description here.
        EXPECT_FALSE(refused);
        EXPECT_FALSE(QorResult::LastDescription().empty());
    }
    EXPECT_FALSE(std::filesystem::exists(m_folder + "/elsewhere"));
    QorComPtr<IHFDocumentRoot> none;
    EXPECT_EQ(m_states->SaveModuleState(nullptr, QorBSTR(".").Get(), QorBSTR("Job1").Get(), 1,
                                        QorVariant().Get(), none.Out()),
              E_INVALIDARG);

    // The last argument limits the fault to one call: the first save is refused, and the second
    // goes through without a reset in between.
    Host::PlanFault("IHFStateManager::SaveModuleState", E_ACCESSDENIED, "Refused by plan.", 1);
    EXPECT_EQ(Save("./Job3/", "Job3", document), E_ACCESSDENIED);
    EXPECT_EQ(Save("./Job3/", "Settings", document), S_OK);
}

TEST_F(ModuleStateTest, AFileThatDoesNotReadOpensNoDocument) {
    // A beginning that reads correctly, so that the cases built on it fail at the line they add or
    // at the missing end, and not at the header.
    const std::string kHeader = "xcv 1\nextension KTXQuarzel.Extension\n";
    struct Case {
        const char* name;
        std::string text;
    };
    const Case kCases[] = {
        {"another format", "xcd 1\nend\n"},
        {"a logic without a state", kHeader + "logic QuellanJob\nend\n"},
        {"a property before any logic", kHeader + "property Wavelength1 r8:1\nend\n"},
        {"a property the logic lacks", kHeader + "logic QuarzelState\nproperty Nope i4:1\nend\n"},
        {"no end", kHeader + "logic QuarzelState\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = Documents("broken.xcv");
        ASSERT_EQ(Host::WriteWholeFile(path, c.text), S_OK);
        QorComPtr<IHFDocumentRoot> document;
        // Each of these faults gives the same status, and none leaves a partly read document in
        // the caller's pointer.
        EXPECT_EQ(
            m_documents->ImportDocument(0, QorBSTR(path).Get(), QorVariant().Get(),
                                        QorVariant().Get(), QorVariant().Get(), document.Out()),
            E_FAIL);
        EXPECT_FALSE(document);
    }
}

}  // namespace

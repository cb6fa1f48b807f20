// The live model: the target made from the reference model and shown once, re-loaded from the
// in-memory copy at every model message and moved by the message, its symmetry display regenerated
// and its monitors hidden, locked between messages; the messages' grammar and the objects they
// move; and every message the handler raises.
#include "solve/quellan_model_handler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "host/host_log.h"
#include "host/job_manager.h"
#include "host/memory_stream.h"
#include "host/model_document.h"
#include "host/scope_manager.h"
#include "live_test_support.h"
#include "support/loaded_module.h"

namespace {

// Re-declares a few of the handler's members as public so the tests can call single steps without
// sending a whole message. The inherited constructors keep both ways to build it: from a job, or
// from the target and reference paths given directly.
struct ExposedModelHandler : CQuellanModelHandler {
    using CQuellanModelHandler::CQuellanModelHandler;
    using CQuellanModelHandler::FindSymmetrySystem;
    using CQuellanModelHandler::GetDocumentScope;
    using CQuellanModelHandler::MakeTransformMatrix;
    using CQuellanModelHandler::ParseUpdateMessage;
};

// The text that makes a message a model message. OnMessage given text without it opens and ends an
// operation but leaves the model alone.
constexpr char kMarker[] = "Structure_interm.txt";

// Segments have to begin with "!", because what stands before the first mark is not read as a
// move. An empty string gives a valid message with no moves, which re-loads the target and shows
// the reference structure.
std::string Moves(const std::string& segments) {
    return kMarker + segments;
}

// Each test gets its own project with a reference model on disk and no target. The target comes
// into being when a handler is first asked for it, so a test that needs a fresh one must both
// close the loaded document and remove its file.
class ModelHandlerTest : public ::testing::Test {
protected:
    ModelHandlerTest() : m_host(m_project.Host()) {
        m_results = m_host.DocumentsFolder() + "/Job1/";
        m_reference = m_results + "Reference.xsd";
        m_target = m_results + "Target.xsd";
        SaveReference();
        m_host.ContainerRoot()->get_DocumentManager(m_documents.Out());
        // Comes last, so that the host calls made by the set-up above are not in the log that a
        // test examines.
        Host::ResetObservations();
    }

    // A monoclinic crystal of a six-atom chain with three motion groups of two atoms and two
    // torsion twisters, symmetry x,y,z and -x,y+1/2,-z; extra lines go before "end".
    void SaveReference(const std::string& extra = "") {
        // May be called again by a test to replace the reference on disk. A target already made
        // keeps its old content, so the replacement has to come before the first message or
        // together with the removal of the target.
        auto reference = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
        // Atoms, groups and twisters are counted from 1 in the order of their lines, and messages
        // use the same numbers. The fifth number of a twister line is its monitor flag, written as
        // 1 here, so that hiding the monitors shows up as a difference in the text.
        std::string text =
            "xsd 1\ndocument Reference\nperiodicity 3\ncell 7.1 9.3 11.7 90 100 90\n"
            "symmetry x,y,z\nsymmetry -x,y+1/2,-z\n"
            "atom C 0.1 0.1 0.1 1 0 1\natom C 0.25 0.12 0.15 1 0 2\natom C 0.3 0.25 0.2 1 0 3\n"
            "atom C 0.45 0.3 0.22 1 0 4\natom O 0.5 0.42 0.3 1 0 5\natom N 0.62 0.45 0.28 1 0 6\n"
            "group 1 2\ngroup 3 4\ngroup 5 6\n"
            "twister 1 2 3 4 1 4 5 6\ntwister 2 3 4 5 1 5 6\n" +
            extra + "end\n";
        ASSERT_EQ(reference->FromText(text), S_OK) << QorResult::LastDescription();
        ASSERT_EQ(reference->Save(m_reference), S_OK);
        // The expected text is taken from the document and not from the string above, so
        // comparisons with the target do not depend on how the numbers were typed here.
        m_referenceText = reference->ToText();
    }
    std::unique_ptr<ExposedModelHandler> NewHandler() {
        return std::make_unique<ExposedModelHandler>(m_host.ContainerRoot(), m_target, m_reference);
    }
    // The target as the host has it loaded; null when it is not.
    Host::CModelDocument* Target() {
        // The checks rely on their order: the document info is asked for its state once the search
        // has answered S_OK, and the content is fetched once the document is known to be loaded.
        // The pointer returned holds no reference of its own, so it is good for as long as the
        // host keeps the document; fetch it again after a close.
        QorComPtr<IHFDocumentInfo> info;
        VARIANT_BOOL loaded = VARIANT_FALSE;
        if (m_documents->FindDocument(QorBSTR(m_target).Get(), info.Out()) != S_OK ||
            info->get_IsLoaded(&loaded) != S_OK || loaded != VARIANT_TRUE)
            return nullptr;
        QorComPtr<IHFDocumentRoot> document;
        EXPECT_EQ(info->get_Content(QorVariant().Get(), document.Out()), S_OK);
        return dynamic_cast<Host::CModelDocument*>(Host::DocumentOf(document.Get()));
    }
    // The target's content as text, without the lines that name the document.
    std::string Content() {
        Host::CModelDocument* target = Target();
        // An unloaded target gives an empty string, which makes a comparison with the reference
        // content fail as an ordinary test failure instead of a crash.
        if (!target) return std::string();
        std::string text = target->ToText();
        // Cuts at the line break before "periodicity", which drops the header and the document
        // line. A text without that line would make substr throw.
        return text.substr(text.find("\nperiodicity"));
    }
    std::string ReferenceContent() const {
        return m_referenceText.substr(m_referenceText.find("\nperiodicity"));
    }
    // As a message that succeeds leaves it: the reference structure with its monitors hidden.
    std::string ShownReference() const {
        std::string text = ReferenceContent();
        // Each search text ends with the monitor flag and a space, so the flag sits two characters
        // before its end. "twister 1 2 3 4 1 " is 18 characters long, and the character at offset
        // 16 from the match is turned from 1 into 0.
        for (const char* twister : {"twister 1 2 3 4 1 ", "twister 2 3 4 5 1 "}) {
            std::size_t at = text.find(twister);
            if (at != std::string::npos)
                text[at + std::char_traits<char>::length(twister) - 2] = '0';
        }
        return text;
    }
    // The local pointer is released on return, so the reference relies on the host keeping its
    // scope manager alive. Settings made through it, such as foreign objects, stay in force until
    // a test takes them back.
    Host::CScopeManager& Scopes() {
        QorComPtr<IHFScopeManager> scopes;
        m_host.ContainerRoot()->get_ScopeManager(scopes.Out());
        return *dynamic_cast<Host::CScopeManager*>(scopes.Get());
    }
    // False both for an unlocked target and for one that is not loaded. A test that means "loaded
    // but unlocked" has to look at the content as well.
    bool TargetLocked() { return Target() && Target()->IsLockedBy(ModelHandlerLockOwner); }

    // Must stay declared before m_host, which is a reference obtained from it: members are
    // initialised in the order of their declaration.
    TestProject m_project;
    Host::InMemoryHost& m_host;
    QorComPtr<IHFDocumentManager> m_documents;
    std::string m_results;
    std::string m_reference;
    std::string m_target;
    std::string m_referenceText;
};

TEST_F(ModelHandlerTest, TheJobGivesThePathsOfItsTwoModels) {
    QuellanTestJob quellan(m_host);
    ASSERT_TRUE(quellan.job);
    QorComPtr<IHFManagedJob> job = quellan.job;
    // The paths are read when the handler is built. This one is built before the two items are
    // added to the job, so it still has no paths when it is sent a model message further down.
    CQuellanModelHandler none(m_host.ContainerRoot(), job.Get());
    EXPECT_EQ(none.TargetPath(), "");  // an indexing job has no such items
    QorComPtr<IUnknown> item;
    // The key serves twice: as the end of the file name and as the text under which the handler
    // finds the item. The host replaces %JOB_PREFIX% with the job's prefix, so the key TargetModel
    // leads to the results folder, the prefix and "_TargetModel.xsd".
    for (const char* key : {"ReferenceModel", "TargetModel"})
        ASSERT_EQ(job->AddFileTransfer(QorBSTR(std::string("%JOB_PREFIX%_") + key + ".xsd").Get(),
                                       0, 0, QorVariant::Text(key).Get(), QorVariant().Get(),
                                       QorVariant().Get(), QorVariant().Get(), item.Out()),
                  S_OK);
    CQuellanModelHandler handler(m_host.ContainerRoot(), job.Get());
    const std::string folder = quellan.Managed().ResultsFolder();
    const std::string prefix = quellan.Managed().Prefix();
    EXPECT_EQ(handler.TargetPath(), folder + prefix + "_TargetModel.xsd");
    EXPECT_EQ(handler.ReferencePath(), folder + prefix + "_ReferenceModel.xsd");
    EXPECT_TRUE(handler.FirstAttach());
    EXPECT_FALSE(handler.HasReferenceStream());

    // Without the paths a model message fails with a bare E_INVALIDARG and closing does nothing.
    EXPECT_EQ(FailureOf([&] { none.OnMessage(Moves("!Translation 1 1 0 0")); }).Status(),
              E_INVALIDARG);
    // Empties the log, so that finding it empty after the close proves that closing without paths
    // makes no host call.
    Host::ResetObservations();
    none.CloseModelHandler();
    EXPECT_TRUE(Host::CallLog::Entries().empty());
}

TEST_F(ModelHandlerTest, AMessageWithoutTheMarkerOnlyBeginsAndEndsAnOperation) {
    std::unique_ptr<ExposedModelHandler> handler = NewHandler();
    handler->OnMessage("Statistic_interm.txt Step 1 Rwp 9");
    // The operation is recorded even though the message has nothing for the model, and the count
    // of open operations below shows that it was ended again.
    EXPECT_EQ(m_host.Operations(), std::vector<std::string>{"Model updated"});
    EXPECT_EQ(m_host.OpenOperationCount(), 0);
    EXPECT_TRUE(Host::CallLog::Contains(
        "IHFOperationManager::BeginOperation Model updated \"Model updated\" 3"));
    // Neither the target file nor the first-attach state is touched, so a later model message
    // still finds everything to be made and shown.
    EXPECT_FALSE(std::filesystem::exists(m_target));
    EXPECT_TRUE(handler->FirstAttach());
}

TEST_F(ModelHandlerTest, TheFirstModelMessageMakesTheTargetAndTheStreamAndOpensOneView) {
    std::unique_ptr<ExposedModelHandler> handler = NewHandler();
    // The marker alone carries no moves, so whatever differs from the reference afterwards comes
    // from making, re-loading and showing the target.
    handler->OnMessage(kMarker);
    const std::string referenceLoad = "IHFPersistence::Load " + m_reference;
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFDiskManager::CopyFile"),
              std::vector<std::string>{"IHFDiskManager::CopyFile " + m_reference + " " + m_target +
                                       " 0"});
    // The order of the two entries matters to other tests: the target is imported first and the
    // reference second, so a fault planned for the first import hits the target.
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFDocumentManager::ImportDocument"),
              (std::vector<std::string>{"IHFDocumentManager::ImportDocument 0 " + m_target,
                                        "IHFDocumentManager::ImportDocument 1 " + m_reference}));
    EXPECT_TRUE(Host::CallLog::Contains(referenceLoad));
    EXPECT_TRUE(Host::CallLog::Contains("IHFStream::Open mode=3"));
    EXPECT_TRUE(Host::CallLog::Contains("IHFPersistence::SaveTo i4:32768"));
    EXPECT_TRUE(Host::CallLog::Contains("IHFPersistence::LoadFrom i4:32768"));
    // The unlocking lies between two lockings: the target is already locked when the message comes
    // to re-load it, is opened for the change and is locked again at the end. Ending on a lock is
    // what keeps the target closed to edits between messages.
    EXPECT_EQ(Host::CallLog::EntriesOf("CScopeHelper::"),
              (std::vector<std::string>{"CScopeHelper::LockDocument Quellan Model Handler",
                                        "CScopeHelper::UnlockDocument Quellan Model Handler",
                                        "CScopeHelper::LockDocument Quellan Model Handler"}));
    // The view bears the name "Reference" because the target is a copy of the reference file, and
    // the document's name is part of the copied content.
    EXPECT_EQ(m_host.OpenedViews(), std::vector<std::string>{"Reference"});
    EXPECT_TRUE(handler->HasReferenceStream());
    EXPECT_FALSE(handler->FirstAttach());
    EXPECT_EQ(Content(), ShownReference());
    EXPECT_TRUE(TargetLocked());
    EXPECT_EQ(Target()->DisplayRegenerations(), 1);
    EXPECT_FALSE(Target()->TorsionTwister(1)->MonitorVisible());
    EXPECT_TRUE(Host::CallLog::Contains("IHFPersistence::SetModified 0"));

    // Later messages: the stream serves again, nothing is made and no view opens.
    Host::ResetObservations();
    handler->OnMessage(Moves("!Translation 1 1 0 0!"));
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFDocumentManager::ImportDocument").empty());
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFStream::Open").empty());
    // Still the view of the first message: resetting the observations empties the call log but not
    // the list of opened views, which has its own ClearOpenedViews.
    EXPECT_EQ(m_host.OpenedViews().size(), 1u);
    EXPECT_TRUE(TargetLocked());
}

TEST_F(ModelHandlerTest, AnExistingTargetFileIsImportedUnchangedBeforeTheReload) {
    // With the file in place beforehand the handler has no reason to copy, so the log must show an
    // import of the target and no CopyFile.
    ASSERT_TRUE(std::filesystem::copy_file(m_reference, m_target));
    std::unique_ptr<ExposedModelHandler> handler = NewHandler();
    handler->OnMessage(kMarker);
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFDiskManager::CopyFile").empty());
    EXPECT_TRUE(Host::CallLog::Contains("IHFDocumentManager::ImportDocument 0 " + m_target));
    EXPECT_EQ(Content(), ShownReference());
}

TEST_F(ModelHandlerTest, AClosedTargetOrAClearedFirstAttachMakesAndOpensNothing) {
    std::unique_ptr<ExposedModelHandler> handler = NewHandler();
    handler->OnMessage(kMarker);
    ASSERT_EQ(m_host.CloseDocument(Target()->Unknown()), S_OK);
    Host::ResetObservations();
    m_host.ClearOpenedViews();
    // The message must not fail when the user has closed the target: the handler has shown it once
    // already, so it leaves it closed and returns without moving anything.
    handler->OnMessage(Moves("!Translation 1 1 0 0!"));
    EXPECT_EQ(Target(), nullptr);
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFDocumentManager::ImportDocument").empty());
    EXPECT_TRUE(m_host.OpenedViews().empty());
    // Only a handler that has not yet shown it opens the closed target again.
    std::unique_ptr<ExposedModelHandler> fresh = NewHandler();
    fresh->OnMessage(Moves("!Translation 1 1 0 0!"));
    EXPECT_TRUE(TargetLocked());
    EXPECT_EQ(m_host.OpenedViews().size(), 1u);
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFDiskManager::CopyFile").empty());
    ASSERT_EQ(m_host.CloseDocument(Target()->Unknown()), S_OK);
    fresh.reset();
    m_host.ClearOpenedViews();

    // With the file gone, a handler that tried to make the target would have to copy it again, so
    // the file's absence at the end is proof that it did not.
    std::filesystem::remove(m_target);
    std::unique_ptr<ExposedModelHandler> reattached = NewHandler();
    // Puts a new handler in the state of one that has already shown its target, so this message is
    // treated like the one sent after the close above.
    reattached->ClearFirstAttach();
    reattached->OnMessage(Moves("!Translation 1 1 0 0!"));
    EXPECT_FALSE(std::filesystem::exists(m_target));
    EXPECT_TRUE(m_host.OpenedViews().empty());
}

TEST_F(ModelHandlerTest, MovesReachTheHostAsTwelveElementsAndAnglesInDegrees) {
    std::unique_ptr<ExposedModelHandler> handler = NewHandler();
    // One move of each kind. A translation reaches the host as the nine elements of the identity
    // followed by the shift, while a transformation hands over its twelve numbers in the order of
    // the message. The torsion is given in radians and set in degrees: 3.14159... becomes 180.
    handler->OnMessage(
        Moves("!Translation 1 0.5 -1 2!Transformation 2 0 -1 0 1 0 0 0 0 1 0.1 "
              "0.2 0.3!Torsion 2 3.141592653589793"));
    EXPECT_EQ(Host::CallLog::EntriesOf("IPKTransformMatrix::SetElements"),
              (std::vector<std::string>{
                  "IPKTransformMatrix::SetElements 1 0 0 0 1 0 0 0 1 0.5 -1 2",
                  "IPKTransformMatrix::SetElements 0 -1 0 1 0 0 0 0 1 0.1 0.2 0.3"}));
    EXPECT_TRUE(Host::CallLog::Contains("IPKModelObject::SetProperty Angle r8:180"));
    Host::CModelDocument* target = Target();
    // Atom 1 moved by (0.5, -1, 2) Å: a in x, b in y, c in the xz-plane at 100 degrees from a.
    const double rad = 3.14159265358979323846 / 180.0;
    const double c = 11.7, beta = 100 * rad;
    // The shift along z fixes the fractional z first: 2 / (11.7 sin 100°) is about 0.1736, which
    // gives 0.2736. Moving along c also shifts x by 0.1736 · 11.7 · cos 100°, about -0.353 Å, so x
    // has to make up 0.853 Å, or 0.120 of a, and ends near 0.220. The y value becomes slightly
    // negative and is expected as it is, not folded back into the cell.
    const double z = 0.1 + 2.0 / (c * std::sin(beta));
    const double x = 0.1 + (0.5 - (z - 0.1) * c * std::cos(beta)) / 7.1;
    EXPECT_NEAR(target->Atom(1).x, x, 1e-12);
    EXPECT_NEAR(target->Atom(1).y, 0.1 - 1.0 / 9.3, 1e-12);
    EXPECT_NEAR(target->Atom(1).z, z, 1e-12);
    // Angles are compared modulo a full turn, since -180 and 180 degrees are the same torsion: for
    // -180 the difference is -360, and its remainder is 0.
    EXPECT_NEAR(std::remainder(target->TorsionTwister(2)->Angle() - 180.0, 360.0), 0.0, 1e-9);
}

TEST_F(ModelHandlerTest, MovesNeverAddUpAcrossMessages) {
    std::unique_ptr<ExposedModelHandler> handler = NewHandler();
    const std::string message = Moves(
        "!Transformation 1 0.6 -0.8 0 0.8 0.6 0 0 0 1 1 2 3!"
        "Torsion 1 -1.2!Translation 3 0.25 0.5 0.125");
    handler->OnMessage(message);
    const std::string first = Content();
    // The same moves sent twice must give the same structure, because each message starts from the
    // reference held in memory and not from the result of the message before. Were they added up,
    // the group would be shifted twice.
    handler->OnMessage(message);
    EXPECT_EQ(Content(), first);
    // Guards the comparison above: two equal contents would prove nothing if the moves had had no
    // effect at all.
    EXPECT_NE(first, ShownReference());
    handler->OnMessage(Moves(""));
    EXPECT_EQ(Content(), ShownReference());
    // One regeneration for each of the three messages, the one without moves included. The count
    // carries on across messages because a re-load fills the same document again and does not
    // replace it.
    EXPECT_EQ(Target()->DisplayRegenerations(), 3);
}

TEST_F(ModelHandlerTest, TheDisplayIsRegeneratedFromTheMovedAtomsUnlessTheModelCannot) {
    std::unique_ptr<ExposedModelHandler> handler = NewHandler();
    // A shift of 0.71 Å along a 7.1 Å axis is 0.1 in fractional terms, so atom 1 goes from x 0.1
    // to 0.2.
    handler->OnMessage(Moves("!Translation 1 0.71 0 0"));
    Host::CModelDocument* target = Target();
    // Six copies are the six atoms times the one symmetry operation besides the identity.
    ASSERT_EQ(target->DisplayedCopies().size(), 6u);
    // -x,y+1/2,-z of atom 1 moved by a tenth of a.
    EXPECT_NEAR(target->DisplayedCopies()[0].position[0], 0.8, 1e-12);
    EXPECT_NEAR(target->DisplayedCopies()[0].position[1], 0.6, 1e-12);

    target->SetSymmetrySystemsAnswerDisplay(false);
    handler->OnMessage(Moves("!Translation 1 0.71 0 0"));
    // The count stays at the one regeneration of the first message. A symmetry system that cannot
    // regenerate its display is passed over without an error, and the message still ends with the
    // target locked.
    EXPECT_EQ(target->DisplayRegenerations(), 1);
    EXPECT_TRUE(TargetLocked());
}

TEST_F(ModelHandlerTest, TwoSymmetrySystemsFailAfterTheMovesAndLeaveTheTargetUnlocked) {
    SaveReference("symmetrysystems 2\n");
    std::unique_ptr<ExposedModelHandler> handler = NewHandler();
    QorResult failure = FailureOf([&] { handler->OnMessage(Moves("!Translation 1 0.71 0 0")); });
    EXPECT_EQ(failure.Status(), E_INVALIDARG);
    EXPECT_EQ(failure.Message(), "Scope contains more than one symmetry system");
    // The symmetry system is looked for after the moves, so the failure leaves the atom at 0.2
    // instead of 0.1. The next message would undo this by re-loading the reference.
    EXPECT_NEAR(Target()->Atom(1).x, 0.2, 1e-12);  // moved
    EXPECT_FALSE(TargetLocked());

    // A molecule has no symmetry system: moved and locked, nothing regenerated.
    SaveReference("symmetrysystems 0\n");
    // Both steps are needed for the new reference to take effect: a file left behind would be
    // imported in place of a fresh copy, and a document left open would be found as already
    // loaded.
    std::filesystem::remove(m_target);
    m_host.CloseDocument(Target()->Unknown());
    std::unique_ptr<ExposedModelHandler> other = NewHandler();
    Host::ResetObservations();
    other->OnMessage(Moves("!Translation 1 0.71 0 0"));
    EXPECT_TRUE(TargetLocked());
    EXPECT_TRUE(Host::CallLog::EntriesOf("IPKSymmetrySystem::RegenerateDisplay").empty());
}

TEST_F(ModelHandlerTest, ARejectedMessageShowsTheReferenceStructureUnlocked) {
    std::unique_ptr<ExposedModelHandler> handler = NewHandler();
    handler->OnMessage(Moves("!Translation 1 0.71 0 0"));
    // Each message begins with a valid move of group 2 and goes wrong in its second segment: an
    // index without a group, a value that is not a number, and a keyword with nothing after it.
    for (const char* segments :
         {"!Translation 2 1 0 0!Translation 9 1 0 0", "!Translation 2 1 0 0!Torsion 1 nan",
          "!Translation 2 1 0 0!Torsion"}) {
        SCOPED_TRACE(segments);
        EXPECT_NE(FailureOf([&] { handler->OnMessage(Moves(segments)); }).Status(), S_OK);
        // The valid first move has left no trace, so all segments are read and checked before the
        // first one is applied. The comparison is with the plain reference and not with
        // ShownReference: the target has been re-loaded, but the message failed before the
        // monitors were hidden.
        EXPECT_EQ(Content(), ReferenceContent());
        EXPECT_FALSE(TargetLocked());
    }
    // Refused writes: status 1 although the call succeeded.
    Target()->RefuseWrites("TorsionTwister");
    QorResult failure = FailureOf([&] { handler->OnMessage(Moves("!Torsion 1 1")); });
    EXPECT_EQ(failure.Status(), E_UNEXPECTED);
    EXPECT_EQ(failure.Message(), "Unable to set torsion angle");
    EXPECT_EQ(failure.Action(), 1);
    EXPECT_FALSE(TargetLocked());
}

TEST_F(ModelHandlerTest, AReferenceStreamWhoseOpeningOrFillingFailedIsMadeAgain) {
    for (const char* call : {"IHFStream::Open", "IHFPersistence::SaveTo"}) {
        SCOPED_TRACE(call);
        std::unique_ptr<ExposedModelHandler> handler = NewHandler();
        // The final argument limits the fault to the first such call. The second message therefore
        // succeeds while the plan is still in place, which shows that the handler really makes the
        // stream again.
        Host::PlanFault(call, E_FAIL, "The stream refuses.", 1);
        EXPECT_EQ(FailureOf([&] { handler->OnMessage(Moves("!Translation 1 0.71 0 0")); }).Status(),
                  E_UNEXPECTED);
        // A stream that was created but not opened or filled must not be kept, or later messages
        // would re-load the target from an empty copy.
        EXPECT_FALSE(handler->HasReferenceStream());
        EXPECT_TRUE(handler->FirstAttach());
        handler->OnMessage(kMarker);
        EXPECT_TRUE(handler->HasReferenceStream());
        EXPECT_EQ(Content(), ShownReference());
        Host::ClearFaults();
        // Takes the target away from the host and the disk, so that the next fault also meets a
        // handler which has everything to make.
        handler.reset();
        m_host.CloseDocument(Target()->Unknown());
        std::filesystem::remove(m_target);
    }
}

TEST_F(ModelHandlerTest, ClosingSavesTheTargetAndDropsTheStream) {
    std::unique_ptr<ExposedModelHandler> handler = NewHandler();
    handler->OnMessage(Moves("!Translation 1 0.71 0 0"));
    Host::ResetObservations();
    handler->CloseModelHandler();
    EXPECT_FALSE(handler->HasReferenceStream());
    EXPECT_FALSE(TargetLocked());
    EXPECT_TRUE(
        Host::CallLog::Contains("IHFDocumentManager::SaveDocumentAs \"Reference\" 0 "
                                "PKModel3dImportExport.XSDImportExport " +
                                m_target));
    // Reads the file into a second, independent document. The x of 0.2 shows that closing wrote
    // the moved structure and not the reference.
    auto saved = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
    ASSERT_EQ(saved->Load(m_target), S_OK);
    EXPECT_NEAR(saved->Atom(1).x, 0.2, 1e-12);
    // Twice: saved again, no stream to close.
    Host::ResetObservations();
    handler->CloseModelHandler();
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFDocumentManager::SaveDocumentAs").size(), 1u);
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFStream::Close").empty());
    // A later message makes a new stream and locks the target again.
    handler->OnMessage(kMarker);
    EXPECT_TRUE(handler->HasReferenceStream());
    EXPECT_TRUE(TargetLocked());

    // The end of the job takes the target re-loaded and unlocked, and shows its monitors.
    QorComPtr<IPKAtomistic3dDocument> model = handler->GetTargetDocument(true);
    ASSERT_TRUE(model);
    EXPECT_FALSE(TargetLocked());
    QorComPtr<IHFDocumentRoot> root(model.Get(), IID_IHFDocumentRoot, true);
    handler->SetTorsionMonitorVisibility(root.Get(), true);
    EXPECT_TRUE(Target()->TorsionTwister(2)->MonitorVisible());
}

// The grammar of model messages, as the pure reader gives the moves: kinds, indices and values.
TEST(ModelMessages, SegmentsGiveTheirKindIndexAndNumbers) {
    struct Case {
        const char* message;
        // The moves expected, in the order of their segments.
        std::vector<MoveText> moves;
        const char* failure;  // null when the message reads
    };
    // The keyword may stand anywhere in its segment, and Translation or Transformation wins over
    // Torsion. The one character after it is skipped unread, so "Torsion12 0.5" gives index 2. The
    // index ends at the first non-digit, so "1.5 2" gives index 1 and value 0.5. Further numbers
    // are ignored; too few, or one that is not finite, fail. An index too large for 64 bits stops
    // at the largest value. A keyword at the very end of the message has no character to skip,
    // hence the different failure.
    const Case kCases[] = {
        {"Structure_interm.txt!Translation 2 0.5 0 0!", {{kTranslation, 2, {0.5, 0, 0}}}, nullptr},
        {"Structure_interm.txt!Translation 2 0.5 0 0!Torsion 1 1.5708",
         {{kTranslation, 2, {0.5, 0, 0}}, {kTorsion, 1, {1.5708}}},
         nullptr},
        {"!Torsion 1 2 Translation 3 1 1 1!", {{kTranslation, 3, {1, 1, 1}}}, nullptr},
        {"!Transformation 1 1 0 0 0 1 0 0 0 1 0 0 0 Torsion!",
         {{kTransformation, 1, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}}},
         nullptr},
        {"!Torsion12 0.5!", {{kTorsion, 2, {0.5}}}, nullptr},
        {"!Rotation 1 2 3!Torsion 1 0.5", {{kTorsion, 1, {0.5}}}, nullptr},
        {"Torsion 1 0.5 before the first mark", {}, nullptr},
        {"Translation 1 1 1 1!Torsion 2 0.5", {{kTorsion, 2, {0.5}}}, nullptr},
        {"!Torsion 1 0.5 7 8 rest", {{kTorsion, 1, {0.5}}}, nullptr},
        {"!Torsion\t-3\n-.5e1!", {{kTorsion, -3, {-5}}}, nullptr},
        {"!Torsion +4294967298 0.5", {{kTorsion, 4294967298LL, {0.5}}}, nullptr},
        {"!Torsion 99999999999999999999 0.5", {{kTorsion, INT64_MAX, {0.5}}}, nullptr},
        {"!Torsion 1.5 2", {{kTorsion, 1, {0.5}}}, nullptr},  // %ld stops at the point
        {"!Translation 1 0.5 0!", {}, "Unable to read variables from message"},
        {"!Torsion 1 nan", {}, "Unable to read variables from message"},
        {"!Torsion 1 inf", {}, "Unable to read variables from message"},
        {"!Torsion 1 1e400", {}, "Unable to read variables from message"},
        {"!Torsion!", {}, "Unable to read variables from message"},
        {"!Torsion x 1", {}, "Unable to read variables from message"},
        {"!Translation 1 1 1 1!Torsion", {}, "out of range"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.message);
        std::vector<MoveText> moves;
        QorResult failure = FailureOf(
            [&] { ReadModelMoves(c.message, [&](const MoveText& m) { moves.push_back(m); }); });
        // For a failing message the text alone is compared; moves handed over before the failure
        // are not looked at.
        if (c.failure) {
            EXPECT_EQ(failure.Message(), c.failure);
            continue;
        }
        // FailureOf gives S_OK when the call raises nothing, so this shows that the message was
        // read to its end.
        EXPECT_EQ(failure.Status(), S_OK) << failure.Message();
        // Has to stop the test on a mismatch, because the loop below indexes both lists by the
        // same counter.
        ASSERT_EQ(moves.size(), c.moves.size());
        for (std::size_t i = 0; i < moves.size(); ++i) {
            EXPECT_EQ(moves[i].kind, c.moves[i].kind);
            EXPECT_EQ(moves[i].index, c.moves[i].index);
            // An exact comparison is meant: reading the decimal text must give the same double as
            // the literal in the table.
            EXPECT_EQ(moves[i].values, c.moves[i].values);
        }
    }
}

// The objects the moves name in the target: indices into its motion groups and twisters, an
// object that is no model object left out, and a failure anywhere rejecting the whole message.
TEST_F(ModelHandlerTest, IndicesNameTheTargetsGroupsAndTwistersInTheirOrder) {
    std::unique_ptr<ExposedModelHandler> handler = NewHandler();
    // No message has been sent yet, so this call also makes and loads the target.
    QorComPtr<IPKAtomistic3dDocument> model = handler->GetTargetDocument(true);
    ASSERT_TRUE(model);
    Host::CModelDocument* target = Target();
    std::vector<UpdateRecord> records;
    handler->ParseUpdateMessage(Moves("!Translation 2 0.5 0 0!Torsion 2 1"), model.Get(), records);
    ASSERT_EQ(records.size(), 2u);
    // The casts bring both sides to the same interface pointer, so the comparison is one of object
    // identity and not of content.
    EXPECT_EQ(records[0].object.Get(), static_cast<IPKModelObject*>(target->MotionGroup(2)));
    EXPECT_EQ(records[1].object.Get(), static_cast<IPKModelObject*>(target->TorsionTwister(2)));
    // The records of the call before must be gone: parsing replaces the content of the list and
    // does not append to it.
    handler->ParseUpdateMessage(kMarker, model.Get(), records);
    EXPECT_TRUE(records.empty());

    struct Case {
        const char* segments;
        const char* message;
    };
    // The target has three groups and two twisters, so valid indices are 1 to 3 and 1 to 2.
    // 4294967298 is 2 to the power 32 plus 2: cut to 32 bits it would become 2 and name an
    // existing twister, so the range has to be checked on the full number.
    const Case kRejected[] = {
        {"!Translation 1 1 0 0!Translation 0 1 0 0",
         "Live update message contains inconsistent object index"},
        {"!Translation -1 1 0 0", "Live update message contains inconsistent object index"},
        {"!Translation 4 1 0 0", "Live update message contains inconsistent object index"},
        {"!Torsion 3 1", "Live update message contains inconsistent object index"},
        {"!Torsion 4294967298 0.5", "Live update message contains inconsistent object index"},
        {"!Translation 1 1 0", "Unable to read variables from message"},
    };
    for (const Case& c : kRejected) {
        SCOPED_TRACE(c.segments);
        QorResult failure = FailureOf(
            [&] { handler->ParseUpdateMessage(Moves(c.segments), model.Get(), records); });
        EXPECT_EQ(failure.Status(), E_UNEXPECTED);
        EXPECT_EQ(failure.Message(), c.message);
    }

    // An object of a filter's result that is no model object is left out: the indices count the
    // model objects only, so those after it move up one.
    Scopes().AddForeignObject("Filter:Model3d!TorsionTwister", 0);
    handler->ParseUpdateMessage(Moves("!Torsion 1 1"), model.Get(), records);
    EXPECT_EQ(records[0].object.Get(), static_cast<IPKModelObject*>(target->TorsionTwister(1)));
    Scopes().ClearForeignObjects();
    // The filter's result is now group 1, the foreign object, group 2, group 3. Counting the raw
    // positions would give the foreign object for index 2 and group 2 for index 3.
    Scopes().AddForeignObject("Filter:Model3d!MotionGroup", 1);
    handler->ParseUpdateMessage(Moves("!Translation 2 0 0 0!Translation 3 0 0 0"), model.Get(),
                                records);
    EXPECT_EQ(records[0].object.Get(), static_cast<IPKModelObject*>(target->MotionGroup(2)));
    EXPECT_EQ(records[1].object.Get(), static_cast<IPKModelObject*>(target->MotionGroup(3)));
    Scopes().ClearForeignObjects();
}

// Every message of the live model, with its status and last-description action, each reached
// through the fault plan, a host-side setting or a step called directly. "%1" stands for the
// target path, "%2" for the reference path.
TEST_F(ModelHandlerTest, EveryFailureOfTheLiveModelRaisesItsMessage) {
    // Differs from the E_FAIL that plan uses by default, so the table can tell the failures that
    // pass on the host's own status from those that replace it with E_UNEXPECTED.
    const HRESULT kHost = E_ACCESSDENIED;
    using Step = std::function<void(ExposedModelHandler&)>;
    // arrange runs unguarded and must succeed; run is the step whose failure is compared with the
    // last three fields.
    struct Case {
        const char* name;
        Step arrange;
        Step run;
        HRESULT status;
        const char* message;
        int action;
    };
    // Returns a step instead of planning the fault at once, because the table is built before the
    // first case runs. The captures are copies, since the step outlives this call.
    auto plan = [](const char* call, HRESULT status = E_FAIL, int nth = 0) -> Step {
        return
            [=](ExposedModelHandler&) { Host::PlanFault(call, status, "The host refuses.", nth); };
    };
    Step nothing = [](ExposedModelHandler&) {};
    // Runs two steps in order. Both are copied into the result, so steps can be nested and shared
    // between rows.
    auto then = [](Step first, Step second) -> Step {
        return [=](ExposedModelHandler& handler) {
            first(handler);
            second(handler);
        };
    };
    auto send = [](const std::string& segments) -> Step {
        return [=](ExposedModelHandler& handler) { handler.OnMessage(Moves(segments)); };
    };
    // The target made and shown once, the stream made.
    Step shown = send("");
    // Shown, then closed: the stream dropped, the target still loaded.
    Step closed = then(shown, [](ExposedModelHandler& h) { h.CloseModelHandler(); });
    Step model = [&](ExposedModelHandler& h) {
        QorComPtr<IPKAtomistic3dDocument> target = h.GetTargetDocument(true);
        h.GetSymmetryDefinition(target.Get());
    };
    // The target's scope, made before the fault is planned, and its symmetry system looked for.
    QorComPtr<IHFScope> scope;
    auto scoped = [&](const char* call, HRESULT status) -> Step {
        return [&scope, call, status](ExposedModelHandler& h) {
            QorComPtr<IPKAtomistic3dDocument> target = h.GetTargetDocument(true);
            scope = h.GetDocumentScope(target.Get());
            // Planned last, because getting the document and its scope goes through the same
            // managers. An earlier fault would raise the messages of those steps instead of the
            // ones from the search for the symmetry system.
            Host::PlanFault(call, status, "The host refuses.");
        };
    };
    Step systemOf = [&](ExposedModelHandler& h) { h.FindSymmetrySystem(scope.Get()); };
    // The memory stream's class taken away, and given back by the next case's set-up.
    Step noStreamClass = [](ExposedModelHandler&) {
        WemuExports::RevokeClassObject(Host::CLSID_HFMemoryStream);
    };
    // Rows follow roughly the path of a message: the managers, the reference and its stream, the
    // target, the view, the moves, the symmetry system. "target not imported" limits its fault to
    // the first import, which is the target's. "two systems" plans no fault but rewrites the
    // reference before the target is copied from it.
    const Case kCases[] = {
        {"document manager", plan("IHFContainerRoot::get_DocumentManager"), send(""), E_UNEXPECTED,
         "Unable to get document manager interface", 1},
        {"disk manager", plan("IHFContainerRoot::get_DiskManager"), send(""), E_UNEXPECTED,
         "Unable to get Disk manager interface", 1},
        {"view manager", plan("IHFContainerRoot::get_ViewManager"), send(""), E_UNEXPECTED,
         "Unable to get View manager interface", 1},
        {"folder manager", plan("IHFContainerRoot::get_FolderManager"),
         [](ExposedModelHandler& h) { h.GetFolderManager(); }, E_UNEXPECTED,
         "Unable to get Folder manager interface", 1},
        {"scope manager", then(shown, plan("IHFDocumentManager::get_ScopeManager")), send(""),
         E_UNEXPECTED, "Unable to get Scope manager interface", 1},
        {"reference not imported", then(closed, plan("IHFDocumentManager::ImportDocument")),
         send(""), E_UNEXPECTED, "Unable to reference document%2", 0},
        {"no reference document", then(closed, plan("IHFDocumentManager::ImportDocument", S_FALSE)),
         send(""), E_UNEXPECTED, "Could not load the reference document", 0},
        {"no memory stream class", then(closed, noStreamClass), send(""), E_UNEXPECTED,
         "Can't find clsid for Memory Stream", 0},
        {"memory stream not made", then(closed, plan("IClassFactory::CreateInstance")), send(""),
         E_UNEXPECTED, "Can't Create Memory Stream", 0},
        {"stream not opened", plan("IHFStream::Open"), send(""), E_UNEXPECTED,
         "Can't Open file stream for writing. ", 0},
        {"reference not saved", plan("IHFPersistence::SaveTo"), send(""), E_UNEXPECTED,
         "Unable to save to stream", 0},
        {"target not looked for", plan("IHFDocumentManager::FindDocument"), send(""), E_UNEXPECTED,
         "Unable to find document for re-load:%1", 0},
        {"loaded state unknown", then(shown, plan("IHFDocumentInfo::get_IsLoaded")), send(""),
         E_UNEXPECTED, "Unable to find (un)loaded state of document-info:%1", 0},
        {"target content", then(shown, plan("IHFDocumentInfo::get_Content")), send(""),
         E_UNEXPECTED, "Unable to get document content for document:%1", 0},
        {"existence unknown", plan("IHFDiskManager::FileExists"), send(""), E_UNEXPECTED,
         "Unable to determine existence of %1", 0},
        {"target not copied", plan("IHFDiskManager::CopyFile"), send(""), E_UNEXPECTED,
         "Unable to create target model %1", 0},
        {"target not imported", plan("IHFDocumentManager::ImportDocument", kHost, 1), send(""),
         kHost, "Unable to import target document.", 0},
        {"target not emptied", plan("IHFPersistence::InitNew"), send(""), E_UNEXPECTED,
         "Can't Init-New on document to re-load:", 0},
        {"target not loaded", plan("IHFPersistence::LoadFrom"), send(""), E_UNEXPECTED,
         "Can't LoadFrom stream, while re-loading", 1},
        {"stream not closed", then(shown, plan("IHFStream::Close")),
         [](ExposedModelHandler& h) { h.CloseModelHandler(); }, E_UNEXPECTED,
         "Unable to close the stream", 0},
        {"no view", plan("IHFViewManager::OpenView", kHost), send(""), kHost,
         "Unable to get a view. ", 1},
        {"no matrix", then(shown, plan("IClassFactory::CreateInstance", kHost)),
         send("!Translation 1 1 0 0"), kHost, "Unable to create an IPKTransformMatrix", 0},
        {"matrix refuses", then(shown, plan("IPKTransformMatrix::SetElements")),
         send("!Translation 1 1 0 0"), E_UNEXPECTED, "Unable to set transform matrix element", 0},
        {"group refuses", then(shown, plan("IPKMovingPart::Transform")),
         send("!Translation 1 1 0 0"), E_UNEXPECTED, "Unable to transform moving part", 0},
        {"angle refused", then(shown, plan("IPKModelObject::SetProperty")), send("!Torsion 1 1"),
         E_UNEXPECTED, "Unable to set torsion angle", 1},
        {"display refused", then(shown, plan("IPKSymmetrySystem::RegenerateDisplay")), send(""),
         E_UNEXPECTED, "Unable to re-generate the structure display", 1},
        {"no root", nothing,
         [&](ExposedModelHandler& h) {
             QorComPtr<IPKAtomistic3dDocument> target = h.GetTargetDocument(true);
             QorComPtr<IHFScope> scope = h.GetDocumentScope(target.Get());
             // A handler without a container root cannot get a document itself, so it borrows a
             // scope made by the working handler. That way the failure comes from the search for
             // the symmetry system and from no earlier step.
             ExposedModelHandler rootless(nullptr, m_target, m_reference);
             rootless.FindSymmetrySystem(scope.Get());
         },
         E_UNEXPECTED, "QuellanModelHandler: ContainerRoot not initialized correctly", 0},
        {"no document manager", scoped("IHFContainerRoot::get_DocumentManager", E_FAIL), systemOf,
         E_UNEXPECTED, "Unable to get document manager", 0},
        {"no scope manager", scoped("IHFDocumentManager::get_ScopeManager", E_FAIL), systemOf,
         E_UNEXPECTED, "Unable to get scope manager", 0},
        {"no up-tree coercion", scoped("IHFScopeManager::ProcessScope", kHost), systemOf, kHost,
         "UpTreeCoercion to symmetry system failed", 0},
        {"two systems", [&](ExposedModelHandler&) { SaveReference("symmetrysystems 2\n"); },
         send(""), E_INVALIDARG, "Scope contains more than one symmetry system", 0},
        {"no point", plan("IPKModelObjectFactory::CreateObject", kHost),
         [](ExposedModelHandler& h) { h.CreatePoint3d(); }, kHost,
         "Unable to create Point3d object", 0},
        {"no symmetry definition",
         [](ExposedModelHandler&) {
             Host::PlanFault("IPKModelObject::GetProperty", kHost, "The host refuses.");
         },
         model, kHost, "Unable to obtain symmetry definition", 0},
        {"no variant data dimension", plan("IClassFactory::CreateInstance", kHost),
         [](ExposedModelHandler& h) { h.CreateVariantDataDimension(); }, kHost,
         "Unable to create an IPKVariantDataDimension", 0},
    };
    int number = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Undoes the row that revokes the class, so the cases do not depend on their order.
        Host::RegisterMemoryStreamClass();
        // A folder of its own for each case. The targets of earlier cases may still be loaded or
        // half made, and new paths keep the next handler from finding them.
        m_results = m_host.DocumentsFolder() + "/Case" + std::to_string(++number) + "/";
        m_reference = m_results + "Reference.xsd";
        m_target = m_results + "Target.xsd";
        SaveReference();
        Host::ResetObservations();
        std::unique_ptr<ExposedModelHandler> handler = NewHandler();
        c.arrange(*handler);
        QorResult failure = FailureOf([&] { c.run(*handler); });
        // Lifts the fault before the handler is destroyed and before the next case saves its
        // reference, neither of which should meet it.
        Host::ClearFaults();
        EXPECT_EQ(failure.Status(), c.status);
        // The placeholders are filled with the paths of the current case; the members were changed
        // at the top of the loop.
        EXPECT_EQ(failure.Message(), QorFormat(c.message, m_target, m_reference));
        EXPECT_EQ(failure.Action(), c.action);
    }
    // Leaves the class registered for the tests that follow, whichever case ends the table.
    Host::RegisterMemoryStreamClass();
}

// The failures of reading a message and finding its objects, with their statuses.
TEST_F(ModelHandlerTest, EveryFailureOfAMessagesTargetsRaisesItsMessage) {
    using Step = std::function<void(ExposedModelHandler&, IPKAtomistic3dDocument*)>;
    struct Case {
        const char* name;
        Step run;
        HRESULT status;
        const char* message;
        int action;
    };
    // Reading a message and finding its objects does not change the target, so these steps can
    // share one document.
    auto parse = [](const std::string& segments) -> Step {
        return [=](ExposedModelHandler& h, IPKAtomistic3dDocument* model) {
            std::vector<UpdateRecord> records;
            h.ParseUpdateMessage(Moves(segments), model, records);
        };
    };
    // The fault is planned inside the step and not beforehand, because the target has been fetched
    // by then and the calls are counted from here. For ProcessScope the first call is the
    // normalisation and the second the filter.
    auto faulty = [&](const char* call, const std::string& segments, int nth = 0) -> Step {
        return [=](ExposedModelHandler& h, IPKAtomistic3dDocument* model) {
            Host::PlanFault(call, E_FAIL, "The host refuses.", nth);
            parse(segments)(h, model);
        };
    };
    // Failures of GetContents and Item keep the host's own status and text, while the rest of the
    // planned faults are replaced by the handler's messages. The last two rows send no segments,
    // which shows that the document and the root are checked even when there is no move to
    // resolve.
    const Case kCases[] = {
        {"no normalised scope",
         [&](ExposedModelHandler& h, IPKAtomistic3dDocument* model) {
             // Makes the normalisation succeed without giving a scope, a case that a planned fault
             // cannot produce. The loop below switches it off again.
             Scopes().SetNormalizationGivesNone(true);
             parse("!Torsion 1 1")(h, model);
         },
         E_UNEXPECTED, "Unable to get 2D structure as scope", 0},
        {"unreadable segment", parse("!Torsion 1"), E_UNEXPECTED,
         "Unable to read variables from message", 0},
        {"index out of range", parse("!Torsion 3 1"), E_UNEXPECTED,
         "Live update message contains inconsistent object index", 0},
        {"no content scope", faulty("IHFDocumentRoot::get_ContentAsScope", "!Torsion 1 1"),
         E_UNEXPECTED, "Unable to obtain document content as scope", 0},
        {"normalisation refused", faulty("IHFScopeManager::ProcessScope", "!Torsion 1 1", 1),
         E_UNEXPECTED, "Unable to process scope.", 1},
        {"filter refused", faulty("IHFScopeManager::ProcessScope", "!Torsion 1 1", 2), E_UNEXPECTED,
         "Unable to process scope.", 1},
        {"contents refused", faulty("IHFScope::GetContents", "!Torsion 1 1"), E_FAIL,
         "The host refuses.", 0},
        {"object refused", faulty("IHFObjectCollection::Item", "!Torsion 1 1"), E_FAIL,
         "The host refuses.", 0},
        {"no model",
         [&](ExposedModelHandler& h, IPKAtomistic3dDocument*) { parse("")(h, nullptr); },
         E_INVALIDARG, "bare status", -1},
        {"no root",
         [&](ExposedModelHandler&, IPKAtomistic3dDocument* model) {
             // The document comes from the working handler, so the missing root is the one thing
             // that can make this call fail.
             ExposedModelHandler rootless(nullptr, m_target, m_reference);
             parse("")(rootless, model);
         },
         E_UNEXPECTED, "bare status", -1},
    };
    // One handler and one target serve all the cases, unlike in the test above, since nothing here
    // moves or closes the target.
    std::unique_ptr<ExposedModelHandler> handler = NewHandler();
    QorComPtr<IPKAtomistic3dDocument> model = handler->GetTargetDocument(true);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Host::ResetObservations();
        QorResult failure = FailureOf([&] { c.run(*handler, model.Get()); });
        Host::ClearFaults();
        // Reset after every case, not just after the one that sets it; left on, it would make the
        // later rows fail at the normalisation.
        Scopes().SetNormalizationGivesNone(false);
        EXPECT_EQ(failure.Status(), c.status);
        EXPECT_EQ(failure.Message(), c.message);
        EXPECT_EQ(failure.Action(), c.action);
    }
}

}  // namespace

// The project's document manager: files imported bound or as detached copies, new documents,
// saves, renames, infos, the path rules, and documents copied through the persistence stream.
#include "host/document_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

#include "documents_test_support.h"
#include "host/chart_document.h"
#include "host/file_marks.h"
#include "host/grid_document.h"
#include "host/in_memory_host.h"
#include "host/memory_stream.h"
#include "host/model_document.h"
#include "host/scope.h"
#include "host/study_table_document.h"
#include "host/text_document.h"
#include "host/variant_data_dimension.h"
#include "host/whole_file.h"
#include "interfaces/ruvex.h"

namespace {

using Host::CChartDocument;
using Host::CModelDocument;

// Each case runs on a project of its own; the documents the project kept go with it, and nothing
// else a case made may stay behind.
class DocumentManagerTest : public ::testing::Test {
protected:
    // Each case gets its own folder, and the object count is taken after the class registrations
    // but before the host exists. The destructor compares against that same baseline, so moving a
    // registration below the count would make every case look as if it leaked.
    DocumentManagerTest() {
        static std::atomic<int> counter{0};
        Host::ResetObservations();
        // The classes the host registers replace one another: registered first, they leave the
        // count of live objects as it was once the project is gone.
        Host::RegisterChartDocumentClasses();
        Host::RegisterModelDocumentClasses();
        Host::RegisterMemoryStreamClass();
        Host::RegisterVariantDataDimensionClass();
        Host::RegisterGridDocumentClass();
        Host::RegisterStudyTableDocumentClass();
        Host::RegisterTextDocumentClass();
        m_objectsBefore = WemuExports::PlatformObjectCount();
        // The process id keeps test programs running at the same time apart, and the counter keeps
        // the cases of one process apart: process 4711 uses quarzel-documents-4711-0, then
        // quarzel-documents-4711-1, and so on.
        m_folder =
            (std::filesystem::temp_directory_path() /
             ("quarzel-documents-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
                .string();
        // Process ids are reused, so a folder left by an earlier run could bear this name. Its
        // files would then be taken for files of the new project.
        std::filesystem::remove_all(m_folder);
        m_host = std::make_unique<Host::InMemoryHost>(m_folder);
        m_host->ContainerRoot()->get_DocumentManager(m_documents.Out());
    }
    // The order matters: the manager pointer is released before the host that handed it out, and
    // the error information is cleared because a failed call may have left an error object alive.
    // Only then is the count comparable with the baseline. The locals of the test body are gone by
    // this point, so an object still counted was kept by something else.
    ~DocumentManagerTest() override {
        m_documents.Release();
        m_host.reset();
        WemuExports::SetErrorInfo(0, nullptr);
        EXPECT_EQ(WemuExports::PlatformObjectCount(), m_objectsBefore);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // The result is an absolute path joined with a forward slash, the form in which the cases
    // expect file paths, URLs and error texts to come back.
    std::string Documents(const std::string& name) const {
        return m_host->DocumentsFolder() + "/" + name;
    }
    // A crystal saved in the documents folder.
    std::string SavedModel(const std::string& name) {
        // The model is saved directly and released on return, never passing through the manager,
        // so the project ends up with a file that no open document is bound to. Later cases rely
        // on its single atom and on that atom's id 17. The check is an EXPECT because an ASSERT
        // cannot be used in a function that returns a value.
        auto model = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
        model->SetPeriodicity(3);
        model->AddAtom({"Ti", 0, 0, 0, 1, 0.006, 17});
        EXPECT_EQ(model->Save(Documents(name)), S_OK);
        return Documents(name);
    }
    // In these cases flags 0 and 16 give the document bound to the file, while flag 1 gives a
    // detached copy. Without a type an empty variant is passed, and the manager has to settle the
    // type from the file. The temporaries behind the Get calls live until the end of the full
    // expression, so their pointers hold for the whole call.
    HRESULT Import(LONG flags, const std::string& path, QorComPtr<IHFDocumentRoot>& document,
                   const char* type = nullptr) {
        QorVariant documentType = type ? QorVariant::Text(type) : QorVariant();
        return m_documents->ImportDocument(flags, QorBSTR(path).Get(), documentType.Get(),
                                           QorVariant().Get(), QorVariant().Get(), document.Out());
    }
    // An empty path is turned into an empty variant, not an empty text. That form asks for a save
    // to the file the document is already bound to, so it fails for a document without such a
    // file.
    HRESULT SaveAs(IHFDocumentRoot* document, const std::string& path,
                   const char* exporter = nullptr) {
        QorVariant exporterProgId = exporter ? QorVariant::Text(exporter) : QorVariant();
        QorVariant target = path.empty() ? QorVariant() : QorVariant::Text(path);
        return m_documents->SaveDocumentAs(document, 0, exporterProgId.Get(), QorVariant().Get(),
                                           target.Get());
    }
    // The cast yields null for a document of another class, so this is meant for documents a case
    // knows to be models. The pointer is borrowed: the caller's reference has to outlive its use.
    static CModelDocument* Model(IHFDocumentRoot* document) {
        return dynamic_cast<CModelDocument*>(Host::DocumentOf(document));
    }

    long m_objectsBefore = 0;
    std::string m_folder;
    std::unique_ptr<Host::InMemoryHost> m_host;
    // Handed out by the host's container, so the destructor releases it before it resets m_host.
    QorComPtr<IHFDocumentManager> m_documents;
};

TEST_F(DocumentManagerTest, ABoundImportIsTheDocumentOfItsFile) {
    std::string path = SavedModel("Rutile.xsd");
    QorComPtr<IHFDocumentRoot> first, second, copy;
    ASSERT_EQ(Import(0, path, first), S_OK) << QorResult::LastDescription();
    // Neither the different flag nor the relative spelling makes a second document: both imports
    // must resolve to one full path and return the same object.
    ASSERT_EQ(Import(16, "Rutile.xsd", second), S_OK);  // relative to the documents folder
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(Model(first.Get())->FilePath(), path);
    EXPECT_EQ(Model(first.Get())->AtomCount(), 1);

    // Flag 1 reads the same file into a separate object with an identifier of its own, even though
    // the bound document is still open.
    ASSERT_EQ(Import(1, path, copy), S_OK);
    EXPECT_NE(copy.Get(), first.Get());
    EXPECT_NE(Model(copy.Get())->Identifier(), Model(first.Get())->Identifier());
    EXPECT_TRUE(Model(copy.Get())->IsDetached());

    // A lookup takes either a path or an identifier. The path leads to the bound document and not
    // to the copy made from the same file.
    QorComPtr<IHFDocumentInfo> byPath, byIdentifier;
    ASSERT_EQ(m_documents->FindDocument(QorBSTR("Rutile.xsd").Get(), byPath.Out()), S_OK);
    QorComPtr<IHFDocumentRoot> found;
    ASSERT_EQ(byPath->get_Content(QorVariant().Get(), found.Out()), S_OK);
    EXPECT_EQ(found.Get(), first.Get());
    ASSERT_EQ(m_documents->FindDocument(QorBSTR(Model(copy.Get())->Identifier()).Get(),
                                        byIdentifier.Out()),
              S_FALSE);  // a detached copy is no document of the project

    // A named type has to fit the file whether the import is bound or detached. The last import
    // also shows that a ProgID with a version suffix is accepted for the same class.
    QorComPtr<IHFDocumentRoot> chart;
    EXPECT_EQ(Import(0, path, chart, "VORovodozar.Chart2dDocument"), E_INVALIDARG);
    EXPECT_EQ(Import(1, path, chart, "VORovodozar.Chart2dDocument"), E_INVALIDARG);
    EXPECT_EQ(Import(1, path, chart, "VORovodozar.Atomistic3dDocument.1"), S_OK);
}

TEST_F(DocumentManagerTest, ADetachedCopyIsNeverWrittenBackAndReloadsItsSource) {
    std::string path = SavedModel("Template.xsd");
    // The bytes are kept so that the case can prove, after each save of the copy, that the source
    // file was not touched.
    const std::string before = ReadWholeFile(path);
    QorComPtr<IHFDocumentRoot> copy;
    ASSERT_EQ(Import(1, path, copy), S_OK);
    Model(copy.Get())->AddAtom({"O", 0.3, 0.3, 0, 1, 0});
    // The copy knows its source, but a save without a target must not fall back to it. The refusal
    // is an access error, unlike the invalid argument that a document with no file at all gets.
    EXPECT_EQ(SaveAs(copy.Get(), ""), E_ACCESSDENIED);
    EXPECT_EQ(ReadWholeFile(path), before);

    QorComPtr<IHFPersistence> persistence(copy.Get(), IID_IHFPersistence, true);
    // Loading from an empty variant reads the source again and drops the unsaved atom, so the
    // count goes from 2 back to 1.
    ASSERT_EQ(persistence->Load(QorVariant().Get()), S_OK) << QorResult::LastDescription();
    EXPECT_EQ(Model(copy.Get())->AtomCount(), 1);

    // Saved to a path of its own, the copy is bound to it; the source stays as it was.
    ASSERT_EQ(SaveAs(copy.Get(), Documents("Job1/Mine.xsd")), S_OK) << QorResult::LastDescription();
    EXPECT_EQ(Model(copy.Get())->FilePath(), Documents("Job1/Mine.xsd"));
    // With a file of its own the copy can be saved without naming a target. A bound import of that
    // file then returns this very object, which shows that the manager now lists it.
    Model(copy.Get())->AddAtom({"O", 0.3, 0.3, 0, 1, 0});
    ASSERT_EQ(SaveAs(copy.Get(), ""), S_OK);
    EXPECT_EQ(ReadWholeFile(path), before);
    QorComPtr<IHFDocumentRoot> again;
    ASSERT_EQ(Import(0, Documents("Job1/Mine.xsd"), again), S_OK);
    EXPECT_EQ(again.Get(), copy.Get());
}

TEST_F(DocumentManagerTest, SavesFollowTheExtensionOrTheNamedExporter) {
    QorComPtr<IHFDocumentRoot> model;
    ASSERT_EQ(m_documents->NewDocument(QorBSTR("VORovodozar.Atomistic3dDocument").Get(),
                                       QorVariant().Get(), model.Out()),
              S_OK);
    EXPECT_EQ(SaveAs(model.Get(), ""), E_INVALIDARG);  // bound to no file yet
    // The extension alone selects the format here, and a model cannot be written under this one.
    // In the next call the extension would do, but the exporter named is one for charts, and that
    // gives a different status.
    EXPECT_EQ(SaveAs(model.Get(), Documents("model.xcd")), E_INVALIDARG);
    EXPECT_EQ(SaveAs(model.Get(), Documents("model.xtd"), "VORovodozar.Chart2dDocXCDImportExport"),
              E_NOTIMPL);
    // A named exporter outranks the extension: the file is called copy.xtd, yet its first six
    // characters are "xsd 1\n".
    ASSERT_EQ(SaveAs(model.Get(), Documents("copy.xtd"), "PKModel3dImportExport.XSDImportExport"),
              S_OK);
    EXPECT_EQ(ReadWholeFile(Documents("copy.xtd")).substr(0, 6), "xsd 1\n");
    EXPECT_EQ(Model(model.Get())->FilePath(), Documents("copy.xtd"));
    // The first successful save bound the document to copy.xtd. This one writes a second file and
    // leaves the binding alone, so a later save without a target would still go to copy.xtd.
    ASSERT_EQ(SaveAs(model.Get(), Documents("other.xsd")), S_OK);
    EXPECT_EQ(Model(model.Get())->FilePath(), Documents("copy.xtd"));  // bound once

    QorComPtr<IHFDocumentRoot> chart;
    ASSERT_EQ(m_documents->NewDocument(QorBSTR("VORovodozar.Chart2dDocument").Get(),
                                       QorVariant().Get(), chart.Out()),
              S_OK);
    // Writing the chart here would replace the file beneath an open document, so the manager
    // refuses although exporter and document fit each other.
    EXPECT_EQ(SaveAs(chart.Get(), Documents("copy.xtd"), "VORovodozar.Chart2dDocXCDImportExport"),
              E_ACCESSDENIED);  // the open model is bound to that file
    EXPECT_EQ(m_documents->NewDocument(QorBSTR("VORovodozar.NoSuchDocument").Get(),
                                       QorVariant().Get(), chart.Out()),
              E_INVALIDARG);
}

TEST_F(DocumentManagerTest, PathsStayInsideTheProjectsFolders) {
    std::string path = SavedModel("inside.xsd");
    struct Case {
        std::string path;
        bool accepted;
    };
    // Backslashes and slashes are mixed on purpose, as are relative and absolute paths. Dots have
    // to be resolved before the folder check: "sub\..\inside.xsd" stays within, while
    // "..\..\outside.xsd" climbs out of the project.
    const Case kCases[] = {
        {"inside.xsd", true},
        {".\\inside.xsd", true},
        {m_host->DocumentsFolder() + "\\sub\\..\\inside.xsd", true},
        {"..\\server\\x.xsd", true},  // the server folder is the project's too
        {m_host->InstallationFolder() + "/x.xsd", true},
        {"..\\..\\outside.xsd", false},
        {"/etc/x.xsd", false},
        {m_host->DocumentsFolder() + "x/y.xsd", false},  // a sibling that only starts alike
        {"", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        QorComPtr<IHFDocumentRoot> document;
        HRESULT status = Import(1, c.path, document);
        // Only the path rule is under test. An accepted path may still fail for another reason,
        // since this case creates no file but inside.xsd, so the check is merely that the status
        // is not the one for a refused path.
        if (c.accepted)
            EXPECT_NE(status, E_INVALIDARG) << QorResult::LastDescription();
        else
            EXPECT_EQ(status, E_INVALIDARG);
    }
}

TEST_F(DocumentManagerTest, InfosKnowAClosedDocumentAndOpenItAgain) {
    std::string path = SavedModel("Closed.xsd");
    QorComPtr<IHFDocumentRoot> document;
    ASSERT_EQ(Import(0, path, document), S_OK);
    std::string identifier = Model(document.Get())->Identifier();
    // The info is taken while the document is open and kept through the unload, because the case
    // is about what it still knows afterwards.
    QorComPtr<IHFDocumentInfo> info = Ruvex::Container::GetDocumentInfo(document.Get());
    ASSERT_TRUE(info);
    // The flag starts as the opposite of the expected answer, so a call that returned S_OK without
    // writing it would be noticed.
    VARIANT_BOOL loaded = 0;
    ASSERT_EQ(info->get_IsLoaded(&loaded), S_OK);
    EXPECT_EQ(loaded, VARIANT_TRUE);

    // The unload is called on the concrete class, hence the cast from the interface pointer.
    auto* manager = dynamic_cast<Host::CDocumentManager*>(m_documents.Get());
    ASSERT_EQ(manager->UnloadDocument(document.Get()), S_OK);
    document.Release();
    ASSERT_EQ(info->get_IsLoaded(&loaded), S_OK);
    EXPECT_EQ(loaded, VARIANT_FALSE);
    QorComPtr<IHFDocumentRoot> reopened;
    // Asking a closed document's info for its content opens the file again. The identifier matches
    // because it is stored in the file, and atom id 17 shows that the content came from there too.
    ASSERT_EQ(info->get_Content(QorVariant().Get(), reopened.Out()), S_OK);
    EXPECT_EQ(Model(reopened.Get())->Identifier(), identifier);
    EXPECT_EQ(Model(reopened.Get())->Atom(1).id, 17);
    ASSERT_EQ(info->get_IsLoaded(&loaded), S_OK);
    EXPECT_EQ(loaded, VARIANT_TRUE);
}

TEST_F(DocumentManagerTest, TheUserClosesADocumentAndItsURLFindsItAgain) {
    std::string path = SavedModel("Target.xsd");
    QorComPtr<IHFDocumentRoot> document;
    ASSERT_EQ(Import(0, path, document), S_OK);
    QorBSTR url;
    ASSERT_EQ(document->get_URL(url.Out()), S_OK);
    EXPECT_EQ(url.ToString(), path);

    // The added atom is saved before the close, so the count of 2 after reopening can only come
    // from the file. SavedModel wrote just one.
    Model(document.Get())->AddAtom({"O", 0.3, 0.3, 0, 1, 0});
    ASSERT_EQ(Ruvex::Document::SaveDocument(document.Get(), m_host->ContainerRoot()), S_OK);
    ASSERT_EQ(m_host->CloseDocument(document.Get()), S_OK);
    QorComPtr<IHFDocumentInfo> info;
    ASSERT_EQ(m_documents->FindDocument(url.Get(), info.Out()), S_OK);
    VARIANT_BOOL loaded = VARIANT_TRUE;
    ASSERT_EQ(info->get_IsLoaded(&loaded), S_OK);
    EXPECT_EQ(loaded, VARIANT_FALSE);
    QorComPtr<IHFDocumentRoot> reopened;
    ASSERT_EQ(info->get_Content(QorVariant().Get(), reopened.Out()), S_OK);
    // The case still holds the closed document, so its address cannot have been reused and
    // comparing the pointers is meaningful.
    EXPECT_NE(reopened.Get(), document.Get());
    EXPECT_EQ(Model(reopened.Get())->AtomCount(), 2);

    // A file of the project that no document was opened from is found as a document not loaded;
    // a closed document whose file is deleted is no longer found.
    std::string other = SavedModel("Other.xsd");
    // The lookup consults the folder as well as the list of documents: SavedModel wrote this file
    // without the manager taking part.
    ASSERT_EQ(m_documents->FindDocument(QorBSTR(other).Get(), info.Out()), S_OK);
    ASSERT_EQ(info->get_IsLoaded(&loaded), S_OK);
    EXPECT_EQ(loaded, VARIANT_FALSE);
    ASSERT_EQ(m_host->CloseDocument(reopened.Get()), S_OK);
    std::filesystem::remove(path);
    // S_FALSE counts as success for the SUCCEEDED macro, so a caller has to compare with S_OK to
    // learn whether a document was found.
    EXPECT_EQ(m_documents->FindDocument(url.Get(), info.Out()), S_FALSE);
    EXPECT_EQ(m_documents->FindDocument(QorBSTR(Documents("None.xsd")).Get(), info.Out()), S_FALSE);

    // A new document is bound to no file, and a save of it through the utility is refused.
    QorComPtr<IHFDocumentRoot> fresh;
    ASSERT_EQ(m_documents->NewDocument(QorBSTR("VORovodozar.Atomistic3dDocument").Get(),
                                       QorVariant().Get(), fresh.Out()),
              S_OK);
    ASSERT_EQ(fresh->get_URL(url.Out()), S_OK);
    EXPECT_TRUE(url.Empty());
    // The two refusals differ: a document without a file gives an invalid argument, and a missing
    // container gives a pointer error.
    EXPECT_EQ(Ruvex::Document::SaveDocument(fresh.Get(), m_host->ContainerRoot()), E_INVALIDARG);
    EXPECT_EQ(Ruvex::Document::SaveDocument(fresh.Get(), nullptr), E_POINTER);
}

TEST_F(DocumentManagerTest, ADeletedDocumentLosesItsFileAndIsForgotten) {
    std::string path = SavedModel("Gone.xsd");
    QorComPtr<IHFDocumentRoot> document;
    ASSERT_EQ(Import(0, path, document), S_OK);
    QorComPtr<IHFDocumentInfo> info = Ruvex::Container::GetDocumentInfo(document.Get());
    ASSERT_EQ(m_documents->DeleteDocument(info.Get(), 0), S_OK);
    EXPECT_FALSE(std::filesystem::exists(path));
    QorComPtr<IHFDocumentInfo> found;
    EXPECT_EQ(m_documents->FindDocument(QorBSTR(path).Get(), found.Out()), S_FALSE);
    // The info outlives the deletion, but it no longer stands for a document of the project, so
    // using it a second time is refused.
    EXPECT_EQ(m_documents->DeleteDocument(info.Get(), 0), E_INVALIDARG);
    EXPECT_TRUE(Host::CallLog::Contains("IHFDocumentManager::DeleteDocument 0"));
}

TEST_F(DocumentManagerTest, TheDiskCopiesWithoutReplacingUnlessAsked) {
    std::string source = SavedModel("Source.xsd");
    // The flag starts at 1, which is neither VARIANT_TRUE, that is -1, nor VARIANT_FALSE, that is
    // 0. A call that left it unwritten would therefore fail either comparison.
    auto exists = [&](const std::string& path) {
        QorComPtr<IHFDiskManager> disk;
        m_host->ContainerRoot()->get_DiskManager(disk.Out());
        VARIANT_BOOL flag = 1;
        EXPECT_EQ(disk->FileExists(QorBSTR(path).Get(), &flag), S_OK);
        return flag;
    };
    QorComPtr<IHFDiskManager> disk;
    ASSERT_EQ(m_host->ContainerRoot()->get_DiskManager(disk.Out()), S_OK);
    EXPECT_EQ(exists(source), VARIANT_TRUE);
    EXPECT_EQ(exists("Job1\\Copy.xsd"), VARIANT_FALSE);

    // The target is relative and its folder is not made by this case, so the copy has to create
    // it. What comes back is the full path with forward slashes.
    QorBSTR copied;
    ASSERT_EQ(
        disk->CopyFile(QorBSTR(source).Get(), QorBSTR("Job1\\Copy.xsd").Get(), 0, copied.Out()),
        S_OK)
        << QorResult::LastDescription();
    EXPECT_EQ(copied.ToString(), Documents("Job1/Copy.xsd"));
    EXPECT_EQ(ReadWholeFile(copied.ToString()), ReadWholeFile(source));

    std::string other = SavedModel("Other.xsd");
    // With the flag at 0 an existing target is kept and the error names it; with 1 it is replaced.
    // The null last argument shows that a caller need not ask for the resulting path.
    EXPECT_EQ(disk->CopyFile(QorBSTR(other).Get(), copied.Get(), 0, nullptr), E_ACCESSDENIED);
    EXPECT_EQ(QorResult::LastDescription(),
              "The file " + Documents("Job1/Copy.xsd") + " exists already.");
    EXPECT_EQ(disk->CopyFile(QorBSTR(other).Get(), copied.Get(), 1, nullptr), S_OK);
    EXPECT_EQ(ReadWholeFile(copied.ToString()), ReadWholeFile(other));
    EXPECT_EQ(disk->CopyFile(QorBSTR("None.xsd").Get(), QorBSTR("New.xsd").Get(), 0, nullptr),
              E_FAIL);
    VARIANT_BOOL flag = 0;
    // A path outside the project is refused instead of being answered with "does not exist". In
    // the same way, permission to overwrite does not lift the folder check in the copy that
    // follows.
    EXPECT_EQ(disk->FileExists(QorBSTR("/etc/passwd").Get(), &flag), E_INVALIDARG);
    EXPECT_EQ(disk->CopyFile(QorBSTR(source).Get(), QorBSTR("../../x.xsd").Get(), 1, nullptr),
              E_INVALIDARG);
}

// Marks are metadata of an existing file of the project; a renamed file takes them along.
TEST_F(DocumentManagerTest, TheDiskKeepsMarksWithTheFile) {
    std::string path = SavedModel("Marked.xsd");
    const std::string bytes = ReadWholeFile(path);
    QorComPtr<IHFDiskManager> disk;
    ASSERT_EQ(m_host->ContainerRoot()->get_DiskManager(disk.Out()), S_OK);
    // One mark is set through a relative path and the other through the absolute one. Both have to
    // land on the same file, and the file's own bytes stay as they were.
    ASSERT_EQ(disk->SetHidden(QorBSTR("Marked.xsd").Get(), VARIANT_TRUE), S_OK);
    ASSERT_EQ(disk->SetFileFlags(QorBSTR(path).Get(), 16), S_OK);
    EXPECT_TRUE(Host::MarksOf(path).hidden);
    EXPECT_EQ(Host::MarksOf(path).flags, 16);
    EXPECT_EQ(ReadWholeFile(path), bytes);

    QorComPtr<IHFDocumentRoot> document;
    ASSERT_EQ(Import(0, path, document), S_OK);
    QorComPtr<IHFDocumentInfo> info = Ruvex::Container::GetDocumentInfo(document.Get());
    // After the rename the old path must carry no marks. Otherwise a later file of that name would
    // inherit them.
    ASSERT_EQ(m_documents->RenameDocument(info.Get(), QorBSTR("Renamed.xsd").Get(), 8), S_OK);
    EXPECT_EQ(Host::MarksOf(path).flags, 0);
    EXPECT_TRUE(Host::MarksOf(Documents("Renamed.xsd")).hidden);
    EXPECT_EQ(Host::MarksOf(Documents("Renamed.xsd")).flags, 16);
    ASSERT_EQ(disk->SetHidden(QorBSTR("Renamed.xsd").Get(), 0), S_OK);
    EXPECT_FALSE(Host::MarksOf(Documents("Renamed.xsd")).hidden);

    // Each row runs through both calls, which must agree on status and text. The three rows are a
    // path that names nothing, a path within the project without a file, and a path that leaves
    // the project.
    struct Case {
        const char* path;
        HRESULT status;
        std::string text;
    };
    const Case kCases[] = {
        {"", E_INVALIDARG, "The path \"\" names no file of the project."},
        {"Gone.xsd", E_FAIL, "There is no file " + Documents("Gone.xsd") + "."},
        {"../../x.xsd", E_INVALIDARG, "The path \"../../x.xsd\" leaves the project's folders."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(disk->SetHidden(QorBSTR(c.path).Get(), 0), c.status);
        EXPECT_EQ(QorResult::LastDescription(), c.text);
        EXPECT_EQ(disk->SetFileFlags(QorBSTR(c.path).Get(), 16), c.status);
        EXPECT_EQ(QorResult::LastDescription(), c.text);
    }
    // Marking a file that does not exist must not bring it into being.
    EXPECT_FALSE(std::filesystem::exists(Documents("Gone.xsd")));
}

TEST_F(DocumentManagerTest, ViewsScopesAndTheModifiedFlag) {
    std::string path = SavedModel("Shown.xsd");
    QorComPtr<IHFDocumentRoot> document;
    ASSERT_EQ(Import(0, path, document), S_OK);
    QorComPtr<IHFViewManager> views;
    ASSERT_EQ(m_host->ContainerRoot()->get_ViewManager(views.Out()), S_OK);
    QorComPtr<IHFView> view;
    ASSERT_EQ(views->OpenView(document.Get(), view.Out()), S_OK);
    QorComPtr<IHFDocumentRoot> shown;
    ASSERT_EQ(view->get_DocumentRoot(shown.Out()), S_OK);
    EXPECT_EQ(shown.Get(), document.Get());
    // The list of opened views holds names, while the count goes by the document itself.
    EXPECT_EQ(m_host->OpenedViews(), std::vector<std::string>{Model(document.Get())->Name()});
    EXPECT_EQ(m_host->ViewCount(document.Get()), 1);
    // The manager is an object but no document, so the count for it is zero rather than an error.
    EXPECT_EQ(m_host->ViewCount(m_documents.Get()), 0);

    QorComPtr<IHFScopeManager> fromRoot, fromDocuments;
    m_host->ContainerRoot()->get_ScopeManager(fromRoot.Out());
    ASSERT_EQ(m_documents->get_ScopeManager(fromDocuments.Out()), S_OK);
    // The root and the document manager hand out one and the same scope manager, so a scope opened
    // through either is seen through both.
    EXPECT_EQ(fromDocuments.Get(), fromRoot.Get());

    QorComPtr<IHFPersistence> persistence(document.Get(), IID_IHFPersistence, true);
    ASSERT_EQ(persistence->SetModified(VARIANT_TRUE), S_OK);
    EXPECT_TRUE(Model(document.Get())->Modified());
    ASSERT_EQ(persistence->SetModified(0), S_OK);
    EXPECT_FALSE(Model(document.Get())->Modified());
    EXPECT_TRUE(Host::CallLog::Contains("IHFPersistence::SetModified 0"));
}

// Records the documents it is told are closing, and answers what the test says.
class ClosingSink final : public WemuObject<IHFDocumentManagerEventsEx> {
public:
    // The answer is fixed for the life of the sink. The names it hears are recorded as text
    // instead of as document pointers, so the sink keeps no closed document alive.
    explicit ClosingSink(HRESULT answer) : m_answer(answer) {}
    HRESULT OnDocumentOpened(IHFDocumentRoot*) override { return S_OK; }
    HRESULT OnDocumentClosing(IHFDocumentRoot* document) override {
        m_closing.push_back(Host::DocumentOf(document)->Name());
        return m_answer;
    }
    HRESULT OnDocumentClosed(IHFDocumentRoot*) override { return S_OK; }
    HRESULT OnActiveDocumentChanged(IHFDocumentRoot*) override { return S_OK; }
    std::vector<std::string> m_closing;

private:
    HRESULT m_answer;
};

TEST_F(DocumentManagerTest, SinksHearOfEveryClosingDocumentUntilTheyUnadvise) {
    QorComPtr<IHFDocumentManagerAdvise> advise(m_documents.Get(), IID_IHFDocumentManagerAdvise,
                                               true);
    auto refusing = QorComPtr<ClosingSink>::Adopt(new ClosingSink(E_FAIL));
    auto agreeing = QorComPtr<ClosingSink>::Adopt(new ClosingSink(S_OK));
    // The third cookie starts at 9 so that the failed subscription can be seen to reset it to 0, a
    // value no subscription has, since the cookies count from 1.
    DWORD first = 0, second = 0, none = 9;
    ASSERT_EQ(advise->Advise(refusing.Get(), 66, &first), S_OK);
    ASSERT_EQ(advise->Advise(agreeing.Get(), 66, &second), S_OK);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    // The manager does not implement the events interface, so it cannot be subscribed as a sink.
    EXPECT_EQ(advise->Advise(m_documents.Get(), 66, &none), E_NOINTERFACE);
    EXPECT_EQ(none, 0u);

    QorComPtr<IHFDocumentRoot> target, other;
    ASSERT_EQ(Import(0, SavedModel("Target.xsd"), target), S_OK);
    ASSERT_EQ(Import(0, SavedModel("Other.xsd"), other), S_OK);
    // The imports above may have left entries in the log. Clearing it here leaves just the calls
    // that the close causes.
    Host::ResetObservations();
    // A sink's answer does not keep the document open.
    ASSERT_EQ(m_host->CloseDocument(target.Get()), S_OK);
    // The close ends the document's place in the manager, not the object: the case's own reference
    // keeps it readable.
    const std::string name = Model(target.Get())->Name();
    // Sinks are told in the order of their cookies. The first answers 0x80004005, which is E_FAIL,
    // and the second is still told.
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFDocumentManagerEventsEx::"),
              (std::vector<std::string>{
                  "IHFDocumentManagerEventsEx::OnDocumentClosing 1 \"" + name + "\" -> 0x80004005",
                  "IHFDocumentManagerEventsEx::OnDocumentClosing 2 \"" + name + "\" -> 0x0"}));
    QorComPtr<IHFDocumentInfo> info;
    ASSERT_EQ(m_documents->FindDocument(QorBSTR("Target.xsd").Get(), info.Out()), S_OK);
    VARIANT_BOOL loaded = VARIANT_TRUE;
    ASSERT_EQ(info->get_IsLoaded(&loaded), S_OK);
    EXPECT_EQ(loaded, VARIANT_FALSE);

    ASSERT_EQ(advise->Unadvise(first), S_OK);
    // Cookie 1 was valid until the line above, while 0 and 7 were never given out. All three are
    // refused with a text that names the number.
    for (DWORD cookie : {first, DWORD(0), DWORD(7)}) {
        SCOPED_TRACE(cookie);
        EXPECT_EQ(advise->Unadvise(cookie), E_INVALIDARG);
        EXPECT_EQ(QorResult::LastDescription(),
                  QorFormat("The document manager holds no subscription %1.", cookie));
    }
    ASSERT_EQ(m_host->CloseDocument(other.Get()), S_OK);
    // The second close came after the first sink had unsubscribed, so that sink knows one name and
    // the other sink two.
    EXPECT_EQ(refusing->m_closing, std::vector<std::string>{name});
    EXPECT_EQ(agreeing->m_closing, (std::vector<std::string>{name, Model(other.Get())->Name()}));
    EXPECT_TRUE(Host::CallLog::Contains("IHFDocumentManagerAdvise::Unadvise 1"));
    ASSERT_EQ(advise->Unadvise(second), S_OK);
}

// A text file opens as a text document named after it, saved and read again as its bytes.
TEST_F(DocumentManagerTest, TextFilesAreTextDocuments) {
    const std::string path = Documents("Job1/Status.txt");
    Host::WriteWholeFile(path, "cycle 1\n");
    QorComPtr<IHFDocumentRoot> status, again;
    ASSERT_EQ(Import(16, path, status), S_OK) << QorResult::LastDescription();
    // Naming the type the extension already implies changes nothing: the import still returns the
    // open document.
    ASSERT_EQ(Import(16, path, again, "VORovodozar.TextDocument"), S_OK);
    EXPECT_EQ(again.Get(), status.Get());
    QorBSTR text;
    ASSERT_EQ(status->get_ProgID(text.Out()), S_OK);
    EXPECT_EQ(text.ToString(), "VORovodozar.TextDocument");
    ASSERT_EQ(status->get_Name(text.Out()), S_OK);
    EXPECT_EQ(text.ToString(), "Status");
    QorComPtr<IPKTextDocument> document(status.Get(), IID_IPKTextDocument, true);
    ASSERT_EQ(document->get_Text(text.Out()), S_OK);
    EXPECT_EQ(text.ToString(), "cycle 1\n");

    ASSERT_EQ(document->Clear(), S_OK);
    ASSERT_EQ(document->get_Text(text.Out()), S_OK);
    EXPECT_TRUE(text.Empty());
    // The line ends are CRLF, and the file must hold them exactly as they were put, without any
    // translation.
    ASSERT_EQ(document->put_Text(QorBSTR("<HTML>\r\nRwp 12.5\r\n").Get()), S_OK);
    ASSERT_EQ(SaveAs(status.Get(), ""), S_OK);
    EXPECT_EQ(ReadWholeFile(path), "<HTML>\r\nRwp 12.5\r\n");

    // Reload shows what the file holds now.
    Host::WriteWholeFile(path, "cycle 2\n");
    // The log is cleared so that it can be compared as a whole. The -1 in the expected entry is
    // VARIANT_TRUE.
    Host::ResetObservations();
    ASSERT_EQ(status->Reload(VARIANT_TRUE), S_OK);
    ASSERT_EQ(document->get_Text(text.Out()), S_OK);
    EXPECT_EQ(text.ToString(), "cycle 2\n");
    EXPECT_EQ(Host::CallLog::Entries(), (std::vector<std::string>{"IHFDocumentRoot::Reload -1",
                                                                  "IPKTextDocument::get_Text"}));

    QorComPtr<IHFDocumentRoot> fresh;
    ASSERT_EQ(m_documents->NewDocument(QorBSTR("VORovodozar.TextDocument").Get(),
                                       QorVariant().Get(), fresh.Out()),
              S_OK);
    // The temporary pointer lives until the end of the statement, long enough for the call made
    // through it.
    QorComPtr<IPKTextDocument>(fresh.Get(), IID_IPKTextDocument, true)->get_Text(text.Out());
    EXPECT_TRUE(text.Empty());
    // A document bound to no file has none to read again.
    EXPECT_EQ(fresh->Reload(VARIANT_TRUE), E_UNEXPECTED);
}

// A report opens as a text document when the text type is asked for; its text carries every byte
// that is not UTF-8 as U+DC00 + the byte, so a rewrite of one value saves every other byte as it
// was.
TEST_F(DocumentManagerTest, ReportsAreTextDocumentsThatKeepEveryByteAPutLeftAlone) {
    const std::string path = Documents("Job1/Job1.htm");
    // Latin-1, a lone continuation byte, an overlong "/", an encoded surrogate, a cut sequence, a
    // NUL, CRLF line ends and two well-formed characters.
    const char kBefore[] =
        "<HTML>\r\n<LINK HREF=\"old.css\">caf\xE9 \x80\xFF \xC0\xAF \xED\xA0\x80 \xE2\x82 \x00 "
        "\xC3\x85 \xF0\x9F\x99\x82\r\n</HTML>";
    // The array contains a NUL, so building the string from the pointer alone would stop there.
    // The sizeof counts the whole array, and one is taken off for the terminator the compiler
    // adds.
    const std::string before(kBefore, sizeof kBefore - 1);
    Host::WriteWholeFile(path, before);
    QorComPtr<IHFDocumentRoot> report, chart;
    EXPECT_EQ(Import(0, path, chart, "VORovodozar.Chart2dDocument"), E_INVALIDARG);
    ASSERT_EQ(Import(0, path, report, "VORovodozar.TextDocument"), S_OK)
        << QorResult::LastDescription();
    QorBSTR text;
    ASSERT_EQ(report->get_FileExtension(text.Out()), S_OK);
    EXPECT_EQ(text.ToString(), "htm");
    QorComPtr<IPKTextDocument> document(report.Get(), IID_IPKTextDocument, true);
    ASSERT_EQ(document->get_Text(text.Out()), S_OK);
    // The length comes from the string's own prefix and not from a search for a terminator, so the
    // text after the embedded NUL is kept.
    const std::u16string read(text.Get(), WemuExports::SysStringLen(text.Get()));
    // The byte E9 becomes U+DCE9, and the cut sequence E2 82 becomes two units, DCE2 and DC82. The
    // well-formed C3 85 is decoded to U+00C5, and F0 9F 99 82 to U+1F642. The NUL is appended
    // separately because a literal would end at it.
    EXPECT_EQ(read,
              u"<HTML>\r\n<LINK HREF=\"old.css\">caf\xDCE9 \xDC80\xDCFF \xDCC0\xDCAF "
              u"\xDCED\xDCA0\xDC80 \xDCE2\xDC82 " +
                  std::u16string(1, u'\0') + u" \u00C5 \U0001F642\r\n</HTML>");

    std::u16string rewritten = read;
    // Only the seven characters of old.css are replaced. The carried bytes around them pass
    // through unchanged.
    rewritten.replace(rewritten.find(u"old.css"), 7, u"/opt/corvane/Graphics/corlog.css");
    ASSERT_EQ(document->Clear(), S_OK);
    // The string is allocated with an explicit length because of the NUL within it. The case owns
    // it and frees it once put_Text has returned.
    BSTR put = WemuExports::SysAllocStringLen(rewritten.data(),
                                              static_cast<std::uint32_t>(rewritten.size()));
    EXPECT_EQ(document->put_Text(put), S_OK);
    WemuExports::SysFreeString(put);
    ASSERT_EQ(SaveAs(report.Get(), ""), S_OK);
    // The expected file is built by making the same replacement in the original bytes, so a change
    // to any other byte fails the comparison.
    std::string after = before;
    after.replace(after.find("old.css"), 7, "/opt/corvane/Graphics/corlog.css");
    EXPECT_EQ(ReadWholeFile(path), after);

    // Any bytes come back as they were.
    for (int first = 0; first < 256; ++first) {
        // The second bytes lie around the limits that UTF-8 sets: after E0 the byte 9F is overlong
        // and A0 is valid, while after ED it is 9F that is valid and A0 that starts a surrogate.
        // The fixed tail 80 BF completes some sequences and is stray in others: F1 80 80 BF is one
        // character, but C3 80 leaves both tail bytes over.
        for (int second : {0x00, 0x41, 0x80, 0x9F, 0xA0, 0xBF, 0xC3, 0xFF}) {
            const std::string bytes{char(first), char(second), char(0x80), char(0xBF)};
            const std::u16string carried = Host::TextOfBytes(bytes);
            ASSERT_EQ(Host::BytesOfText(carried.data(), carried.size()), bytes) << first;
        }
    }
}

TEST_F(DocumentManagerTest, GridFilesAreGridDocumentsThatReloadTheirFile) {
    // This grid never belongs to the manager. It serves to write the file from outside, first with
    // one sheet and later with three.
    auto written = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    ASSERT_EQ(written->AddSheets(1), S_OK);
    const std::string path = Documents("Job1/Job1.xgd");
    std::filesystem::create_directories(Documents("Job1"));
    ASSERT_EQ(Host::SaveGridDocumentFile(written.Get(), path), S_OK);
    QorComPtr<IHFDocumentRoot> document;
    ASSERT_EQ(Import(16, path, document), S_OK) << QorResult::LastDescription();
    QorComPtr<IPKGridDocument> grid(document.Get(), IID_IPKGridDocument, true);
    LONG sheets = 0;
    ASSERT_EQ(grid->get_SheetCount(&sheets), S_OK);
    EXPECT_EQ(sheets, 1);
    QorBSTR text;
    ASSERT_EQ(document->get_Name(text.Out()), S_OK);
    EXPECT_EQ(text.ToString(), "Job1");  // the file's grid had no name
    ASSERT_EQ(document->get_Identifier(text.Out()), S_OK);
    EXPECT_FALSE(text.Empty());
    ASSERT_EQ(document->get_URL(text.Out()), S_OK);
    EXPECT_EQ(text.ToString(), path);

    // Two sheets are added to the one already there, which makes three. The open document takes up
    // the change only through the reload.
    ASSERT_EQ(written->AddSheets(2), S_OK);
    ASSERT_EQ(Host::SaveGridDocumentFile(written.Get(), path), S_OK);
    ASSERT_EQ(document->Reload(VARIANT_TRUE), S_OK);
    ASSERT_EQ(grid->get_SheetCount(&sheets), S_OK);
    EXPECT_EQ(sheets, 3);
    // A file that no longer reads leaves the document as it was.
    Host::WriteWholeFile(path, "xgd 1\nsheet \"cut");
    EXPECT_EQ(document->Reload(VARIANT_TRUE), E_FAIL);
    ASSERT_EQ(grid->get_SheetCount(&sheets), S_OK);
    EXPECT_EQ(sheets, 3);
}

// Every call the live charts and the live model make of the managers can be made to fail with the
// host's text, or to succeed without handing anything out.
TEST_F(DocumentManagerTest, TheNewCallsAreLoggedAndBreakable) {
    std::string path = SavedModel("Broken.xsd");
    QorComPtr<IHFDocumentRoot> document;
    ASSERT_EQ(Import(0, path, document), S_OK);
    QorComPtr<IHFDiskManager> disk;
    QorComPtr<IHFViewManager> views;
    m_host->ContainerRoot()->get_DiskManager(disk.Out());
    m_host->ContainerRoot()->get_ViewManager(views.Out());
    QorComPtr<IHFPersistence> persistence(document.Get(), IID_IHFPersistence, true);
    QorComPtr<IHFDocumentInfo> info = Ruvex::Container::GetDocumentInfo(document.Get());
    // Each row pairs the name under which a call is logged with a function that makes it. The
    // functions capture by reference and run only inside the loop, after the fault has been
    // planned.
    struct Case {
        const char* call;
        std::function<HRESULT()> make;
    };
    const Case kCases[] = {
        {"IHFDocumentRoot::get_URL",
         [&] {
             QorBSTR url;
             return document->get_URL(url.Out());
         }},
        {"IHFDocumentManager::get_ScopeManager",
         [&] {
             QorComPtr<IHFScopeManager> scopes;
             return m_documents->get_ScopeManager(scopes.Out());
         }},
        {"IHFDocumentManager::DeleteDocument",
         [&] { return m_documents->DeleteDocument(info.Get(), 0); }},
        {"IHFPersistence::SetModified", [&] { return persistence->SetModified(0); }},
        {"IHFDiskManager::FileExists",
         [&] {
             VARIANT_BOOL flag = 0;
             return disk->FileExists(QorBSTR(path).Get(), &flag);
         }},
        {"IHFDiskManager::CopyFile",
         [&] { return disk->CopyFile(QorBSTR(path).Get(), QorBSTR("C.xsd").Get(), 0, nullptr); }},
        {"IHFDiskManager::SetHidden", [&] { return disk->SetHidden(QorBSTR(path).Get(), 0); }},
        {"IHFDiskManager::SetFileFlags",
         [&] { return disk->SetFileFlags(QorBSTR(path).Get(), 16); }},
        {"IHFViewManager::OpenView",
         [&] {
             QorComPtr<IHFView> view;
             return views->OpenView(document.Get(), view.Out());
         }},
        {"Ruvex::Document::SaveDocument",
         [&] { return Ruvex::Document::SaveDocument(document.Get(), m_host->ContainerRoot()); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.call);
        Host::ResetObservations();
        Host::PlanFault(c.call, E_UNEXPECTED, "The host refuses.");
        EXPECT_EQ(c.make(), E_UNEXPECTED);
        EXPECT_EQ(QorResult::LastDescription(), "The host refuses.");
        // A refused call is still logged, and exactly once, so a test can tell a call that failed
        // from one that was never made.
        EXPECT_EQ(Host::CallLog::EntriesOf(c.call).size(), 1u);
    }
    Host::ResetObservations();
    // A planned fault has to strike before the call does its work: the file survived the refused
    // deletion, and the refused copy left nothing behind.
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(Documents("C.xsd")));

    // A planned success hands nothing out: the manager finds no document at a file that exists.
    Host::PlanFault("IHFDocumentManager::FindDocument", S_FALSE);
    QorComPtr<IHFDocumentInfo> found;
    EXPECT_EQ(m_documents->FindDocument(QorBSTR(path).Get(), found.Out()), S_FALSE);
    EXPECT_FALSE(found);
}

// Folders below the documents folder, reported relative to it; flag 8 takes an existing folder
// again, without it a second folder of one name is numbered.
TEST_F(DocumentManagerTest, ProjectFoldersLieBelowTheDocumentsFolder) {
    QorComPtr<IHFProjectFolders> folders(m_documents.Get(), IID_IHFProjectFolders, true);
    ASSERT_TRUE(folders);
    // The reported path is stored whatever the status, so the refused cases below can check that
    // it comes back empty.
    auto create = [&](const std::string& name, LONG flags, std::string* reported) {
        QorBSTR out;
        HRESULT status = folders->CreateFolder(QorBSTR(name).Get(), flags, out.Out());
        *reported = out.ToString();
        return status;
    };
    std::string reported;
    ASSERT_EQ(create(".\\LocalQuellanTest", 8, &reported), S_OK);
    EXPECT_EQ(reported, ".\\LocalQuellanTest");
    EXPECT_TRUE(std::filesystem::is_directory(Documents("LocalQuellanTest")));
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the next call. Finding it later proves that the folder was taken again and not made
    // anew.
    std::ofstream(Documents("LocalQuellanTest/kept.txt")) << "kept";
    ASSERT_EQ(create(".\\LocalQuellanTest", 8, &reported), S_OK);
    EXPECT_EQ(reported, ".\\LocalQuellanTest");
    EXPECT_TRUE(std::filesystem::exists(Documents("LocalQuellanTest/kept.txt")));
    // The name lacks the leading ".\" but means the same folder, so without the flag it becomes
    // "LocalQuellanTest (2)". The report has the prefix and backslashes however the name was
    // written.
    ASSERT_EQ(create("LocalQuellanTest", 0, &reported), S_OK);
    EXPECT_EQ(reported, ".\\LocalQuellanTest (2)");
    // Missing folders on the way are created too, and both kinds of separator divide the name.
    ASSERT_EQ(create("Runs/One\\Two", 0, &reported), S_OK);
    EXPECT_EQ(reported, ".\\Runs\\One\\Two");
    EXPECT_TRUE(std::filesystem::is_directory(Documents("Runs/One/Two")));

    // The folder has to lie strictly below the documents folder: "." and the empty name mean that
    // folder itself, "a/../../b" ends up one level above it, and an absolute path is refused as
    // well.
    for (const std::string& name : {std::string(".\\..\\Escaped"), std::string("a/../../b"),
                                    std::string("."), std::string(""), m_folder + "/Absolute"}) {
        SCOPED_TRACE(name);
        Host::ResetObservations();
        EXPECT_EQ(create(name, 8, &reported), E_INVALIDARG);
        EXPECT_NE(QorResult::LastDescription().find("does not lie below the project's documents"),
                  std::string::npos);
        EXPECT_EQ(reported, "");
    }
    EXPECT_FALSE(std::filesystem::exists(m_folder + "/Escaped"));
    EXPECT_FALSE(std::filesystem::exists(m_folder + "/Absolute"));

    Host::ResetObservations();
    Host::PlanFault("IHFProjectFolders::CreateFolder", E_ACCESSDENIED, "No folders today.");
    EXPECT_EQ(create("Refused", 8, &reported), E_ACCESSDENIED);
    EXPECT_EQ(QorResult::LastDescription(), "No folders today.");
    // The call is logged with its arguments even though the planned fault stops it before a folder
    // is made.
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFProjectFolders::CreateFolder"),
              std::vector<std::string>{"IHFProjectFolders::CreateFolder \"Refused\" 8"});
    EXPECT_FALSE(std::filesystem::exists(Documents("Refused")));
}

// A new document of a class, named by the last part of its location in the project, listed by
// the manager and bound to no file; a location that leaves the project makes nothing.
TEST_F(DocumentManagerTest, CreateDocumentNamesTheDocumentByItsLocation) {
    // A null name marks a row that must fail; an empty name is a valid result.
    struct Case {
        const char* progId;
        QorVariant location;
        HRESULT status;
        const char* name;
    };
    // With "Job2\Job2 Temp RWPvsStep" only the part after the separator becomes the name. An empty
    // text and an empty variant both give a nameless document, whereas a number is refused as the
    // wrong type.
    const Case kCases[] = {
        {"VORovodozar.Chart2dDocument", QorVariant::Text("Job2 Temp RWPvsStep"), S_OK,
         "Job2 Temp RWPvsStep"},
        {"VORovodozar.Chart2dDocument.1", QorVariant::Text("Job2\\Job2 Temp RWPvsStep"), S_OK,
         "Job2 Temp RWPvsStep"},
        {"VORovodozar.StudyTableDocument", QorVariant::Text("Studies"), S_OK, "Studies"},
        {"VORovodozar.Chart2dDocument", QorVariant::Text(""), S_OK, ""},
        {"VORovodozar.Chart2dDocument", QorVariant(), S_OK, ""},
        {"VORovodozar.Chart2dDocument", QorVariant::Text("../../elsewhere"), E_INVALIDARG, nullptr},
        {"VORovodozar.Chart2dDocument", QorVariant::Text("/etc/passwd"), E_INVALIDARG, nullptr},
        {"VORovodozar.Chart2dDocument", QorVariant::Int(3), DISP_E_TYPEMISMATCH, nullptr},
        {"VORovodozar.NoSuchDocument", QorVariant::Text("x"), E_INVALIDARG, nullptr},
    };
    auto* manager = dynamic_cast<Host::CDocumentManager*>(m_documents.Get());
    ASSERT_NE(manager, nullptr);
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.progId) + " " + Host::ValueField(c.location));
        // The count is taken anew for each row because the manager keeps every document it made,
        // even after the case drops its own reference. It therefore grows by one with each
        // successful row.
        const LONG before = manager->DocumentCount();
        QorComPtr<IHFDocumentRoot> made;
        EXPECT_EQ(
            m_documents->CreateDocument(QorBSTR(c.progId).Get(), 0, c.location.Get(), made.Out()),
            c.status);
        if (!c.name) {
            EXPECT_FALSE(made);
            EXPECT_EQ(manager->DocumentCount(), before);
            continue;
        }
        ASSERT_TRUE(made);
        Host::CDocumentBase* document = Host::DocumentOf(made.Get());
        EXPECT_EQ(document->Name(), c.name);
        EXPECT_EQ(document->FilePath(), "");
        EXPECT_EQ(manager->DocumentCount(), before + 1);
        // The document has no file, so it can only be looked up by its identifier.
        QorComPtr<IHFDocumentInfo> listed;
        EXPECT_EQ(m_documents->FindDocument(QorBSTR(document->Identifier()).Get(), listed.Out()),
                  S_OK);
    }
    QorComPtr<IHFDocumentRoot> chart;
    ASSERT_EQ(m_documents->CreateDocument(QorBSTR("VORovodozar.Chart2dDocument").Get(), 0,
                                          QorVariant::Text("Logged").Get(), chart.Out()),
              S_OK);
    EXPECT_NE(dynamic_cast<CChartDocument*>(Host::DocumentOf(chart.Get())), nullptr);
    EXPECT_TRUE(Host::CallLog::Contains(
        "IHFDocumentManager::CreateDocument VORovodozar.Chart2dDocument 0 Logged"));
    Host::PlanFault("IHFDocumentManager::CreateDocument", E_FAIL, "The host refuses.");
    QorComPtr<IHFDocumentRoot> refused;
    EXPECT_EQ(m_documents->CreateDocument(QorBSTR("VORovodozar.Chart2dDocument").Get(), 0,
                                          QorVariant().Get(), refused.Out()),
              E_FAIL);
    EXPECT_EQ(QorResult::LastDescription(), "The host refuses.");
}

TEST_F(DocumentManagerTest, RenameKeepsTheFileInItsFolder) {
    // This file exists only to occupy a name that the rename below has to refuse.
    SavedModel("Other.txt.xsd");
    QorComPtr<IHFDocumentRoot> document;
    ASSERT_EQ(Import(0, SavedModel("Quellan_Log.xsd"), document), S_OK);
    QorComPtr<IHFDocumentInfo> info = Ruvex::Container::GetDocumentInfo(document.Get());
    // The new name must be a plain file name: it may not be empty, lead upwards, contain either
    // separator or belong to an existing file. After these refusals the document must still be fit
    // for the rename that follows.
    for (const char* refused : {"", "..", "a/b.xsd", "a\\b.xsd", "Other.txt.xsd"}) {
        SCOPED_TRACE(refused);
        EXPECT_TRUE(FAILED(m_documents->RenameDocument(info.Get(), QorBSTR(refused).Get(), 8)));
    }
    ASSERT_EQ(m_documents->RenameDocument(info.Get(), QorBSTR("Job1.xsd").Get(), 8), S_OK);
    EXPECT_FALSE(std::filesystem::exists(Documents("Quellan_Log.xsd")));
    EXPECT_TRUE(std::filesystem::exists(Documents("Job1.xsd")));
    // The open document follows its file, so a later save does not bring the old name back.
    EXPECT_EQ(Model(document.Get())->FilePath(), Documents("Job1.xsd"));
    QorComPtr<IHFDocumentInfo> found;
    EXPECT_EQ(m_documents->FindDocument(QorBSTR(Documents("Job1.xsd")).Get(), found.Out()), S_OK);
}

TEST_F(DocumentManagerTest, ADocumentIsCopiedThroughTheMemoryStream) {
    auto source = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    source->SetPeriodicity(3);
    source->SetCell({4.594, 4.594, 2.959, 90, 90, 90});
    source->AddAtom({"Ti", 0, 0, 0, 1, 0.006, 40});
    source->AddAtom({"O", 0.22, 0.22, 0, 1, 0.007, 41});
    CLSID memoryStream;
    // The stream is created through its registered ProgID, which works because the fixture
    // registered the class beforehand.
    ASSERT_EQ(WemuExports::CLSIDFromProgIDUtf8("HFPersistence.MemoryStream", &memoryStream), S_OK);
    QorComPtr<IHFStream> stream;
    ASSERT_EQ(
        WemuExports::CoCreateInstance(memoryStream, nullptr, 21, IID_IHFStream, stream.OutVoid()),
        S_OK);
    ASSERT_EQ(stream->Open(3, QorVariant().Get()), S_OK);
    QorComPtr<IHFPersistence> from(source->Unknown(), IID_IHFPersistence, true);
    ASSERT_EQ(from->SaveTo(stream.Get(), QorVariant().Get(), QorVariant().Get()), S_OK);

    // Read back without a seek, as a copy is made; then again from the start.
    for (bool seekFirst : {false, true}) {
        SCOPED_TRACE(seekFirst ? "after a seek" : "without a seek");
        auto copy = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
        // The atom gives InitNew something to remove. Without it the count of 0 below would prove
        // nothing.
        copy->AddAtom({"C", 0.5, 0.5, 0.5, 1, 0});
        std::string identifier = copy->Identifier();
        QorComPtr<IHFPersistence> into(copy->Unknown(), IID_IHFPersistence, true);
        ASSERT_EQ(into->InitNew(), S_OK);
        EXPECT_EQ(copy->AtomCount(), 0);
        if (seekFirst) {
            ASSERT_EQ(stream->Seek(0, 0, nullptr), S_OK);
        }
        ASSERT_EQ(into->LoadFrom(stream.Get(), QorVariant().Get(), QorVariant().Get()), S_OK)
            << QorResult::LastDescription();
        // Loading from a stream takes over the content but not the identity: the copy keeps the
        // identifier it had, so it does not pass for its source. Opening a file does restore the
        // stored identifier.
        EXPECT_EQ(copy->Identifier(), identifier);
        EXPECT_EQ(copy->AtomCount(), 2);
        // Atoms are numbered from 1, so this is the oxygen with id 41. The coordinates are
        // compared exactly, which requires the saved text to carry each number without loss.
        EXPECT_EQ(copy->Atom(2).id, 41);
        EXPECT_EQ(copy->Atom(2).x, 0.22);
        EXPECT_EQ(copy->Cell().c, 2.959);
    }
    auto empty = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    QorComPtr<IHFPersistence> into(empty->Unknown(), IID_IHFPersistence, true);
    // The last pass read the record to its end and nobody moved back, so there is nothing left to
    // load and the call fails.
    EXPECT_EQ(into->LoadFrom(stream.Get(), QorVariant().Get(), QorVariant().Get()), E_FAIL);
    ASSERT_EQ(stream->Close(), S_OK);
    EXPECT_TRUE(FAILED(from->SaveTo(stream.Get(), QorVariant().Get(), QorVariant().Get())));
}

TEST_F(DocumentManagerTest, AStreamThatHoldsNoSavedDocumentIsRefused) {
    // A record is a header with the length of its text, then the text. In the second row the text
    // "xsd 1\n" has 6 bytes where 10 are claimed. In the last row the length of 6 is right, so the
    // refusal has to come from the text itself.
    const char* const kTexts[] = {
        "",
        "HFPersistence 10\nxsd 1\n",          // shorter than it claims
        "HFPersistence 99999999999999\nxsd",  // a length no record has
        "HFPersistence x\nxsd 1\nend\n",
        "Persistence 12\nxsd 1\nend\n",
        "HFPersistence 6\nxsd 2\n",  // a record whose text does not read
    };
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        auto stream = QorComPtr<IHFStream>::Adopt(Host::NewMemoryStream(text, true, "record"));
        auto model = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
        model->AddAtom({"C", 0.5, 0.5, 0.5, 1, 0});
        QorComPtr<IHFPersistence> into(model->Unknown(), IID_IHFPersistence, true);
        EXPECT_TRUE(FAILED(into->LoadFrom(stream.Get(), QorVariant().Get(), QorVariant().Get())));
        // InitNew is not called here, so the atom added above must still be there: a failed load
        // leaves the document's content alone.
        EXPECT_EQ(model->AtomCount(), 1);
    }
}

}  // namespace

// The project's document manager: files imported bound or as detached copies, new documents,
// saves, renames, infos, the path rules, and documents copied through the persistence stream.
#include "host/document_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "documents_test_support.h"
#include "host/chart_document.h"
#include "host/grid_document.h"
#include "host/in_memory_host.h"
#include "host/memory_stream.h"
#include "host/model_document.h"
#include "host/scope.h"
#include "host/variant_data_dimension.h"
#include "interfaces/ruvex.h"

namespace {

using Host::CChartDocument;
using Host::CModelDocument;

// Each case runs on a project of its own; the documents the project kept go with it, and nothing
// else a case made may stay behind.
class DocumentManagerTest : public ::testing::Test {
protected:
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
        m_objectsBefore = WemuExports::PlatformObjectCount();
        m_folder =
            (std::filesystem::temp_directory_path() /
             ("quarzel-documents-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
                .string();
        std::filesystem::remove_all(m_folder);
        m_host = std::make_unique<Host::InMemoryHost>(m_folder);
        m_host->ContainerRoot()->get_DocumentManager(m_documents.Out());
    }
    ~DocumentManagerTest() override {
        m_documents.Release();
        m_host.reset();
        WemuExports::SetErrorInfo(0, nullptr);
        EXPECT_EQ(WemuExports::PlatformObjectCount(), m_objectsBefore);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string Documents(const std::string& name) const {
        return m_host->DocumentsFolder() + "/" + name;
    }
    // A crystal saved in the documents folder.
    std::string SavedModel(const std::string& name) {
        auto model = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
        model->SetPeriodicity(3);
        model->AddAtom({"Ti", 0, 0, 0, 1, 0.006, 17});
        EXPECT_EQ(model->Save(Documents(name)), S_OK);
        return Documents(name);
    }
    HRESULT Import(LONG flags, const std::string& path, QorComPtr<IHFDocumentRoot>& document,
                   const char* type = nullptr) {
        QorVariant documentType = type ? QorVariant::Text(type) : QorVariant();
        return m_documents->ImportDocument(flags, QorBSTR(path).Get(), documentType.Get(),
                                           QorVariant().Get(), QorVariant().Get(), document.Out());
    }
    HRESULT SaveAs(IHFDocumentRoot* document, const std::string& path,
                   const char* exporter = nullptr) {
        QorVariant exporterProgId = exporter ? QorVariant::Text(exporter) : QorVariant();
        QorVariant target = path.empty() ? QorVariant() : QorVariant::Text(path);
        return m_documents->SaveDocumentAs(document, 0, exporterProgId.Get(), QorVariant().Get(),
                                           target.Get());
    }
    static CModelDocument* Model(IHFDocumentRoot* document) {
        return dynamic_cast<CModelDocument*>(Host::DocumentOf(document));
    }

    long m_objectsBefore = 0;
    std::string m_folder;
    std::unique_ptr<Host::InMemoryHost> m_host;
    QorComPtr<IHFDocumentManager> m_documents;
};

TEST_F(DocumentManagerTest, ABoundImportIsTheDocumentOfItsFile) {
    std::string path = SavedModel("Rutile.xsd");
    QorComPtr<IHFDocumentRoot> first, second, copy;
    ASSERT_EQ(Import(0, path, first), S_OK) << QorResult::LastDescription();
    ASSERT_EQ(Import(16, "Rutile.xsd", second), S_OK);  // relative to the documents folder
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(Model(first.Get())->FilePath(), path);
    EXPECT_EQ(Model(first.Get())->AtomCount(), 1);

    ASSERT_EQ(Import(1, path, copy), S_OK);
    EXPECT_NE(copy.Get(), first.Get());
    EXPECT_NE(Model(copy.Get())->Identifier(), Model(first.Get())->Identifier());
    EXPECT_TRUE(Model(copy.Get())->IsDetached());

    QorComPtr<IHFDocumentInfo> byPath, byIdentifier;
    ASSERT_EQ(m_documents->FindDocument(QorBSTR("Rutile.xsd").Get(), byPath.Out()), S_OK);
    QorComPtr<IHFDocumentRoot> found;
    ASSERT_EQ(byPath->get_Content(QorVariant().Get(), found.Out()), S_OK);
    EXPECT_EQ(found.Get(), first.Get());
    ASSERT_EQ(m_documents->FindDocument(QorBSTR(Model(copy.Get())->Identifier()).Get(),
                                        byIdentifier.Out()),
              S_FALSE);  // a detached copy is no document of the project

    QorComPtr<IHFDocumentRoot> chart;
    EXPECT_EQ(Import(0, path, chart, "VORovodozar.Chart2dDocument"), E_INVALIDARG);
    EXPECT_EQ(Import(1, path, chart, "VORovodozar.Chart2dDocument"), E_INVALIDARG);
    EXPECT_EQ(Import(1, path, chart, "VORovodozar.Atomistic3dDocument.1"), S_OK);
}

TEST_F(DocumentManagerTest, ADetachedCopyIsNeverWrittenBackAndReloadsItsSource) {
    std::string path = SavedModel("Template.xsd");
    const std::string before = ReadWholeFile(path);
    QorComPtr<IHFDocumentRoot> copy;
    ASSERT_EQ(Import(1, path, copy), S_OK);
    Model(copy.Get())->AddAtom({"O", 0.3, 0.3, 0, 1, 0});
    EXPECT_EQ(SaveAs(copy.Get(), ""), E_ACCESSDENIED);
    EXPECT_EQ(ReadWholeFile(path), before);

    QorComPtr<IHFPersistence> persistence(copy.Get(), IID_IHFPersistence, true);
    ASSERT_EQ(persistence->Load(QorVariant().Get()), S_OK) << QorResult::LastDescription();
    EXPECT_EQ(Model(copy.Get())->AtomCount(), 1);

    // Saved to a path of its own, the copy is bound to it; the source stays as it was.
    ASSERT_EQ(SaveAs(copy.Get(), Documents("Job1/Mine.xsd")), S_OK) << QorResult::LastDescription();
    EXPECT_EQ(Model(copy.Get())->FilePath(), Documents("Job1/Mine.xsd"));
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
    EXPECT_EQ(SaveAs(model.Get(), Documents("model.xcd")), E_INVALIDARG);
    EXPECT_EQ(SaveAs(model.Get(), Documents("model.xtd"), "VORovodozar.Chart2dDocXCDImportExport"),
              E_NOTIMPL);
    ASSERT_EQ(SaveAs(model.Get(), Documents("copy.xtd"), "PKModel3dImportExport.XSDImportExport"),
              S_OK);
    EXPECT_EQ(ReadWholeFile(Documents("copy.xtd")).substr(0, 6), "xsd 1\n");
    EXPECT_EQ(Model(model.Get())->FilePath(), Documents("copy.xtd"));
    ASSERT_EQ(SaveAs(model.Get(), Documents("other.xsd")), S_OK);
    EXPECT_EQ(Model(model.Get())->FilePath(), Documents("copy.xtd"));  // bound once

    QorComPtr<IHFDocumentRoot> chart;
    ASSERT_EQ(m_documents->NewDocument(QorBSTR("VORovodozar.Chart2dDocument").Get(),
                                       QorVariant().Get(), chart.Out()),
              S_OK);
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
    QorComPtr<IHFDocumentInfo> info = Ruvex::Container::GetDocumentInfo(document.Get());
    ASSERT_TRUE(info);
    VARIANT_BOOL loaded = 0;
    ASSERT_EQ(info->get_IsLoaded(&loaded), S_OK);
    EXPECT_EQ(loaded, VARIANT_TRUE);

    auto* manager = dynamic_cast<Host::CDocumentManager*>(m_documents.Get());
    ASSERT_EQ(manager->UnloadDocument(document.Get()), S_OK);
    document.Release();
    ASSERT_EQ(info->get_IsLoaded(&loaded), S_OK);
    EXPECT_EQ(loaded, VARIANT_FALSE);
    QorComPtr<IHFDocumentRoot> reopened;
    ASSERT_EQ(info->get_Content(QorVariant().Get(), reopened.Out()), S_OK);
    EXPECT_EQ(Model(reopened.Get())->Identifier(), identifier);
    EXPECT_EQ(Model(reopened.Get())->Atom(1).id, 17);
    ASSERT_EQ(info->get_IsLoaded(&loaded), S_OK);
    EXPECT_EQ(loaded, VARIANT_TRUE);
}

TEST_F(DocumentManagerTest, RenameKeepsTheFileInItsFolder) {
    SavedModel("Other.txt.xsd");
    QorComPtr<IHFDocumentRoot> document;
    ASSERT_EQ(Import(0, SavedModel("Quellan_Log.xsd"), document), S_OK);
    QorComPtr<IHFDocumentInfo> info = Ruvex::Container::GetDocumentInfo(document.Get());
    for (const char* refused : {"", "..", "a/b.xsd", "a\\b.xsd", "Other.txt.xsd"}) {
        SCOPED_TRACE(refused);
        EXPECT_TRUE(FAILED(m_documents->RenameDocument(info.Get(), QorBSTR(refused).Get(), 8)));
    }
    ASSERT_EQ(m_documents->RenameDocument(info.Get(), QorBSTR("Job1.xsd").Get(), 8), S_OK);
    EXPECT_FALSE(std::filesystem::exists(Documents("Quellan_Log.xsd")));
    EXPECT_TRUE(std::filesystem::exists(Documents("Job1.xsd")));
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
        copy->AddAtom({"C", 0.5, 0.5, 0.5, 1, 0});
        std::string identifier = copy->Identifier();
        QorComPtr<IHFPersistence> into(copy->Unknown(), IID_IHFPersistence, true);
        ASSERT_EQ(into->InitNew(), S_OK);
        EXPECT_EQ(copy->AtomCount(), 0);
        if (seekFirst) ASSERT_EQ(stream->Seek(0, 0, nullptr), S_OK);
        ASSERT_EQ(into->LoadFrom(stream.Get(), QorVariant().Get(), QorVariant().Get()), S_OK)
            << QorResult::LastDescription();
        EXPECT_EQ(copy->Identifier(), identifier);
        EXPECT_EQ(copy->AtomCount(), 2);
        EXPECT_EQ(copy->Atom(2).id, 41);
        EXPECT_EQ(copy->Atom(2).x, 0.22);
        EXPECT_EQ(copy->Cell().c, 2.959);
    }
    auto empty = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    QorComPtr<IHFPersistence> into(empty->Unknown(), IID_IHFPersistence, true);
    EXPECT_EQ(into->LoadFrom(stream.Get(), QorVariant().Get(), QorVariant().Get()), E_FAIL);
    ASSERT_EQ(stream->Close(), S_OK);
    EXPECT_TRUE(FAILED(from->SaveTo(stream.Get(), QorVariant().Get(), QorVariant().Get())));
}

TEST_F(DocumentManagerTest, AStreamThatHoldsNoSavedDocumentIsRefused) {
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
        EXPECT_EQ(model->AtomCount(), 1);
    }
}

}  // namespace

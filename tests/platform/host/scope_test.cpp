// Scopes, the scope manager's processors, the document manager and the scope helper of the
// stand-in host.
#include "host/scope.h"

#include <gtest/gtest.h>

#include <cctype>

#include "documents_test_support.h"
#include "host/chart_document.h"
#include "host/document_manager.h"
#include "host/model_document.h"
#include "host/scope_manager.h"
#include "host/variant_data_dimension.h"
#include "interfaces/scope_helper.h"

namespace {

using Host::CChartDocument;
using Host::CModelDocument;

using ScopeTest = HostDocumentTest;

// A container root that hands out a scope manager and nothing else.
class ScopeOnlyContainerRoot final : public WemuObject<IHFContainerRoot> {
public:
    HRESULT get_ScopeManager(IHFScopeManager** manager) override {
        *manager = Host::NewScopeManager();
        return S_OK;
    }
    HRESULT get_ModuleManager(IHFModuleManager**) override { return E_NOTIMPL; }
    HRESULT get_DocumentManager(IHFDocumentManager**) override { return E_NOTIMPL; }
    HRESULT get_StateManager(IHFStateManager**) override { return E_NOTIMPL; }
    HRESULT get_ViewManager(IHFViewManager**) override { return E_NOTIMPL; }
    HRESULT get_JobManager(IHFJobManager**) override { return E_NOTIMPL; }
    HRESULT get_DocEventHandlerManager(IHFDocEventHandlerManager**) override { return E_NOTIMPL; }
    HRESULT get_GuiManager(IHFGuiManager**) override { return E_NOTIMPL; }
    HRESULT get_DisconnectedServerManager(IHFDisconnectedServerManager**) override {
        return E_NOTIMPL;
    }
    HRESULT get_OperationManager(IHFOperationManager**) override { return E_NOTIMPL; }
    HRESULT get_DiskManager(IHFDiskManager**) override { return E_NOTIMPL; }
    HRESULT get_FolderManager(IHFFolderManager**) override { return E_NOTIMPL; }
    HRESULT get_Project(IHFProject**) override { return E_NOTIMPL; }
};

IUnknown* Identity(IUnknown* object) {
    QorComPtr<IUnknown> identity(object, IID_IUnknown, true);
    return identity.Get();
}

QorComPtr<IHFScope> ContentScope(IHFDocumentRoot* document) {
    QorComPtr<IHFScope> scope;
    EXPECT_EQ(document->get_ContentAsScope(scope.Out()), S_OK);
    return scope;
}

std::vector<QorComPtr<IUnknown>> Contents(IHFScope* scope) {
    QorComPtr<IHFObjectCollection> contents;
    EXPECT_EQ(scope->GetContents(contents.Out()), S_OK);
    LONG count = 0;
    EXPECT_EQ(contents->get_Count(&count), S_OK);
    std::vector<QorComPtr<IUnknown>> objects(count);
    for (LONG i = 1; i <= count; ++i) EXPECT_EQ(contents->Item(i, objects[i - 1].Out()), S_OK);
    return objects;
}

QorComPtr<IHFScope> Process(IUnknown* scope, const char* processor, HRESULT expected) {
    auto manager = QorComPtr<Host::CScopeManager>::Adopt(Host::NewScopeManager());
    QorComPtr<IHFScope> result;
    EXPECT_EQ(manager->ProcessScope(scope, QorBSTR(processor).Get(), result.Out()), expected);
    return result;
}

TEST_F(ScopeTest, TrajectoryFilterFindsTheOneTrajectoryObject) {
    auto trajectory = QorComPtr<CModelDocument>::Adopt(Host::NewTrajectoryDocument(5));
    trajectory->AddAtom(Host::ModelAtom{"C"});
    QorComPtr<IHFScope> content = ContentScope(trajectory.Get());
    EXPECT_EQ(Contents(content.Get()).size(), 2u);

    QorComPtr<IHFScope> filtered = Process(content.Get(), "Filter:Model3d!Trajectory", S_OK);
    ASSERT_TRUE(filtered);
    std::vector<QorComPtr<IUnknown>> objects = Contents(filtered.Get());
    ASSERT_EQ(objects.size(), 1u);
    QorComPtr<IPKModelObject> object(objects[0].Get(), IID_IPKModelObject, true);
    LONG status = -1;
    QorVariant type;
    EXPECT_EQ(object->GetProperty(QorBSTR("Type").Get(), &status, type.Out()), S_OK);
    EXPECT_EQ(type.Text(), "Trajectory");

    auto crystal = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    EXPECT_FALSE(Process(ContentScope(crystal.Get()).Get(), "Filter:Model3d!Trajectory", S_FALSE));
    auto chart = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(1));
    EXPECT_FALSE(Process(ContentScope(chart.Get()).Get(), "Filter:Model3d!Trajectory", S_FALSE));
}

TEST_F(ScopeTest, DocumentRootFilterGivesTheDocumentOfAnyOfItsObjects) {
    auto chart = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(1));
    IUnknown* graph = static_cast<IPKChart2dGraph*>(chart->Chart(1)->AddGraph());
    auto trajectory = QorComPtr<CModelDocument>::Adopt(Host::NewTrajectoryDocument(2));
    QorComPtr<IHFScope> trajectoryScope =
        Process(ContentScope(trajectory.Get()).Get(), "Filter:Model3d!Trajectory", S_OK);

    struct Case {
        const char* name;
        IUnknown* object;
        IUnknown* document;
    };
    const Case kCases[] = {
        {"a graph", graph, chart->Unknown()},
        {"the chart document itself", static_cast<IPKChart2dDocument*>(chart.Get()),
         chart->Unknown()},
        {"a filtered scope", trajectoryScope.Get(), trajectory->Unknown()},
        {"a trajectory object", static_cast<IPKModelObject*>(trajectory->Trajectory()),
         trajectory->Unknown()},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QorComPtr<IHFScope> roots = Process(c.object, "Filter:DocumentRoot", S_OK);
        ASSERT_TRUE(roots);
        std::vector<QorComPtr<IUnknown>> objects = Contents(roots.Get());
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(Identity(objects[0].Get()), Identity(c.document));
        QorComPtr<IUnknown> document;
        EXPECT_EQ(roots->get_Document(document.Out()), S_OK);
        EXPECT_EQ(Identity(document.Get()), Identity(c.document));
    }
}

std::string TypeOf(IUnknown* object) {
    QorComPtr<IPKModelObject> modelObject(object, IID_IPKModelObject, false);
    if (!modelObject) return "foreign";
    LONG status = -1;
    QorVariant type;
    EXPECT_EQ(modelObject->GetProperty(QorBSTR("Type").Get(), &status, type.Out()), S_OK);
    return type.Text();
}

std::vector<std::string> Types(IHFScope* scope) {
    std::vector<std::string> types;
    for (const QorComPtr<IUnknown>& object : Contents(scope)) types.push_back(TypeOf(object.Get()));
    return types;
}

// A crystal of four atoms with three motion groups and two torsion twisters.
QorComPtr<CModelDocument> MovableCrystal() {
    auto crystal = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    crystal->SetPeriodicity(3);
    for (double x : {0.1, 0.2, 0.3, 0.4}) crystal->AddAtom(Host::ModelAtom{"C", x, x, x});
    crystal->AddMotionGroup({1});
    crystal->AddMotionGroup({2, 3});
    crystal->AddMotionGroup({4});
    crystal->AddTorsionTwister(Host::TorsionAtoms{1, 2, 3, 4, {4}});
    crystal->AddTorsionTwister(Host::TorsionAtoms{4, 3, 2, 1, {1}});
    return crystal;
}

TEST_F(ScopeTest, ModelProcessorsGiveGroupsTwistersAndSystemsInCreationOrder) {
    QorComPtr<CModelDocument> crystal = MovableCrystal();
    auto manager = QorComPtr<Host::CScopeManager>::Adopt(Host::NewScopeManager());
    auto process = [&](IUnknown* scope, const char* processor) {
        QorComPtr<IHFScope> result;
        EXPECT_EQ(manager->ProcessScope(scope, QorBSTR(processor).Get(), result.Out()), S_OK);
        return result;
    };
    QorComPtr<IHFScope> own =
        process(ContentScope(crystal.Get()).Get(), "Normalization:Model3d!SymmetryParent");
    ASSERT_TRUE(own);
    EXPECT_EQ(Types(own.Get()),
              (std::vector<std::string>{"Atom", "Atom", "Atom", "Atom", "MotionGroup",
                                        "MotionGroup", "MotionGroup", "TorsionTwister",
                                        "TorsionTwister", "SymmetrySystem"}));
    QorComPtr<IHFScope> groups = process(own.Get(), "Filter:Model3d!MotionGroup");
    std::vector<QorComPtr<IUnknown>> found = Contents(groups.Get());
    ASSERT_EQ(found.size(), 3u);
    for (LONG i = 1; i <= 3; ++i)
        EXPECT_EQ(Identity(found[i - 1].Get()),
                  Identity(static_cast<IPKModelObject*>(crystal->MotionGroup(i))));
    QorComPtr<IHFScope> twisters =
        process(static_cast<IPKModelObject*>(crystal->TreeRoot()), "Filter:Model3d!TorsionTwister");
    EXPECT_EQ(Types(twisters.Get()), (std::vector<std::string>(2, "TorsionTwister")));
    QorComPtr<IHFScope> systems = process(static_cast<IPKModelObject*>(crystal->AtomObject(2)),
                                          "UpTreeCoercion:Model3d!SymmetrySystem");
    EXPECT_EQ(Types(systems.Get()), std::vector<std::string>{"SymmetrySystem"});

    // Host-side: an object that is no model object among a filter's results, and a normalisation
    // that gives nothing.
    manager->AddForeignObject("Filter:Model3d!MotionGroup", 1);
    EXPECT_EQ(Types(process(own.Get(), "Filter:Model3d!MotionGroup").Get()),
              (std::vector<std::string>{"MotionGroup", "foreign", "MotionGroup", "MotionGroup"}));
    EXPECT_EQ(Types(process(own.Get(), "Filter:Model3d!TorsionTwister").Get()).size(), 2u);
    manager->SetNormalizationGivesNone(true);
    QorComPtr<IHFScope> none;
    EXPECT_EQ(manager->ProcessScope(
                  own.Get(), QorBSTR("Normalization:Model3d!SymmetryParent").Get(), none.Out()),
              S_FALSE);
    EXPECT_FALSE(none);

    auto chart = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(1));
    Process(chart->Unknown(), "Normalization:Model3d!SymmetryParent", E_INVALIDARG);
    auto molecule = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    EXPECT_TRUE(
        Types(Process(molecule->Unknown(), "UpTreeCoercion:Model3d!SymmetrySystem", S_OK).Get())
            .empty());
}

// The model documents of a scope, once each, in the order their objects first appear; a scope may
// hold objects of several documents, and a chart's scope gives none.
TEST_F(ScopeTest, ModelCoercionGivesEachModelDocumentOnceInOrderOfFirstAppearance) {
    auto first = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    auto second = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    for (CModelDocument* model : {first.Get(), second.Get()}) {
        model->AddAtom(Host::ModelAtom{"C"});
        model->AddAtom(Host::ModelAtom{"O"});
    }
    auto chart = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(1));
    IUnknown* graph = static_cast<IPKChart2dGraph*>(chart->Chart(1)->AddGraph());
    auto atom = [](CModelDocument* model, LONG i) {
        return static_cast<IUnknown*>(static_cast<IPKModelObject*>(model->AtomObject(i)));
    };
    auto mixed = QorComPtr<Host::CScope>::Adopt(
        Host::NewScope(nullptr, {graph, atom(second.Get(), 2), atom(first.Get(), 1),
                                 atom(second.Get(), 1), first->Unknown()}));
    QorComPtr<IUnknown> document;
    ASSERT_EQ(mixed->get_Document(document.Out()), S_OK);
    EXPECT_FALSE(document);
    const char* kCoercion = "DocumentRootCoercion:AtomisticModel3d";
    QorComPtr<IHFScope> roots = Process(static_cast<IHFScope*>(mixed.Get()), kCoercion, S_OK);
    ASSERT_TRUE(roots);
    std::vector<QorComPtr<IUnknown>> objects = Contents(roots.Get());
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(Identity(objects[0].Get()), Identity(second->Unknown()));
    EXPECT_EQ(Identity(objects[1].Get()), Identity(first->Unknown()));

    // One document's content scope, even an empty one, gives that document.
    auto empty = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    objects = Contents(Process(ContentScope(empty.Get()).Get(), kCoercion, S_OK).Get());
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(Identity(objects[0].Get()), Identity(empty->Unknown()));
    EXPECT_TRUE(Contents(Process(ContentScope(chart.Get()).Get(), kCoercion, S_OK).Get()).empty());
    auto none = QorComPtr<Host::CScope>::Adopt(Host::NewScope(nullptr, {}));
    EXPECT_TRUE(
        Contents(Process(static_cast<IHFScope*>(none.Get()), kCoercion, S_OK).Get()).empty());
}

TEST_F(ScopeTest, ProcessorsRefuseUnknownNamesAndOrphans) {
    auto chart = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(1));
    auto graph = QorComPtr<Host::CChartGraph>(chart->Chart(1)->AddGraph());
    Process(chart->Unknown(), "Filter:Model3d!Atom!Typo", E_INVALIDARG);
    EXPECT_EQ(QorResult::LastDescription(), "Unknown scope processor 'Filter:Model3d!Atom!Typo'.");

    // A graph the module still holds after its document was closed belongs to no document.
    chart.Release();
    EXPECT_EQ(Host::DocumentOf(static_cast<IPKChart2dGraph*>(graph.Get())), nullptr);
    Process(static_cast<IPKChart2dGraph*>(graph.Get()), "Filter:DocumentRoot", E_INVALIDARG);
    EXPECT_EQ(QorResult::LastDescription(), "The object belongs to no document.");
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFScopeManager::ProcessScope"),
              (std::vector<std::string>{"IHFScopeManager::ProcessScope Filter:Model3d!Atom!Typo",
                                        "IHFScopeManager::ProcessScope Filter:DocumentRoot"}));
}

TEST_F(ScopeTest, DocumentManagerFindsDocumentsByIdentifier) {
    auto manager = QorComPtr<Host::CDocumentManager>::Adopt(Host::NewDocumentManager());
    auto chart = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(1));
    auto model = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    ASSERT_EQ(manager->AddDocument(chart->Unknown()), S_OK);
    ASSERT_EQ(manager->AddDocument(static_cast<IPKAtomistic3dDocument*>(model.Get())), S_OK);
    EXPECT_EQ(manager->AddDocument(chart->Unknown()), E_INVALIDARG);
    EXPECT_EQ(QorResult::LastDescription(),
              "A document with the identifier " + chart->Identifier() + " is already open.");

    QorComPtr<IHFDocumentInfo> info;
    ASSERT_EQ(manager->FindDocument(QorBSTR(chart->Identifier()).Get(), info.Out()), S_OK);
    QorComPtr<IHFDocumentRoot> content;
    ASSERT_EQ(info->get_Content(QorVariant().Get(), content.Out()), S_OK);
    QorComPtr<IPKChart2dDocument> found(content.Get(), IID_IPKChart2dDocument, true);
    EXPECT_EQ(found.Get(), static_cast<IPKChart2dDocument*>(chart.Get()));

    // Identifiers are compared exactly: "null" is not "NULL", and neither names a document.
    EXPECT_EQ(manager->FindDocument(QorBSTR("NULL").Get(), info.Out()), S_FALSE);
    EXPECT_EQ(info.Get(), nullptr);
    std::string lower = chart->Identifier();
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(manager->FindDocument(QorBSTR(lower).Get(), info.Out()), S_FALSE);

    EXPECT_EQ(manager->RemoveDocument(static_cast<IPKChart2dDocument*>(chart.Get())), S_OK);
    EXPECT_EQ(manager->RemoveDocument(chart->Unknown()), S_FALSE);
    EXPECT_EQ(manager->FindDocument(QorBSTR(chart->Identifier()).Get(), info.Out()), S_FALSE);
    EXPECT_EQ(manager->DocumentCount(), 1);
}

TEST_F(ScopeTest, ScopeHelperReachesTheContainersScopeManager) {
    auto root = QorComPtr<ScopeOnlyContainerRoot>::Adopt(WemuNew<ScopeOnlyContainerRoot>());
    auto trajectory = QorComPtr<CModelDocument>::Adopt(Host::NewTrajectoryDocument(3));
    QorComPtr<IHFScope> content = ContentScope(trajectory.Get());

    Nbu::CScopeHelper helper(static_cast<IHFContainerRoot*>(root.Get()));
    QorComPtr<IHFScope> found =
        helper.UseNamedScopeProcessor(content.Get(), "Filter:Model3d!Trajectory");
    ASSERT_TRUE(found);
    EXPECT_EQ(Contents(found.Get()).size(), 1u);
    auto crystal = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    EXPECT_FALSE(helper.UseNamedScopeProcessor(ContentScope(crystal.Get()).Get(),
                                               "Filter:Model3d!Trajectory"));

    Nbu::CScopeHelper withoutContainer(nullptr);
    EXPECT_FALSE(
        withoutContainer.UseNamedScopeProcessor(content.Get(), "Filter:Model3d!Trajectory"));
    Host::PlanFault("IHFScopeManager::ProcessScope", E_UNEXPECTED, "Scopes unavailable.");
    EXPECT_FALSE(helper.UseNamedScopeProcessor(content.Get(), "Filter:DocumentRoot"));
    EXPECT_EQ(QorResult::LastDescription(), "Scopes unavailable.");
}

TEST_F(ScopeTest, ScopeHelperReadsPeriodicityAndRecordsLocks) {
    auto crystal = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    crystal->SetPeriodicity(3);
    auto molecule = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    auto chart = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(1));
    Nbu::CScopeHelper helper(nullptr);
    EXPECT_EQ(helper.GetSystemPeriodicity(ContentScope(crystal.Get()).Get()), 3);
    EXPECT_EQ(helper.GetSystemPeriodicity(ContentScope(molecule.Get()).Get()), 0);
    EXPECT_EQ(helper.GetSystemPeriodicity(ContentScope(chart.Get()).Get()), 0);
    Host::PlanFault("CScopeHelper::GetSystemPeriodicity", E_FAIL);
    EXPECT_EQ(helper.GetSystemPeriodicity(crystal->Unknown()), 0);

    EXPECT_EQ(helper.LockDocument(chart->Unknown(), "Quellan Graph Handler"), S_OK);
    EXPECT_EQ(helper.LockDocument(chart->Unknown(), "Quellan Graph Handler"), S_OK);
    EXPECT_TRUE(chart->IsLockedBy("Quellan Graph Handler"));
    EXPECT_EQ(helper.UnlockDocument(chart->Unknown(), "Quellan Model Handler"), S_FALSE);
    EXPECT_EQ(helper.UnlockDocument(chart->Unknown(), "Quellan Graph Handler"), S_OK);
    EXPECT_TRUE(chart->IsLockedBy("Quellan Graph Handler"));
    EXPECT_EQ(helper.UnlockDocument(chart->Unknown(), "Quellan Graph Handler"), S_OK);
    EXPECT_TRUE(chart->LockOwners().empty());
    EXPECT_EQ(helper.LockDocument(nullptr, "Quellan Graph Handler"), E_INVALIDARG);
    EXPECT_EQ(Host::CallLog::EntriesOf("CScopeHelper::LockDocument").size(), 3u);
}

// The atoms of a model as the launch numbers them: up to the tree root, the model's own objects,
// its atoms in model order, packed into a list.
TEST_F(ScopeTest, ScopeHelperPacksTheAtomsOfAModelInOrder) {
    auto root = QorComPtr<ScopeOnlyContainerRoot>::Adopt(WemuNew<ScopeOnlyContainerRoot>());
    auto model = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    for (const char* element : {"Ti", "O", "O"}) model->AddAtom({element});
    QorComPtr<IPKModelObject> trajectory;
    ASSERT_EQ(model->CreateObject(QorBSTR("Trajectory").Get(), trajectory.Out()), S_OK);
    Nbu::CScopeHelper helper(static_cast<IHFContainerRoot*>(root.Get()));

    // From any object of the model: one atom is enough to reach the root.
    auto oneAtom = QorComPtr<Host::CScope>::Adopt(
        Host::NewScope(model->Unknown(), {static_cast<IPKModelObject*>(model->AtomObject(2))}));
    QorComPtr<IHFScope> treeRoot =
        helper.UseNamedScopeProcessor(oneAtom.Get(), "UpTreeCoercion:Model3d!TreeRoot");
    ASSERT_TRUE(treeRoot);
    ASSERT_EQ(Contents(treeRoot.Get()).size(), 1u);
    EXPECT_EQ(Identity(Contents(treeRoot.Get())[0].Get()),
              Identity(static_cast<IPKModelObject*>(model->TreeRoot())));
    QorComPtr<IHFScope> own = helper.GetSymmetrySafeModel3dScope(treeRoot.Get());
    ASSERT_TRUE(own);
    QorComPtr<IHFScope> atoms = helper.UseNamedScopeProcessor(own.Get(), "Filter:Model3d!Atom");
    ASSERT_TRUE(atoms);
    QorComPtr<IPKVariantDataDimension> packed =
        helper.PackScopeIntoVariantDataDimension(atoms.Get());
    ASSERT_TRUE(packed);
    LONG count = 0;
    ASSERT_EQ(packed->get_Count(&count), S_OK);
    ASSERT_EQ(count, 3);
    for (LONG i = 1; i <= count; ++i) {
        QorVariant item;
        ASSERT_EQ(packed->Item(i, item.Out()), S_OK);
        ASSERT_EQ(item.Type(), VT_UNKNOWN);
        EXPECT_EQ(Identity(item.Get().punkVal),
                  Identity(static_cast<IPKModelObject*>(model->AtomObject(i))));
    }
    QorVariant beyond;
    EXPECT_EQ(packed->Item(4, beyond.Out()), E_INVALIDARG);
    QorComPtr<IHFDocumentRoot> document = helper.GetDocumentRoot(atoms.Get());
    EXPECT_EQ(Identity(document.Get()), Identity(model->Unknown()));

    auto chart = QorComPtr<CChartDocument>::Adopt(Host::NewChartDocument(1));
    EXPECT_FALSE(helper.UseNamedScopeProcessor(chart->Unknown(), "Filter:Model3d!Atom"));
    EXPECT_FALSE(helper.GetSymmetrySafeModel3dScope(chart->Unknown()));
    EXPECT_FALSE(helper.GetDocumentRoot(nullptr));
    for (const char* call :
         {"CScopeHelper::GetSymmetrySafeModel3dScope",
          "CScopeHelper::PackScopeIntoVariantDataDimension", "CScopeHelper::GetDocumentRoot"}) {
        SCOPED_TRACE(call);
        Host::PlanFault(call, E_ACCESSDENIED, "Refused by plan.");
        EXPECT_FALSE(helper.GetSymmetrySafeModel3dScope(treeRoot.Get()) &&
                     helper.PackScopeIntoVariantDataDimension(atoms.Get()) &&
                     helper.GetDocumentRoot(atoms.Get()));
        EXPECT_EQ(QorResult::LastDescription(), "Refused by plan.");
        Host::ClearFaults();
    }
}

TEST_F(ScopeTest, AVariantDataDimensionIsMadeByItsClass) {
    ASSERT_EQ(Host::RegisterVariantDataDimensionClass(), S_OK);
    QorComPtr<IPKVariantDataDimension> list;
    ASSERT_EQ(WemuExports::CoCreateInstance(CLSID_VariantDataDimension, nullptr, 1,
                                            IID_IPKVariantDataDimension, list.OutVoid()),
              S_OK);
    LONG count = -1;
    ASSERT_EQ(list->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(list->Add(QorVariant::Int(5).Get()), S_OK);
    QorVariant first;
    ASSERT_EQ(list->Item(1, first.Out()), S_OK);
    EXPECT_EQ(first.GetInteger(), 5);
    list.Release();
    WemuExports::RevokeClassObject(CLSID_VariantDataDimension);
}

}  // namespace

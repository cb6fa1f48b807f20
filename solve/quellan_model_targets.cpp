// The moves of a model message and the objects of the target model they move: 1-based indices
// into the model's torsion twisters and motion groups, in the order the host's filters give them.
#include "solve/live_managers.h"
#include "solve/quellan_model_handler.h"

namespace {

// The scope through the named processor: "Unable to process scope." (action 1).
QorComPtr<IHFScope> Processed(IHFContainerRoot* root, IUnknown* scope, const char* processor) {
    QorComPtr<IHFScope> result;
    CheckStatus(GetScopeManager(root)->ProcessScope(scope, QorBSTR(processor).Get(), result.Out()),
                E_UNEXPECTED, "Unable to process scope.", 1);
    return result;
}

}  // namespace

void CQuellanModelHandler::ParseUpdateMessage(const std::string& message,
                                              IPKAtomistic3dDocument* model,
                                              std::vector<UpdateRecord>& records) {
    records.clear();
    QorComPtr<IHFScope> scope = GetDocumentScope(model);
    if (!scope) throw QorResult(E_UNEXPECTED, "Unable to get 2D structure as scope", 0);
    ObjectList twisters;
    ObjectList groups;
    CollectTorsionTwisters(scope.Get(), twisters);
    CollectMotionGroups(scope.Get(), groups);
    ReadModelMoves(message, [&](const MoveText& move) {
        const ObjectList& objects = move.kind == kTorsion ? twisters : groups;
        records.push_back(
            UpdateRecord{move.kind, GetUpdateTarget(objects, move.index), move.values});
    });
}

QorComPtr<IHFScope> CQuellanModelHandler::GetDocumentScope(IPKAtomistic3dDocument* model) {
    if (!model) throw E_INVALIDARG;
    if (!m_root) throw E_UNEXPECTED;
    QorComPtr<IHFDocumentRoot> document(model, IID_IHFDocumentRoot, true);
    QorComPtr<IHFScope> content;
    CheckStatus(document->get_ContentAsScope(content.Out()), E_UNEXPECTED,
                "Unable to obtain document content as scope");
    return Processed(m_root.Get(), content.Get(), "Normalization:Model3d!SymmetryParent");
}

void CQuellanModelHandler::CollectTorsionTwisters(IHFScope* scope, ObjectList& list) {
    if (!scope) throw E_INVALIDARG;
    if (!m_root) throw E_UNEXPECTED;
    QorComPtr<IHFScope> twisters = Processed(m_root.Get(), scope, "Filter:Model3d!TorsionTwister");
    ScopeToList(twisters.Get(), list);
}

void CQuellanModelHandler::CollectMotionGroups(IHFScope* scope, ObjectList& list) {
    list.clear();
    if (!scope) throw E_INVALIDARG;
    if (!m_root) throw E_UNEXPECTED;
    QorComPtr<IHFScope> groups = Processed(m_root.Get(), scope, "Filter:Model3d!MotionGroup");
    ScopeToList(groups.Get(), list);
}

// An object that is no model object is left out, and those after it move up one index.
void CQuellanModelHandler::ScopeToList(IHFScope* scope, ObjectList& list) {
    list.clear();
    if (!scope) throw E_INVALIDARG;
    QorComPtr<IHFObjectCollection> contents;
    CheckStatus(scope->GetContents(contents.Out()));
    LONG count = 0;
    CheckStatus(contents->get_Count(&count));
    list.reserve(static_cast<std::size_t>(std::max<LONG>(count, 0)));
    for (LONG i = 1; i <= count; ++i) {
        QorComPtr<IUnknown> object;
        CheckStatus(contents->Item(i, object.Out()));
        QorComPtr<IPKModelObject> modelObject(object.Get(), IID_IPKModelObject, false);
        if (modelObject) list.push_back(modelObject);
    }
}

// The index is read in 64 bits: one a 32-bit number cannot hold is out of range like any other.
QorComPtr<IPKModelObject> CQuellanModelHandler::GetUpdateTarget(const ObjectList& list,
                                                                std::int64_t index) {
    if (index < 1 || static_cast<std::uint64_t>(index) > list.size())
        throw QorResult(E_UNEXPECTED, "Live update message contains inconsistent object index", 0);
    return list[static_cast<std::size_t>(index - 1)];
}

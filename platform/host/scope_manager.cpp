// The scope manager of the stand-in host.
#include "host/scope_manager.h"

#include <algorithm>
#include <string>

#include "host/document_manager.h"
#include "host/host_log.h"
#include "host/model_document.h"
#include "host/scope.h"

namespace Host {

// Turns a scope or single object into a new scope, choosing the rule by the processor's name. The
// order of the tests matters: the two document-root processors come first because they can answer
// without a host document, then a document is required, and the processors tested after the
// trajectory filter also need a 3D model. Results of those model processors pass through
// WithForeignObjects, which mixes in the objects set up by AddForeignObject. Errors are thrown as
// QorResult inside the lambda, and CaughtToResult makes them the returned HRESULT.
HRESULT CScopeManager::ProcessScope(IUnknown* scope, BSTR processor, IHFScope** result) {
    std::string name = WemuExports::BstrToUtf8(processor);
    HOST_ENTER("IHFScopeManager::ProcessScope", name);
    if (!result) return E_POINTER;
    *result = nullptr;
    return CaughtToResult(GUID_NULL, IID_IHFScopeManager, [&] {
        CDocumentBase* document = DocumentOf(scope);
        if (name == "Filter:DocumentRoot") {
            // A document of another part of the host (a grid) is its own document root.
            QorComPtr<IHFDocumentRoot> root(scope, IID_IHFDocumentRoot, false);
            // The host document wins; the queried root serves only when there is none, and its
            // pointer keeps that object referenced until the new scope is made.
            IUnknown* found = document ? document->Unknown() : static_cast<IUnknown*>(root.Get());
            if (!found) throw QorResult(E_INVALIDARG, "The object belongs to no document.");
            *result = NewScope(found, {found});
            return S_OK;
        }
        // The atomistic model documents of the scope, each once, in order of first appearance:
        // the scope's own document, then those its objects belong to (a scope may hold objects
        // of several documents); a chart's scope has none.
        auto* ownScope = dynamic_cast<CScope*>(scope);
        // A scope without a document still enters here and may get an empty result, while any
        // other object without one falls through to the E_INVALIDARG below.
        if (name == "DocumentRootCoercion:AtomisticModel3d" && (document || ownScope)) {
            // The scope itself goes first so that its own document leads the result.
            std::vector<IUnknown*> members{scope};
            if (ownScope)
                for (const QorComPtr<IUnknown>& object : ownScope->Objects())
                    members.push_back(object.Get());
            std::vector<IUnknown*> roots;
            for (IUnknown* member : members) {
                auto* model = dynamic_cast<CModelDocument*>(DocumentOf(member));
                // For a scope of model A holding objects of B, A and B, the roots become A, B.
                if (model && std::find(roots.begin(), roots.end(), model->Unknown()) == roots.end())
                    roots.push_back(model->Unknown());
            }
            *result = NewScope(document ? document->Unknown() : nullptr, roots);
            return S_OK;
        }
        // Everything below may use the document without a null test.
        if (!document)
            throw QorResult(E_INVALIDARG, "The object belongs to no document of this host.");
        if (name == "Filter:Model3d!Trajectory") {
            // Only the first trajectory found is returned, even if the scope holds more.
            for (IUnknown* object : ScopeObjects(scope)) {
                if (dynamic_cast<CTrajectoryObject*>(object)) {
                    *result = NewScope(document->Unknown(), {object});
                    return S_OK;
                }
            }
            return S_FALSE;
        }
        auto* model = dynamic_cast<CModelDocument*>(document);
        // A new processor that uses the model must be listed here too, since this check is what
        // keeps a null model from its branch. Unknown names pass on to the last throw and get
        // their own message.
        const bool ofModel =
            name == "UpTreeCoercion:Model3d!TreeRoot" ||
            name == "Normalization:Model3d!SymmetryParent" ||
            name == "UpTreeCoercion:Model3d!SymmetrySystem" || name == "Filter:Model3d!Atom" ||
            name == "Filter:Model3d!MotionGroup" || name == "Filter:Model3d!TorsionTwister";
        if (ofModel && !model) throw QorResult(E_INVALIDARG, "The object belongs to no 3D model.");
        // Owns the inserted foreign objects while the list holds them as raw pointers; it must
        // outlive the NewScope call in answer.
        std::vector<QorComPtr<IUnknown>> made;
        auto answer = [&](std::vector<IUnknown*> objects) {
            *result =
                NewScope(model->Unknown(), WithForeignObjects(name, std::move(objects), made));
            return S_OK;
        };
        if (name == "UpTreeCoercion:Model3d!TreeRoot")
            return answer({static_cast<IPKModelObject*>(model->TreeRoot())});
        if (name == "Normalization:Model3d!SymmetryParent") {
            if (m_normalizationGivesNone) return S_FALSE;
            return answer(ScopeObjects(scope));
        }
        if (name == "UpTreeCoercion:Model3d!SymmetrySystem") {
            std::vector<IUnknown*> systems;
            // Symmetry systems are numbered from 1. A model without any gives an empty scope with
            // S_OK, not S_FALSE.
            for (LONG i = 1; i <= model->SymmetrySystemCount(); ++i)
                systems.push_back(static_cast<IPKModelObject*>(model->SymmetrySystem(i)));
            return answer(systems);
        }
        // A filter keeps the objects of its kind; a tree root stands for all of its model's.
        auto filter = [&](auto kind, LONG count, auto item) {
            std::vector<IUnknown*> kept;
            for (IUnknown* object : ScopeObjects(scope)) {
                // Nothing removes duplicates: a tree root and one atom of a model with 3 atoms
                // give 4 entries.
                if (dynamic_cast<CTreeRootObject*>(object)) {
                    for (LONG i = 1; i <= count; ++i)
                        kept.push_back(static_cast<IPKModelObject*>(item(i)));
                } else if (dynamic_cast<decltype(kind)>(object)) {
                    kept.push_back(object);
                }
            }
            return answer(std::move(kept));
        };
        // The null pointer only carries the type that the filter casts to; it is never
        // dereferenced.
        if (name == "Filter:Model3d!Atom")
            return filter(static_cast<CAtomObject*>(nullptr), model->AtomCount(),
                          [&](LONG i) { return model->AtomObject(i); });
        if (name == "Filter:Model3d!MotionGroup")
            return filter(static_cast<CMotionGroupObject*>(nullptr), model->MotionGroupCount(),
                          [&](LONG i) { return model->MotionGroup(i); });
        if (name == "Filter:Model3d!TorsionTwister")
            return filter(static_cast<CTorsionTwisterObject*>(nullptr),
                          model->TorsionTwisterCount(),
                          [&](LONG i) { return model->TorsionTwister(i); });
        throw QorResult(E_INVALIDARG, QorFormat("Unknown scope processor '%1'.", name));
    });
}

// Entries add up, so repeated calls for one processor insert several objects, in call order.
void CScopeManager::AddForeignObject(const std::string& processor, std::size_t position) {
    m_foreign.emplace_back(processor, position);
}

std::vector<IUnknown*> CScopeManager::WithForeignObjects(
    const std::string& processor, std::vector<IUnknown*> objects,
    std::vector<QorComPtr<IUnknown>>& made) const {
    for (const auto& [name, position] : m_foreign) {
        if (name != processor) continue;
        // An empty scope of no document: an object that is no model object.
        made.push_back(QorComPtr<IUnknown>::Adopt(static_cast<IHFScope*>(NewScope(nullptr, {}))));
        // Each position applies to the list as already extended, and min keeps it within the end.
        // With two objects and positions 0 and 5, the first insertion makes three entries, then 5
        // is cut to 3 and the second goes last.
        objects.insert(objects.begin() + std::min(position, objects.size()), made.back().Get());
    }
    return objects;
}

CScopeManager* NewScopeManager() {
    return WemuNew<CScopeManager>();
}

}  // namespace Host

// The scope manager of the stand-in host.
#include "host/scope_manager.h"

#include <string>

#include "host/document_manager.h"
#include "host/host_log.h"
#include "host/model_document.h"
#include "host/scope.h"

namespace Host {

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
            IUnknown* found = document ? document->Unknown() : static_cast<IUnknown*>(root.Get());
            if (!found) throw QorResult(E_INVALIDARG, "The object belongs to no document.");
            *result = NewScope(found, {found});
            return S_OK;
        }
        if (!document)
            throw QorResult(E_INVALIDARG, "The object belongs to no document of this host.");
        if (name == "Filter:Model3d!Trajectory") {
            for (IUnknown* object : ScopeObjects(scope)) {
                if (dynamic_cast<CTrajectoryObject*>(object)) {
                    *result = NewScope(document->Unknown(), {object});
                    return S_OK;
                }
            }
            return S_FALSE;
        }
        auto* model = dynamic_cast<CModelDocument*>(document);
        if (name == "UpTreeCoercion:Model3d!TreeRoot" || name == "Filter:Model3d!Atom") {
            if (!model) throw QorResult(E_INVALIDARG, "The object belongs to no 3D model.");
        }
        if (name == "UpTreeCoercion:Model3d!TreeRoot") {
            *result = NewScope(model->Unknown(), {static_cast<IPKModelObject*>(model->TreeRoot())});
            return S_OK;
        }
        if (name == "Filter:Model3d!Atom") {
            std::vector<IUnknown*> atoms;
            for (IUnknown* object : ScopeObjects(scope)) {
                if (dynamic_cast<CTreeRootObject*>(object)) {
                    for (LONG i = 1; i <= model->AtomCount(); ++i)
                        atoms.push_back(static_cast<IPKModelObject*>(model->AtomObject(i)));
                } else if (dynamic_cast<CAtomObject*>(object)) {
                    atoms.push_back(object);
                }
            }
            *result = NewScope(model->Unknown(), atoms);
            return S_OK;
        }
        throw QorResult(E_INVALIDARG, QorFormat("Unknown scope processor '%1'.", name));
    });
}

CScopeManager* NewScopeManager() {
    return WemuNew<CScopeManager>();
}

}  // namespace Host

// The stand-in host's scope manager and its named scope processors.
#pragma once

#include "interfaces/hf_documents.h"
#include "wemu/wemu_object.h"

namespace Host {

// Processors:
// - "Filter:DocumentRoot": a scope holding the one document that the scope covers or that the
//   object is or belongs to;
// - "Filter:Model3d!Trajectory": a scope holding the trajectory object among what the scope or
//   object stands for; S_FALSE with no scope when there is none (a document without one);
// - "UpTreeCoercion:Model3d!TreeRoot": a scope holding the tree root of the 3D model that the
//   scope or object belongs to;
// - "Filter:Model3d!Atom": the atoms among what the scope or object stands for, a tree root
//   standing for all of its model's atoms, in the model's order.
// An unknown processor, an object of no document of this host, or a model processor on another
// document is E_INVALIDARG.
class CScopeManager final : public WemuObject<IHFScopeManager> {
public:
    HRESULT ProcessScope(IUnknown* scope, BSTR processor, IHFScope** result) override;
};

CScopeManager* NewScopeManager();

}  // namespace Host

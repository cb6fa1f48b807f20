// The stand-in host's scope manager and its named scope processors.
#pragma once

#include "interfaces/hf_documents.h"
#include "wemu/wemu_object.h"

namespace Host {

// Processors:
// - "Filter:DocumentRoot": a scope holding the one document that the scope covers or that the
//   object is or belongs to;
// - "Filter:Model3d!Trajectory": a scope holding the trajectory object among what the scope or
//   object stands for; S_FALSE with no scope when there is none (any document but a trajectory).
// An unknown processor, or an object of no document of this host, is E_INVALIDARG.
class CScopeManager final : public WemuObject<IHFScopeManager> {
public:
    HRESULT ProcessScope(IUnknown* scope, BSTR processor, IHFScope** result) override;
};

CScopeManager* NewScopeManager();

}  // namespace Host

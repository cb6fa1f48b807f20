// The server library's refinement component: Pawley and Rietveld refinements of a model's cell
// against an experimental pattern, in the process of the caller.
#pragma once

#include "interfaces/simulation_server.h"
#include "server/numerics/pattern_refinement.h"

// What every component of the library answers besides its own interface: its name.
struct IKTServerComponent : IUnknown {
    static constexpr IID kIid = MakeGuid("{6B1E2A82-5D3C-4F7B-9A21-3C8E5F0D7A01}");
    virtual HRESULT get_Name(BSTR* name) = 0;

protected:
    ~IKTServerComponent() = default;
};

namespace Server {
// The refinement component of the extension: it reads the refinement settings from the state of
// the extension's "PowderRefinement" logic and the diffraction settings from "QuarzelState"
// under the container root. It keeps neither object alive: the host that hands it out owns both
// and outlives it.
IKTPowderRefinementServer* NewPowderRefinementServer(IHFContainerRoot* containerRoot,
                                                     IHFExtension* extension);
// The least-squares control that a "PowderRefinement" state's "MaxCycles" and "ConvergenceLimit"
// give; throws std::invalid_argument for fewer than one cycle, QorResult for a property the state
// lacks.
Numerics::RefinementControl RefinementControlOf(IHFState* refinementState);
// A component of the library's that answers only IKTServerComponent.
IKTServerComponent* NewBareServerComponent(const char* name);
}  // namespace Server

// The host's lookup of the numerical server library's simulation components, and the refinement
// component it hands out under "PowderRefinement".
#pragma once

#include "interfaces/hf_core.h"
#include "qor/qor_types.h"

// The server library's refinement component. It has no dispatch operations; each returns a
// 32-bit status and, on failure, leaves the library's description as the last error.
struct IKTPowderRefinementServer : IUnknown {
    static constexpr IID kIid = MakeGuid("{D84EA0CB-7DF8-29BA-A7FA-A0E8C51091F8}");
    // Refines the crystal of the scope's model against the experimental graph's points, under the
    // diffraction state and the refinement type of get_State; a chart graph as the third argument
    // receives the calculated pattern.
    virtual HRESULT Refine(IUnknown* scope, IUnknown* experimentalData, IUnknown* third) = 0;
    virtual HRESULT Reserved() = 0;  // the second slot: no caller
    virtual HRESULT Operation1(IUnknown* a1, IUnknown* a2, IUnknown* a3, IUnknown* a4, IUnknown* a5,
                               IUnknown* a6, LONG a7) = 0;
    virtual HRESULT Operation2(IUnknown* a1, IUnknown* a2) = 0;
    virtual HRESULT Operation3(IUnknown* a1, IUnknown* a2, IUnknown* a3) = 0;
    virtual HRESULT Operation4(IUnknown* a1, IUnknown* a2, IUnknown* a3) = 0;
    virtual HRESULT Operation5(IUnknown* a1, IHFState* diffractionState, IUnknown* a2,
                               IUnknown* a3) = 0;
    virtual HRESULT Operation6(IUnknown* a1, IUnknown* a2, IUnknown* a3, IUnknown* a4, IUnknown* a5,
                               IUnknown* a6) = 0;
    virtual HRESULT Operation7(IUnknown* a1, IUnknown* a2, IUnknown* a3, IUnknown* a4, IUnknown* a5,
                               IUnknown* a6) = 0;
    // The refinement settings: the contained state of the extension's "PowderRefinement" logic.
    virtual HRESULT get_State(IHFState** state) = 0;

protected:
    ~IKTPowderRefinementServer() = default;
};
inline constexpr IID IID_IKTPowderRefinementServer = IKTPowderRefinementServer::kIid;

namespace Nbu {

class CSimBase {
public:
    // The server library's component of that name for the extension (one per extension, made on
    // first use); null for a name the library does not serve. Logged and breakable under
    // "CSimBase::GetServer": a planned fault gives null with its text as the last error.
    static QorComPtr<IUnknown> GetServer(IUnknown* containerRoot, const QorBSTR& name,
                                         IHFExtension* extension);
};

}  // namespace Nbu

// Host interfaces of 3D atomistic model documents and of the objects in them (atoms, the
// trajectory object of a trajectory document).
#pragma once

#include "interfaces/hf_documents.h"
#include "wemu/wemu.h"

// A model: periodicity 0 (a molecule) or 3 (a crystal), a unit cell in ångström and degrees, the
// symmetry operators of its space group as coordinate triplets ("-x+1/2,y+1/2,-z+1/2"), and its
// atoms with fractional coordinates. The document also answers IHFDocumentRoot and IHFBatchUpdate.
struct IPKAtomistic3dDocument : IUnknown {
    static constexpr IID kIid = MakeGuid("{6B1E2A60-5D3C-4F7B-9A21-3C8E5F0D7A01}");
    virtual HRESULT get_Periodicity(LONG* periodicity) = 0;
    virtual HRESULT put_Periodicity(LONG periodicity) = 0;  // 0 to 3
    virtual HRESULT GetCell(double* a, double* b, double* c, double* alpha, double* beta,
                            double* gamma) = 0;
    // E_INVALIDARG for lengths not above 0 or angles that make no cell.
    virtual HRESULT SetCell(double a, double b, double c, double alpha, double beta,
                            double gamma) = 0;
    virtual HRESULT get_AtomCount(LONG* count) = 0;
    virtual HRESULT AddAtom(BSTR element, double x, double y, double z, double occupancy,
                            double uIso) = 0;
    virtual HRESULT GetAtom(LONG index, BSTR* element, double* x, double* y, double* z,
                            double* occupancy, double* uIso) = 0;  // 1-based
    virtual HRESULT RemoveAllAtoms() = 0;
    virtual HRESULT get_SymmetryOperatorCount(LONG* count) = 0;
    virtual HRESULT GetSymmetryOperator(LONG index, BSTR* triplet) = 0;  // 1-based
    // E_INVALIDARG for a triplet that is not three affine coordinate expressions.
    virtual HRESULT AddSymmetryOperator(BSTR triplet) = 0;
    virtual HRESULT RemoveAllSymmetryOperators() = 0;

protected:
    ~IPKAtomistic3dDocument() = default;
};

// Named properties of an object of a model. The status output is 0 on success and 1 when the
// property is unknown, read-only or refuses the value (the call then also fails).
// Every object answers "Type" ("Atom", "Trajectory"). An atom answers "ElementSymbol"; the
// trajectory object answers "CurrentFrame" (VT_I4, 1 to the frame count; 0 when there are no
// frames) and the read-only "FrameCount" (VT_I4).
struct IPKModelObject : IUnknown {
    static constexpr IID kIid = MakeGuid("{6B1E2A61-5D3C-4F7B-9A21-3C8E5F0D7A01}");
    virtual HRESULT GetProperty(BSTR name, LONG* status, VARIANT* value) = 0;
    virtual HRESULT SetProperty(BSTR name, LONG* status, VARIANT value) = 0;

protected:
    ~IPKModelObject() = default;
};

// Classes of the model documents, created by ProgID.
constexpr CLSID CLSID_Atomistic3dDocument = MakeGuid("{6B1E2A70-5D3C-4F7B-9A21-3C8E5F0D7A01}");
constexpr CLSID CLSID_AtomisticTrajectory3dDocument =
    MakeGuid("{6B1E2A71-5D3C-4F7B-9A21-3C8E5F0D7A01}");

inline constexpr IID IID_IPKAtomistic3dDocument = IPKAtomistic3dDocument::kIid;
inline constexpr IID IID_IPKModelObject = IPKModelObject::kIid;

// Host interfaces of 3D atomistic model documents and of the objects in them (atoms, motion groups,
// torsion twisters, symmetry systems, the trajectory object of a trajectory document), the
// transform matrix that moves a motion group and the factory of free-standing objects.
#pragma once

#include "interfaces/hf_documents.h"
#include "wemu/wemu.h"

struct IPKModelObject;

// A model: periodicity 0 (a molecule) or 3 (a crystal), a unit cell in ångström and degrees, the
// symmetry operators of its space group as coordinate triplets ("-x+1/2,y+1/2,-z+1/2"), and its
// atoms with fractional coordinates, under the model's tree root. The document also answers
// IHFDocumentRoot, IHFBatchUpdate and IHFPersistence.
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
    // The object every object of the model hangs from.
    virtual HRESULT get_TreeRoot(IPKModelObject** root) = 0;
    // A new object of the type under the tree root: "Trajectory" (one per model). S_FALSE with no
    // object for a type this host does not make.
    virtual HRESULT CreateObject(BSTR type, IPKModelObject** object) = 0;

protected:
    ~IPKAtomistic3dDocument() = default;
};

// Named properties of an object of a model. A call that succeeds reports status 2 when it read or
// wrote the property, and 1 when the property refuses the value or cannot be written (the call
// still answers S_OK); an unknown property fails with E_INVALIDARG and status 1.
// Every object answers "Type" ("TreeRoot", "Atom", "MotionGroup", "TorsionTwister",
// "SymmetrySystem", "SymmetryDefinition", "Trajectory", "Point3d"). An atom answers
// "ElementSymbol" (a text without blanks), "ID" (VT_I4, the user's number of the atom, 0 when it
// has none), "Position" (its fractional x, y, z as VT_ARRAY|VT_R8: set, it moves the atom in place,
// which keeps its ID and its groups and twisters) and, read only, "Occupancy" and "UIso" (Å²,
// VT_R8). A torsion twister answers "Angle" (VT_R8, degrees): the dihedral angle a-b-c-d in
// (-180, 180]; set, the twister turns its moving side about the axis b->c until the dihedral has
// the value. A symmetry system answers, read only, "SymmetryDefinition" (an object, VT_UNKNOWN);
// the definition answers "OperatorCount" (VT_I4). The trajectory object answers "CurrentFrame"
// (VT_I4, 1 to the frame count; 0 when there are no frames), the read-only "FrameCount" (VT_I4),
// "Parent" (an object: only its model's tree root) and "TrajectoryType" (a text). A point answers
// "Position" (VT_ARRAY|VT_R8).
struct IPKModelObject : IUnknown {
    static constexpr IID kIid = MakeGuid("{A4DB50FE-9492-C6F8-BEEF-22FDDEA0CCF8}");
    virtual HRESULT GetProperty(BSTR name, LONG* status, VARIANT* value) = 0;
    virtual HRESULT SetProperty(BSTR name, LONG* status, VARIANT value) = 0;

protected:
    ~IPKModelObject() = default;
};

// A list of values (model objects, as VT_UNKNOWN), numbered from 1.
struct IPKVariantDataDimension : IUnknown {
    static constexpr IID kIid = MakeGuid("{0C180BA2-0277-22BA-2A17-71652BE79ACB}");
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT Item(LONG index, VARIANT* value) = 0;
    virtual HRESULT Add(VARIANT value) = 0;

protected:
    ~IPKVariantDataDimension() = default;
};

// A transform of Cartesian coordinates in ångström, p' = R p + t: the nine elements of R by rows,
// then the three components of t. Elements are taken as given (no test that R is a rotation).
struct IPKTransformMatrix : IUnknown {
    static constexpr IID kIid = MakeGuid("{A4DB50F8-9492-C6F8-BEEF-22FDDEA0CCF8}");
    virtual HRESULT SetElements(double r11, double r12, double r13, double r21, double r22,
                                double r23, double r31, double r32, double r33, double t1,
                                double t2, double t3) = 0;
    // The twelve elements in the same order; a new matrix is the identity.
    virtual HRESULT GetElements(double* elements) = 0;

protected:
    ~IPKTransformMatrix() = default;
};

// A motion group: a set of the model's atoms that moves as one.
struct IPKMovingPart : IUnknown {
    static constexpr IID kIid = MakeGuid("{A4DB5103-9492-C6F8-BEEF-22FDDEA0CCF8}");
    // Moves every atom of the group by the transform, in the model's Cartesian frame.
    virtual HRESULT Transform(IPKTransformMatrix* matrix) = 0;

protected:
    ~IPKMovingPart() = default;
};

// The symmetry system of a crystal: it displays the copies its operators make of the atoms.
struct IPKSymmetrySystem : IUnknown {
    static constexpr IID kIid = MakeGuid("{A4DB5124-9492-C6F8-BEEF-22FDDEA0CCF8}");
    // Computes the displayed copies afresh from the atoms where they stand now.
    virtual HRESULT RegenerateDisplay() = 0;

protected:
    ~IPKSymmetrySystem() = default;
};

// A point in space (Cartesian, ångström).
struct IPKPoint3d : IUnknown {
    static constexpr IID kIid = MakeGuid("{A4DB50F6-9492-C6F8-BEEF-22FDDEA0CCF8}");
    virtual HRESULT GetXYZ(double* x, double* y, double* z) = 0;
    virtual HRESULT SetXYZ(double x, double y, double z) = 0;

protected:
    ~IPKPoint3d() = default;
};

// Makes objects that stand on their own, outside any model: "Point3d".
struct IPKModelObjectFactory : IUnknown {
    static constexpr IID kIid = MakeGuid("{A4DB510F-9492-C6F8-BEEF-22FDDEA0CCF8}");
    // E_INVALIDARG, with the host's text, for a type this host does not make.
    virtual HRESULT CreateObject(BSTR type, IPKModelObject** object) = 0;

protected:
    ~IPKModelObjectFactory() = default;
};

// The property statuses of IPKModelObject.
constexpr LONG kPropertyRefused = 1;
constexpr LONG kPropertyDone = 2;

// Classes of the model documents, created by ProgID, and of the variant data dimension, created
// by its class identifier (an empty list).
constexpr CLSID CLSID_Atomistic3dDocument = MakeGuid("{6B1E2A70-5D3C-4F7B-9A21-3C8E5F0D7A01}");
constexpr CLSID CLSID_AtomisticTrajectory3dDocument =
    MakeGuid("{6B1E2A71-5D3C-4F7B-9A21-3C8E5F0D7A01}");
constexpr CLSID CLSID_VariantDataDimension = MakeGuid("{58A2E537-2FD0-4BD1-4C25-3876049E6EDD}");
// The transform matrix (an identity) and the object factory, created by class identifier.
constexpr CLSID CLSID_TransformMatrix = MakeGuid("{A4DB514B-9492-C6F8-BEEF-22FDDEA0CCF8}");
constexpr CLSID CLSID_ModelObjectFactory = MakeGuid("{A4DB5146-9492-C6F8-BEEF-22FDDEA0CCF8}");

inline constexpr IID IID_IPKAtomistic3dDocument = IPKAtomistic3dDocument::kIid;
inline constexpr IID IID_IPKModelObject = IPKModelObject::kIid;
inline constexpr IID IID_IPKVariantDataDimension = IPKVariantDataDimension::kIid;
inline constexpr IID IID_IPKTransformMatrix = IPKTransformMatrix::kIid;
inline constexpr IID IID_IPKMovingPart = IPKMovingPart::kIid;
inline constexpr IID IID_IPKSymmetrySystem = IPKSymmetrySystem::kIid;
inline constexpr IID IID_IPKPoint3d = IPKPoint3d::kIid;
inline constexpr IID IID_IPKModelObjectFactory = IPKModelObjectFactory::kIid;

// The stand-in host's 3D model documents ("VORovodozar.Atomistic3dDocument") and trajectory
// documents ("VORovodozar.AtomisticTrajectory3dDocument.1", a model born with one trajectory
// object), their tree root, atoms, motion groups, torsion twisters, symmetry systems with their
// displayed copies and trajectory object, saved and loaded as ".xsd" and ".xtd" text; the
// symmetry operators they carry; the transform matrix and the factory of free-standing points.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/document_manager.h"
#include "interfaces/pk_model.h"
#include "qor/qor_types.h"
#include "server/numerics/unit_cell.h"

namespace Host {

// A space-group operator x' = R x + t. Translations are kept in twelfths of a cell edge, reduced
// to [0, 1), which holds every translation of the crystallographic groups exactly.
struct SymmetryOperator {
    std::array<std::array<int, 3>, 3> rotation{};
    std::array<int, 3> translation{};  // twelfths

    // "-x+1/2,y+1/2,-z+1/2", "-x+y,-x,z", "x+0.5,y,z"; blanks and letter case do not matter.
    static std::optional<SymmetryOperator> Parse(std::string_view triplet);
    // The triplet in the usual form, translation last: "-y+1/2,x+1/2,z+1/2".
    std::string ToText() const;
    SymmetryOperator Then(const SymmetryOperator& next) const;  // next applied after this
    bool operator==(const SymmetryOperator& other) const {
        return rotation == other.rotation && translation == other.translation;
    }
};

// Lengths in ångström, angles in degrees.
using ModelCell = Numerics::UnitCell;
// Lengths above 0, angles in (0, 180) and a positive volume
// (1 - cos²α - cos²β - cos²γ + 2 cosα cosβ cosγ > 0).
bool IsValidCell(const ModelCell& cell);

struct ModelAtom {
    std::string element;
    double x = 0.0, y = 0.0, z = 0.0;  // fractional
    double occupancy = 1.0;
    double uIso = 0.0;  // Å²
    LONG id = 0;        // the user's number of the atom; 0 for none
};
// An element symbol without blanks and finite numbers.
bool IsValidAtom(const ModelAtom& atom);

// A position as the objects' "Position" holds it (VT_ARRAY|VT_R8 of three), and back: nothing
// for another value or one that is not finite.
QorVariant PositionValue(const Numerics::Vector3& position);
std::optional<Numerics::Vector3> PositionIn(const QorVariant& value);

class CModelDocument;

// How an object took a property write.
enum class Written { Done, Refused, Unknown };

// What every object of a model shares: its "Type", its model, and the bodies of the property
// calls, logged and breakable like every host call. While its model refuses writes to objects of
// its type, every write answers S_OK with status 1 and changes nothing.
class CModelPart : public CDocumentPart {
public:
    const char* Type() const { return m_type; }

protected:
    using Reader = std::function<std::optional<QorVariant>(const std::string& property)>;
    using Writer = std::function<Written(const std::string& property, const QorVariant& given)>;

    // A part of no document (a free-standing point) has a null anchor.
    CModelPart(std::shared_ptr<DocumentAnchor> anchor, const char* type)
        : CDocumentPart(std::move(anchor)), m_type(type) {}
    // Null once the document is gone.
    CModelDocument* Model() const;
    // "Type" is answered here, every other name by read (nothing for an unknown one).
    HRESULT AnswerRead(BSTR name, LONG* status, VARIANT* value, const Reader& read) const;
    // "Type" is refused here, every other name goes to write.
    HRESULT AnswerWrite(BSTR name, LONG* status, const VARIANT& value, const Writer& write) const;

private:
    const char* m_type;
};

// The object every object of a model hangs from.
class CTreeRootObject final : public WemuObject<IPKModelObject>, public CModelPart {
public:
    explicit CTreeRootObject(std::shared_ptr<DocumentAnchor> anchor)
        : CModelPart(std::move(anchor), "TreeRoot") {}

    HRESULT GetProperty(BSTR name, LONG* status, VARIANT* value) override;
    HRESULT SetProperty(BSTR name, LONG* status, VARIANT value) override;
};

class CAtomObject final : public WemuObject<IPKModelObject>, public CModelPart {
public:
    CAtomObject(std::shared_ptr<DocumentAnchor> anchor, ModelAtom atom)
        : CModelPart(std::move(anchor), "Atom"), m_atom(std::move(atom)) {}

    HRESULT GetProperty(BSTR name, LONG* status, VARIANT* value) override;
    HRESULT SetProperty(BSTR name, LONG* status, VARIANT value) override;

    const ModelAtom& Atom() const { return m_atom; }
    void SetId(LONG id) { m_atom.id = id; }
    // Moves the atom in place (fractional coordinates, finite).
    void SetPosition(const Numerics::Vector3& fractional);

private:
    ModelAtom m_atom;
};

// A set of the model's atoms that moves as one. Transform moves every member by p' = R p + t in
// the model's Cartesian frame (Numerics::Orthogonalisation of its cell). "AtomCount" and "Atoms"
// (the members' numbers from 1, VT_ARRAY|VT_I4) are read-only.
class CMotionGroupObject final : public WemuObject<IPKModelObject, IPKMovingPart>,
                                 public CModelPart {
public:
    // The numbers (from 1) of the model's atoms in the group.
    CMotionGroupObject(std::shared_ptr<DocumentAnchor> anchor, std::vector<LONG> atoms)
        : CModelPart(std::move(anchor), "MotionGroup"), m_atoms(std::move(atoms)) {}

    HRESULT GetProperty(BSTR name, LONG* status, VARIANT* value) override;
    HRESULT SetProperty(BSTR name, LONG* status, VARIANT value) override;
    HRESULT Transform(IPKTransformMatrix* matrix) override;

    const std::vector<LONG>& Atoms() const { return m_atoms; }

private:
    std::vector<LONG> m_atoms;
};

// Atoms a-b-c-d of a dihedral angle and the atoms that turn with d about the axis b->c (d among
// them; a, b and c not), all numbered from 1.
struct TorsionAtoms {
    LONG a = 0, b = 0, c = 0, d = 0;
    std::vector<LONG> moving;
};

// A torsion twister and its monitor, which shows the angle while it is visible. "Angle" is
// absolute: set, the moving side turns by the difference to the angle it has now. "Atoms" (a, b, c,
// d) and "MovingAtoms", numbers from 1 as VT_ARRAY|VT_I4, are read-only.
class CTorsionTwisterObject final : public WemuObject<IPKModelObject>, public CModelPart {
public:
    CTorsionTwisterObject(std::shared_ptr<DocumentAnchor> anchor, TorsionAtoms atoms,
                          bool monitorVisible)
        : CModelPart(std::move(anchor), "TorsionTwister"),
          m_atoms(std::move(atoms)),
          m_monitorVisible(monitorVisible) {}

    HRESULT GetProperty(BSTR name, LONG* status, VARIANT* value) override;
    HRESULT SetProperty(BSTR name, LONG* status, VARIANT value) override;

    const TorsionAtoms& Atoms() const { return m_atoms; }
    bool MonitorVisible() const { return m_monitorVisible; }
    void SetMonitorVisible(bool visible) { m_monitorVisible = visible; }
    // The dihedral a-b-c-d in degrees, in (-180, 180] (0 when the atoms make none).
    double Angle() const;
    // False, with nothing moved, for a value that is not finite or an axis of no length.
    bool SetAngle(double degrees);

private:
    TorsionAtoms m_atoms;
    bool m_monitorVisible;
};

// The symmetry system of a crystal. It answers IPKSymmetrySystem unless its model refuses that
// (a host-side switch), and its "SymmetryDefinition" is the model's operators.
class CSymmetrySystemObject final : public WemuObject<IPKModelObject, IPKSymmetrySystem>,
                                    public CModelPart {
public:
    explicit CSymmetrySystemObject(std::shared_ptr<DocumentAnchor> anchor)
        : CModelPart(std::move(anchor), "SymmetrySystem") {}

    HRESULT QueryInterface(REFIID iid, void** out) override;
    HRESULT GetProperty(BSTR name, LONG* status, VARIANT* value) override;
    HRESULT SetProperty(BSTR name, LONG* status, VARIANT value) override;
    HRESULT RegenerateDisplay() override;
};

// What a symmetry system's "SymmetryDefinition" hands out: "OperatorCount".
class CSymmetryDefinitionObject final : public WemuObject<IPKModelObject>, public CModelPart {
public:
    explicit CSymmetryDefinitionObject(std::shared_ptr<DocumentAnchor> anchor)
        : CModelPart(std::move(anchor), "SymmetryDefinition") {}

    HRESULT GetProperty(BSTR name, LONG* status, VARIANT* value) override;
    HRESULT SetProperty(BSTR name, LONG* status, VARIANT value) override;
};

// A copy of an atom that a symmetry operator makes, as the display shows it: fractional
// coordinates brought into [0, 1).
struct DisplayedCopy {
    LONG atom = 0;      // from 1
    LONG symmetry = 0;  // the operator, from 1
    Numerics::Vector3 position{};
};

// Listeners hear every change of the current frame. Each frame may hold values by name ("Rwp",
// "Step Number"), which the host's study tables list.
class CTrajectoryObject final : public WemuObject<IPKModelObject>, public CModelPart {
public:
    using Listener = ListenerList<LONG>::Listener;

    CTrajectoryObject(std::shared_ptr<DocumentAnchor> anchor, LONG frameCount);

    HRESULT GetProperty(BSTR name, LONG* status, VARIANT* value) override;
    HRESULT SetProperty(BSTR name, LONG* status, VARIANT value) override;

    LONG FrameCount() const { return m_frameCount; }
    LONG CurrentFrame() const { return m_currentFrame; }
    // False for a frame outside 1 to the frame count.
    bool SetCurrentFrame(LONG frame);
    // As loaded from a file: no listener is told; values of frames beyond the count go.
    void SetFrames(LONG frameCount, LONG currentFrame);
    // False for a frame outside 1 to the frame count.
    bool SetFrameValue(LONG frame, const std::string& name, double value);
    void ClearFrameValues() { m_frameValues.clear(); }
    // Nothing when the frame holds no value of that name.
    std::optional<double> FrameValue(LONG frame, const std::string& name) const;
    // The names of the values, in name order, and per name its frames and values.
    const std::map<std::string, std::map<LONG, double>>& FrameValues() const {
        return m_frameValues;
    }
    int AddListener(Listener listener) { return m_listeners.Add(std::move(listener)); }
    void RemoveListener(int cookie) { m_listeners.Remove(cookie); }
    // "Parent": only the tree root of the trajectory's model.
    bool HasRootParent() const { return m_rootParent; }
    void SetRootParent(bool rootParent) { m_rootParent = rootParent; }
    const std::string& TrajectoryType() const { return m_type; }
    void SetTrajectoryType(const std::string& type) { m_type = type; }

private:
    LONG m_frameCount;
    LONG m_currentFrame;
    bool m_rootParent = false;
    std::string m_type;
    std::map<std::string, std::map<LONG, double>> m_frameValues;
    ListenerList<LONG> m_listeners;
};

class CModelDocument final : public CHostDocument<IPKAtomistic3dDocument> {
public:
    // A trajectory document, born with its trajectory object, when frameCount has a value.
    explicit CModelDocument(std::optional<LONG> frameCount);

    HRESULT get_Periodicity(LONG* periodicity) override;
    HRESULT put_Periodicity(LONG periodicity) override;
    HRESULT GetCell(double* a, double* b, double* c, double* alpha, double* beta,
                    double* gamma) override;
    HRESULT SetCell(double a, double b, double c, double alpha, double beta, double gamma) override;
    HRESULT get_AtomCount(LONG* count) override;
    HRESULT AddAtom(BSTR element, double x, double y, double z, double occupancy,
                    double uIso) override;
    HRESULT GetAtom(LONG index, BSTR* element, double* x, double* y, double* z, double* occupancy,
                    double* uIso) override;
    HRESULT RemoveAllAtoms() override;
    HRESULT get_SymmetryOperatorCount(LONG* count) override;
    HRESULT GetSymmetryOperator(LONG index, BSTR* triplet) override;
    HRESULT AddSymmetryOperator(BSTR triplet) override;
    HRESULT RemoveAllSymmetryOperators() override;
    HRESULT get_TreeRoot(IPKModelObject** root) override;
    HRESULT CreateObject(BSTR type, IPKModelObject** object) override;

    std::string ProgId() const override;
    std::string FileExtension() const override { return IsTrajectory() ? ".xtd" : ".xsd"; }
    // "PKModel3dImportExport.XSDImportExport" and "PKModel3dImportExport.XTDImportExport": the
    // model as ".xsd" and as ".xtd" text.
    HRESULT ExportText(const std::string& exporterProgId, std::string* text) const override;
    std::vector<IUnknown*> ContentObjects() override;

    // Host side. Setters raise QorResult (E_INVALIDARG) for values the document cannot hold.
    LONG Periodicity() const { return m_periodicity; }
    // A crystal (3) has one symmetry system, a model of another periodicity none.
    void SetPeriodicity(LONG periodicity);
    const ModelCell& Cell() const { return m_cell; }
    void SetCell(const ModelCell& cell);
    LONG AtomCount() const { return static_cast<LONG>(m_atoms.size()); }
    const ModelAtom& Atom(LONG index) const;  // 1-based
    void AddAtom(const ModelAtom& atom);
    const std::vector<SymmetryOperator>& Operators() const { return m_operators; }
    void SetOperators(std::vector<SymmetryOperator> operators) {
        m_operators = std::move(operators);
    }
    CAtomObject* AtomObject(LONG index) const { return m_atoms.at(index - 1).Get(); }  // 1-based
    // The model's orthogonal frame: Cartesian coordinates of its atoms in ångström.
    Numerics::Orthogonalisation Frame() const { return Numerics::Orthogonalisation(m_cell); }
    Numerics::Vector3 CartesianPosition(LONG atom) const;  // 1-based
    // Moves an atom in place, keeping its ID, groups and twisters.
    void MoveAtom(LONG atom, const Numerics::Vector3& cartesian);
    CTreeRootObject* TreeRoot() const { return m_treeRoot.Get(); }

    // Motion groups, torsion twisters and symmetry systems, numbered from 1 in creation order.
    // The adders raise QorResult (E_INVALIDARG) for atoms the model does not hold.
    LONG MotionGroupCount() const { return static_cast<LONG>(m_groups.size()); }
    CMotionGroupObject* MotionGroup(LONG index) const { return m_groups.at(index - 1).Get(); }
    CMotionGroupObject* AddMotionGroup(std::vector<LONG> atoms);
    LONG TorsionTwisterCount() const { return static_cast<LONG>(m_twisters.size()); }
    CTorsionTwisterObject* TorsionTwister(LONG index) const {
        return m_twisters.at(index - 1).Get();
    }
    CTorsionTwisterObject* AddTorsionTwister(TorsionAtoms atoms, bool monitorVisible = true);
    LONG SymmetrySystemCount() const { return static_cast<LONG>(m_systems.size()); }
    CSymmetrySystemObject* SymmetrySystem(LONG index) const {
        return m_systems.at(index - 1).Get();
    }
    CSymmetrySystemObject* AddSymmetrySystem();

    // The copies of the atoms that the operators other than the identity make, as computed when
    // the content was last loaded or the display regenerated: moves leave them as they were.
    const std::vector<DisplayedCopy>& DisplayedCopies() const { return m_display; }
    void RegenerateDisplay();
    // The calls of IPKSymmetrySystem::RegenerateDisplay on the model's systems.
    int DisplayRegenerations() const { return m_regenerations; }

    // Host-side switches; they belong to the document, not to its content, and outlast loads.
    // Objects of the type ("TorsionTwister", "Atom") answer every property write with status 1.
    void RefuseWrites(const std::string& type, bool refused = true);
    bool RefusesWrites(const std::string& type) const { return m_refusedWrites.count(type) > 0; }
    // The symmetry systems stop answering IPKSymmetrySystem.
    void SetSymmetrySystemsAnswerDisplay(bool answer) { m_systemsAnswerDisplay = answer; }
    bool SymmetrySystemsAnswerDisplay() const { return m_systemsAnswerDisplay; }
    // The trajectory object: always in a trajectory document, made in a model by CreateObject;
    // null otherwise.
    CTrajectoryObject* Trajectory() const { return m_trajectory.Get(); }
    // A trajectory document (its kind, whatever objects it holds).
    bool IsTrajectory() const { return m_trajectoryDocument; }
    // A "trj" trajectory without frames of its own takes those of the search's file beside.
    void ReadFilesBeside(const std::string& path) override;

private:
    friend class CSymmetrySystemObject;  // counts its display regenerations

    std::string WriteText() const override;
    // The model text under the header "xsd 1" or "xtd 1".
    std::string TextWithHeader(bool trajectoryHeader) const;
    void ReadText(std::string_view text) override;
    void ClearContent() override;

    bool m_trajectoryDocument;
    LONG m_periodicity = 0;
    ModelCell m_cell;
    QorComPtr<CTreeRootObject> m_treeRoot;
    std::vector<QorComPtr<CAtomObject>> m_atoms;
    std::vector<QorComPtr<CMotionGroupObject>> m_groups;
    std::vector<QorComPtr<CTorsionTwisterObject>> m_twisters;
    std::vector<QorComPtr<CSymmetrySystemObject>> m_systems;
    std::vector<SymmetryOperator> m_operators;
    QorComPtr<CTrajectoryObject> m_trajectory;
    std::vector<DisplayedCopy> m_display;
    int m_regenerations = 0;  // IPKSymmetrySystem::RegenerateDisplay calls
    std::set<std::string> m_refusedWrites;
    bool m_systemsAnswerDisplay = true;
};

// A transform matrix made by its class: the identity until SetElements, which refuses elements
// that are not finite.
class CTransformMatrix final : public WemuObject<IPKTransformMatrix> {
public:
    HRESULT SetElements(double r11, double r12, double r13, double r21, double r22, double r23,
                        double r31, double r32, double r33, double t1, double t2,
                        double t3) override;
    HRESULT GetElements(double* elements) override;

    const std::array<double, 12>& Elements() const { return m_elements; }
    // p' = R p + t, R by rows from elements 1-9 and t from 10-12.
    static Numerics::Vector3 Apply(const std::array<double, 12>& elements,
                                   const Numerics::Vector3& point);

private:
    std::array<double, 12> m_elements{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
};

constexpr const char* kModelDocumentProgId = "VORovodozar.Atomistic3dDocument";
constexpr const char* kTrajectoryDocumentProgId = "VORovodozar.AtomisticTrajectory3dDocument.1";
constexpr const char* kXsdExporterProgId = "PKModel3dImportExport.XSDImportExport";
constexpr const char* kXtdExporterProgId = "PKModel3dImportExport.XTDImportExport";

// New documents with their creation reference: an empty molecule (periodicity 0, no atoms), and
// a trajectory document of frameCount frames whose current frame is 1 (0 without frames).
CModelDocument* NewModelDocument();
CModelDocument* NewTrajectoryDocument(LONG frameCount);

// Registers both model document classes with the class registry, and their file formats ".xsd"
// and ".xtd" with the document manager; and the classes of the transform matrix and of the object
// factory (IPKModelObjectFactory, which makes "Point3d").
HRESULT RegisterModelDocumentClasses();
HRESULT RegisterModelObjectClasses();

}  // namespace Host

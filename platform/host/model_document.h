// The stand-in host's 3D model documents ("VORovodozar.Atomistic3dDocument") and trajectory
// documents ("VORovodozar.AtomisticTrajectory3dDocument.1", a model born with one trajectory
// object), their tree root, atoms and trajectory object, saved and loaded as ".xsd" and ".xtd"
// text; and the symmetry operators they carry.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/document_manager.h"
#include "interfaces/pk_model.h"
#include "qor/qor_types.h"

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
struct ModelCell {
    double a = 1.0, b = 1.0, c = 1.0;
    double alpha = 90.0, beta = 90.0, gamma = 90.0;
};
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

// The object every object of a model hangs from.
class CTreeRootObject final : public WemuObject<IPKModelObject>, public CDocumentPart {
public:
    explicit CTreeRootObject(std::shared_ptr<DocumentAnchor> anchor)
        : CDocumentPart(std::move(anchor)) {}

    HRESULT GetProperty(BSTR name, LONG* status, VARIANT* value) override;
    HRESULT SetProperty(BSTR name, LONG* status, VARIANT value) override;
};

class CAtomObject final : public WemuObject<IPKModelObject>, public CDocumentPart {
public:
    CAtomObject(std::shared_ptr<DocumentAnchor> anchor, ModelAtom atom)
        : CDocumentPart(std::move(anchor)), m_atom(std::move(atom)) {}

    HRESULT GetProperty(BSTR name, LONG* status, VARIANT* value) override;
    HRESULT SetProperty(BSTR name, LONG* status, VARIANT value) override;

    const ModelAtom& Atom() const { return m_atom; }
    void SetId(LONG id) { m_atom.id = id; }

private:
    ModelAtom m_atom;
};

// Listeners hear every change of the current frame.
class CTrajectoryObject final : public WemuObject<IPKModelObject>, public CDocumentPart {
public:
    using Listener = ListenerList<LONG>::Listener;

    CTrajectoryObject(std::shared_ptr<DocumentAnchor> anchor, LONG frameCount);

    HRESULT GetProperty(BSTR name, LONG* status, VARIANT* value) override;
    HRESULT SetProperty(BSTR name, LONG* status, VARIANT value) override;

    LONG FrameCount() const { return m_frameCount; }
    LONG CurrentFrame() const { return m_currentFrame; }
    // False for a frame outside 1 to the frame count.
    bool SetCurrentFrame(LONG frame);
    // As loaded from a file: no listener is told.
    void SetFrames(LONG frameCount, LONG currentFrame);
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
    CTreeRootObject* TreeRoot() const { return m_treeRoot.Get(); }
    // The trajectory object: always in a trajectory document, made in a model by CreateObject;
    // null otherwise.
    CTrajectoryObject* Trajectory() const { return m_trajectory.Get(); }
    // A trajectory document (its kind, whatever objects it holds).
    bool IsTrajectory() const { return m_trajectoryDocument; }

private:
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
    std::vector<SymmetryOperator> m_operators;
    QorComPtr<CTrajectoryObject> m_trajectory;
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
// and ".xtd" with the document manager.
HRESULT RegisterModelDocumentClasses();

}  // namespace Host

// 3D model and trajectory documents of the stand-in host and their ".xsd" / ".xtd" text formats.
//
// An ".xsd" file is UTF-8 text, one item per line; blank lines and lines starting with '#' are
// skipped; texts run to the end of their line with backslash escapes (\\ \n \r \t):
//
//   xsd 1                              header, first line ("xtd 1" for a trajectory document)
//   identifier {0000002A-D0C5-4B1E-...} optional; a new one otherwise
//   document Rutile                    the document's name
//   periodicity 3                      0 for a molecule, 3 for a crystal
//   cell 4.594 4.594 2.959 90 90 90    a b c in ångström, alpha beta gamma in degrees
//   symmetry -y+1/2,x+1/2,z+1/2        one line per operator, in order
//   atom Ti 0 0 0 1 0.006 7            element, fractional x y z, occupancy, isotropic U (Å²),
//                                        and the atom's ID when it has one
//   group 1 2 3                        a motion group: the numbers (from 1) of its atoms
//   twister 1 2 3 4 1 4 5              a torsion twister: atoms a b c d, its monitor's visibility
//                                        (1 or 0) and the atoms of its moving side
//   symmetrysystems 2                  how many symmetry systems the model has, when not the usual
//                                        one of a crystal (none for another periodicity)
//   trajectory                         a trajectory object, implied in a trajectory document; the
//                                        lines below describe it
//   parent root                        optional: its "Parent" is the model's tree root
//   trajectorytype trj                 optional: its "TrajectoryType"
//   frames 10                          the frame count (a trajectory document requires it)
//   currentframe 3                     optional (1, or 0 without frames)
//   value 3 Step%20Number 300          a value a frame holds: frame, name (%XX escapes as in a
//                                        chart's values), number; in name and frame order
//   end                                last line
//
// A model file whose trajectory object is of the type "trj" and saved no frames of its own takes
// the frames of the search's trajectory file beside it, of the same name with the extension
// ".trj" (Job1.xtd, Job1.trj), as the server's writer made it: each frame holds the file's values
// under the names "Step Number", "Temperature", "Energy" and "Rwp" (in percent). A trajectory file
// that does not read leaves the trajectory without frames.
//
// Numbers are written in the shortest form that reads back exactly, in the "C" locale.
#include "host/model_document.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "host/document_text.h"
#include "host/host_log.h"
#include "host/scope.h"
#include "server/numerics/angles.h"
#include "server/trajectory_reader.h"

namespace Host {
namespace {

// The separator is chosen by whether the text is still empty, so the first number has no blank
// before it: 90, 90, 120 gives "90 90 120". Callers add their own blank after the keyword.
std::string NumberList(std::initializer_list<double> values) {
    std::string text;
    for (double value : values) text += (text.empty() ? "" : " ") + FormatNumber(value);
    return text;
}

// Unlike NumberList, each number brings its own leading blank, so the result is appended straight
// to a keyword or to another list: 1, 2, 3 gives " 1 2 3", and no atoms give an empty text.
std::string AtomList(const std::vector<LONG>& atoms) {
    std::string text;
    for (LONG atom : atoms) text += " " + std::to_string(atom);
    return text;
}

// The usual number of symmetry systems: one for a crystal.
LONG UsualSymmetrySystems(LONG periodicity) {
    // SetPeriodicity, the writer and the reader all take this number as the default. A saved text
    // leaves out its "symmetrysystems" line when the count equals it, so a change here would also
    // change what such files mean when they are read.
    return periodicity == 3 ? 1 : 0;
}

// Why these atoms make no motion group or twister of a model of atomCount atoms; empty when they
// do.
std::string GroupFault(const std::vector<LONG>& atoms, LONG atomCount) {
    if (atoms.empty()) return "a motion group holds atoms";
    // Sorting a copy brings the lowest and highest number to the ends and duplicates next to each
    // other, while the caller's order stays as it was. In a model of 5 atoms, 2 9 is refused for
    // atom 9, 0 2 for atom 0, and 3 1 3 as an atom named twice.
    std::vector<LONG> sorted = atoms;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.front() < 1 || sorted.back() > atomCount)
        return QorFormat("the model has no atom %1",
                         sorted.front() < 1 ? sorted.front() : sorted.back());
    // Needs the sorted order, as adjacent_find compares neighbours only.
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        return "an atom is named twice";
    return std::string();
}

std::string TwisterFault(const TorsionAtoms& twister, LONG atomCount) {
    // Treating the four atoms as a group checks their range and also that they are four different
    // atoms, since a dihedral with a repeated atom has no angle.
    std::string fault = GroupFault({twister.a, twister.b, twister.c, twister.d}, atomCount);
    if (!fault.empty()) return "the dihedral's atoms: " + fault;
    fault = GroupFault(twister.moving, atomCount);
    if (!fault.empty()) return "the moving side: " + fault;
    auto moves = [&](LONG atom) {
        return std::find(twister.moving.begin(), twister.moving.end(), atom) !=
               twister.moving.end();
    };
    // The axis b->c and the atom a have to stay still while d turns, or setting an angle would not
    // change the dihedral by the difference asked for. With a to d being 1 2 3 4, the moving side
    // 4 5 passes, while 5 alone (without d) and 3 4 (with c) are refused.
    if (!moves(twister.d) || moves(twister.a) || moves(twister.b) || moves(twister.c))
        return "the moving side holds d and none of a, b and c";
    return std::string();
}

}  // namespace

bool IsValidCell(const ModelCell& cell) {
    using Numerics::kDegree;
    // The comparison is negated so that NaN, which compares false with everything, is refused
    // along with zero and negative lengths; infinity needs the check of its own.
    for (double length : {cell.a, cell.b, cell.c})
        if (!(length > 0.0) || !std::isfinite(length)) return false;
    // Here the negated range refuses NaN and both infinities as well, so no isfinite is needed.
    for (double angle : {cell.alpha, cell.beta, cell.gamma})
        if (!(angle > 0.0 && angle < 180.0)) return false;
    double ca = std::cos(cell.alpha * kDegree), cb = std::cos(cell.beta * kDegree),
           cg = std::cos(cell.gamma * kDegree);
    // Three angles that are each in range may still not close into a cell. For 60, 60 and 150
    // degrees the sum is 1 - 0.25 - 0.25 - 0.75 - 0.433 = -0.683, so the cell is refused; three
    // right angles give 1.
    return 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg > 0.0;
}

bool IsValidAtom(const ModelAtom& atom) {
    bool finite = std::isfinite(atom.x) && std::isfinite(atom.y) && std::isfinite(atom.z) &&
                  std::isfinite(atom.occupancy) && std::isfinite(atom.uIso);
    // The element is written unescaped as one field of an "atom" line, so a blank or line break
    // within it would shift the fields after it when the text is read back.
    return finite && !atom.element.empty() &&
           atom.element.find_first_of(" \t\r\n") == std::string::npos;
}

// The kind of document is fixed here by whether a frame count is given, even a count of 0, and
// loading or clearing does not change it. The tree root is also made once and outlives every load.
// Each Adopt takes over the creation reference of the new object, so no further AddRef is made.
CModelDocument::CModelDocument(std::optional<LONG> frameCount)
    : CHostDocument(frameCount ? "Trajectory" : "Model"),
      m_trajectoryDocument(frameCount.has_value()),
      m_treeRoot(QorComPtr<CTreeRootObject>::Adopt(WemuNew<CTreeRootObject>(Anchor()))) {
    if (frameCount)
        m_trajectory =
            QorComPtr<CTrajectoryObject>::Adopt(WemuNew<CTrajectoryObject>(Anchor(), *frameCount));
}

HRESULT CModelDocument::get_Periodicity(LONG* periodicity) {
    HOST_ENTER("IPKAtomistic3dDocument::get_Periodicity");
    return OutValue(periodicity, m_periodicity);
}

HRESULT CModelDocument::put_Periodicity(LONG periodicity) {
    HOST_ENTER("IPKAtomistic3dDocument::put_Periodicity", std::to_string(periodicity));
    // The host-side setter raises QorResult for a value outside 0 to 3, so it runs inside
    // CaughtToResult, which gives the caller its HRESULT. The other calls that pass on to a
    // raising setter have the same shape.
    return CaughtToResult(CLSID_Atomistic3dDocument, IID_IPKAtomistic3dDocument, [&] {
        SetPeriodicity(periodicity);
        return S_OK;
    });
}

HRESULT CModelDocument::GetCell(double* a, double* b, double* c, double* alpha, double* beta,
                                double* gamma) {
    HOST_ENTER("IPKAtomistic3dDocument::GetCell");
    // Every pointer is checked before the first one is written, so a refused call leaves all of
    // the caller's variables as they were.
    if (!a || !b || !c || !alpha || !beta || !gamma) return E_POINTER;
    *a = m_cell.a, *b = m_cell.b, *c = m_cell.c;
    *alpha = m_cell.alpha, *beta = m_cell.beta, *gamma = m_cell.gamma;
    return S_OK;
}

HRESULT CModelDocument::SetCell(double a, double b, double c, double alpha, double beta,
                                double gamma) {
    HOST_ENTER("IPKAtomistic3dDocument::SetCell", NumberList({a, b, c, alpha, beta, gamma}));
    return CaughtToResult(CLSID_Atomistic3dDocument, IID_IPKAtomistic3dDocument, [&] {
        SetCell(ModelCell{a, b, c, alpha, beta, gamma});
        return S_OK;
    });
}

HRESULT CModelDocument::get_AtomCount(LONG* count) {
    HOST_ENTER("IPKAtomistic3dDocument::get_AtomCount");
    return OutValue(count, AtomCount());
}

HRESULT CModelDocument::AddAtom(BSTR element, double x, double y, double z, double occupancy,
                                double uIso) {
    std::string symbol = WemuExports::BstrToUtf8(element);
    HOST_ENTER("IPKAtomistic3dDocument::AddAtom",
               symbol + " " + NumberList({x, y, z, occupancy, uIso}));
    return CaughtToResult(CLSID_Atomistic3dDocument, IID_IPKAtomistic3dDocument, [&] {
        // Calls the host-side overload, which checks the atom and raises QorResult. The ID is not
        // among the arguments and stays at its default of 0, meaning none.
        AddAtom(ModelAtom{symbol, x, y, z, occupancy, uIso});
        return S_OK;
    });
}

HRESULT CModelDocument::GetAtom(LONG index, BSTR* element, double* x, double* y, double* z,
                                double* occupancy, double* uIso) {
    HOST_ENTER("IPKAtomistic3dDocument::GetAtom", std::to_string(index));
    if (!element || !x || !y || !z || !occupancy || !uIso) return E_POINTER;
    // Must come before Atom, whose bounds-checked access throws for a bad index, and nothing here
    // would turn that exception into a result. The numbering is from 1, so in a model of 3 atoms
    // both 0 and 4 are refused.
    if (index < 1 || index > AtomCount()) return E_INVALIDARG;
    const ModelAtom& atom = Atom(index);
    *element = WemuExports::SysAllocStringUtf8(atom.element);
    *x = atom.x, *y = atom.y, *z = atom.z, *occupancy = atom.occupancy, *uIso = atom.uIso;
    return S_OK;
}

// The groups and twisters go with their atoms.
HRESULT CModelDocument::RemoveAllAtoms() {
    HOST_ENTER("IPKAtomistic3dDocument::RemoveAllAtoms");
    // Groups and twisters refer to atoms by number, not by pointer. If they were kept, their
    // numbers would name no atom, or other atoms once new ones are added.
    m_atoms.clear();
    m_groups.clear();
    m_twisters.clear();
    return S_OK;
}

HRESULT CModelDocument::get_SymmetryOperatorCount(LONG* count) {
    HOST_ENTER("IPKAtomistic3dDocument::get_SymmetryOperatorCount");
    return OutValue(count, static_cast<LONG>(m_operators.size()));
}

HRESULT CModelDocument::GetSymmetryOperator(LONG index, BSTR* triplet) {
    HOST_ENTER("IPKAtomistic3dDocument::GetSymmetryOperator", std::to_string(index));
    // The access below is not bounds-checked, so this range check is what keeps it inside the
    // list. The text is made anew from the stored operator, so it may be spelled differently from
    // the triplet that was added.
    if (index < 1 || index > static_cast<LONG>(m_operators.size())) return E_INVALIDARG;
    return OutText(triplet, m_operators[index - 1].ToText());
}

HRESULT CModelDocument::AddSymmetryOperator(BSTR triplet) {
    std::string text = WemuExports::BstrToUtf8(triplet);
    HOST_ENTER("IPKAtomistic3dDocument::AddSymmetryOperator", text);
    return CaughtToResult(CLSID_Atomistic3dDocument, IID_IPKAtomistic3dDocument, [&] {
        std::optional<SymmetryOperator> parsed = SymmetryOperator::Parse(text);
        if (!parsed)
            throw QorResult(E_INVALIDARG, QorFormat("'%1' is not a symmetry operator.", text));
        // Operators are appended in the order given, without a check for duplicates. The displayed
        // copies are not recomputed here.
        m_operators.push_back(*parsed);
        return S_OK;
    });
}

HRESULT CModelDocument::RemoveAllSymmetryOperators() {
    HOST_ENTER("IPKAtomistic3dDocument::RemoveAllSymmetryOperators");
    // Only the operators go; the displayed copies stay as last computed until the display is
    // regenerated or the content is loaded or cleared.
    m_operators.clear();
    return S_OK;
}

HRESULT CModelDocument::get_TreeRoot(IPKModelObject** root) {
    HOST_ENTER("IPKAtomistic3dDocument::get_TreeRoot");
    if (!root) return E_POINTER;
    *root = m_treeRoot.Get();
    (*root)->AddRef();
    return S_OK;
}

// Makes only a "Trajectory", and at most one for a model. Another type is answered with S_FALSE
// and a null object, which a caller testing with SUCCEEDED alone would take for success. A second
// trajectory gets E_INVALIDARG, so in a trajectory document, which is born with one, this always
// fails for that type.
HRESULT CModelDocument::CreateObject(BSTR type, IPKModelObject** object) {
    std::string kind = WemuExports::BstrToUtf8(type);
    HOST_ENTER("IPKAtomistic3dDocument::CreateObject", kind);
    if (!object) return E_POINTER;
    *object = nullptr;
    if (kind != "Trajectory") return S_FALSE;
    if (m_trajectory) {
        QorResult::SetLastError(E_INVALIDARG, "The model holds a trajectory already.");
        return E_INVALIDARG;
    }
    // The new object starts with no frames. The document keeps the creation reference, and the
    // caller gets a second one through the AddRef below.
    m_trajectory = QorComPtr<CTrajectoryObject>::Adopt(WemuNew<CTrajectoryObject>(Anchor(), 0));
    *object = m_trajectory.Get();
    (*object)->AddRef();
    return S_OK;
}

namespace {
// Whether a model's text has the line of its trajectory object.
bool HoldsTrajectoryObject(std::string_view text) {
    // Matching the line breaks on both sides finds the keyword only when it is a whole line:
    // "trajectorytype trj" and "document trajectory" do not match. The header line comes first, so
    // a break always precedes the keyword, and the second search serves files with CR LF line
    // ends.
    return text.find("\ntrajectory\n") != std::string_view::npos ||
           text.find("\ntrajectory\r") != std::string_view::npos;
}
}  // namespace

std::string CModelDocument::ProgId() const {
    return IsTrajectory() ? kTrajectoryDocumentProgId : kModelDocumentProgId;
}

// The pointers are borrowed: no reference is added, so they are good only while the document keeps
// the objects. The tree root is not in the list. The casts name IPKModelObject because some of
// these classes have more than one interface, and so more than one way to IUnknown.
std::vector<IUnknown*> CModelDocument::ContentObjects() {
    std::vector<IUnknown*> objects;
    objects.reserve(1 + m_atoms.size() + m_groups.size() + m_twisters.size() + m_systems.size());
    if (m_trajectory) objects.push_back(static_cast<IPKModelObject*>(m_trajectory.Get()));
    for (const QorComPtr<CAtomObject>& atom : m_atoms)
        objects.push_back(static_cast<IPKModelObject*>(atom.Get()));
    for (const QorComPtr<CMotionGroupObject>& group : m_groups)
        objects.push_back(static_cast<IPKModelObject*>(group.Get()));
    for (const QorComPtr<CTorsionTwisterObject>& twister : m_twisters)
        objects.push_back(static_cast<IPKModelObject*>(twister.Get()));
    for (const QorComPtr<CSymmetrySystemObject>& system : m_systems)
        objects.push_back(static_cast<IPKModelObject*>(system.Get()));
    return objects;
}

void CModelDocument::SetPeriodicity(LONG periodicity) {
    if (periodicity < 0 || periodicity > 3)
        throw QorResult(E_INVALIDARG, QorFormat("Periodicity %1 is not 0 to 3.", periodicity));
    // The systems are rebuilt only when the value really changes. Going from 0 to 3 leaves one
    // system and from 3 to 2 none, but setting 3 on a crystal that was loaded with two systems
    // keeps both.
    if (periodicity != m_periodicity) {
        m_systems.clear();
        if (UsualSymmetrySystems(periodicity) == 1) AddSymmetrySystem();
    }
    m_periodicity = periodicity;
}

void CModelDocument::SetCell(const ModelCell& cell) {
    if (!IsValidCell(cell)) throw QorResult(E_INVALIDARG, "The cell parameters make no cell.");
    // The atoms hold fractional coordinates, which stay as they are, so a new cell changes their
    // Cartesian positions.
    m_cell = cell;
}

const ModelAtom& CModelDocument::Atom(LONG index) const {
    // The bounds-checked access throws std::out_of_range for a bad index. Index 0 becomes -1,
    // which turns into a huge unsigned number and is refused too. The reference is good only while
    // the atom object lives.
    return m_atoms.at(index - 1)->Atom();
}

Numerics::Vector3 CModelDocument::CartesianPosition(LONG atom) const {
    const ModelAtom& held = Atom(atom);
    // The frame is built from the current cell at each call, so no stored matrix can fall out of
    // step with it. In a cell of 4, 5 and 6 Å with right angles, an atom at 0.5 0 0 lies 2 Å from
    // the origin.
    return Frame().ToCartesian({held.x, held.y, held.z});
}

void CModelDocument::MoveAtom(LONG atom, const Numerics::Vector3& cartesian) {
    // The inverse of CartesianPosition, applied to the existing object, so pointers to the atom
    // stay good.
    m_atoms.at(atom - 1)->SetPosition(Frame().ToFractional(cartesian));
}

CMotionGroupObject* CModelDocument::AddMotionGroup(std::vector<LONG> atoms) {
    // The numbers are checked against the atoms present now, so the atoms have to be added first.
    // The check also has to precede the std::move below, which empties the list. The pointer
    // returned is borrowed from the document.
    std::string fault = GroupFault(atoms, AtomCount());
    if (!fault.empty()) throw QorResult(E_INVALIDARG, "No motion group: " + fault + ".");
    m_groups.push_back(QorComPtr<CMotionGroupObject>::Adopt(
        WemuNew<CMotionGroupObject>(Anchor(), std::move(atoms))));
    return m_groups.back().Get();
}

CTorsionTwisterObject* CModelDocument::AddTorsionTwister(TorsionAtoms atoms, bool monitorVisible) {
    std::string fault = TwisterFault(atoms, AtomCount());
    if (!fault.empty()) throw QorResult(E_INVALIDARG, "No torsion twister: " + fault + ".");
    m_twisters.push_back(QorComPtr<CTorsionTwisterObject>::Adopt(
        WemuNew<CTorsionTwisterObject>(Anchor(), std::move(atoms), monitorVisible)));
    return m_twisters.back().Get();
}

void CModelDocument::RefuseWrites(const std::string& type, bool refused) {
    // The types are kept as a set, so refusing the same type twice still takes just one call to
    // allow it again.
    if (refused)
        m_refusedWrites.insert(type);
    else
        m_refusedWrites.erase(type);
}

void CModelDocument::AddAtom(const ModelAtom& atom) {
    if (!IsValidAtom(atom))
        throw QorResult(E_INVALIDARG,
                        "An atom needs an element symbol without blanks and finite numbers.");
    m_atoms.push_back(QorComPtr<CAtomObject>::Adopt(WemuNew<CAtomObject>(Anchor(), atom)));
}

HRESULT CModelDocument::ExportText(const std::string& exporterProgId, std::string* text) const {
    // The exporter alone decides the header, not the kind of the document: a trajectory document
    // can be written as "xsd" text and a model under the "xtd" header. Saving through WriteText
    // uses the document's own kind instead.
    if (exporterProgId == kXsdExporterProgId || exporterProgId == kXtdExporterProgId) {
        *text = TextWithHeader(exporterProgId == kXtdExporterProgId);
        return S_OK;
    }
    return CDocumentBase::ExportText(exporterProgId, text);
}

std::string CModelDocument::WriteText() const {
    return TextWithHeader(IsTrajectory());
}

// The order of the lines matters to ReadText. Atoms come before the groups and twisters, whose
// numbers are checked against the atoms read so far, and in model text the "trajectory" line comes
// before the lines that describe it, which are refused without it.
std::string CModelDocument::TextWithHeader(bool trajectoryHeader) const {
    std::string text =
        std::string(trajectoryHeader ? "xtd 1" : "xsd 1") + "\nidentifier " +
        EscapeLine(Identifier()) + "\ndocument " + EscapeLine(Name()) + "\nperiodicity " +
        std::to_string(m_periodicity) + "\ncell " +
        NumberList({m_cell.a, m_cell.b, m_cell.c, m_cell.alpha, m_cell.beta, m_cell.gamma}) + "\n";
    for (const SymmetryOperator& op : m_operators) text += "symmetry " + op.ToText() + "\n";
    for (const QorComPtr<CAtomObject>& object : m_atoms) {
        const ModelAtom& atom = object->Atom();
        // An ID of 0 is left out, which makes a line of six fields; the reader takes a missing
        // seventh field as 0, so both forms come back the same.
        text += "atom " + atom.element + " " +
                NumberList({atom.x, atom.y, atom.z, atom.occupancy, atom.uIso}) +
                (atom.id != 0 ? " " + std::to_string(atom.id) : std::string()) + "\n";
    }
    for (const QorComPtr<CMotionGroupObject>& group : m_groups)
        text += "group" + AtomList(group->Atoms()) + "\n";
    for (const QorComPtr<CTorsionTwisterObject>& twister : m_twisters) {
        const TorsionAtoms& atoms = twister->Atoms();
        text += "twister" + AtomList({atoms.a, atoms.b, atoms.c, atoms.d}) +
                (twister->MonitorVisible() ? " 1" : " 0") + AtomList(atoms.moving) + "\n";
    }
    // A crystal with one system and a molecule with none write nothing here; a crystal with two
    // writes "symmetrysystems 2", and one without any "symmetrysystems 0".
    if (SymmetrySystemCount() != UsualSymmetrySystems(m_periodicity))
        text += "symmetrysystems " + std::to_string(SymmetrySystemCount()) + "\n";
    if (m_trajectory) {
        // A trajectory document's text implies its trajectory object.
        if (!trajectoryHeader) text += "trajectory\n";
        if (m_trajectory->HasRootParent()) text += "parent root\n";
        if (!m_trajectory->TrajectoryType().empty())
            text += "trajectorytype " + EscapeLine(m_trajectory->TrajectoryType()) + "\n";
        text += "frames " + std::to_string(m_trajectory->FrameCount()) + "\ncurrentframe " +
                std::to_string(m_trajectory->CurrentFrame()) + "\n";
        // The nested maps give the values in name order and then in frame order, so the same
        // content always makes the same text. Names are encoded because the fields of the line are
        // split at blanks.
        for (const auto& [name, values] : m_trajectory->FrameValues())
            for (const auto& [frame, value] : values)
                text += "value " + std::to_string(frame) + " " + EncodeField(name) + " " +
                        FormatNumber(value) + "\n";
    }
    return text + "end\n";
}

// Works in two stages: the whole text is parsed and checked into local variables, and only then is
// the document changed. A text refused at any line therefore leaves the old content untouched. The
// code after each Fail relies on it not returning.
void CModelDocument::ReadText(std::string_view source) {
    const char* header = IsTrajectory() ? "xtd" : "xsd";
    DocumentTextReader reader(source);
    reader.Expect("the header");
    // A trajectory document also reads the text of a model that holds a trajectory object.
    const bool modelText =
        IsTrajectory() && reader.Keyword() == "xsd" && HoldsTrajectoryObject(source);
    if ((reader.Keyword() != header && !modelText) || reader.Rest() != "1")
        reader.Fail(QorFormat("expected the header '%1 1'", header));

    // A text without these two lines keeps the document's present identifier and name. The other
    // items start from empty or default values, so what a text does not mention is reset and not
    // carried over from the old content.
    std::string identifier = Identifier();
    std::string name = Name();
    LONG periodicity = 0;
    ModelCell cell;
    std::vector<SymmetryOperator> operators;
    std::vector<QorComPtr<CAtomObject>> atoms;
    std::vector<std::vector<LONG>> groups;
    std::vector<std::pair<TorsionAtoms, bool>> twisters;
    std::optional<LONG> systems;
    // True from the start in a trajectory document, so its text needs no "trajectory" line before
    // the frames and the other details.
    bool hasTrajectory = IsTrajectory();
    bool rootParent = false;
    std::string trajectoryType;
    std::optional<LONG> frames;
    std::optional<LONG> currentFrame;
    struct FrameValue {
        LONG frame;
        std::string name;
        double value;
    };
    std::vector<FrameValue> frameValues;
    auto numbers = [&](std::size_t count) {
        std::vector<double> values;
        for (std::string_view field : reader.Fields(count)) values.push_back(reader.Number(field));
        return values;
    };
    auto numbersOfLine = [&] {
        std::vector<LONG> numbers;
        // A line cannot have more fields than characters, so the length of the rest serves as an
        // upper limit that is never reached too early.
        for (std::string_view field : reader.Fields(0, reader.Rest().size()))
            numbers.push_back(reader.Integer(field));
        return numbers;
    };
    // Called first by every keyword that describes a trajectory, so in a model's text the
    // "trajectory" line has to stand above them.
    auto ofTrajectory = [&] {
        if (!hasTrajectory)
            reader.Fail(QorFormat("'%1' belongs to a trajectory", reader.Keyword()));
    };
    while (reader.NextItem()) {
        std::string_view keyword = reader.Keyword();
        if (keyword == "identifier") {
            identifier = UnescapeLine(reader.Rest());
        } else if (keyword == "document") {
            name = UnescapeLine(reader.Rest());
        } else if (keyword == "periodicity") {
            periodicity = reader.Integer(reader.Fields(1)[0]);
            if (periodicity < 0 || periodicity > 3) reader.Fail("periodicity is 0 to 3");
        } else if (keyword == "cell") {
            std::vector<double> v = numbers(6);
            cell = ModelCell{v[0], v[1], v[2], v[3], v[4], v[5]};
            if (!IsValidCell(cell)) reader.Fail("the cell parameters make no cell");
        } else if (keyword == "symmetry") {
            std::optional<SymmetryOperator> parsed = SymmetryOperator::Parse(reader.Rest());
            if (!parsed) reader.Fail(QorFormat("'%1' is not a symmetry operator", reader.Rest()));
            operators.push_back(*parsed);
        } else if (keyword == "atom") {
            std::vector<std::string_view> fields = reader.Fields(6, 7);
            ModelAtom atom{std::string(fields[0]),
                           reader.Number(fields[1]),
                           reader.Number(fields[2]),
                           reader.Number(fields[3]),
                           reader.Number(fields[4]),
                           reader.Number(fields[5]),
                           fields.size() == 7 ? reader.Integer(fields[6]) : 0};
            if (!IsValidAtom(atom)) reader.Fail("atom numbers must be finite");
            // The objects are made while parsing but held only by the local list; if a later line
            // is refused, they are released with it.
            atoms.push_back(QorComPtr<CAtomObject>::Adopt(WemuNew<CAtomObject>(Anchor(), atom)));
        } else if (keyword == "group") {
            groups.push_back(numbersOfLine());
            // The count is that of the atoms read up to this line, so a group placed above its
            // atoms is refused even if they follow later.
            std::string fault = GroupFault(groups.back(), static_cast<LONG>(atoms.size()));
            if (!fault.empty()) reader.Fail(fault);
        } else if (keyword == "twister") {
            std::vector<LONG> numbers = numbersOfLine();
            // Four atoms, the monitor and at least one moving atom, as d itself has to move. In "1
            // 2 3 4 1 4 5" the dihedral is 1 2 3 4, the fifth number makes the monitor visible,
            // and 4 and 5 are the moving side.
            if (numbers.size() < 6)
                reader.Fail("a twister names a, b, c, d, its monitor (1 or 0) and its moving side");
            if (numbers[4] != 0 && numbers[4] != 1)
                reader.Fail("a monitor is visible (1) or not (0)");
            TorsionAtoms twister{numbers[0], numbers[1], numbers[2], numbers[3],
                                 std::vector<LONG>(numbers.begin() + 5, numbers.end())};
            std::string fault = TwisterFault(twister, static_cast<LONG>(atoms.size()));
            if (!fault.empty()) reader.Fail(fault);
            twisters.emplace_back(std::move(twister), numbers[4] == 1);
        } else if (keyword == "symmetrysystems") {
            systems = reader.Integer(reader.Fields(1)[0]);
            if (*systems < 0 || *systems > 16) reader.Fail("a model has 0 to 16 symmetry systems");
        } else if (keyword == "trajectory") {
            // A second "trajectory" line is an error in a model only. In a trajectory document the
            // line adds nothing, but it has to be accepted because model text with a trajectory
            // object may be read there.
            if (hasTrajectory && !IsTrajectory()) reader.Fail("a model holds one trajectory");
            hasTrajectory = true;
        } else if (keyword == "parent") {
            ofTrajectory();
            if (reader.Rest() != "root") reader.Fail("a trajectory's parent is 'root'");
            rootParent = true;
        } else if (keyword == "trajectorytype") {
            ofTrajectory();
            trajectoryType = UnescapeLine(reader.Rest());
        } else if (keyword == "frames") {
            ofTrajectory();
            frames = reader.Integer(reader.Fields(1)[0]);
            if (*frames < 0) reader.Fail("a negative frame count");
        } else if (keyword == "currentframe") {
            ofTrajectory();
            currentFrame = reader.Integer(reader.Fields(1)[0]);
        } else if (keyword == "value") {
            ofTrajectory();
            std::vector<std::string_view> fields = reader.Fields(3);
            frameValues.push_back(
                {reader.Integer(fields[0]), reader.Text(fields[1]), reader.Number(fields[2])});
            if (frameValues.back().frame < 1) reader.Fail("a frame is numbered from 1");
        } else {
            reader.Fail(QorFormat("unknown keyword '%1'", keyword));
        }
    }
    if (IsTrajectory() && !frames) reader.Fail("a trajectory document needs 'frames'");
    LONG frameCount = frames.value_or(0);
    // Checked after the loop, because "currentframe" may stand above "frames". With 10 frames a
    // missing current frame becomes 1 and an 11 is refused; without frames only 0 passes.
    LONG current = currentFrame.value_or(frameCount > 0 ? 1 : 0);
    if (hasTrajectory && (frameCount > 0 ? (current < 1 || current > frameCount) : current != 0))
        reader.Fail(QorFormat("current frame %1 outside 1 to %2", current, frameCount));
    // Also waits for the end of the text, since a "value" line may come before the frame count is
    // known.
    for (const FrameValue& value : frameValues)
        if (value.frame > frameCount)
            reader.Fail(
                QorFormat("a value of frame %1 beyond the %2 frames", value.frame, frameCount));
    // An object that is already there is filled anew and not replaced, so pointers to it and its
    // listeners survive a reload.
    if (hasTrajectory && !m_trajectory)
        m_trajectory = QorComPtr<CTrajectoryObject>::Adopt(WemuNew<CTrajectoryObject>(Anchor(), 0));
    if (!hasTrajectory) m_trajectory.Release();
    if (m_trajectory) {
        // The frame count has to be set before the values, because SetFrameValue refuses a frame
        // beyond it. SetFrames drops only the values beyond the new count, so the remaining old
        // ones are cleared separately.
        m_trajectory->SetFrames(frameCount, current);
        m_trajectory->SetRootParent(rootParent);
        m_trajectory->SetTrajectoryType(trajectoryType);
        m_trajectory->ClearFrameValues();
        for (const FrameValue& value : frameValues)
            m_trajectory->SetFrameValue(value.frame, value.name, value.value);
    }
    SetIdentifier(identifier);
    SetName(name);
    // Assigned directly and not through SetPeriodicity, as the systems are rebuilt below with the
    // count the text gives.
    m_periodicity = periodicity;
    m_cell = cell;
    m_operators.swap(operators);
    m_atoms.swap(atoms);
    m_groups.clear();
    // The numbers were checked against this same list of atoms while parsing, so the objects can
    // be made without a second check.
    for (std::vector<LONG>& group : groups)
        m_groups.push_back(QorComPtr<CMotionGroupObject>::Adopt(
            WemuNew<CMotionGroupObject>(Anchor(), std::move(group))));
    m_twisters.clear();
    for (auto& [twister, visible] : twisters)
        m_twisters.push_back(QorComPtr<CTorsionTwisterObject>::Adopt(
            WemuNew<CTorsionTwisterObject>(Anchor(), std::move(twister), visible)));
    m_systems.clear();
    // A text without the "symmetrysystems" line gets the usual number for its periodicity: one for
    // 3, otherwise none.
    for (LONG i = 0; i < systems.value_or(UsualSymmetrySystems(periodicity)); ++i)
        AddSymmetrySystem();
    // Comes last, because the displayed copies are computed from the atoms and operators that have
    // just been put in place.
    RegenerateDisplay();
}

// Empties the content only. The tree root, the count of display regenerations and the host-side
// switches stay.
void CModelDocument::ClearContent() {
    m_periodicity = 0;
    m_cell = ModelCell();
    m_operators.clear();
    m_atoms.clear();
    m_groups.clear();
    m_twisters.clear();
    m_systems.clear();
    m_display.clear();
    m_trajectory.Release();
    // A trajectory document must always hold a trajectory object, so it gets a new one without
    // frames. Unlike a reload through ReadText, this replaces the object, so listeners of the old
    // one hear nothing of the new.
    if (IsTrajectory())
        m_trajectory = QorComPtr<CTrajectoryObject>::Adopt(WemuNew<CTrajectoryObject>(Anchor(), 0));
}

CModelDocument* NewModelDocument() {
    return WemuNew<CModelDocument>(std::nullopt);
}
void CModelDocument::ReadFilesBeside(const std::string& path) {
    // Frames that the document saved itself take precedence. Once frames have been taken from the
    // file beside it and the document is saved, its text holds them, and the next opening stops
    // here.
    if (!m_trajectory || m_trajectory->TrajectoryType() != "trj" || m_trajectory->FrameCount() > 0)
        return;
    std::string trajectoryFile = std::filesystem::path(path).replace_extension(".trj").string();
    std::error_code ignored;
    // The overload with an error code does not throw, so a path that cannot be examined counts as
    // no file.
    if (!std::filesystem::is_regular_file(trajectoryFile, ignored)) return;
    std::vector<Server::TrajectoryFrameValues> frames;
    try {
        frames = Server::ReadTrajectoryValues(trajectoryFile);
    } catch (const std::runtime_error&) {
        return;  // the document opens as its file made it, without frames
    }
    // LONG has 32 bits, so a greater number of frames would not survive the conversion below; such
    // a file leaves the trajectory without frames.
    if (frames.size() > 0x7FFFFFFF) return;
    const auto count = static_cast<LONG>(frames.size());
    // As in ReadText, the count comes first, or SetFrameValue would refuse every frame.
    m_trajectory->SetFrames(count, count > 0 ? 1 : 0);
    for (LONG frame = 1; frame <= count; ++frame) {
        // Frames are numbered from 1 but the vector from 0, so frame 1 takes the element at 0.
        const Server::TrajectoryFrameValues& values = frames[std::size_t(frame - 1)];
        m_trajectory->SetFrameValue(frame, "Step Number", values.stepNumber);
        m_trajectory->SetFrameValue(frame, "Temperature", values.temperature);
        m_trajectory->SetFrameValue(frame, "Energy", values.energy);
        m_trajectory->SetFrameValue(frame, "Rwp", values.rwp);
    }
}

// A plain count converts to an optional that has a value, so even 0 makes a trajectory document;
// NewModelDocument passes nullopt to get a model.
CModelDocument* NewTrajectoryDocument(LONG frameCount) {
    return WemuNew<CModelDocument>(frameCount);
}

// The two file formats are registered first and stay registered even if a class registration after
// them fails. The first failing registration ends the sequence and its status is returned.
HRESULT RegisterModelDocumentClasses() {
    RegisterDocumentFormat(".xsd", [](std::string_view) {
        return static_cast<IUnknown*>(static_cast<IHFDocumentRoot*>(NewModelDocument()));
    });
    // A ".xtd" file holds a trajectory document, or the model text of an atomistic document saved
    // as a trajectory's file (through the ".xsd" exporter). A model with its trajectory object
    // opens as a trajectory document, as the launch's export does; one without opens as a model.
    RegisterDocumentFormat(".xtd", [](std::string_view text) {
        // The character after "xsd 1" has to end the line, so a header such as "xsd 10" does not
        // count as model text. The length is tested before text[5] is read, which keeps a shorter
        // text from being read past its end.
        bool modelText = text.compare(0, 5, "xsd 1") == 0 && text.size() > 5 &&
                         (text[5] == '\n' || text[5] == '\r');
        // The text only decides which kind of empty document is made; its content is not loaded
        // here. Whatever is not model text without a trajectory gets a trajectory document, whose
        // ReadText then accepts or refuses the header.
        CModelDocument* made = modelText && !HoldsTrajectoryObject(text) ? NewModelDocument()
                                                                         : NewTrajectoryDocument(0);
        // The cast goes through IHFDocumentRoot to name one definite path to IUnknown. The pointer
        // handed over carries the creation reference of the new document.
        return static_cast<IUnknown*>(static_cast<IHFDocumentRoot*>(made));
    });
    HRESULT status = RegisterModelObjectClasses();
    if (FAILED(status)) return status;
    status = RegisterDocumentClass(
        CLSID_Atomistic3dDocument, kModelDocumentProgId, "VORovodozar.Atomistic3dDocument.1",
        [] { return static_cast<IUnknown*>(static_cast<IHFDocumentRoot*>(NewModelDocument())); });
    if (FAILED(status)) return status;
    return RegisterDocumentClass(
        CLSID_AtomisticTrajectory3dDocument, "VORovodozar.AtomisticTrajectory3dDocument",
        kTrajectoryDocumentProgId, [] {
            return static_cast<IUnknown*>(static_cast<IHFDocumentRoot*>(NewTrajectoryDocument(0)));
        });
}

}  // namespace Host

// The objects of the stand-in's 3D models and their properties: the tree root, atoms, motion groups
// with the transform matrix that moves them, torsion twisters and the trajectory object.
#include <algorithm>
#include <cmath>

#include "host/host_log.h"
#include "host/model_document.h"
#include "server/numerics/angles.h"

namespace Host {
namespace {

using Numerics::Vector3;

// Callers may pass a null status; the outcome is then dropped without failing the call.
void SetStatus(LONG* status, LONG value) {
    if (status) *status = value;
}

// The pointer is borrowed: no reference is added, so it may be used only while the variant lives.
// Types other than the two object types give null, by-reference variants included.
IUnknown* ObjectOf(const QorVariant& value) {
    if (value.Type() == VT_UNKNOWN) return value.Get().punkVal;
    if (value.Type() == VT_DISPATCH) return value.Get().pdispVal;
    return nullptr;
}

// COM promises equal pointers for one object only when both are asked for as IUnknown; two
// interfaces of the same object may have different addresses. Two nulls do not count as the same
// object.
bool SameObject(IUnknown* first, IUnknown* second) {
    QorComPtr<IUnknown> one(first, IID_IUnknown, false);
    QorComPtr<IUnknown> other(second, IID_IUnknown, false);
    return one && one.Get() == other.Get();
}

// The vector leads from the second argument to the first: Difference(b, a) is b - a.
Vector3 Difference(const Vector3& to, const Vector3& from) {
    return {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
}
// Right-handed: (1,0,0) x (0,1,0) gives (0,0,1). The signs of Angle and SetAngle both rest on this
// order of the operands.
Vector3 Cross(const Vector3& u, const Vector3& v) {
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}
double Dot(const Vector3& u, const Vector3& v) {
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

}  // namespace

// Packs three coordinates as a one-dimensional VT_ARRAY|VT_R8 with lower bound 0, the same form
// that PositionIn accepts, so a position that was read can be written back unchanged.
QorVariant PositionValue(const Vector3& position) {
    VARIANT value;
    WemuExports::VariantInit(&value);
    value.vt = VT_ARRAY | VT_R8;
    value.parray = WemuExports::SafeArrayCreateVector(VT_R8, 0, 3);
    if (!value.parray) throw std::bad_alloc();
    std::copy(position.begin(), position.end(), static_cast<double*>(value.parray->pvData));
    // The holder has to be built before the local variant is cleared, since the clear destroys the
    // array that was filled above.
    QorVariant held(value);
    WemuExports::VariantClear(&value);
    return held;
}

std::optional<Vector3> PositionIn(const QorVariant& value) {
    // This only fetches the union member; for a variant of another type it is meaningless, so it
    // must not be followed before the type test on the next line has passed.
    const SAFEARRAY* array = value.Get().parray;
    // The type must match exactly: arrays of floats or integers are refused, not converted. The
    // order of the tests matters, because the count may be taken only of a real, non-null array.
    if (value.Type() != (VT_ARRAY | VT_R8) || !array || WemuExports::SafeArrayCount(array) != 3)
        return std::nullopt;
    const auto* data = static_cast<const double*>(array->pvData);
    Vector3 position{data[0], data[1], data[2]};
    for (double coordinate : position)
        if (!std::isfinite(coordinate)) return std::nullopt;
    return position;
}

// Gives null when the part has no document or its document is not a model, so callers have to test
// the result before using it.
CModelDocument* CModelPart::Model() const {
    return dynamic_cast<CModelDocument*>(Document());
}

// Common path of the GetProperty methods: it does the logging, the status and the "Type" property,
// and leaves the other names to the object's reader.
HRESULT CModelPart::AnswerRead(BSTR name, LONG* status, VARIANT* value, const Reader& read) const {
    std::string property = WemuExports::BstrToUtf8(name);
    HOST_ENTER("IPKModelObject::GetProperty", property);
    // Refused is set first so that the early returns below need not touch the status again.
    SetStatus(status, kPropertyRefused);
    if (!value) return E_POINTER;
    // The variant is initialised, not cleared: whatever the caller left in it is overwritten
    // without being released. After an unknown name it stays empty.
    WemuExports::VariantInit(value);
    std::optional<QorVariant> found =
        property == "Type" ? std::optional<QorVariant>(QorVariant::Text(m_type)) : read(property);
    if (!found) return E_INVALIDARG;
    SetStatus(status, kPropertyDone);
    return WemuExports::VariantCopy(value, &found->Get());
}

// Common path of the SetProperty methods. Done and Refused both return S_OK and differ only in the
// status; Unknown returns E_INVALIDARG with a refused status.
HRESULT CModelPart::AnswerWrite(BSTR name, LONG* status, const VARIANT& value,
                                const Writer& write) const {
    std::string property = WemuExports::BstrToUtf8(name);
    QorVariant given(value);
    HOST_ENTER("IPKModelObject::SetProperty",
               property + " " + (ObjectOf(given) ? std::string("object") : ValueField(given)));
    CModelDocument* model = Model();
    // The order decides the answer: when the model refuses writes for this type, the writer is not
    // called, so even an unknown name ends as Refused with S_OK. A part without a model skips that
    // question.
    Written written = property == "Type"                      ? Written::Refused
                      : model && model->RefusesWrites(m_type) ? Written::Refused
                                                              : write(property, given);
    SetStatus(status, written == Written::Done ? kPropertyDone : kPropertyRefused);
    return written == Written::Unknown ? E_INVALIDARG : S_OK;
}

HRESULT CTreeRootObject::GetProperty(BSTR name, LONG* status, VARIANT* value) {
    // The reader knows no name, which leaves "Type" as the root's one readable property.
    return AnswerRead(name, status, value, [](const std::string&) { return std::nullopt; });
}

HRESULT CTreeRootObject::SetProperty(BSTR name, LONG* status, VARIANT value) {
    return AnswerWrite(name, status, value,
                       [](const std::string&, const QorVariant&) { return Written::Unknown; });
}

HRESULT CAtomObject::GetProperty(BSTR name, LONG* status, VARIANT* value) {
    return AnswerRead(name, status, value,
                      [&](const std::string& property) -> std::optional<QorVariant> {
                          // The position comes straight from the stored x, y and z, which
                          // SetPosition takes as fractional coordinates, unlike the Cartesian
                          // "Position" of a free-standing point.
                          if (property == "ElementSymbol") return QorVariant::Text(m_atom.element);
                          if (property == "ID") return QorVariant::Int(m_atom.id);
                          if (property == "Position")
                              return PositionValue({m_atom.x, m_atom.y, m_atom.z});
                          if (property == "Occupancy") return QorVariant::Real(m_atom.occupancy);
                          if (property == "UIso") return QorVariant::Real(m_atom.uIso);
                          return std::nullopt;
                      });
}

HRESULT CAtomObject::SetProperty(BSTR name, LONG* status, VARIANT value) {
    return AnswerWrite(name, status, value,
                       [&](const std::string& property, const QorVariant& given) {
                           if (property == "ElementSymbol") {
                               // The new symbol is tried on a copy and taken over only if the
                               // whole atom is valid, so a refused write leaves the atom
                               // untouched. A value that is not text is tried as an empty symbol.
                               ModelAtom changed = m_atom;
                               changed.element = given.IsText() ? given.Text() : std::string();
                               if (!IsValidAtom(changed)) return Written::Refused;
                               m_atom = changed;
                               return Written::Done;
                           }
                           if (property == "ID") {
                               if (!given.IsInteger()) return Written::Refused;
                               m_atom.id = given.GetInteger();
                               return Written::Done;
                           }
                           if (property == "Position") {
                               std::optional<Vector3> position = PositionIn(given);
                               if (!position) return Written::Refused;
                               SetPosition(*position);
                               return Written::Done;
                           }
                           // These names can be read but not written. Naming them here makes the
                           // write Refused; without this line it would be reported as an unknown
                           // name.
                           if (property == "Occupancy" || property == "UIso")
                               return Written::Refused;
                           return Written::Unknown;
                       });
}

// Stores fractional coordinates as given, without a check; PositionIn has already ruled out
// non-finite values on the property path. Motion groups and twisters work in Cartesian coordinates
// instead and go through the model's CartesianPosition and MoveAtom.
void CAtomObject::SetPosition(const Vector3& fractional) {
    m_atom.x = fractional[0];
    m_atom.y = fractional[1];
    m_atom.z = fractional[2];
}

namespace {

// Atom numbers (from 1) as VT_ARRAY|VT_I4, the form the groups' and twisters' "Atoms" read in.
QorVariant AtomNumbersValue(const std::vector<LONG>& atoms) {
    VARIANT value;
    WemuExports::VariantInit(&value);
    value.vt = VT_ARRAY | VT_I4;
    // An empty list asks for an array of zero elements and the copy then moves nothing, so "Atoms"
    // still reads as an array and not as an empty variant.
    value.parray = WemuExports::SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(atoms.size()));
    if (!value.parray) throw std::bad_alloc();
    std::copy(atoms.begin(), atoms.end(), static_cast<LONG*>(value.parray->pvData));
    QorVariant held(value);
    // As in PositionValue, the local array may go only after the holder has been built from the
    // variant.
    WemuExports::VariantClear(&value);
    return held;
}

}  // namespace

HRESULT CMotionGroupObject::GetProperty(BSTR name, LONG* status, VARIANT* value) {
    return AnswerRead(name, status, value,
                      [&](const std::string& property) -> std::optional<QorVariant> {
                          if (property == "AtomCount")
                              return QorVariant::Int(static_cast<std::int32_t>(m_atoms.size()));
                          if (property == "Atoms") return AtomNumbersValue(m_atoms);
                          return std::nullopt;
                      });
}

HRESULT CMotionGroupObject::SetProperty(BSTR name, LONG* status, VARIANT value) {
    return AnswerWrite(name, status, value, [](const std::string& property, const QorVariant&) {
        return property == "AtomCount" || property == "Atoms" ? Written::Refused : Written::Unknown;
    });
}

// Moves the group's atoms in the model itself; the group holds only their numbers, so the new
// positions show wherever the model is read.
HRESULT CMotionGroupObject::Transform(IPKTransformMatrix* matrix) {
    HOST_ENTER("IPKMovingPart::Transform");
    if (!matrix) return E_POINTER;
    CModelDocument* model = Model();
    if (!model) return Refuse(E_UNEXPECTED, "The motion group's model is gone.");
    std::array<double, 12> elements{};
    // The elements are fetched through the interface, so the matrix may be of another class than
    // CTransformMatrix.
    HRESULT status = matrix->GetElements(elements.data());
    if (FAILED(status)) return status;
    // SetElements makes the same check, but a matrix of another class need not have done so.
    // Checking all twelve before the first move keeps the group from being moved halfway.
    for (double element : elements)
        if (!std::isfinite(element))
            return Refuse(E_INVALIDARG, "A transform matrix holds finite elements.");
    // Each entry is moved once from its present position, so a number listed twice would be
    // transformed twice.
    for (LONG atom : m_atoms)
        model->MoveAtom(atom, CTransformMatrix::Apply(elements, model->CartesianPosition(atom)));
    return S_OK;
}

// The dihedral of IUPAC's convention: with b1 = b - a, b2 = c - b, b3 = d - c,
// phi = atan2(|b2| b1.(b2 x b3), (b1 x b2).(b2 x b3)), positive when d, seen along b->c, lies
// counter-clockwise of a.
double CTorsionTwisterObject::Angle() const {
    CModelDocument* model = Model();
    // Without a model the angle reads as 0, which a caller cannot tell from a true dihedral of 0.
    if (!model) return 0.0;
    const Vector3 a = model->CartesianPosition(m_atoms.a), b = model->CartesianPosition(m_atoms.b),
                  c = model->CartesianPosition(m_atoms.c), d = model->CartesianPosition(m_atoms.d);
    const Vector3 b1 = Difference(b, a), b2 = Difference(c, b), b3 = Difference(d, c);
    const Vector3 n2 = Cross(b2, b3);
    // Both arguments carry the same factor, the product of the lengths of the two plane normals,
    // so atan2 needs no normalised vectors. For a (1,0,0), b (0,0,0), c (0,0,1), d (0,1,1): b1 is
    // (-1,0,0), n2 is (-1,0,0) and b1 x b2 is (0,1,0), so atan2(1, 0) gives 90 degrees.
    const double degrees =
        std::atan2(std::sqrt(Dot(b2, b2)) * Dot(b1, n2), Dot(Cross(b1, b2), n2)) *
        Numerics::kDegreesPerRadian;
    // atan2 can return -pi for a flat trans arrangement, depending on the sign of a zero. Folding
    // it to 180 gives that arrangement one value and keeps the range above -180 and up to 180.
    return degrees <= -180.0 ? 180.0 : degrees;
}

// Turns the moving side by the difference to the wanted angle, right-handed about the axis
// b->c (which raises the dihedral by that difference), by Rodrigues' formula:
// v' = v cos(t) + (u x v) sin(t) + u (u.v)(1 - cos(t)) for v = p - b and the unit axis u.
bool CTorsionTwisterObject::SetAngle(double degrees) {
    CModelDocument* model = Model();
    if (!model || !std::isfinite(degrees)) return false;
    const Vector3 b = model->CartesianPosition(m_atoms.b);
    // The axis is read before any atom moves, and the loop below uses this one copy, so the moves
    // cannot shift it.
    const Vector3 axis = Difference(model->CartesianPosition(m_atoms.c), b);
    const double length = std::sqrt(Dot(axis, axis));
    // Written as a negation so that a NaN length fails too, along with the zero length of b and c
    // at the same place, which would divide by zero below.
    if (!(length > 0.0)) return false;
    const Vector3 u{axis[0] / length, axis[1] / length, axis[2] / length};
    // The difference is not brought into a range, and need not be: going from -170 to 170 gives
    // 340 degrees, which ends where -20 would. Afterwards Angle() reads the wanted value, up to
    // whole turns, only if d is among the moving atoms and a is not.
    const double turn = (degrees - Angle()) * Numerics::kDegree;
    const double cosine = std::cos(turn), sine = std::sin(turn);
    // Atoms on the axis, b and c included, stay in place even if listed, since their cross product
    // with u is zero.
    for (LONG atom : m_atoms.moving) {
        const Vector3 v = Difference(model->CartesianPosition(atom), b);
        const Vector3 uv = Cross(u, v);
        const double along = Dot(u, v) * (1.0 - cosine);
        Vector3 turned;
        // With the atoms of the example in Angle, going from 90 to 180 turns d by 90: v is
        // (0,1,1), u is (0,0,1), uv is (-1,0,0) and along is 1. The result (-1,0,1) lies opposite
        // a, as a dihedral of 180 asks.
        for (int i = 0; i < 3; ++i) turned[i] = b[i] + v[i] * cosine + uv[i] * sine + u[i] * along;
        model->MoveAtom(atom, turned);
    }
    return true;
}

HRESULT CTorsionTwisterObject::GetProperty(BSTR name, LONG* status, VARIANT* value) {
    return AnswerRead(name, status, value,
                      [&](const std::string& property) -> std::optional<QorVariant> {
                          // The angle is worked out anew from the atoms' positions at each read,
                          // so it follows moves made by other objects.
                          if (property == "Angle") return QorVariant::Real(Angle());
                          if (property == "Atoms")
                              return AtomNumbersValue({m_atoms.a, m_atoms.b, m_atoms.c, m_atoms.d});
                          if (property == "MovingAtoms") return AtomNumbersValue(m_atoms.moving);
                          return std::nullopt;
                      });
}

HRESULT CTorsionTwisterObject::SetProperty(BSTR name, LONG* status, VARIANT value) {
    return AnswerWrite(
        name, status, value, [&](const std::string& property, const QorVariant& given) {
            if (property == "Atoms" || property == "MovingAtoms") return Written::Refused;
            if (property != "Angle") return Written::Unknown;
            // Only a double is taken; an integer variant is refused. The type test comes first, so
            // SetAngle is not run and no atom moves for a value of another type.
            return given.Type() == VT_R8 && SetAngle(given.Double()) ? Written::Done
                                                                     : Written::Refused;
        });
}

HRESULT CTransformMatrix::SetElements(double r11, double r12, double r13, double r21, double r22,
                                      double r23, double r31, double r32, double r33, double t1,
                                      double t2, double t3) {
    // The order is the one Apply indexes: the rows of the 3x3 part in 0 to 8, the translation in 9
    // to 11.
    const std::array<double, 12> elements{r11, r12, r13, r21, r22, r23, r31, r32, r33, t1, t2, t3};
    std::string logged;
    for (double element : elements) logged += (logged.empty() ? "" : " ") + FormatNumber(element);
    HOST_ENTER("IPKTransformMatrix::SetElements", logged);
    // All elements are checked before the member is replaced, so a refused call leaves the former
    // matrix whole.
    for (double element : elements)
        if (!std::isfinite(element))
            return Refuse(E_INVALIDARG, "A transform matrix holds finite elements.");
    m_elements = elements;
    return S_OK;
}

HRESULT CTransformMatrix::GetElements(double* elements) {
    HOST_ENTER("IPKTransformMatrix::GetElements");
    if (!elements) return E_POINTER;
    // Writes twelve doubles; the caller has to provide room for all of them, as
    // CMotionGroupObject::Transform does.
    std::copy(m_elements.begin(), m_elements.end(), elements);
    return S_OK;
}

// Takes the point as a column: the 3x3 part is applied first, then the translation is added. A
// quarter turn about z with a shift of 5 along x, {0,-1,0, 1,0,0, 0,0,1, 5,0,0}, takes (1,0,0) to
// (5,1,0). Nothing requires a pure rotation, so scaling and shear act as well.
Vector3 CTransformMatrix::Apply(const std::array<double, 12>& e, const Vector3& p) {
    return {e[0] * p[0] + e[1] * p[1] + e[2] * p[2] + e[9],
            e[3] * p[0] + e[4] * p[1] + e[5] * p[2] + e[10],
            e[6] * p[0] + e[7] * p[1] + e[8] * p[2] + e[11]};
}

// A negative count becomes 0. Frames count from 1, and 0 as the current frame means there are
// none. The current frame is derived from m_frameCount, so the class must declare that member
// first: members are initialised in order of declaration.
CTrajectoryObject::CTrajectoryObject(std::shared_ptr<DocumentAnchor> anchor, LONG frameCount)
    : CModelPart(std::move(anchor), "Trajectory"),
      m_frameCount(std::max<LONG>(frameCount, 0)),
      m_currentFrame(m_frameCount > 0 ? 1 : 0) {}

HRESULT CTrajectoryObject::GetProperty(BSTR name, LONG* status, VARIANT* value) {
    CModelDocument* model = Model();
    return AnswerRead(
        name, status, value, [&](const std::string& property) -> std::optional<QorVariant> {
            if (property == "CurrentFrame") return QorVariant::Int(m_currentFrame);
            if (property == "FrameCount") return QorVariant::Int(m_frameCount);
            if (property == "TrajectoryType") return QorVariant::Text(m_type);
            // An unset parent, or one whose model is gone, is a successful read of an empty
            // variant; nullopt would turn it into E_INVALIDARG.
            if (property == "Parent")
                return m_rootParent && model
                           ? QorVariant::Unknown(static_cast<IPKModelObject*>(model->TreeRoot()))
                           : QorVariant();
            return std::nullopt;
        });
}

HRESULT CTrajectoryObject::SetProperty(BSTR name, LONG* status, VARIANT value) {
    return AnswerWrite(
        name, status, value, [&](const std::string& property, const QorVariant& given) {
            // A value that is no integer or lies outside the frames is refused, and the current
            // frame stays.
            if (property == "CurrentFrame")
                return given.IsInteger() && SetCurrentFrame(given.GetInteger()) ? Written::Done
                                                                                : Written::Refused;
            if (property == "TrajectoryType") {
                if (!given.IsText()) return Written::Refused;
                m_type = given.Text();
                return Written::Done;
            }
            if (property == "Parent") {
                CModelDocument* model = Model();
                // The one parent accepted is the tree root of the trajectory's own model, compared
                // by COM identity. That is why a flag is enough to remember it, and the read above
                // looks the root up again.
                if (!model ||
                    !SameObject(ObjectOf(given), static_cast<IPKModelObject*>(model->TreeRoot())))
                    return Written::Refused;
                m_rootParent = true;
                return Written::Done;
            }
            if (property == "FrameCount") return Written::Refused;
            return Written::Unknown;
        });
}

// Valid frames run from 1 to m_frameCount, so without frames every number is refused.
bool CTrajectoryObject::SetCurrentFrame(LONG frame) {
    if (frame < 1 || frame > m_frameCount) return false;
    bool changed = frame != m_currentFrame;
    m_currentFrame = frame;
    // Listeners are told after the member is set, so one that reads "CurrentFrame" back sees the
    // new frame. Setting the same frame again succeeds without telling them.
    if (changed) m_listeners.Tell(frame);
    return true;
}

// Takes both numbers as they are and tells no listener; the caller has to keep the current frame
// within the count, or at 0 when there are no frames.
void CTrajectoryObject::SetFrames(LONG frameCount, LONG currentFrame) {
    m_frameCount = frameCount;
    m_currentFrame = currentFrame;
    // Drops the values of frames that no longer exist: with a count of 3 and values at 2, 3 and 4,
    // upper_bound(3) points at 4 and only that one goes. Otherwise they would reappear if the
    // count grew again.
    for (auto& [name, values] : m_frameValues)
        values.erase(values.upper_bound(frameCount), values.end());
}

bool CTrajectoryObject::SetFrameValue(LONG frame, const std::string& name, double value) {
    if (frame < 1 || frame > m_frameCount) return false;
    // The first value under a name creates its map; a second value for the same frame replaces the
    // former.
    m_frameValues[name][frame] = value;
    return true;
}

// Gives nullopt both for an unknown name and for a frame without a value. Using find keeps a
// lookup from adding empty entries, which operator[] would do.
std::optional<double> CTrajectoryObject::FrameValue(LONG frame, const std::string& name) const {
    auto values = m_frameValues.find(name);
    if (values == m_frameValues.end()) return std::nullopt;
    auto value = values->second.find(frame);
    if (value == values->second.end()) return std::nullopt;
    return value->second;
}

}  // namespace Host

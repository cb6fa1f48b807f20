// 3D model and trajectory documents of the stand-in host, their ".xsd" / ".xtd" text formats and
// symmetry operators.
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
//   trajectory                         a trajectory object, implied in a trajectory document; the
//                                        lines below describe it
//   parent root                        optional: its "Parent" is the model's tree root
//   trajectorytype trj                 optional: its "TrajectoryType"
//   frames 10                          the frame count (a trajectory document requires it)
//   currentframe 3                     optional (1, or 0 without frames)
//   end                                last line
//
// Numbers are written in the shortest form that reads back exactly, in the "C" locale.
#include "host/model_document.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <numeric>

#include "host/document_text.h"
#include "host/host_log.h"
#include "host/scope.h"
#include "server/numerics/angles.h"

namespace Host {
namespace {

constexpr int kTwelfths = 12;

int Modulo(int value, int modulus) {
    return ((value % modulus) + modulus) % modulus;
}

// A constant of a triplet ("1/2", "0.25", "2") in twelfths.
std::optional<int> ParseConstant(std::string_view text) {
    std::size_t slash = text.find('/');
    if (slash != std::string_view::npos) {
        int numerator = 0;
        int denominator = 0;
        std::string_view top = text.substr(0, slash);
        std::string_view bottom = text.substr(slash + 1);
        auto [topEnd, topFailure] = std::from_chars(top.data(), top.data() + top.size(), numerator);
        auto [bottomEnd, bottomFailure] =
            std::from_chars(bottom.data(), bottom.data() + bottom.size(), denominator);
        if (topFailure != std::errc() || bottomFailure != std::errc() ||
            topEnd != top.data() + top.size() || bottomEnd != bottom.data() + bottom.size() ||
            denominator <= 0 || denominator > 1000 || std::abs(numerator) > 1000 ||
            (numerator * kTwelfths) % denominator != 0)
            return std::nullopt;
        return numerator * kTwelfths / denominator;
    }
    double value = 0.0;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size() || std::fabs(value) > 1000.0)
        return std::nullopt;
    double twelfths = value * kTwelfths;
    if (std::fabs(twelfths - std::round(twelfths)) > 1e-6) return std::nullopt;
    return static_cast<int>(std::lround(twelfths));
}

// One coordinate expression: signed terms, each a variable with an optional whole coefficient
// ("2x") or a constant.
bool ParseRow(std::string_view text, std::array<int, 3>& rotation, int& translation) {
    std::string compact;
    for (char c : text)
        if (c != ' ' && c != '\t')
            compact.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (compact.empty()) return false;
    std::size_t position = 0;
    while (position < compact.size()) {
        int sign = 1;
        if (compact[position] == '+' || compact[position] == '-') {
            sign = compact[position] == '-' ? -1 : 1;
            ++position;
        } else if (position != 0) {
            return false;
        }
        std::size_t start = position;
        while (position < compact.size() &&
               (std::isdigit(static_cast<unsigned char>(compact[position])) ||
                compact[position] == '.' || compact[position] == '/'))
            ++position;
        std::string_view number(compact.data() + start, position - start);
        if (position < compact.size() && compact[position] >= 'x' && compact[position] <= 'z') {
            int coefficient = 1;
            if (!number.empty()) {
                auto [end, failure] =
                    std::from_chars(number.data(), number.data() + number.size(), coefficient);
                if (failure != std::errc() || end != number.data() + number.size()) return false;
            }
            rotation[compact[position] - 'x'] += sign * coefficient;
            ++position;
        } else {
            std::optional<int> constant = ParseConstant(number);
            if (number.empty() || !constant) return false;
            translation += sign * *constant;
        }
    }
    return true;
}

int Determinant(const std::array<std::array<int, 3>, 3>& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

void SetStatus(LONG* status, LONG value) {
    if (status) *status = value;
}

// Property reads shared by the model objects: the object's own names, "Type" among them.
template <typename Read>
HRESULT ReadProperty(BSTR name, LONG* status, VARIANT* value, Read read) {
    SetStatus(status, kPropertyRefused);
    if (!value) return E_POINTER;
    WemuExports::VariantInit(value);
    std::optional<QorVariant> found = read(WemuExports::BstrToUtf8(name));
    if (!found) return E_INVALIDARG;
    SetStatus(status, kPropertyDone);
    return WemuExports::VariantCopy(value, &found->Get());
}

// How an object took a property write.
enum class Written { Done, Refused, Unknown };

HRESULT WriteAnswer(Written written, LONG* status) {
    SetStatus(status, written == Written::Done ? kPropertyDone : kPropertyRefused);
    return written == Written::Unknown ? E_INVALIDARG : S_OK;
}

QorVariant Position(const ModelAtom& atom) {
    VARIANT value;
    WemuExports::VariantInit(&value);
    value.vt = VT_ARRAY | VT_R8;
    value.parray = WemuExports::SafeArrayCreateVector(VT_R8, 0, 3);
    if (!value.parray) throw std::bad_alloc();
    auto* data = static_cast<double*>(value.parray->pvData);
    data[0] = atom.x, data[1] = atom.y, data[2] = atom.z;
    QorVariant position(value);
    WemuExports::VariantClear(&value);
    return position;
}

IUnknown* ObjectOf(const QorVariant& value) {
    if (value.Type() == VT_UNKNOWN) return value.Get().punkVal;
    if (value.Type() == VT_DISPATCH) return value.Get().pdispVal;
    return nullptr;
}

bool SameObject(IUnknown* first, IUnknown* second) {
    QorComPtr<IUnknown> one(first, IID_IUnknown, false);
    QorComPtr<IUnknown> other(second, IID_IUnknown, false);
    return one && one.Get() == other.Get();
}

bool IsValidAtom(const ModelAtom& atom) {
    bool finite = std::isfinite(atom.x) && std::isfinite(atom.y) && std::isfinite(atom.z) &&
                  std::isfinite(atom.occupancy) && std::isfinite(atom.uIso);
    return finite && !atom.element.empty() &&
           atom.element.find_first_of(" \t\r\n") == std::string::npos;
}

std::string NumberList(std::initializer_list<double> values) {
    std::string text;
    for (double value : values) text += (text.empty() ? "" : " ") + FormatNumber(value);
    return text;
}

}  // namespace

std::optional<SymmetryOperator> SymmetryOperator::Parse(std::string_view triplet) {
    SymmetryOperator result;
    std::size_t start = 0;
    for (int row = 0; row < 3; ++row) {
        std::size_t comma = triplet.find(',', start);
        if ((row < 2) != (comma != std::string_view::npos)) return std::nullopt;
        std::string_view part =
            triplet.substr(start, row < 2 ? comma - start : std::string_view::npos);
        int translation = 0;
        if (!ParseRow(part, result.rotation[row], translation)) return std::nullopt;
        result.translation[row] = Modulo(translation, kTwelfths);
        start = comma + 1;
    }
    int determinant = Determinant(result.rotation);
    if (determinant != 1 && determinant != -1) return std::nullopt;
    return result;
}

std::string SymmetryOperator::ToText() const {
    std::string text;
    for (int row = 0; row < 3; ++row) {
        std::string part;
        for (int column = 0; column < 3; ++column) {
            int coefficient = rotation[row][column];
            if (coefficient == 0) continue;
            part += coefficient < 0 ? "-" : part.empty() ? "" : "+";
            if (std::abs(coefficient) != 1) part += std::to_string(std::abs(coefficient));
            part += static_cast<char>('x' + column);
        }
        if (int shift = translation[row]; shift != 0) {
            int divisor = std::gcd(shift, kTwelfths);
            part += (part.empty() ? "" : "+") + std::to_string(shift / divisor) + "/" +
                    std::to_string(kTwelfths / divisor);
        }
        text += (row ? "," : "") + (part.empty() ? std::string("0") : part);
    }
    return text;
}

SymmetryOperator SymmetryOperator::Then(const SymmetryOperator& next) const {
    SymmetryOperator result;
    for (int row = 0; row < 3; ++row) {
        int shift = next.translation[row];
        for (int k = 0; k < 3; ++k) {
            shift += next.rotation[row][k] * translation[k];
            for (int column = 0; column < 3; ++column)
                result.rotation[row][column] += next.rotation[row][k] * rotation[k][column];
        }
        result.translation[row] = Modulo(shift, kTwelfths);
    }
    return result;
}

bool IsValidCell(const ModelCell& cell) {
    using Numerics::kDegree;
    for (double length : {cell.a, cell.b, cell.c})
        if (!(length > 0.0) || !std::isfinite(length)) return false;
    for (double angle : {cell.alpha, cell.beta, cell.gamma})
        if (!(angle > 0.0 && angle < 180.0)) return false;
    double ca = std::cos(cell.alpha * kDegree), cb = std::cos(cell.beta * kDegree),
           cg = std::cos(cell.gamma * kDegree);
    return 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg > 0.0;
}

HRESULT CTreeRootObject::GetProperty(BSTR name, LONG* status, VARIANT* value) {
    HOST_ENTER("IPKModelObject::GetProperty", WemuExports::BstrToUtf8(name));
    return ReadProperty(name, status, value,
                        [&](const std::string& property) -> std::optional<QorVariant> {
                            if (property == "Type") return QorVariant::Text("TreeRoot");
                            return std::nullopt;
                        });
}

HRESULT CTreeRootObject::SetProperty(BSTR name, LONG* status, VARIANT value) {
    std::string property = WemuExports::BstrToUtf8(name);
    HOST_ENTER("IPKModelObject::SetProperty", property + " " + ValueField(QorVariant(value)));
    return WriteAnswer(property == "Type" ? Written::Refused : Written::Unknown, status);
}

HRESULT CAtomObject::GetProperty(BSTR name, LONG* status, VARIANT* value) {
    HOST_ENTER("IPKModelObject::GetProperty", WemuExports::BstrToUtf8(name));
    return ReadProperty(name, status, value,
                        [&](const std::string& property) -> std::optional<QorVariant> {
                            if (property == "Type") return QorVariant::Text("Atom");
                            if (property == "ElementSymbol")
                                return QorVariant::Text(m_atom.element);
                            if (property == "ID") return QorVariant::Int(m_atom.id);
                            if (property == "Position") return Position(m_atom);
                            if (property == "Occupancy") return QorVariant::Real(m_atom.occupancy);
                            if (property == "UIso") return QorVariant::Real(m_atom.uIso);
                            return std::nullopt;
                        });
}

HRESULT CAtomObject::SetProperty(BSTR name, LONG* status, VARIANT value) {
    std::string property = WemuExports::BstrToUtf8(name);
    QorVariant given(value);
    HOST_ENTER("IPKModelObject::SetProperty", property + " " + ValueField(given));
    auto written = [&]() {
        if (property == "ElementSymbol") {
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
        if (property == "Type" || property == "Position" || property == "Occupancy" ||
            property == "UIso")
            return Written::Refused;
        return Written::Unknown;
    };
    return WriteAnswer(written(), status);
}

CTrajectoryObject::CTrajectoryObject(std::shared_ptr<DocumentAnchor> anchor, LONG frameCount)
    : CDocumentPart(std::move(anchor)),
      m_frameCount(std::max<LONG>(frameCount, 0)),
      m_currentFrame(m_frameCount > 0 ? 1 : 0) {}

HRESULT CTrajectoryObject::GetProperty(BSTR name, LONG* status, VARIANT* value) {
    HOST_ENTER("IPKModelObject::GetProperty", WemuExports::BstrToUtf8(name));
    auto* model = dynamic_cast<CModelDocument*>(Document());
    return ReadProperty(
        name, status, value, [&](const std::string& property) -> std::optional<QorVariant> {
            if (property == "Type") return QorVariant::Text("Trajectory");
            if (property == "CurrentFrame") return QorVariant::Int(m_currentFrame);
            if (property == "FrameCount") return QorVariant::Int(m_frameCount);
            if (property == "TrajectoryType") return QorVariant::Text(m_type);
            if (property == "Parent")
                return m_rootParent && model
                           ? QorVariant::Unknown(static_cast<IPKModelObject*>(model->TreeRoot()))
                           : QorVariant();
            return std::nullopt;
        });
}

HRESULT CTrajectoryObject::SetProperty(BSTR name, LONG* status, VARIANT value) {
    std::string property = WemuExports::BstrToUtf8(name);
    QorVariant given(value);
    IUnknown* object = ObjectOf(given);
    HOST_ENTER("IPKModelObject::SetProperty",
               property + " " + (object ? std::string("object") : ValueField(given)));
    auto written = [&]() {
        if (property == "CurrentFrame")
            return given.IsInteger() && SetCurrentFrame(given.GetInteger()) ? Written::Done
                                                                            : Written::Refused;
        if (property == "TrajectoryType") {
            if (!given.IsText()) return Written::Refused;
            m_type = given.Text();
            return Written::Done;
        }
        if (property == "Parent") {
            auto* model = dynamic_cast<CModelDocument*>(Document());
            if (!model || !SameObject(object, static_cast<IPKModelObject*>(model->TreeRoot())))
                return Written::Refused;
            m_rootParent = true;
            return Written::Done;
        }
        if (property == "Type" || property == "FrameCount") return Written::Refused;
        return Written::Unknown;
    };
    return WriteAnswer(written(), status);
}

bool CTrajectoryObject::SetCurrentFrame(LONG frame) {
    if (frame < 1 || frame > m_frameCount) return false;
    bool changed = frame != m_currentFrame;
    m_currentFrame = frame;
    if (changed) m_listeners.Tell(frame);
    return true;
}

void CTrajectoryObject::SetFrames(LONG frameCount, LONG currentFrame) {
    m_frameCount = frameCount;
    m_currentFrame = currentFrame;
}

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
    return CaughtToResult(CLSID_Atomistic3dDocument, IID_IPKAtomistic3dDocument, [&] {
        SetPeriodicity(periodicity);
        return S_OK;
    });
}

HRESULT CModelDocument::GetCell(double* a, double* b, double* c, double* alpha, double* beta,
                                double* gamma) {
    HOST_ENTER("IPKAtomistic3dDocument::GetCell");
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
        AddAtom(ModelAtom{symbol, x, y, z, occupancy, uIso});
        return S_OK;
    });
}

HRESULT CModelDocument::GetAtom(LONG index, BSTR* element, double* x, double* y, double* z,
                                double* occupancy, double* uIso) {
    HOST_ENTER("IPKAtomistic3dDocument::GetAtom", std::to_string(index));
    if (!element || !x || !y || !z || !occupancy || !uIso) return E_POINTER;
    if (index < 1 || index > AtomCount()) return E_INVALIDARG;
    const ModelAtom& atom = Atom(index);
    *element = WemuExports::SysAllocStringUtf8(atom.element);
    *x = atom.x, *y = atom.y, *z = atom.z, *occupancy = atom.occupancy, *uIso = atom.uIso;
    return S_OK;
}

HRESULT CModelDocument::RemoveAllAtoms() {
    HOST_ENTER("IPKAtomistic3dDocument::RemoveAllAtoms");
    m_atoms.clear();
    return S_OK;
}

HRESULT CModelDocument::get_SymmetryOperatorCount(LONG* count) {
    HOST_ENTER("IPKAtomistic3dDocument::get_SymmetryOperatorCount");
    return OutValue(count, static_cast<LONG>(m_operators.size()));
}

HRESULT CModelDocument::GetSymmetryOperator(LONG index, BSTR* triplet) {
    HOST_ENTER("IPKAtomistic3dDocument::GetSymmetryOperator", std::to_string(index));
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
        m_operators.push_back(*parsed);
        return S_OK;
    });
}

HRESULT CModelDocument::RemoveAllSymmetryOperators() {
    HOST_ENTER("IPKAtomistic3dDocument::RemoveAllSymmetryOperators");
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
    m_trajectory = QorComPtr<CTrajectoryObject>::Adopt(WemuNew<CTrajectoryObject>(Anchor(), 0));
    *object = m_trajectory.Get();
    (*object)->AddRef();
    return S_OK;
}

std::string CModelDocument::ProgId() const {
    return IsTrajectory() ? kTrajectoryDocumentProgId : kModelDocumentProgId;
}

std::vector<IUnknown*> CModelDocument::ContentObjects() {
    std::vector<IUnknown*> objects;
    if (m_trajectory) objects.push_back(static_cast<IPKModelObject*>(m_trajectory.Get()));
    for (const QorComPtr<CAtomObject>& atom : m_atoms)
        objects.push_back(static_cast<IPKModelObject*>(atom.Get()));
    return objects;
}

void CModelDocument::SetPeriodicity(LONG periodicity) {
    if (periodicity < 0 || periodicity > 3)
        throw QorResult(E_INVALIDARG, QorFormat("Periodicity %1 is not 0 to 3.", periodicity));
    m_periodicity = periodicity;
}

void CModelDocument::SetCell(const ModelCell& cell) {
    if (!IsValidCell(cell)) throw QorResult(E_INVALIDARG, "The cell parameters make no cell.");
    m_cell = cell;
}

const ModelAtom& CModelDocument::Atom(LONG index) const {
    return m_atoms.at(index - 1)->Atom();
}

void CModelDocument::AddAtom(const ModelAtom& atom) {
    if (!IsValidAtom(atom))
        throw QorResult(E_INVALIDARG,
                        "An atom needs an element symbol without blanks and finite numbers.");
    m_atoms.push_back(QorComPtr<CAtomObject>::Adopt(WemuNew<CAtomObject>(Anchor(), atom)));
}

HRESULT CModelDocument::ExportText(const std::string& exporterProgId, std::string* text) const {
    if (exporterProgId == kXsdExporterProgId || exporterProgId == kXtdExporterProgId) {
        *text = TextWithHeader(exporterProgId == kXtdExporterProgId);
        return S_OK;
    }
    return CDocumentBase::ExportText(exporterProgId, text);
}

std::string CModelDocument::WriteText() const {
    return TextWithHeader(IsTrajectory());
}

std::string CModelDocument::TextWithHeader(bool trajectoryHeader) const {
    std::string text =
        std::string(trajectoryHeader ? "xtd 1" : "xsd 1") + "\nidentifier " +
        EscapeLine(Identifier()) + "\ndocument " + EscapeLine(Name()) + "\nperiodicity " +
        std::to_string(m_periodicity) + "\ncell " +
        NumberList({m_cell.a, m_cell.b, m_cell.c, m_cell.alpha, m_cell.beta, m_cell.gamma}) + "\n";
    for (const SymmetryOperator& op : m_operators) text += "symmetry " + op.ToText() + "\n";
    for (const QorComPtr<CAtomObject>& object : m_atoms) {
        const ModelAtom& atom = object->Atom();
        text += "atom " + atom.element + " " +
                NumberList({atom.x, atom.y, atom.z, atom.occupancy, atom.uIso}) +
                (atom.id != 0 ? " " + std::to_string(atom.id) : std::string()) + "\n";
    }
    if (m_trajectory) {
        // A trajectory document's text implies its trajectory object.
        if (!trajectoryHeader) text += "trajectory\n";
        if (m_trajectory->HasRootParent()) text += "parent root\n";
        if (!m_trajectory->TrajectoryType().empty())
            text += "trajectorytype " + EscapeLine(m_trajectory->TrajectoryType()) + "\n";
        text += "frames " + std::to_string(m_trajectory->FrameCount()) + "\ncurrentframe " +
                std::to_string(m_trajectory->CurrentFrame()) + "\n";
    }
    return text + "end\n";
}

void CModelDocument::ReadText(std::string_view source) {
    const char* header = IsTrajectory() ? "xtd" : "xsd";
    DocumentTextReader reader(source);
    reader.Expect("the header");
    if (reader.Keyword() != header || reader.Rest() != "1")
        reader.Fail(QorFormat("expected the header '%1 1'", header));

    std::string identifier = Identifier();
    std::string name = Name();
    LONG periodicity = 0;
    ModelCell cell;
    std::vector<SymmetryOperator> operators;
    std::vector<QorComPtr<CAtomObject>> atoms;
    bool hasTrajectory = IsTrajectory();
    bool rootParent = false;
    std::string trajectoryType;
    std::optional<LONG> frames;
    std::optional<LONG> currentFrame;
    auto numbers = [&](std::size_t count) {
        std::vector<double> values;
        for (std::string_view field : reader.Fields(count)) values.push_back(reader.Number(field));
        return values;
    };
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
            atoms.push_back(QorComPtr<CAtomObject>::Adopt(WemuNew<CAtomObject>(Anchor(), atom)));
        } else if (keyword == "trajectory") {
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
        } else {
            reader.Fail(QorFormat("unknown keyword '%1'", keyword));
        }
    }
    if (IsTrajectory() && !frames) reader.Fail("a trajectory document needs 'frames'");
    LONG frameCount = frames.value_or(0);
    LONG current = currentFrame.value_or(frameCount > 0 ? 1 : 0);
    if (hasTrajectory && (frameCount > 0 ? (current < 1 || current > frameCount) : current != 0))
        reader.Fail(QorFormat("current frame %1 outside 1 to %2", current, frameCount));
    if (hasTrajectory && !m_trajectory)
        m_trajectory = QorComPtr<CTrajectoryObject>::Adopt(WemuNew<CTrajectoryObject>(Anchor(), 0));
    if (!hasTrajectory) m_trajectory.Release();
    if (m_trajectory) {
        m_trajectory->SetFrames(frameCount, current);
        m_trajectory->SetRootParent(rootParent);
        m_trajectory->SetTrajectoryType(trajectoryType);
    }
    SetIdentifier(identifier);
    SetName(name);
    m_periodicity = periodicity;
    m_cell = cell;
    m_operators.swap(operators);
    m_atoms.swap(atoms);
}

void CModelDocument::ClearContent() {
    m_periodicity = 0;
    m_cell = ModelCell();
    m_operators.clear();
    m_atoms.clear();
    m_trajectory.Release();
    if (IsTrajectory())
        m_trajectory = QorComPtr<CTrajectoryObject>::Adopt(WemuNew<CTrajectoryObject>(Anchor(), 0));
}

CModelDocument* NewModelDocument() {
    return WemuNew<CModelDocument>(std::nullopt);
}
CModelDocument* NewTrajectoryDocument(LONG frameCount) {
    return WemuNew<CModelDocument>(frameCount);
}

HRESULT RegisterModelDocumentClasses() {
    RegisterDocumentFormat(".xsd", [](std::string_view) {
        return static_cast<IUnknown*>(static_cast<IHFDocumentRoot*>(NewModelDocument()));
    });
    // A ".xtd" file holds a trajectory document, or the model text of an atomistic document saved
    // as a trajectory's file (through the ".xsd" exporter), which opens as that document.
    RegisterDocumentFormat(".xtd", [](std::string_view text) {
        bool modelText = text.compare(0, 5, "xsd 1") == 0 && text.size() > 5 &&
                         (text[5] == '\n' || text[5] == '\r');
        CModelDocument* made = modelText ? NewModelDocument() : NewTrajectoryDocument(0);
        return static_cast<IUnknown*>(static_cast<IHFDocumentRoot*>(made));
    });
    HRESULT status = RegisterDocumentClass(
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

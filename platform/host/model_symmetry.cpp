// Symmetry of the stand-in's 3D models: operators as coordinate triplets, the symmetry systems of a
// crystal with their definitions, and the copies of the atoms the display shows.
#include <cctype>
#include <charconv>
#include <cmath>
#include <numeric>

#include "host/host_log.h"
#include "host/model_document.h"

namespace Host {
namespace {

// Translations are kept as whole twelfths so that operators can be compared and combined exactly,
// without rounding. Halves, thirds, quarters and sixths all come out whole: 1/2 is 6, 1/3 is 4,
// 1/6 is 2.
constexpr int kTwelfths = 12;

// C++ gives a remainder the sign of the dividend, so the modulus is added and reduced again to
// land in 0 to modulus - 1: -3 with modulus 12 goes -3, 9, 9.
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
        // Both numbers must use up their whole text, so "1/" and "1/2/3" fail. The denominator is
        // tested before it divides, and the limit of 1000 keeps the product with 12 far from
        // overflow. A fraction that is no whole number of twelfths is refused: 1/5 leaves 12 % 5 =
        // 2.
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
    // A decimal passes only if it lies within a millionth of a whole twelfth: "0.25" gives 3,
    // "0.3333333" gives 3.9999996 and rounds to 4, while "0.333" gives 3.996 and is refused.
    if (std::fabs(twelfths - std::round(twelfths)) > 1e-6) return std::nullopt;
    return static_cast<int>(std::lround(twelfths));
}

// One coordinate expression: signed terms, each a variable with an optional whole coefficient
// ("2x") or a constant.
bool ParseRow(std::string_view text, std::array<int, 3>& rotation, int& translation) {
    // Terms are added into rotation and translation, so the caller must pass both in as zero. On
    // failure they may already hold the terms read so far. For "-x+1/2" the first pass adds -1 to
    // rotation[0] and the second adds 6 to translation.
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
            // The sign may be missing only on the first term, which is why "xy" and "2x3" are
            // refused instead of being read as a sum.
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
                // A coefficient has to be a whole number. In "1/2x" the conversion stops at the
                // slash, short of the end, and the row fails.
                if (failure != std::errc() || end != number.data() + number.size()) return false;
            }
            // Adding instead of assigning lets a variable occur more than once: "x+x" gives 2 and
            // "x-x" gives 0.
            rotation[compact[position] - 'x'] += sign * coefficient;
            ++position;
        } else {
            std::optional<int> constant = ParseConstant(number);
            // An empty number means a sign with nothing after it or a character that starts no
            // term. Refusing it also guarantees that each pass of the loop moves forward.
            if (number.empty() || !constant) return false;
            translation += sign * *constant;
        }
    }
    return true;
}

// Expands along the first row in whole numbers, so Parse can compare the result with 1 and -1
// exactly.
int Determinant(const std::array<std::array<int, 3>, 3>& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The copy of a fractional position that an operator makes: x' = R x + t, brought into [0, 1).
Numerics::Vector3 Image(const SymmetryOperator& op, const ModelAtom& atom) {
    const double x[3] = {atom.x, atom.y, atom.z};
    Numerics::Vector3 image{};
    for (int row = 0; row < 3; ++row) {
        double value = op.translation[row] / double(kTwelfths);
        for (int column = 0; column < 3; ++column) value += op.rotation[row][column] * x[column];
        // Subtracting the floor, not the truncated value, also folds negative coordinates upwards:
        // -0.25 has the floor -1 and becomes 0.75.
        image[row] = value - std::floor(value);
    }
    return image;
}

}  // namespace

std::optional<SymmetryOperator> SymmetryOperator::Parse(std::string_view triplet) {
    SymmetryOperator result;
    std::size_t start = 0;
    for (int row = 0; row < 3; ++row) {
        std::size_t comma = triplet.find(',', start);
        // The first two rows must end at a comma and the third must not find one, so a triplet has
        // exactly three parts.
        if ((row < 2) != (comma != std::string_view::npos)) return std::nullopt;
        std::string_view part =
            triplet.substr(start, row < 2 ? comma - start : std::string_view::npos);
        int translation = 0;
        if (!ParseRow(part, result.rotation[row], translation)) return std::nullopt;
        // Whole cell shifts drop out here, so "x+1" is stored just like "x", and "x-1/4" is stored
        // with 9 twelfths.
        result.translation[row] = Modulo(translation, kTwelfths);
        // After the third row comma is npos and this wraps to 0, but the loop ends before start is
        // used again.
        start = comma + 1;
    }
    int determinant = Determinant(result.rotation);
    // A whole-number matrix has a whole-number inverse only if its determinant is 1 or -1. This
    // turns away "x,x,z" with 0 and "2x,y,z" with 2.
    if (determinant != 1 && determinant != -1) return std::nullopt;
    return result;
}

// Writes one fixed form whatever order the parsed text had: variables in the order x, y, z, then
// the translation. "1/2+x" comes back as "x+1/2".
std::string SymmetryOperator::ToText() const {
    std::string text;
    for (int row = 0; row < 3; ++row) {
        std::string part;
        for (int column = 0; column < 3; ++column) {
            int coefficient = rotation[row][column];
            if (coefficient == 0) continue;
            // A plus sign is written only between terms, so a row that begins with a positive
            // variable has no leading sign.
            part += coefficient < 0 ? "-" : part.empty() ? "" : "+";
            if (std::abs(coefficient) != 1) part += std::to_string(std::abs(coefficient));
            part += static_cast<char>('x' + column);
        }
        if (int shift = translation[row]; shift != 0) {
            // The greatest common divisor reduces the fraction: 8 twelfths have the divisor 4 and
            // print as 2/3. The fixed plus sign relies on translation being 0 to 11, as Parse and
            // Then leave it.
            int divisor = std::gcd(shift, kTwelfths);
            part += (part.empty() ? "" : "+") + std::to_string(shift / divisor) + "/" +
                    std::to_string(kTwelfths / divisor);
        }
        text += (row ? "," : "") + (part.empty() ? std::string("0") : part);
    }
    return text;
}

// Applies this operator first and next second: R = R2 R1 and t = R2 t1 + t2. The order matters.
// "x+1/4,y,z" followed by "-x,y,z" gives the shift -3, stored as 9, so x becomes -x+3/4; the other
// way round it becomes -x+1/4.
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

HRESULT CSymmetrySystemObject::QueryInterface(REFIID iid, void** out) {
    CModelDocument* model = Model();
    // While the model says its symmetry systems do not answer the display, this one interface is
    // denied and the others are still found. If the model is gone, the base class decides.
    if (iid == IID_IPKSymmetrySystem && model && !model->SymmetrySystemsAnswerDisplay()) {
        if (!out) return E_POINTER;
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return WemuObject::QueryInterface(iid, out);
}

HRESULT CSymmetrySystemObject::GetProperty(BSTR name, LONG* status, VARIANT* value) {
    return AnswerRead(
        name, status, value, [&](const std::string& property) -> std::optional<QorVariant> {
            if (property != "SymmetryDefinition") return std::nullopt;
            // Each read makes a new definition object. It keeps no count of its own but asks the
            // model when read, so definitions from different reads agree.
            auto definition = QorComPtr<CSymmetryDefinitionObject>::Adopt(
                WemuNew<CSymmetryDefinitionObject>(Anchor()));
            return QorVariant::Unknown(static_cast<IPKModelObject*>(definition.Get()));
        });
}

HRESULT CSymmetrySystemObject::SetProperty(BSTR name, LONG* status, VARIANT value) {
    return AnswerWrite(name, status, value, [](const std::string& property, const QorVariant&) {
        // Refused marks a property that exists but cannot be written, Unknown one that the object
        // does not have.
        return property == "SymmetryDefinition" ? Written::Refused : Written::Unknown;
    });
}

HRESULT CSymmetrySystemObject::RegenerateDisplay() {
    HOST_ENTER("IPKSymmetrySystem::RegenerateDisplay");
    CModelDocument* model = Model();
    if (!model) return Refuse(E_UNEXPECTED, "The symmetry system's model is gone.");
    // Only calls through this interface method are counted; calling the document's
    // RegenerateDisplay directly leaves the counter alone.
    ++model->m_regenerations;
    model->RegenerateDisplay();
    return S_OK;
}

HRESULT CSymmetryDefinitionObject::GetProperty(BSTR name, LONG* status, VARIANT* value) {
    return AnswerRead(
        name, status, value, [&](const std::string& property) -> std::optional<QorVariant> {
            CModelDocument* model = Model();
            // Without a model the property falls through to the same answer as an unknown name.
            if (property == "OperatorCount" && model)
                return QorVariant::Int(static_cast<std::int32_t>(model->Operators().size()));
            return std::nullopt;
        });
}

HRESULT CSymmetryDefinitionObject::SetProperty(BSTR name, LONG* status, VARIANT value) {
    return AnswerWrite(name, status, value, [](const std::string& property, const QorVariant&) {
        return property == "OperatorCount" ? Written::Refused : Written::Unknown;
    });
}

CSymmetrySystemObject* CModelDocument::AddSymmetrySystem() {
    m_systems.push_back(
        QorComPtr<CSymmetrySystemObject>::Adopt(WemuNew<CSymmetrySystemObject>(Anchor())));
    // The pointer is borrowed from m_systems, which goes on holding the object.
    return m_systems.back().Get();
}

void CModelDocument::RegenerateDisplay() {
    // The list is rebuilt from nothing, so repeated calls do not pile up copies. Three atoms and
    // four operators, one of them the identity, give nine entries. A copy that falls on its own
    // atom is still listed, as positions are not compared.
    m_display.clear();
    const SymmetryOperator identity = *SymmetryOperator::Parse("x,y,z");
    for (LONG atom = 1; atom <= AtomCount(); ++atom)
        for (std::size_t op = 0; op < m_operators.size(); ++op)
            if (!(m_operators[op] == identity))
                m_display.push_back(DisplayedCopy{atom, static_cast<LONG>(op + 1),
                                                  Image(m_operators[op], Atom(atom))});
}

}  // namespace Host

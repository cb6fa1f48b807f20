// Reading a crystal from the 3D model behind a scope and expanding it to P1.
#include "server/symmetry_expansion.h"

#include <cctype>
#include <stdexcept>

#include "interfaces/pk_model.h"
#include "qor/qor_types.h"
#include "server/numerics/cell_content.h"

namespace Server {
namespace {
// One expression such as "-x+1/2", "y-x", "z", "1/4+x".
void ParseExpression(const std::string& text, double coefficients[3], double* constant) {
    // Adds up signed terms: a letter changes its coefficient, a number the constant. "-x+1/2"
    // gives coefficients -1, 0, 0 and constant 0.5; "y-x" gives -1, 1, 0 and constant 0.
    coefficients[0] = coefficients[1] = coefficients[2] = 0.0;
    *constant = 0.0;
    std::size_t i = 0;
    // Set once a term has been read. Only the first term may lack a sign, so "x y" and "2x" are
    // refused at their second term.
    bool any = false;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size()) break;
        double sign = 1.0;
        if (text[i] == '+' || text[i] == '-') {
            sign = text[i] == '-' ? -1.0 : 1.0;
            ++i;
            while (i < text.size() && text[i] == ' ') ++i;
        } else if (any) {
            throw std::invalid_argument("symmetry operator \"" + text + "\": expected + or -");
        }
        if (i >= text.size())
            throw std::invalid_argument("symmetry operator \"" + text + "\" ends in a sign");
        // Lower case first, so that "X" is read like "x" and the letter can serve as an index
        // below.
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        if (c == 'x' || c == 'y' || c == 'z') {
            // The letters are consecutive, so x, y and z give indexes 0, 1 and 2. Adding instead
            // of assigning lets a letter occur more than once: "x-x" gives 0.
            coefficients[c - 'x'] += sign;
            ++i;
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            std::size_t start = i;
            while (i < text.size() &&
                   (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.'))
                ++i;
            double value = std::stod(text.substr(start, i - start));
            if (i < text.size() && text[i] == '/') {
                // Steps over the slash and marks where the digits start. The denominator takes
                // digits only, so "1/2" gives 0.5, while "1/" and "1/-2" count as bad fractions.
                std::size_t denominatorStart = ++i;
                while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
                if (i == denominatorStart)
                    throw std::invalid_argument("symmetry operator \"" + text + "\": bad fraction");
                double denominator = std::stod(text.substr(denominatorStart, i - denominatorStart));
                if (denominator == 0.0)
                    throw std::invalid_argument("symmetry operator \"" + text +
                                                "\": zero denominator");
                value /= denominator;
            }
            *constant += sign * value;
        } else {
            throw std::invalid_argument("symmetry operator \"" + text + "\": unexpected character");
        }
        any = true;
    }
    // Catches an empty or blank part, such as the middle one of "x,,z".
    if (!any) throw std::invalid_argument("symmetry operator has an empty coordinate");
}

void Check(HRESULT status, const char* what) {
    if (FAILED(status))
        throw std::invalid_argument(std::string("the model cannot be read: ") + what);
}
}  // namespace

// Each expression fills one row of the rotation and one element of the translation. "-x,y+1/2,-z"
// gives a rotation with -1, 1, -1 on its diagonal and the translation 0, 0.5, 0.
SymmetryOperator ParseTriplet(const std::string& triplet) {
    SymmetryOperator op{};
    std::size_t start = 0;
    for (int row = 0; row < 3; ++row) {
        std::size_t comma = triplet.find(',', start);
        // Rows 0 and 1 must be followed by a comma and row 2 must not: "x,y" fails at row 1 and
        // "x,y,z,x" at row 2.
        if ((row < 2) != (comma != std::string::npos))
            throw std::invalid_argument("symmetry operator \"" + triplet +
                                        "\" is not three expressions");
        std::string part = triplet.substr(start, row < 2 ? comma - start : std::string::npos);
        ParseExpression(part, op.rotation[row], &op.translation[row]);
        // After the last row comma is npos and the sum wraps round to 0, but the loop ends there
        // and start is not used again.
        start = comma + 1;
    }
    return op;
}

// Collects cell, operators and atoms from the model and expands the atoms at the end. A failed
// read throws, so no partly filled crystal is returned.
ModelCrystal ReadModelCrystal(IUnknown* scopeOrDocument) {
    if (!scopeOrDocument) throw std::invalid_argument("no structure was given");
    QorComPtr<IPKAtomistic3dDocument> model(scopeOrDocument, IID_IPKAtomistic3dDocument, false);
    // The argument may be the model itself or a scope; for a scope, its document is asked for the
    // model interface.
    if (!model) {
        QorComPtr<IHFScope> scope(scopeOrDocument, IID_IHFScope, false);
        QorComPtr<IUnknown> document;
        if (scope && SUCCEEDED(scope->get_Document(document.Out())) && document)
            model = QorComPtr<IPKAtomistic3dDocument>(document.Get(), IID_IPKAtomistic3dDocument,
                                                      false);
    }
    if (!model) throw std::invalid_argument("the structure is not a 3D model");
    ModelCrystal crystal;
    LONG periodicity = 0;
    Check(model->get_Periodicity(&periodicity), "periodicity");
    // The periodicity is passed on without being judged here; asgMain is the one that insists on
    // 3.
    crystal.periodicity = periodicity;
    Numerics::UnitCell& cell = crystal.cell;
    // cell refers to crystal.cell, so the values land directly in the result.
    Check(model->GetCell(&cell.a, &cell.b, &cell.c, &cell.alpha, &cell.beta, &cell.gamma), "cell");

    std::vector<SymmetryOperator>& operators = crystal.operators;
    LONG operatorCount = 0;
    Check(model->get_SymmetryOperatorCount(&operatorCount), "symmetry operators");
    for (LONG i = 1; i <= operatorCount; ++i) {
        QorBSTR triplet;
        Check(model->GetSymmetryOperator(i, triplet.Out()), "symmetry operator");
        operators.push_back(ParseTriplet(triplet.ToString()));
    }
    // A model that lists no operators gets the identity, so the expansion still has one operator
    // to apply to the atoms.
    if (operators.empty()) operators.push_back(ParseTriplet("x,y,z"));

    LONG atomCount = 0;
    Check(model->get_AtomCount(&atomCount), "atoms");
    std::vector<Numerics::Atom> asymmetric;
    for (LONG i = 1; i <= atomCount; ++i) {
        QorBSTR element;
        Numerics::Atom atom;
        Check(model->GetAtom(i, element.Out(), &atom.x, &atom.y, &atom.z, &atom.occupancy,
                             &atom.uIso),
              "atom");
        atom.element = element.ToString();
        asymmetric.push_back(atom);
    }
    // operators refers to crystal.operators, so the result holds the same operators that the
    // expansion used. The list has to be complete, identity included, before this call.
    crystal.atoms = Numerics::CellContent(asymmetric, operators);
    return crystal;
}

}  // namespace Server

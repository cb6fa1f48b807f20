// The objects of the stand-in's 3D models: motion groups moved by transform matrices, torsion
// twisters, atoms moved in place, the refusal switch, and the factory of points. Geometry is
// checked against closed forms written here: lengths from the cell's metric tensor, dihedrals of
// a chain along z from the angles of its projections.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "documents_test_support.h"
#include "host/model_document.h"
#include "qor/qor_unknown.h"

namespace {

using Host::CModelDocument;
using Host::ModelAtom;
using Host::TorsionAtoms;
using Vector3 = std::array<double, 3>;

constexpr double kPi = 3.14159265358979323846;

// The fixture for the tests of this file. Its document helpers give every atom a known starting
// place, so each test can compare what an object reports with what the geometry says.
struct ModelObjectsTest : HostDocumentTest {
    // Registered first, the class factories count among the objects that were there before.
    void SetUp() override {
        // A failed registration ends SetUp at this line, before the base fixture is set up, and
        // the test body is then skipped.
        ASSERT_EQ(Host::RegisterModelObjectClasses(), S_OK);
        HostDocumentTest::SetUp();
    }
};

// Builds a model whose atoms are all carbon at the given fractional coordinates, in list order.
// Atoms, groups and twisters are addressed by numbers that start at 1, so the first entry of the
// list is atom 1.
QorComPtr<CModelDocument> ModelWith(const Host::ModelCell& cell,
                                    const std::vector<Vector3>& fractional) {
    auto model = QorComPtr<CModelDocument>::Adopt(Host::NewModelDocument());
    model->SetCell(cell);
    // Ids are kept apart from atom numbers: the increment comes before the use, so atom 1 gets id
    // 101 and atom 4 gets id 104. A mix-up of the two would show at once.
    LONG id = 100;
    for (const Vector3& f : fractional)
        model->AddAtom(ModelAtom{"C", f[0], f[1], f[2], 1, 0, ++id});
    return model;
}

// Returns a copy of the coordinates, so a value taken before a move can be compared with one taken
// after it.
Vector3 Fractional(const CModelDocument& model, LONG atom) {
    const ModelAtom& held = model.Atom(atom);
    return {held.x, held.y, held.z};
}

// |r|^2 of a fractional difference through the metric tensor G of the cell.
double Distance(const Host::ModelCell& cell, const Vector3& f, const Vector3& g) {
    // The difference is not folded to the nearest periodic image. Two atoms of a group keep this
    // distance only if neither is wrapped back into the cell on its own.
    const double d[3] = {f[0] - g[0], f[1] - g[1], f[2] - g[2]};
    const double rad = kPi / 180.0;
    // Entry i,j is the dot product of cell edges i and j, which makes the matrix symmetric. For a
    // = 7.1, c = 11.7 and beta = 100 degrees, the a-c entry is 83.07 * cos(100) = about -14.42;
    // with alpha and gamma at 90 the other off-diagonal entries vanish up to rounding.
    const double metric[3][3] = {{cell.a * cell.a, cell.a * cell.b * std::cos(cell.gamma * rad),
                                  cell.a * cell.c * std::cos(cell.beta * rad)},
                                 {cell.a * cell.b * std::cos(cell.gamma * rad), cell.b * cell.b,
                                  cell.b * cell.c * std::cos(cell.alpha * rad)},
                                 {cell.a * cell.c * std::cos(cell.beta * rad),
                                  cell.b * cell.c * std::cos(cell.alpha * rad), cell.c * cell.c}};
    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) sum += d[i] * metric[i][j] * d[j];
    return std::sqrt(sum);
}

// A rotation by angle about a unit axis, by rows.
std::array<double, 9> Rotation(Vector3 axis, double angle) {
    // The axis is scaled to unit length here, so callers may pass one of any length but zero,
    // which would divide by zero. {1, -2, 0.5} has length sqrt(5.25), about 2.29.
    const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const double x = axis[0] / n, y = axis[1] / n, z = axis[2] / n;
    // Rodrigues' formula, for column vectors and a right-handed turn. Axis z with 90 degrees gives
    // c = 0, s = 1, t = 1 and so the rows (0, -1, 0), (1, 0, 0), (0, 0, 1), which take +x to +y.
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    return {t * x * x + c,     t * x * y - s * z, t * x * z + s * y,
            t * x * y + s * z, t * y * y + c,     t * y * z - s * x,
            t * x * z - s * y, t * y * z + s * x, t * z * z + c};
}

// Makes the transform through the class factory, as a client would. The checks are EXPECT because
// the ASSERT macros return without a value and cannot stand in a function that returns one.
QorComPtr<IPKTransformMatrix> Matrix(const std::array<double, 9>& r, const Vector3& t) {
    QorComPtr<IPKTransformMatrix> matrix;
    EXPECT_EQ(WemuExports::CoCreateInstance(CLSID_TransformMatrix, nullptr, 1,
                                            IID_IPKTransformMatrix, matrix.OutVoid()),
              S_OK);
    // The nine rotation elements go in by rows, followed by the translation in Å.
    EXPECT_EQ(
        matrix->SetElements(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], t[0], t[1], t[2]),
        S_OK);
    return matrix;
}

// Reaches the group as a model object and asks it for its moving-part interface. The status goes
// back unchecked, so callers have to assert it.
HRESULT Move(CModelDocument& model, LONG group, const QorComPtr<IPKTransformMatrix>& matrix) {
    QorComPtr<IPKMovingPart> part(static_cast<IPKModelObject*>(model.MotionGroup(group)),
                                  IID_IPKMovingPart, true);
    return part->Transform(matrix.Get());
}

// A write has two results: the HRESULT is S_OK even when the value is refused, and the status
// tells whether it was taken. The first is checked here, the second is left to the caller.
LONG SetAngle(CModelDocument& model, LONG twister, double degrees) {
    LONG status = -1;
    EXPECT_EQ(model.TorsionTwister(twister)->SetProperty(QorBSTR("Angle").Get(), &status,
                                                         QorVariant::Real(degrees).Get()),
              S_OK);
    return status;
}

// Reads the angle in degrees and insists on a completed read of type VT_R8 before the value is
// used.
double Angle(CModelDocument& model, LONG twister) {
    LONG status = -1;
    QorVariant value;
    EXPECT_EQ(
        model.TorsionTwister(twister)->GetProperty(QorBSTR("Angle").Get(), &status, value.Out()),
        S_OK);
    EXPECT_EQ(status, kPropertyDone);
    EXPECT_EQ(value.Type(), VT_R8);
    return value.Double();
}

const std::array<double, 9> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST_F(ModelObjectsTest, AMotionGroupMovesItsAtomsByTheTransformInCartesianSpace) {
    struct Case {
        const char* name;
        Host::ModelCell cell;
        std::array<double, 9> rotation;
        Vector3 translation;
        Vector3 before;
        Vector3 after;
    };
    // Each case is worked by hand. In the second, the rows (0, -1, 0) and (1, 0, 0) take (1, 0, 0)
    // to (0, 1, 0); a matrix read by columns would give (0, -1, 0) instead, so the case fixes the
    // row order.
    const Case kCases[] = {
        // (1, 4, 9) Å + (1, 2, 3) Å in a 10 x 20 x 30 Å box.
        {"a translation",
         {10, 20, 30, 90, 90, 90},
         kIdentity,
         {1, 2, 3},
         {0.1, 0.2, 0.3},
         {0.2, 0.3, 0.4}},
        {"90 degrees about z",
         {1, 1, 1, 90, 90, 90},
         {0, -1, 0, 1, 0, 0, 0, 0, 1},
         {0, 0, 0},
         {1, 0, 0},
         {0, 1, 0}},
        // R taken as given, by rows: (x, y, z) -> (2x, 0, z).
        {"no test of orthonormality",
         {1, 1, 1, 90, 90, 90},
         {2, 0, 0, 0, 0, 0, 0, 0, 1},
         {0, 0, 0},
         {0.5, 0.5, 0.5},
         {1, 0, 0.5}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Clearing the log for each case lets the count of Transform entries below be exactly one.
        Host::ResetObservations();
        QorComPtr<CModelDocument> model = ModelWith(c.cell, {c.before, {0.5, 0.5, 0.5}});
        // Atom 1 alone is in the group; atom 2 is there to show that others stay where they are.
        model->AddMotionGroup({1});
        ASSERT_EQ(Move(*model.Get(), 1, Matrix(c.rotation, c.translation)), S_OK);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(Fractional(*model.Get(), 1)[i], c.after[i], 1e-15);
        EXPECT_EQ(Fractional(*model.Get(), 2), (Vector3{0.5, 0.5, 0.5}));  // not a member
        EXPECT_EQ(Host::CallLog::EntriesOf("IPKMovingPart::Transform").size(), 1u);
    }
    // The log was last cleared at the start of the last case, so this entry is that case's matrix:
    // the nine elements by rows, then the zero translation.
    EXPECT_TRUE(Host::CallLog::Contains("IPKTransformMatrix::SetElements 2 0 0 0 0 0 0 0 1 0 0 0"));
}

// With beta at 100 degrees the cell axes are not orthogonal and differ in length. A rotation
// applied straight to fractional coordinates would distort the group, so kept distances show that
// the turn took place in Cartesian space.
TEST_F(ModelObjectsTest, ARotationInAMonoclinicCellKeepsTheGroupsDistances) {
    const Host::ModelCell cell{7.1, 9.3, 11.7, 90, 100, 90};
    const std::vector<Vector3> atoms{
        {0.1, 0.2, 0.3}, {0.25, 0.15, 0.35}, {0.05, 0.4, 0.2}, {0.3, 0.3, 0.1}, {0.9, 0.9, 0.9}};
    QorComPtr<CModelDocument> model = ModelWith(cell, atoms);
    // The fifth atom is left out of the group and has to keep its exact coordinates.
    model->AddMotionGroup({1, 2, 3, 4});
    ASSERT_EQ(Move(*model.Get(), 1, Matrix(Rotation({1, -2, 0.5}, 1.234), {0.7, -1.1, 2.3})), S_OK);
    // Runs over the six pairs of the group. Atom numbers start at 1 and the vector at 0, hence the
    // i - 1 and j - 1.
    for (LONG i = 1; i <= 4; ++i)
        for (LONG j = i + 1; j <= 4; ++j)
            EXPECT_NEAR(Distance(cell, Fractional(*model.Get(), i), Fractional(*model.Get(), j)),
                        Distance(cell, atoms[i - 1], atoms[j - 1]), 1e-12);
    // A transform that did nothing would keep all distances too, so the test also needs proof that
    // the group moved.
    EXPECT_NE(Fractional(*model.Get(), 1), atoms[0]);
    EXPECT_EQ(Fractional(*model.Get(), 5), atoms[4]);
}

// The chain a-b-c-d-e with b at the origin and c on the z axis of a cubic 10 Å cell, and f bound
// to a on the fixed side; the moving side is d and e.
QorComPtr<CModelDocument> Chain() {
    // In Å, a is at (1.4, 0, -0.5) and d at (0.3, 1.3, 2). As a projects onto the +x axis, the
    // starting dihedral is simply atan2(1.3, 0.3), about 77.0 degrees.
    QorComPtr<CModelDocument> model = ModelWith({10, 10, 10, 90, 90, 90}, {{0.14, 0.0, -0.05},
                                                                           {0, 0, 0},
                                                                           {0, 0, 0.15},
                                                                           {0.03, 0.13, 0.2},
                                                                           {0.1, 0.2, 0.27},
                                                                           {0.2, 0.05, -0.1}});
    // The first four numbers are a, b, c and d, and the list holds the moving side. It must name d
    // again, or the model refuses the twister.
    model->AddTorsionTwister(TorsionAtoms{1, 2, 3, 4, {4, 5}});
    return model;
}

// The factor 10 is the edge of the cubic cell that Chain sets up; the conversion holds for no
// other cell.
Vector3 Cartesian(const CModelDocument& model, LONG atom) {
    Vector3 f = Fractional(model, atom);
    return {10 * f[0], 10 * f[1], 10 * f[2]};
}
double Length(const Vector3& p, const Vector3& q) {
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                     (p[2] - q[2]) * (p[2] - q[2]));
}
// The angle is in radians, from the dot product of the two bonds. A point that coincides with the
// vertex makes a length zero and the result NaN.
double BondAngle(const Vector3& p, const Vector3& vertex, const Vector3& q) {
    double dot = 0.0;
    for (int i = 0; i < 3; ++i) dot += (p[i] - vertex[i]) * (q[i] - vertex[i]);
    return std::acos(dot / (Length(p, vertex) * Length(q, vertex)));
}
// Seen along the axis b->c = +z, the dihedral is how far d's projection lies counter-clockwise of
// a's: atan2 of d minus atan2 of a, brought into (-180, 180].
double ChainDihedral(const CModelDocument& model) {
    // Valid while b and c lie on the z axis, with c above b. Once the whole chain has been rotated
    // this formula no longer gives the dihedral.
    const Vector3 a = Cartesian(model, 1), d = Cartesian(model, 4);
    // Each atan2 lies within 180 degrees of zero, so their difference can reach 360 either way.
    // The loops fold it: 270 becomes -90, and -180 becomes 180.
    double degrees = (std::atan2(d[1], d[0]) - std::atan2(a[1], a[0])) * 180.0 / kPi;
    while (degrees > 180.0) degrees -= 360.0;
    while (degrees <= -180.0) degrees += 360.0;
    return degrees;
}

// How far apart two angles in degrees lie on the circle.
double Gap(double first, double second) {
    // std::remainder takes off the nearest multiple of 360, so 179 and -179 are 2 apart and not
    // 358.
    return std::fabs(std::remainder(first - second, 360.0));
}

TEST_F(ModelObjectsTest, TheTorsionAngleIsTheDihedralAndTurnsOnlyTheMovingSide) {
    QorComPtr<CModelDocument> model = Chain();
    CModelDocument& chain = *model.Get();
    // Compares the reported angle with the closed form before anything is written, so the sign
    // convention is checked apart from the turning.
    EXPECT_NEAR(Angle(chain, 1), ChainDihedral(chain), 1e-12);
    const std::vector<Vector3> before{Cartesian(chain, 1), Cartesian(chain, 2), Cartesian(chain, 3),
                                      Cartesian(chain, 4), Cartesian(chain, 5)};
    // Atom 6 is on the fixed side but is not one of the four that define the dihedral, so it shows
    // that the moving side is taken from the list.
    const Host::ModelAtom fixed = chain.Atom(6);
    // Each angle starts from where the last one left the chain. The list crosses zero, lands on
    // the 180 boundary and ends with 60 twice, where the second write needs no turn.
    for (double wanted : {60.0, -135.5, 180.0, 179.0, 60.0, 60.0}) {
        SCOPED_TRACE(wanted);
        ASSERT_EQ(SetAngle(chain, 1, wanted), kPropertyDone);
        // Angles are compared on the circle, since a chain set to 180 may be measured through
        // rounding as just above -180.
        EXPECT_NEAR(Gap(ChainDihedral(chain), wanted), 0.0, 1e-9);
        EXPECT_NEAR(Gap(Angle(chain, 1), wanted), 0.0, 1e-9);
        const double angle = Angle(chain, 1);
        EXPECT_TRUE(angle > -180.0 && angle <= 180.0);
        const Vector3 a = Cartesian(chain, 1), b = Cartesian(chain, 2), c = Cartesian(chain, 3),
                      d = Cartesian(chain, 4), e = Cartesian(chain, 5);
        // A rigid turn about the line b-c keeps these two lengths and two angles. An axis that
        // missed c would change the length c-d, and turning d without e would change d-e.
        EXPECT_NEAR(Length(c, d), Length(before[2], before[3]), 1e-12);
        EXPECT_NEAR(Length(d, e), Length(before[3], before[4]), 1e-12);
        EXPECT_NEAR(BondAngle(b, c, d), BondAngle(before[1], before[2], before[3]), 1e-12);
        EXPECT_NEAR(BondAngle(c, d, e), BondAngle(before[2], before[3], before[4]), 1e-12);
        // Exact equality: the fixed atoms may not pick up even a rounding error.
        EXPECT_EQ(a, before[0]);
        EXPECT_EQ(b, before[1]);
        EXPECT_EQ(c, before[2]);
        EXPECT_EQ(chain.Atom(6).x, fixed.x);
        EXPECT_EQ(chain.Atom(6).z, fixed.z);
    }
    // Refused: a value that is no finite real; nothing moves.
    const Vector3 d = Cartesian(chain, 4);
    LONG status = -1;
    // The text "60" is not converted to a number. The call itself still succeeds, and the refusal
    // comes back in the status.
    EXPECT_EQ(chain.TorsionTwister(1)->SetProperty(QorBSTR("Angle").Get(), &status,
                                                   QorVariant::Text("60").Get()),
              S_OK);
    EXPECT_EQ(status, kPropertyRefused);
    EXPECT_EQ(SetAngle(chain, 1, std::nan("")), kPropertyRefused);
    EXPECT_EQ(Cartesian(chain, 4), d);
}

// For a rigid motion of a group that carries the whole twister, the torsion and the motion
// commute: the dihedral does not depend on where the chain stands.
TEST_F(ModelObjectsTest, ATorsionAndARigidTransformCommute) {
    const std::array<double, 9> rotation = Rotation({0.3, 1, -0.4}, 2.1);
    const Vector3 shift{1.5, -0.25, 3};
    QorComPtr<CModelDocument> first = Chain(), second = Chain();
    // Atom 6 is in neither the group nor the moving side, so it stays put in both models.
    first->AddMotionGroup({1, 2, 3, 4, 5});
    second->AddMotionGroup({1, 2, 3, 4, 5});

    ASSERT_EQ(SetAngle(*first.Get(), 1, -75.0), kPropertyDone);
    ASSERT_EQ(Move(*first.Get(), 1, Matrix(rotation, shift)), S_OK);
    ASSERT_EQ(Move(*second.Get(), 1, Matrix(rotation, shift)), S_OK);
    // Here the axis b-c has already left the z axis, so the twister has to work from the atoms'
    // present positions.
    ASSERT_EQ(SetAngle(*second.Get(), 1, -75.0), kPropertyDone);
    // Compares coordinates, since ChainDihedral cannot be used on the rotated chains.
    for (LONG atom = 1; atom <= 6; ++atom)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(Cartesian(*first.Get(), atom)[i], Cartesian(*second.Get(), atom)[i], 1e-12)
                << "atom " << atom;
}

TEST_F(ModelObjectsTest, PositionMovesOneAtomInPlaceAndKeepsItsIdGroupAndTwister) {
    QorComPtr<CModelDocument> model = Chain();
    model->AddMotionGroup({4, 5});
    // Taken before the write, so that the check below can show the model still answers with the
    // same object for atom 4.
    QorComPtr<IPKModelObject> atom(static_cast<IPKModelObject*>(model->AtomObject(4)));
    const std::vector<Host::ModelAtom> before{model->Atom(1), model->Atom(5)};
    LONG status = -1;
    ASSERT_EQ(atom->SetProperty(QorBSTR("Position").Get(), &status,
                                Host::PositionValue({0.05, -0.1, 0.2}).Get()),
              S_OK);
    EXPECT_EQ(status, kPropertyDone);
    EXPECT_EQ(atom.Get(), static_cast<IPKModelObject*>(model->AtomObject(4)));
    EXPECT_EQ(Fractional(*model.Get(), 4), (Vector3{0.05, -0.1, 0.2}));
    EXPECT_EQ(model->Atom(4).id, 104);
    // Atoms 1 and 5 stay: a position write carries no neighbours along, unlike a torsion, which
    // would take atom 5 with atom 4.
    EXPECT_EQ(model->Atom(1).x, before[0].x);
    EXPECT_EQ(model->Atom(5).y, before[1].y);
    // The new d projects to (0.5, -1), a dihedral of about -63.4 degrees. The twister has to
    // report it although its own angle was not written, so a stored angle would fail here.
    EXPECT_NEAR(ChainDihedral(*model.Get()), Angle(*model.Get(), 1), 1e-12);
    // The group still holds atom 4: 1 Å along a 10 Å edge adds 0.1 to the 0.05 just written.
    ASSERT_EQ(Move(*model.Get(), 1, Matrix(kIdentity, {1, 0, 0})), S_OK);
    EXPECT_NEAR(Fractional(*model.Get(), 4)[0], 0.15, 1e-15);

    // Neither a single number, nor text with three numbers, nor a triple with a NaN in it counts
    // as a position.
    for (const QorVariant& refused : {QorVariant::Real(0.5), QorVariant::Text("0 0 0"),
                                      Host::PositionValue({0, std::nan(""), 0})}) {
        ASSERT_EQ(atom->SetProperty(QorBSTR("Position").Get(), &status, refused.Get()), S_OK);
        EXPECT_EQ(status, kPropertyRefused);
    }
    EXPECT_TRUE(Host::CallLog::Contains("IPKModelObject::SetProperty Position empty"));
}

TEST_F(ModelObjectsTest, AModelRefusesWritesToObjectsOfATypeOnRequest) {
    QorComPtr<CModelDocument> model = Chain();
    const double angle = Angle(*model.Get(), 1);
    // The refusal is set by type name and concerns writes: the angle can still be read below, and
    // is exactly the old one.
    model->RefuseWrites("TorsionTwister");
    EXPECT_EQ(SetAngle(*model.Get(), 1, 90.0), kPropertyRefused);
    EXPECT_EQ(Angle(*model.Get(), 1), angle);
    LONG status = -1;
    EXPECT_EQ(
        model->AtomObject(1)->SetProperty(QorBSTR("ID").Get(), &status, QorVariant::Int(7).Get()),
        S_OK);
    EXPECT_EQ(status, kPropertyDone);  // other types write as before
    // Passing false lifts the refusal for that type.
    model->RefuseWrites("TorsionTwister", false);
    EXPECT_EQ(SetAngle(*model.Get(), 1, 90.0), kPropertyDone);
}

TEST_F(ModelObjectsTest, GroupsAndTwistersNameAtomsOfTheirModel) {
    QorComPtr<CModelDocument> model = Chain();
    struct Case {
        const char* name;
        std::function<void()> add;
        const char* message;
    };
    // Chain has six atoms, so 7 is the first number out of range. The last case has a valid moving
    // side, {4}, which leaves the repeated atom 2 as the reason for the refusal.
    const Case kCases[] = {
        {"group beyond the atoms",
         [&] {
             model->AddMotionGroup({1, 7});
         },
         "No motion group: the model has no atom 7."},
        {"empty group", [&] { model->AddMotionGroup({}); },
         "No motion group: a motion group holds atoms."},
        {"group naming an atom twice",
         [&] {
             model->AddMotionGroup({2, 2});
         },
         "No motion group: an atom is named twice."},
        {"moving side without d",
         [&] {
             model->AddTorsionTwister({1, 2, 3, 4, {5}});
         },
         "No torsion twister: the moving side holds d and none of a, b and c."},
        {"moving side with c",
         [&] {
             model->AddTorsionTwister({1, 2, 3, 4, {3, 4}});
         },
         "No torsion twister: the moving side holds d and none of a, b and c."},
        {"dihedral of three atoms",
         [&] {
             model->AddTorsionTwister({1, 2, 2, 4, {4}});
         },
         "No torsion twister: the dihedral's atoms: an atom is named twice."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            c.add();
            // Reached when nothing was thrown. The failure is recorded and the loop goes on to the
            // other cases.
            ADD_FAILURE() << "accepted";
        } catch (const QorResult& refused) {
            EXPECT_EQ(refused.Status(), E_INVALIDARG);
            EXPECT_EQ(refused.Message(), c.message);
        }
    }
    // A refused call leaves nothing behind: no group was added, and the one twister is the one
    // Chain made.
    EXPECT_EQ(model->MotionGroupCount(), 0);
    EXPECT_EQ(model->TorsionTwisterCount(), 1);
}

TEST_F(ModelObjectsTest, TheFactoryMakesFreeStandingPoints) {
    QorComPtr<IPKModelObjectFactory> factory;
    // The last argument selects how failure is reported: 0 returns the status, 1 throws it as a
    // QorResult, as the end of this test shows.
    ASSERT_EQ(Qor::QorCreateImpl(CLSID_ModelObjectFactory, nullptr, 21, IID_IPKModelObjectFactory,
                                 factory.OutVoid(), 0),
              S_OK);
    QorComPtr<IPKModelObject> object;
    ASSERT_EQ(factory->CreateObject(QorBSTR("Point3d").Get(), object.Out()), S_OK);
    // A second interface of the same object: coordinates set through the point are read back below
    // as the Position property.
    QorComPtr<IPKPoint3d> point(object.Get(), IID_IPKPoint3d, true);
    ASSERT_EQ(point->SetXYZ(1.5, -2, 0.25), S_OK);
    LONG status = -1;
    QorVariant position;
    ASSERT_EQ(object->GetProperty(QorBSTR("Position").Get(), &status, position.Out()), S_OK);
    EXPECT_EQ(Host::PositionIn(position), (Vector3{1.5, -2, 0.25}));
    EXPECT_EQ(factory->CreateObject(QorBSTR("Sphere").Get(), object.Out()), E_INVALIDARG);
    EXPECT_EQ(QorResult::LastDescription(), "The factory makes no object of type \"Sphere\".");

    // A class nobody registered: the status comes back, or is raised when asked for.
    const CLSID kUnknown = MakeGuid("{A4DB51FF-9492-C6F8-BEEF-22FDDEA0CCF8}");
    QorComPtr<IUnknown> none;
    // The returned status is also kept as the last status, which the next line reads.
    EXPECT_EQ(Qor::QorCreateImpl(kUnknown, nullptr, 21, IID_IUnknown, none.OutVoid(), 0),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(QorResult::LastStatus(), REGDB_E_CLASSNOTREG);
    try {
        Qor::QorCreateImpl(kUnknown, nullptr, 21, IID_IUnknown, none.OutVoid(), 1);
        ADD_FAILURE() << "not raised";
    } catch (const QorResult& raised) {
        EXPECT_EQ(raised.Status(), REGDB_E_CLASSNOTREG);
    }
}

}  // namespace

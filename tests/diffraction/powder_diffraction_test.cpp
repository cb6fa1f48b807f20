// The pattern simulation and the figures-of-merit server, through the loaded module and the
// stand-in server library: line positions, closed-form intensities, figures of merit, and the
// error paths with their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <list>
#include <map>
#include <sstream>

#include "frame/module_interfaces.h"
#include "host/chart_document.h"
#include "host/document_manager.h"
#include "host/host_log.h"
#include "host/model_document.h"
#include "server/numerics/powder_pattern.h"
#include "server/reflection_list.h"
#include "support/loaded_module.h"

namespace {

// Builds small cubic crystals in a host project, runs the pattern and figures-of-merit servers on
// them, and compares the results with values worked out here from Bragg's law and the
// structure-factor sum. The base fixture owns the project, the state values and one reflection
// list; a test sets the range in the state, calls Calculate, then reads lines back through Find or
// samples from the chart. The derived fixture calculates a rock-salt pattern first and offers that
// same chart as the experiment. Range, ratio and radiation reach the servers only through the
// shared state, so they must be set before the call.
constexpr double kCuKa1 = 1.5405929;
// No test here writes the wavelengths, so both constants have to equal the values the state starts
// with, in angstrom like the cell edges.
constexpr double kCuKa2 = 1.5444274;

double BraggTwoTheta(double d, double wavelength) {
    return 2.0 * std::asin(wavelength / (2.0 * d)) * 180.0 / M_PI;
}

// Scattering factor of one element as four Gaussians plus a constant. The argument s is
// sin(theta)/wavelength, which equals 1/(2d), and not 1/d; at s = 0 the result is the sum of the a
// values plus c.
struct FormFactor {
    double a[4], b[4], c;
    double At(double s) const {
        double f = c;
        for (int i = 0; i < 4; ++i) f += a[i] * std::exp(-b[i] * s * s);
        return f;
    }
};

// The four-Gaussian coefficients as the project's data file gives them.
FormFactor ReadFormFactor(const std::string& element) {
    // Each row holds the symbol, the atomic number, four a-b pairs in alternation and then c. The
    // symbol must match exactly, so headings and other elements are skipped.
    std::ifstream file(std::string(QUARZEL_PROJECT_DATA) + "/xray_form_factors_it92.tsv");
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string symbol;
        int z = 0;
        fields >> symbol >> z;
        if (symbol != element) continue;
        FormFactor f{};
        for (int i = 0; i < 4; ++i) fields >> f.a[i] >> f.b[i];
        fields >> f.c;
        return f;
    }
    // A missing element or an unreadable file fails the test without stopping it; the zero
    // coefficients returned then make the later comparisons fail as well.
    ADD_FAILURE() << "no form factor for " << element;
    return {};
}

// Shared setting for the pattern tests. GoogleTest builds a new fixture for each test, so state
// changes, listings and the chart do not carry over.
class PowderDiffractionTest : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so the tests may use these pointers
    // without checking them again.
    void SetUp() override {
        values = project.Host().StateValues("QuarzelState");
        ASSERT_TRUE(values);
        QorComPtr<IHFLogic> logic = project.Host().Logic("PowderDiffraction");
        ASSERT_TRUE(logic);
        diffraction = QorComPtr<IKTPowderDiffraction>(logic.Get(), IID_IKTPowderDiffraction, true);
        reflections = QorComPtr<IQZReflectionList>::Adopt(Server::NewReflectionList());
        utilities = QorComPtr<IQZPowderUtilities>::Adopt(Server::NewPowderUtilities());
        chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    }

    // A cubic crystal in P1 of the given atoms, each repeated by the translations.
    QorComPtr<Host::CModelDocument> Cubic(double a, std::vector<Numerics::Atom> atoms,
                                          const std::vector<std::array<double, 3>>& translations) {
        // The cell edges are equal and the angles 90, and the symmetry is spelled out as atoms:
        // two atoms with four translations become eight. fmod folds a sum back into the cell, so
        // Cl at 0.5 moved by 0.5 lands on 0 instead of 1. It keeps the sign of a negative sum, so
        // coordinates should be given as zero or more.
        QorComPtr<Host::CModelDocument> model =
            QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
        EXPECT_EQ(model->put_Periodicity(3), S_OK);
        EXPECT_EQ(model->SetCell(a, a, a, 90, 90, 90), S_OK);
        for (const auto& atom : atoms)
            for (const auto& t : translations)
                EXPECT_EQ(model->AddAtom(QorBSTR(atom.element).Get(), std::fmod(atom.x + t[0], 1.0),
                                         std::fmod(atom.y + t[1], 1.0),
                                         std::fmod(atom.z + t[2], 1.0), 1.0, atom.uIso),
                          S_OK);
        return model;
    }

    QorComPtr<IHFScope> ScopeOf(Host::CModelDocument* model) {
        QorComPtr<IHFScope> scope;
        EXPECT_EQ(static_cast<IHFDocumentRoot*>(model)->get_ContentAsScope(scope.Out()), S_OK);
        return scope;
    }

    // Returns the status unchecked because the error tests compare it. Successive calls share one
    // reflection list, so Find sees what the latest call left there.
    HRESULT Calculate(IUnknown* scope, IPKChart2dDocument* document) {
        return diffraction->CalculatePattern(scope, nullptr, document, 0, reflections.Get(),
                                             utilities.Get());
    }

    // The assertions end only this helper when a write fails; the calling test goes on. The ratio
    // is the weight of the second wavelength relative to the first.
    void SetRange(double first, double last, double step, double ratio) {
        ASSERT_EQ(values->SetDouble(u"TwoThetaMin", first), S_OK);
        ASSERT_EQ(values->SetDouble(u"TwoThetaMax", last), S_OK);
        ASSERT_EQ(values->SetDouble(u"StepSize", step), S_OK);
        ASSERT_EQ(values->SetDouble(u"WavelengthRatio", ratio), S_OK);
    }

    // Looks up one reflection of the given wavelength, 0 for the first and 1 for the second. Signs
    // are ignored, and an exact index order is preferred to a permuted one. Null means not listed,
    // which the tests use to prove that a reflection is extinct.
    const ListedReflection* Find(int h, int k, int l, LONG line = 0) {
        // Every listing is kept, so that a reflection found earlier stays valid.
        const std::vector<ListedReflection>& listed =
            found.emplace_back(Server::ReflectionsOf(reflections.Get()));
        for (const ListedReflection& r : listed)
            if (r.line == line && std::abs(r.h) == h && std::abs(r.k) == k && std::abs(r.l) == l)
                return &r;
        for (const ListedReflection& r : listed) {  // a permutation as representative
            int given[3] = {std::abs(int(r.h)), std::abs(int(r.k)), std::abs(int(r.l))};
            int wanted[3] = {h, k, l};
            // Sorting both triples makes 311 match a listed 113. This is sound only because the
            // axes of a cubic cell are equivalent. 511 and 333 stay apart although their d is the
            // same.
            std::sort(given, given + 3);
            std::sort(wanted, wanted + 3);
            if (r.line == line && std::equal(given, given + 3, wanted)) return &r;
        }
        return nullptr;
    }

    // Declared first and therefore destroyed last: the interface pointers below are released while
    // the project still exists.
    TestProject project;
    QorComPtr<IHFStateValues> values;
    QorComPtr<IKTPowderDiffraction> diffraction;
    QorComPtr<IQZReflectionList> reflections;
    QorComPtr<IQZPowderUtilities> utilities;
    QorComPtr<Host::CChartDocument> chart;
    // A list does not move its elements as it grows, and stored listings are not changed, so
    // pointers from Find last as long as the fixture.
    std::list<std::vector<ListedReflection>> found;
};

// Four equivalent points per cell. They give the factor 4 in the structure factors and cancel
// reflections whose indices mix odd and even.
const std::vector<std::array<double, 3>> kFaceCentring = {
    {0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};

TEST_F(PowderDiffractionTest, SiliconLinesLieWhereBraggsLawPutsThem) {
    const double a = 5.431179;
    // A ratio of zero takes the weight off the second wavelength, so its line cannot pull the
    // fitted maximum away from the first. The step of 0.01 is used again in the vertex formula
    // below.
    SetRange(20.0, 100.0, 0.01, 0.0);
    auto silicon =
        Cubic(a, {{"Si", 0, 0, 0, 1, 0.005}, {"Si", 0.25, 0.25, 0.25, 1, 0.005}}, kFaceCentring);
    ASSERT_EQ(Calculate(ScopeOf(silicon.Get()).Get(), chart.Get()), S_OK);

    const ListedReflection* r111 = Find(1, 1, 1);
    ASSERT_NE(r111, nullptr);
    EXPECT_NEAR(r111->twoTheta, 28.441, 0.002);
    for (auto hkl :
         std::vector<std::array<int, 3>>{{1, 1, 1}, {2, 2, 0}, {3, 1, 1}, {4, 0, 0}, {3, 3, 1}}) {
        const ListedReflection* r = Find(hkl[0], hkl[1], hkl[2]);
        ASSERT_NE(r, nullptr);
        // In a cubic cell d depends only on the sum of the squared indices: 220 gives a / sqrt(8)
        // = 1.9202.
        double d = a / std::sqrt(double(hkl[0] * hkl[0] + hkl[1] * hkl[1] + hkl[2] * hkl[2]));
        EXPECT_NEAR(r->twoTheta, BraggTwoTheta(d, kCuKa1), 0.002);
    }
    // Face centring alone would allow 200, as its indices are all even. The second silicon atom, a
    // quarter along each axis, adds a phase of 2 pi * 2 * 0.25 = pi and cancels the first.
    EXPECT_EQ(Find(2, 0, 0), nullptr);  // forbidden by the diamond glide

    // The profile's maximum near 111: the vertex of the parabola through the three top samples.
    QorComPtr<IPKChart2dGraph> graph;
    ASSERT_EQ(chart->Chart(1)->get_Graph(1, graph.Out()), S_OK);
    QorVariant x, y;
    graph->get_XValues(x.Out());
    graph->get_YValues(y.Out());
    // Both pointers look into the arrays held by x and y and are valid only as long as those are.
    const double* xs = static_cast<const double*>(x.Get().parray->pvData);
    const double* ys = static_cast<const double*>(y.Get().parray->pvData);
    std::size_t n = WemuExports::SafeArrayCount(x.Get().parray);
    // The scan leaves out the first and last samples so that a maximum it finds has a neighbour on
    // both sides for the fit.
    std::size_t top = 0;
    for (std::size_t i = 1; i + 1 < n; ++i)
        if (std::fabs(xs[i] - 28.44) < 0.3 && ys[i] > ys[top]) top = i;
    // The second difference is negative at a maximum. Samples 8, 10, 9 give -3, and the offset is
    // 0.5 * (8 - 9) / -3 = 0.167 of a step, towards the higher neighbour.
    double denominator = ys[top - 1] - 2 * ys[top] + ys[top + 1];
    double vertex = xs[top] + 0.01 * 0.5 * (ys[top - 1] - ys[top + 1]) / denominator;
    EXPECT_NEAR(vertex, BraggTwoTheta(a / std::sqrt(3.0), kCuKa1), 0.001);  // a tenth of the step
}

TEST_F(PowderDiffractionTest, RockSaltIntensitiesFollowTheStructureFactors) {
    const double a = 5.6402;
    // Different displacements for the two atoms let the test notice if one atom's value were
    // applied to the other.
    const double uNa = 0.012, uCl = 0.009;
    SetRange(20.0, 140.0, 0.01, 0.5);
    auto salt = Cubic(a, {{"Na", 0, 0, 0, 1, uNa}, {"Cl", 0.5, 0.5, 0.5, 1, uCl}}, kFaceCentring);
    ASSERT_EQ(Calculate(ScopeOf(salt.Get()).Get(), chart.Get()), S_OK);

    FormFactor na = ReadFormFactor("Na"), cl = ReadFormFactor("Cl");
    // Form factor damped by thermal motion, exp(-8 pi^2 u s^2). For sodium at 200, s is 0.1773 and
    // the damping is about 0.971.
    auto f = [&](const FormFactor& form, double u, double d) {
        double s = 1.0 / (2.0 * d);
        return form.At(s) * std::exp(-8.0 * M_PI * M_PI * u * s * s);
    };
    double d200 = a / 2.0, d111 = a / std::sqrt(3.0);
    // Chlorine sits half a cell away along each axis, so its phase is pi * (h + k + l). An even
    // sum such as 200 adds the two atoms, an odd one such as 111 subtracts them.
    double f200 = 4.0 * (f(na, uNa, d200) + f(cl, uCl, d200));
    double f111 = 4.0 * std::fabs(f(na, uNa, d111) - f(cl, uCl, d111));
    const ListedReflection* r200 = Find(2, 0, 0);
    const ListedReflection* r111 = Find(1, 1, 1);
    ASSERT_NE(r200, nullptr);
    ASSERT_NE(r111, nullptr);
    EXPECT_NEAR(r200->fModulus, f200, 1e-6 * f200);
    // The tolerance is scaled by f200 because f111 is a difference of two similar terms, and
    // rounding follows the size of the terms.
    EXPECT_NEAR(r111->fModulus, f111, 1e-6 * f200);
    // Equivalent reflections are counted together: 200 has three axes times two signs, 111 has two
    // signs for each of three indices.
    EXPECT_EQ(r200->multiplicity, 6);
    EXPECT_EQ(r111->multiplicity, 8);
    double lp200 = Numerics::LorentzPolarisation(r200->twoTheta, 0.5, 0.0);
    double lp111 = Numerics::LorentzPolarisation(r111->twoTheta, 0.5, 0.0);
    // Dividing the two intensities removes the common scale, leaving multiplicity * F^2 *
    // Lorentz-polarisation for each line.
    EXPECT_NEAR(r200->intensity / r111->intensity,
                (6 * f200 * f200 * lp200) / (8 * f111 * f111 * lp111), 1e-6);
    // For 100 the four centring points contribute 1 + 1 - 1 - 1 = 0; the other mixed triples
    // cancel in the same way.
    for (auto hkl : std::vector<std::array<int, 3>>{{1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 1, 1}})
        EXPECT_EQ(Find(hkl[0], hkl[1], hkl[2]), nullptr) << hkl[0] << hkl[1] << hkl[2];

    // The K-alpha-2 twin of 600 (d = a/6 = 0.94 angstrom, about 110 degrees).
    const ListedReflection* first = Find(6, 0, 0, 0);
    // At this high angle the two wavelengths lie about 0.4 degrees apart, far beyond the position
    // tolerance. Both lines share multiplicity and structure factor, so only the ratio of 0.5 and
    // the angle factor separate their intensities.
    const ListedReflection* second = Find(6, 0, 0, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NEAR(second->twoTheta, BraggTwoTheta(a / 6.0, kCuKa2), 0.002);
    double lpRatio = Numerics::LorentzPolarisation(second->twoTheta, 0.5, 0.0) /
                     Numerics::LorentzPolarisation(first->twoTheta, 0.5, 0.0);
    EXPECT_NEAR(second->intensity / first->intensity, 0.5 * lpRatio, 1e-9);
}

// Adds the figures-of-merit server and a salt model whose calculated pattern is already in the
// chart, ready to play the measured data.
class FiguresOfMeritTest : public PowderDiffractionTest {
protected:
    void SetUp() override {
        PowderDiffractionTest::SetUp();
        QorComPtr<IHFLogic> logic = project.Host().Logic("PowderDiffractionServer");
        ASSERT_TRUE(logic);
        server = QorComPtr<IKTPowderDiffractionServer>(logic.Get(), IID_IKTPowderDiffractionServer,
                                                       true);
        // These limits fix the size of the pattern: (90 - 10) / 0.02 + 1 = 4001 points, the count
        // the tests later expect in the state.
        SetRange(10.0, 90.0, 0.02, 0.5);
        salt = Cubic(5.6402, {{"Na", 0, 0, 0, 1, 0.01}, {"Cl", 0.5, 0.5, 0.5, 1, 0.01}},
                     kFaceCentring);
        ASSERT_EQ(Calculate(ScopeOf(salt.Get()).Get(), chart.Get()), S_OK);
    }

    // Registers the document so that its identifier can be resolved, numbers its first graph 1 and
    // then names both in the state. Passing another patternId, such as -1, selects a pattern that
    // the document does not have.
    void UseAsExperiment(Host::CChartDocument* document, LONG patternId) {
        QorComPtr<IHFDocumentManager> manager;
        ASSERT_EQ(project.Host().ContainerRoot()->get_DocumentManager(manager.Out()), S_OK);
        static_cast<Host::CDocumentManager*>(manager.Get())->AddDocument(document->Unknown());
        QorComPtr<IPKChart2dGraph> graph;
        if (document->Chart(1) && SUCCEEDED(document->Chart(1)->get_Graph(1, graph.Out())))
            graph->put_PatternID(1);
        ASSERT_EQ(values->SetString(u"ExpDocumentID", document->Identifier().c_str()), S_OK);
        ASSERT_EQ(values->SetLong(u"PatternID", patternId), S_OK);
    }

    // Keeps the order of the server's three results, so the tests can refer to them by index.
    HRESULT Figures(IHFScope* scope, double out[3]) {
        return server->CalculateFOMs(scope, &out[0], &out[1], &out[2]);
    }

    QorComPtr<IKTPowderDiffractionServer> server;
    QorComPtr<Host::CModelDocument> salt;
};

TEST_F(FiguresOfMeritTest, OwnPatternFitsAndAStretchedCellDoesNot) {
    UseAsExperiment(chart.Get(), 1);
    double own[3];
    // The model and settings are those that produced the chart, so the calculated and the measured
    // curves coincide.
    ASSERT_EQ(Figures(ScopeOf(salt.Get()).Get(), own), S_OK);
    EXPECT_LT(own[0], 1e-6);
    EXPECT_LT(own[1], 1e-6);
    double value = 0.0;
    // The server also records the range of the experimental pattern in the state, which is read
    // back here.
    values->GetDouble(u"ExpTwoThetaMin", &value);
    EXPECT_DOUBLE_EQ(value, 10.0);
    LONG points = 0;
    values->GetLong(u"ExpNumPoints", &points);
    EXPECT_EQ(points, 4001);

    // Only the model changes; the chart keeps the pattern of the old cell. Stretching one axis by
    // 1% moves its 200 line from 31.70 to 31.38 degrees, about 16 steps, while the lines of the
    // other two axes stay.
    ASSERT_EQ(salt->SetCell(5.6402 * 1.01, 5.6402, 5.6402, 90, 90, 90), S_OK);
    double stretched[3];
    ASSERT_EQ(Figures(ScopeOf(salt.Get()).Get(), stretched), S_OK);
    EXPECT_GT(stretched[0], 0.3);
    EXPECT_GT(stretched[1], 0.3);
    // The small addend keeps the bound above zero when the figure of the perfect fit is exactly
    // zero.
    EXPECT_GT(stretched[2], 1000.0 * (own[2] + 1e-9));
}

struct ErrorCase {
    const char* name;
    HRESULT status;
    const char* message;
};

TEST_F(FiguresOfMeritTest, RefusalsLeaveTheFiguresUnknown) {
    double out[3];
    // No experiment has been chosen yet in this test. The messages about scope, periodicity and
    // empty model therefore also show that these checks come before the one for experimental data.
    EXPECT_EQ(Figures(nullptr, out), E_INVALIDARG);
    EXPECT_EQ(TakeErrorDescription(),
              "Invalid scope pointer.\n Before starting a computation you need to provide a valid "
              "scope pointer.");
    // 9999 marks a figure as unknown and is written even when the call is refused at its first
    // argument.
    EXPECT_EQ(out[0], 9999.0);

    QorComPtr<Host::CModelDocument> molecule =
        QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
    // Periodicity is left as the new document has it, so this model fails although it contains an
    // atom.
    molecule->AddAtom(QorBSTR("C").Get(), 0, 0, 0, 1, 0);
    EXPECT_EQ(Figures(ScopeOf(molecule.Get()).Get(), out), E_NOT_PERIODIC_3D);
    EXPECT_EQ(TakeErrorDescription(),
              "Invalid periodicity.\nThis task requires a 3D periodic structure.");

    QorComPtr<Host::CModelDocument> empty =
        QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
    // Being periodic, the empty model gets past the previous check and reaches the one for atoms.
    empty->put_Periodicity(3);
    EXPECT_EQ(Figures(ScopeOf(empty.Get()).Get(), out), E_INVALIDARG);
    EXPECT_EQ(TakeErrorDescription(), "Model is empty.");

    // "NULL" names no document: nothing is written into the state.
    Host::CallLog::Clear();
    EXPECT_EQ(Figures(ScopeOf(salt.Get()).Get(), out), E_INVALIDARG);
    EXPECT_EQ(TakeErrorDescription(), "No valid experimental data found.");
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFStateValues::SetValue").empty());
    EXPECT_EQ(out[0], 9999.0);

    // The document can now be found, but its graph carries pattern 1 and the state asks for -1.
    UseAsExperiment(chart.Get(), -1);
    EXPECT_EQ(Figures(ScopeOf(salt.Get()).Get(), out), E_INVALIDARG);
    EXPECT_EQ(TakeErrorDescription(), "No valid experimental data found.");

    QorComPtr<Host::CChartDocument> twoCharts =
        QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(2));
    // Here the identifier and pattern number are usable, but a document with two charts is not
    // accepted as experimental data.
    UseAsExperiment(twoCharts.Get(), 1);
    EXPECT_EQ(Figures(ScopeOf(salt.Get()).Get(), out), E_INVALIDARG);
    EXPECT_EQ(TakeErrorDescription(), "No valid experimental data found.");
}

TEST_F(FiguresOfMeritTest, ALibraryFailureStillLeavesTheLimitsInTheState) {
    UseAsExperiment(chart.Get(), 1);
    // The experiment stays valid, so the call gets as far as the library, which refuses neutrons.
    // By then the experimental limits are in the state.
    ASSERT_EQ(values->SetTextValue(u"RadiationType", "Neutron"), S_OK);
    double out[3];
    EXPECT_EQ(Figures(ScopeOf(salt.Get()).Get(), out), E_UNEXPECTED);
    std::string message = TakeErrorDescription();
    // rfind with position 0 tests for a prefix only; the text after it comes from the library and
    // is merely required to name the radiation.
    EXPECT_EQ(message.rfind("Calculation of figures of merit failed.\n", 0), 0u) << message;
    EXPECT_NE(message.find("Neutron"), std::string::npos);
    VARIANT_BOOL used = VARIANT_FALSE;
    values->GetBool(u"UseExpData", &used);
    EXPECT_EQ(used, VARIANT_TRUE);
    LONG points = 0;
    values->GetLong(u"ExpNumPoints", &points);
    EXPECT_EQ(points, 4001);
    EXPECT_EQ(out[0], 9999.0);
}

TEST_F(PowderDiffractionTest, PatternErrorPathsCarryTheirMessages) {
    auto salt =
        Cubic(5.64, {{"Na", 0, 0, 0, 1, 0.01}, {"Cl", 0.5, 0.5, 0.5, 1, 0.01}}, kFaceCentring);
    QorComPtr<IHFScope> scope = ScopeOf(salt.Get());
    QorComPtr<Host::CChartDocument> none =
        QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(0));
    QorComPtr<Host::CChartDocument> two =
        QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(2));
    QorComPtr<Host::CChartDocument> readOnly =
        QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    readOnly->SetReadOnly(true);

    EXPECT_EQ(Calculate(scope.Get(), nullptr), E_POINTER);
    EXPECT_EQ(TakeErrorDescription(), "Invalid chart document.");
    EXPECT_EQ(Calculate(scope.Get(), none.Get()), E_ABORT);
    // "onechart" is the system's own spelling, kept on purpose.
    EXPECT_EQ(TakeErrorDescription(), "Chart document must contain one and only onechart");
    // Clearing the log ties the next check to the two-chart call: the charts are counted before
    // write access is requested.
    Host::CallLog::Clear();
    EXPECT_EQ(Calculate(scope.Get(), two.Get()), E_ABORT);
    EXPECT_TRUE(Host::CallLog::EntriesOf("IPKChart2dDocument::RequestWriteAccess").empty());
    EXPECT_EQ(Calculate(scope.Get(), readOnly.Get()), E_UNEXPECTED);
    EXPECT_EQ(TakeErrorDescription(), "Chart Document is read only.");
    // Scope and reflection list are both null here, and the message names the scope, so that is
    // checked first.
    EXPECT_EQ(diffraction->CalculatePattern(nullptr, nullptr, chart.Get(), 0, nullptr, nullptr),
              E_POINTER);
    EXPECT_EQ(TakeErrorDescription(), "Invalid scope component.");
    EXPECT_EQ(diffraction->CalculatePattern(scope.Get(), nullptr, chart.Get(), 0, nullptr,
                                            utilities.Get()),
              E_POINTER);
    EXPECT_EQ(TakeErrorDescription(), "Invalid Reflection List reference.");

    // The host's own status is passed on when the update cannot begin, while the message is the
    // server's.
    Host::PlanFault("IPKChart2dDocument::BeginUpdate", E_FAIL);
    EXPECT_EQ(Calculate(scope.Get(), chart.Get()), E_FAIL);
    EXPECT_EQ(TakeErrorDescription(), "Unable to write to Chart Document.");
    Host::ClearFaults();

    // A neutron pattern is refused by the library; the update has been ended before that is raised,
    // and a failing end is what is reported.
    ASSERT_EQ(values->SetTextValue(u"RadiationType", "Neutron"), S_OK);
    // The log is emptied so that the EndUpdate entry can only come from the failing calculation
    // that follows.
    Host::CallLog::Clear();
    EXPECT_EQ(Calculate(scope.Get(), chart.Get()), E_UNEXPECTED);
    std::string message = TakeErrorDescription();
    EXPECT_EQ(message.rfind("Powder Diffraction calculation failed.\n", 0), 0u) << message;
    EXPECT_FALSE(Host::CallLog::EntriesOf("IPKChart2dDocument::EndUpdate").empty());
    Host::PlanFault("IPKChart2dDocument::EndUpdate", E_FAIL);
    EXPECT_EQ(Calculate(scope.Get(), chart.Get()), E_UNEXPECTED);
    EXPECT_EQ(TakeErrorDescription(), "Unable to update Chart Document.");
}

struct WidthCase {
    double first, last, step;
    ULONG points;
};

TEST_F(PowderDiffractionTest, PeakWidthsSpanTheStatesRange) {
    // The count is the whole number of steps plus one: 10 / 0.02 gives 501. In floating point 0.3
    // / 0.1 falls just below 3, which leaves two whole steps and 3 points. Equal limits give a
    // single point.
    const WidthCase kCases[] = {{10, 20, 0.02, 501}, {0, 0.3, 0.1, 3}, {15, 15, 0.05, 1}};
    for (const WidthCase& c : kCases) {
        SetRange(c.first, c.last, c.step, 0.5);
        // The call allocates both arrays and the caller destroys them, as at the end of the loop.
        SAFEARRAY* twoTheta = nullptr;
        SAFEARRAY* fwhm = nullptr;
        ASSERT_EQ(diffraction->CalculateFWHM(&twoTheta, &fwhm), S_OK)
            << c.first << " " << c.last << " " << QorResult::LastDescription();
        EXPECT_EQ(WemuExports::SafeArrayCount(twoTheta), c.points);
        const double* widths = static_cast<const double*>(fwhm->pvData);
        const double* angles = static_cast<const double*>(twoTheta->pvData);
        EXPECT_NEAR(angles[0], c.first, 1e-12);
        double u = 0, v = 0, w = 0;
        values->GetDouble(u"ProfileU", &u);
        values->GetDouble(u"ProfileV", &v);
        values->GetDouble(u"ProfileW", &w);
        // The angles are 2 theta, hence the halving before the tangent. The squared width is u t^2
        // + v t + w; in the case starting at 0 the tangent vanishes and the width is sqrt(w).
        double t = std::tan(angles[0] / 2 * M_PI / 180);
        EXPECT_NEAR(widths[0], std::sqrt(u * t * t + v * t + w), 1e-12);
        WemuExports::SafeArrayDestroy(twoTheta);
        WemuExports::SafeArrayDestroy(fwhm);
    }
    // A step of zero gives no points: empty arrays, and the library's refusal.
    SetRange(10, 20, 0.0, 0.5);
    SAFEARRAY* twoTheta = nullptr;
    SAFEARRAY* fwhm = nullptr;
    EXPECT_EQ(diffraction->CalculateFWHM(&twoTheta, &fwhm), E_UNEXPECTED);
    EXPECT_EQ(TakeErrorDescription().rfind("FWHM calculation failed.\n", 0), 0u);
    // The arrays belong to the caller even after a failed call.
    WemuExports::SafeArrayDestroy(twoTheta);
    WemuExports::SafeArrayDestroy(fwhm);
}

}  // namespace

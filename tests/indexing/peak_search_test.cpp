// The automatic peak search through the loaded module: patterns simulated with the server
// numerics (or drawn by hand) in a one-chart document, the markers the search leaves, the
// status-bar text, what it hands the server library, and its failures with their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/chart_document.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "indexing_test_support.h"

namespace {

using Host::CallLog;
using Numerics::Atom;
using Numerics::PowderPattern;

// Both wavelengths are in angstroms, like the cell edges below. Their ratio is about 1.0025, which
// fixes how far the two lines of a doublet stand apart at a given angle.
constexpr double kCuKAlpha1 = 1.5405929;
constexpr double kCuKAlpha2 = 1.5444274;
constexpr double kSimulatedStep = 0.01;

// The simulation is given no symmetry, so atoms has to list every atom of the cell and not just
// the independent ones.
struct Structure {
    Numerics::UnitCell cell;
    std::vector<Atom> atoms;
};

Structure Rutile() {
    return {{4.594, 4.594, 2.959, 90, 90, 90}, indexing_test::RutileAtoms()};
}

// Silicon: the face-centred lattice with the diamond basis (0,0,0), (1/4,1/4,1/4).
Structure Silicon() {
    // Four centring vectors times two basis positions give the eight atoms of the cell. For
    // example (0, 0.5, 0.5) with the shift 0.25 gives (0.25, 0.75, 0.75).
    Structure silicon{{5.431, 5.431, 5.431, 90, 90, 90}, {}};
    const double centring[4][3] = {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
    for (const auto& t : centring)
        for (double shift : {0.0, 0.25})
            silicon.atoms.push_back({"Si", t[0] + shift, t[1] + shift, t[2] + shift, 1, 0.005});
    return silicon;
}

// Cu K-alpha-1 (with K-alpha-2 at half its weight for a doublet), lines of 0.1 degrees FWHM at
// every angle (ten steps), steps of 0.01 degrees.
PowderPattern Simulate(const Structure& structure, double first, double last,
                       bool doublet = false) {
    Numerics::PatternSettings settings;
    settings.twoThetaMin = first;
    settings.twoThetaMax = last;
    settings.twoThetaStep = kSimulatedStep;
    settings.lines = {{kCuKAlpha1, 1.0}};
    if (doublet) settings.lines.push_back({kCuKAlpha2, 0.5});
    // With U and V at zero the width no longer depends on the angle: FWHM^2 = W = 0.01, so FWHM =
    // 0.1 degrees.
    settings.cagliotiU = 0.0;
    settings.cagliotiV = 0.0;
    settings.cagliotiW = 0.01;
    return Numerics::SimulatePowderPattern(structure.cell, structure.atoms, settings);
}

// The samples must not be empty: max_element would then return the end, which may not be
// dereferenced.
double Largest(const std::vector<double>& y) {
    return *std::max_element(y.begin(), y.end());
}

// The drawn pattern's height at a reflection: its largest sample within two steps.
double HeightAt(const PowderPattern& pattern, double twoTheta) {
    // Overlapping neighbours add to the height, since it is read from the summed pattern. A
    // reflection outside the drawn range has no sample near it and gets 0, which counts as below
    // any cut-off used here.
    double height = 0.0;
    for (std::size_t i = 0; i < pattern.twoTheta.size(); ++i)
        if (std::fabs(pattern.twoTheta[i] - twoTheta) <= 2.0 * kSimulatedStep)
            height = std::max(height, pattern.intensity[i]);
    return height;
}

// Gaussian peaks of 0.2 degrees FWHM drawn on a zero background from 10 to 80 degrees in steps
// of 0.02; the peaks stand 2.5 degrees apart from 12 degrees on.
struct DrawnPattern {
    std::vector<double> x;
    std::vector<double> y;
};

// Peak k stands at 12 + 2.5 k degrees with the height heights[k], so up to 28 peaks fit, the last
// at 79.5. No heights at all give a flat line at zero.
DrawnPattern Gaussians(const std::vector<double>& heights) {
    DrawnPattern pattern;
    // Converts the full width at half maximum to the standard deviation: 0.2 / 2.3548 is about
    // 0.085 degrees.
    const double sigma = 0.2 / (2.0 * std::sqrt(2.0 * std::log(2.0)));
    // 3501 samples from 10 to 80 degrees, the n that the search logs. The spacing of 2.5 degrees
    // is 125 steps, so each peak's top falls on a sample and the largest sample is the height
    // asked for.
    for (int i = 0; i <= 3500; ++i) {
        double x = 10.0 + 0.02 * i;
        double y = 0.0;
        for (std::size_t k = 0; k < heights.size(); ++k) {
            double offset = x - (12.0 + 2.5 * static_cast<double>(k));
            y += heights[k] * std::exp(-0.5 * offset * offset / (sigma * sigma));
        }
        pattern.x.push_back(x);
        pattern.y.push_back(y);
    }
    return pattern;
}

DrawnPattern EqualPeaks(int count) {
    return Gaussians(std::vector<double>(count, 1000.0));
}

// Every test gets its own project and a document with one empty chart. The usual sequence is
// Settings, Draw, Search, then a look at the markers, the status bar or the call log. values and
// state are two interfaces for the PowderIndexing state: tests write settings through the first
// and pass the second to the search.
class PeakSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        indexing = indexing_test::PowderIndexingOf(project);
        ASSERT_TRUE(indexing);
        values = project.Host().StateValues("PowderIndexing");
        state = project.Host().State("PowderIndexing");
        ASSERT_TRUE(values && state);
        chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
        // A starting point for tests that set nothing themselves: parabolic search, a cut-off of 2
        // %, no lower angle, and a maximum high enough not to matter.
        Settings("Parabolic", 2.0, 0.0, 200, 2);
    }

    // The cut-off is a percentage of the largest intensity and start is an angle in degrees. The
    // method is read from the state passed to Search, the other four from the component's own
    // state; by default these are the same.
    void Settings(const char* method, double cutoffPercent, double start, LONG maxPeaks,
                  LONG order) {
        ASSERT_EQ(values->SetTextValue(u"SearchMethod", method), S_OK);
        ASSERT_EQ(values->SetDouble(u"LowAmplitudeCutoff", cutoffPercent), S_OK);
        ASSERT_EQ(values->SetDouble(u"StartTwoTheta", start), S_OK);
        ASSERT_EQ(values->SetLong(u"MaxNumberOfPeaks", maxPeaks), S_OK);
        ASSERT_EQ(values->SetLong(u"SavitskyGolayOrder", order), S_OK);
    }

    // Adds a graph and replaces none, so a test that wants another pattern makes a new chart
    // document first.
    void Draw(const std::vector<double>& x, const std::vector<double>& y) {
        chart->Chart(1)->AddGraph()->SetPoints(x, y);
    }
    void Draw(const PowderPattern& pattern) { Draw(pattern.twoTheta, pattern.intensity); }
    void Draw(const DrawnPattern& pattern) { Draw(pattern.x, pattern.y); }

    // Markers a user or an earlier search left: a peak and a hidden marker of another kind.
    void AddOldMarkers() {
        // 33.3 lies between the drawn peaks at 32 and 34.5 degrees, so this marker cannot be taken
        // for a found one.
        Host::CChartMarker* peak = Markers().AddMarker();
        peak->SetX(QorVariant::Real(33.3));
        peak->SetY(QorVariant::Real(44.4));
        Host::CChartMarker* other = Markers().AddMarker();
        // An integer X, the orientation 'y' and the hidden state each break a rule of
        // ExpectPeakMarkers, so this marker would be noticed if a search left it behind.
        other->SetX(QorVariant::Int(3));
        other->SetOrientation('y');
        other->SetVisible(VARIANT_FALSE);
    }

    // The search as the host's user interface calls it, the chart document as its own pattern;
    // the call log and the thread's error slot start empty.
    HRESULT Search(IHFState* methodState = nullptr, IUnknown* root = nullptr) {
        CallLog::Clear();
        TakeErrorDescription();
        // The chart document goes in twice, as the source of the data and as the chart to mark. A
        // null argument of Search stands for the default, so a real null can only be tested by
        // calling the component directly.
        return indexing->AutomaticPeakSearch(
            root ? root : project.Host().ContainerRoot(), methodState ? methodState : state.Get(),
            static_cast<IPKChart2dDocument*>(chart.Get()), chart.Get());
    }

    // Looked up anew at each call, because tests replace the chart document while they run.
    Host::CChartMarkerCollection& Markers() { return chart->Chart(1)->Markers(); }
    // Positions come in the order of the collection, unsorted, so that tests can check that order.
    // Markers are numbered from 1.
    std::vector<double> MarkerPositions() {
        std::vector<double> positions;
        for (LONG i = 1; i <= Markers().Count(); ++i)
            positions.push_back(Markers().Marker(i)->X().Double());
        return positions;
    }
    // The markers are as AddOldMarkers left them.
    void ExpectOldMarkers() {
        // A wrong count ends this helper before it asks for a marker that may not exist; the
        // calling test goes on.
        ASSERT_EQ(Markers().Count(), 2);
        EXPECT_EQ(Markers().Marker(1)->X().Double(), 33.3);
        EXPECT_EQ(Markers().Marker(2)->Orientation(), 'y');
    }
    // Every marker is a visible 'x' marker whose X and Y are doubles.
    void ExpectPeakMarkers() {
        // With no markers the loop does nothing, so tests check the count separately.
        for (LONG i = 1; i <= Markers().Count(); ++i) {
            const Host::CChartMarker& marker = *Markers().Marker(i);
            EXPECT_EQ(marker.X().Type(), VT_R8) << i;
            EXPECT_EQ(marker.Y().Type(), VT_R8) << i;
            EXPECT_EQ(marker.Orientation(), 'x') << i;
            EXPECT_EQ(marker.Visible(), VARIANT_TRUE) << i;
        }
    }
    // Counts the log entries for a call. The text may include arguments, as in
    // "IPKChart2dDocument::EndUpdate flags=-1".
    static std::size_t Logged(const std::string& call) { return CallLog::EntriesOf(call).size(); }

    // Declared first and so destroyed last, after the interface pointers below have been released.
    TestProject project;
    QorComPtr<IKTPowderIndexing> indexing;
    QorComPtr<IHFStateValues> values;
    QorComPtr<IHFState> state;
    QorComPtr<Host::CChartDocument> chart;
};

TEST_F(PeakSearchTest, MarksEveryReflectionAboveTheCutOffWhereTheProfilePeaks) {
    const PowderPattern pattern = Simulate(Rutile(), 20, 100);
    Draw(pattern);
    // The same 2 % as in the settings, taken from the drawn samples, so that the test can tell
    // which reflections the search has to find.
    const double cutoff = 0.02 * Largest(pattern.intensity);
    struct Case {
        const char* method;
        double tolerance;  // the parabola's vertex lies between samples; the simple search
                           // reports a sample
    };
    // 0.001 degrees for the parabola and 0.005 for the simple search: half a step is the farthest
    // a line can be from its nearest sample.
    for (const Case& c :
         {Case{"Parabolic", 0.1 * kSimulatedStep}, Case{"Simple", 0.5 * kSimulatedStep}}) {
        SCOPED_TRACE(c.method);
        // Both methods run on the same chart. The second search removes the markers of the first,
        // so the positions read below belong to one method only.
        Settings(c.method, 2.0, 0.0, 200, 2);
        ASSERT_EQ(Search(), S_OK);
        std::vector<double> marked = MarkerPositions();
        // A count and not a yes or no, so that a reflection marked twice fails as well as one that
        // is missed.
        auto markedNear = [&](double twoTheta) {
            return std::count_if(marked.begin(), marked.end(),
                                 [&](double x) { return std::fabs(x - twoTheta) <= c.tolerance; });
        };
        // Clear of the cut-off, every reflection is marked once; near it the smoothing decides.
        std::size_t clear = 0;
        for (const Numerics::Reflection& r : pattern.reflections) {
            // Heights below 3 % of the largest are not required to be marked. The reverse check
            // below accepts markers from 1 % up, so between these two bounds either outcome
            // passes.
            if (HeightAt(pattern, r.twoTheta) < 1.5 * cutoff) continue;
            ++clear;
            EXPECT_EQ(markedNear(r.twoTheta), 1) << r.h << r.k << r.l << " at " << r.twoTheta;
        }
        // Keeps the loop above from passing merely because too few reflections were tall enough to
        // be tested.
        EXPECT_GE(clear, 15u);
        for (double x : marked) {
            bool real = std::any_of(pattern.reflections.begin(), pattern.reflections.end(),
                                    [&](const Numerics::Reflection& r) {
                                        return std::fabs(r.twoTheta - x) <= c.tolerance &&
                                               HeightAt(pattern, r.twoTheta) >= 0.5 * cutoff;
                                    });
            EXPECT_TRUE(real) << "a marker at " << x;
        }
        EXPECT_TRUE(std::is_sorted(marked.begin(), marked.end()));
        ExpectPeakMarkers();
        // The number found is below the maximum of 200, hence the word "Only".
        EXPECT_EQ(project.Host().StatusBarText(),
                  "Only " + std::to_string(marked.size()) + " peaks found");
    }
}

// The pattern the demo host draws and searches: its rutile (x = 0.3049, U 0.006 and 0.0075) with
// the diffraction state's defaults (Cu K-alpha-1 and K-alpha-2 at half weight, 5 to 120 degrees in
// steps of 0.02, FWHM^2 = 0.01 tan^2 - 0.005 tan + 0.005, eta 0.5), or with K-alpha-1 alone.
PowderPattern DemoPattern(bool doublet) {
    // Slightly different from the 0.3048 of RutileAtoms, as are the oxygen displacements, so the
    // structure is written out here.
    const double x = 0.3049;
    const Structure rutile{{4.594, 4.594, 2.959, 90, 90, 90},
                           {{"Ti", 0, 0, 0, 1, 0.006},
                            {"Ti", 0.5, 0.5, 0.5, 1, 0.006},
                            {"O", x, x, 0, 1, 0.0075},
                            {"O", 1 - x, 1 - x, 0, 1, 0.0075},
                            {"O", 0.5 + x, 0.5 - x, 0.5, 1, 0.0075},
                            {"O", 0.5 - x, 0.5 + x, 0.5, 1, 0.0075}}};
    Numerics::PatternSettings settings;
    settings.twoThetaMin = 5;
    settings.twoThetaMax = 120;
    settings.twoThetaStep = 0.02;
    settings.lines = {{kCuKAlpha1, 1.0}};
    if (doublet) settings.lines.push_back({kCuKAlpha2, 0.5});
    // At two-theta = 90 degrees the tangent of theta is 1 and FWHM^2 = 0.01 - 0.005 + 0.005 =
    // 0.01, a width of 0.1 degrees or five steps.
    settings.cagliotiU = 0.01;
    settings.cagliotiV = -0.005;
    settings.cagliotiW = 0.005;
    settings.eta = 0.5;
    return Numerics::SimulatePowderPattern(rutile.cell, rutile.atoms, settings);
}

// Bragg's law, wavelength = 2 d sin(theta), solved for two-theta in degrees. The wavelength must
// not exceed 2 d, or asin gives no number. Rutile 110 with d = 3.248 and K-alpha-1 gives about
// 27.43 degrees.
double BraggTwoTheta(double d, double wavelength) {
    return 2.0 * std::asin(wavelength / (2.0 * d)) * 180.0 / M_PI;
}

// The demo's search (parabola of order 3, cut-off 1 %, from 10 degrees, at most 40 peaks) marks
// each reflection above the cut-off once, at its K-alpha-1 position, and nothing where its
// K-alpha-2 line peaks, from 69.19 degrees on resolved from K-alpha-1: the markers are those of
// the same pattern drawn with K-alpha-1 alone.
TEST_F(PeakSearchTest, MarksNoKAlpha2PartnerOnTheDemosCopperPattern) {
    struct Line {
        int h, k, l;
    };
    // The reflections of rutile above 1 % of the strongest between 10 and 120 degrees.
    const Line kReflections[] = {{1, 1, 0}, {1, 0, 1}, {2, 0, 0}, {1, 1, 1}, {2, 1, 0}, {2, 1, 1},
                                 {2, 2, 0}, {0, 0, 2}, {3, 1, 0}, {3, 0, 1}, {1, 1, 2}, {2, 0, 2},
                                 {3, 2, 1}, {4, 0, 0}, {2, 2, 2}, {3, 3, 0}, {4, 1, 1}, {3, 1, 2},
                                 {4, 2, 0}, {1, 0, 3}, {4, 0, 2}, {5, 1, 0}};
    // The maximum of 40 is well above the 22 reflections listed, so it cannot be what keeps the
    // K-alpha-2 lines out.
    Settings("Parabolic", 1.0, 10.0, 40, 3);
    Draw(DemoPattern(true));
    ASSERT_EQ(Search(), S_OK);
    const std::vector<double> marked = MarkerPositions();
    // Together with the check of one marker per reflection below, the equal count leaves no room
    // for a marker anywhere else.
    EXPECT_EQ(marked.size(), std::size(kReflections));
    auto markedWithin = [&](double twoTheta, double tolerance) {
        return std::count_if(marked.begin(), marked.end(),
                             [&](double x) { return std::fabs(x - twoTheta) <= tolerance; });
    };
    for (const Line& line : kReflections) {
        // The tetragonal spacing: 1/d^2 = (h^2 + k^2)/a^2 + l^2/c^2. For 110 this is 2/21.1, so d
        // is about 3.248.
        const double d = 1.0 / std::sqrt((line.h * line.h + line.k * line.k) / (4.594 * 4.594) +
                                         line.l * line.l / (2.959 * 2.959));
        const double kAlpha1 = BraggTwoTheta(d, kCuKAlpha1);
        const double kAlpha2 = BraggTwoTheta(d, kCuKAlpha2);
        SCOPED_TRACE(::testing::Message() << line.h << line.k << line.l << " K-alpha-1 at "
                                          << kAlpha1 << ", K-alpha-2 at " << kAlpha2);
        // Up to 27 degrees the two lines are one peak, its top pulled 0.01 degrees towards
        // K-alpha-2.
        EXPECT_EQ(markedWithin(kAlpha1, 0.012), 1);
        // The window grows with the separation and stays clear of the K-alpha-1 marker. At 110 the
        // lines are about 0.07 degrees apart, so it reaches 0.028 below K-alpha-2 and ends some
        // 0.04 above K-alpha-1.
        EXPECT_EQ(markedWithin(kAlpha2, 0.4 * (kAlpha2 - kAlpha1)), 0);
    }

    // Each round needs the doublet drawn when it starts: the first finds it from above, the second
    // gets it from the end of the loop body.
    for (const char* method : {"Parabolic", "Simple"}) {
        SCOPED_TRACE(method);
        Settings(method, 1.0, 10.0, 40, 3);
        ASSERT_EQ(Search(), S_OK);
        // Copied before the chart is replaced, because the markers go with the old document.
        const std::vector<double> withDoublet = MarkerPositions();
        chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
        Draw(DemoPattern(false));
        ASSERT_EQ(Search(), S_OK);
        const std::vector<double> kAlpha1Only = MarkerPositions();
        // The positions are compared pair by pair, so unequal counts have to stop the test here.
        ASSERT_EQ(withDoublet.size(), kAlpha1Only.size());
        // The tolerance is one step of 0.02 degrees and a little more: the simple search reports
        // samples, so a slight pull towards K-alpha-2 can move its result to the next one.
        for (std::size_t i = 0; i < withDoublet.size(); ++i)
            EXPECT_NEAR(withDoublet[i], kAlpha1Only[i], 0.021) << i;
        chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
        Draw(DemoPattern(true));
    }
}

// Silicon 531 alone, near 114 degrees, where K-alpha-1 and K-alpha-2 stand 0.4 degrees apart: one
// separation cannot tell a doublet from two reflections, so both lines are marked.
TEST_F(PeakSearchTest, ALoneDoubletIsMarkedAsTwoLines) {
    // The range from 110 to 118 degrees leaves 531 as the only reflection, so the search has no
    // second pair of lines to compare the separation with.
    const PowderPattern pattern = Simulate(Silicon(), 110, 118, true);
    Draw(pattern);
    // For a cubic cell d = a / sqrt(h^2 + k^2 + l^2), here 25 + 9 + 1 = 35, which gives about
    // 0.918.
    const double d531 = 5.431 / std::sqrt(35.0);
    for (const char* method : {"Parabolic", "Simple"}) {
        SCOPED_TRACE(method);
        // A cut-off of 10 % is far below the K-alpha-2 line at half height, and a maximum of 10
        // leaves room for more than the two markers expected.
        Settings(method, 10.0, 0.0, 10, 2);
        ASSERT_EQ(Search(), S_OK);
        std::vector<double> marked = MarkerPositions();
        ASSERT_EQ(marked.size(), 2u);
        EXPECT_NEAR(marked[0], BraggTwoTheta(d531, kCuKAlpha1), 0.5 * kSimulatedStep);
        EXPECT_NEAR(marked[1], BraggTwoTheta(d531, kCuKAlpha2), 0.5 * kSimulatedStep);
        // K-alpha-2 carries half the weight of K-alpha-1.
        EXPECT_NEAR(Markers().Marker(2)->Y().Double() / Markers().Marker(1)->Y().Double(), 0.5,
                    0.05);
    }
}

// Counting noise (sigma = sqrt(counts)) on a rutile pattern of 2000 counts at its strongest peak
// over 30 counts of background, with broader lines: every marker stands on a real reflection,
// one marker at most for each.
TEST_F(PeakSearchTest, NoiseRaisesNoStormOfFalsePeaks) {
    Numerics::PatternSettings settings;
    settings.twoThetaMin = 20;
    settings.twoThetaMax = 120;
    settings.twoThetaStep = kSimulatedStep;
    settings.lines = {{kCuKAlpha1, 1.0}};
    // Wider lines than in Simulate: W = 0.04 alone means 0.2 degrees, and U adds to it at higher
    // angles.
    settings.cagliotiU = 0.03;
    settings.cagliotiW = 0.04;
    const Structure rutile = Rutile();
    const PowderPattern clean =
        Numerics::SimulatePowderPattern(rutile.cell, rutile.atoms, settings);
    // Brings the strongest sample to 2000 counts, so that the square root used for the noise has a
    // meaning in counts.
    const double scale = 2000.0 / Largest(clean.intensity);
    // A fixed seed repeats the same noise on each run with the same standard library, so a failure
    // can be reproduced.
    std::mt19937 random(7);
    std::vector<double> noisy;
    for (double intensity : clean.intensity) {
        // The background keeps the counts above zero, as the standard deviation has to be. On bare
        // background the noise is about 5.5 counts, at the strongest peak about 45.
        double counts = scale * intensity + 30.0;
        noisy.push_back(counts + std::normal_distribution<double>(0.0, std::sqrt(counts))(random));
    }
    Draw(clean.twoTheta, noisy);
    for (const char* method : {"Parabolic", "Simple"}) {
        SCOPED_TRACE(method);
        // 5 % of the largest sample is about 100 counts, some 70 above the background and so far
        // outside its noise.
        Settings(method, 5.0, 0.0, 200, 3);
        ASSERT_EQ(Search(), S_OK);
        std::vector<double> marked = MarkerPositions();
        EXPECT_GE(marked.size(), 10u);
        std::vector<int> markersOf(clean.reflections.size(), 0);
        for (double x : marked) {
            // Finds the reflection closest to the marker; each marker is credited to exactly one,
            // so markersOf adds up to the number of markers.
            std::size_t nearest = 0;
            for (std::size_t r = 1; r < clean.reflections.size(); ++r)
                if (std::fabs(clean.reflections[r].twoTheta - x) <
                    std::fabs(clean.reflections[nearest].twoTheta - x))
                    nearest = r;
            // 0.1 degrees is ten steps, half the width of a line at its narrowest according to W.
            EXPECT_LE(std::fabs(clean.reflections[nearest].twoTheta - x), 0.1)
                << "a marker at " << x;
            ++markersOf[nearest];
        }
        EXPECT_LE(*std::max_element(markersOf.begin(), markersOf.end()), 1);
    }
}

// "Only" appears when fewer peaks are marked than the maximum allows. A maximum of 0 is met by 0
// markers, so its text is "0 peaks found" although seven peaks are drawn.
TEST_F(PeakSearchTest, StatusBarCountsThePeaksAgainstTheMaximum) {
    struct Case {
        const char* name;
        int peaks;
        LONG maxPeaks;
        LONG markers;
        const char* text;
    };
    const Case kCases[] = {
        {"fewer than the maximum", 7, 20, 7, "Only 7 peaks found"},
        {"as many as the maximum", 20, 20, 20, "20 peaks found"},
        {"more than the maximum", 25, 20, 20, "20 peaks found"},
        {"none", 0, 20, 0, "Only 0 peaks found"},
        {"a maximum of none", 7, 0, 0, "0 peaks found"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
        Draw(EqualPeaks(c.peaks));
        // The old markers have to go even when no peak replaces them, as the cases with 0 expected
        // markers show.
        AddOldMarkers();
        Settings("Parabolic", 5.0, 0.0, c.maxPeaks, 2);
        ASSERT_EQ(Search(), S_OK);
        EXPECT_EQ(Markers().Count(), c.markers);
        ExpectPeakMarkers();
        EXPECT_EQ(project.Host().StatusBarText(), c.text);
        // The text has to arrive through the host's status bar call, not just be readable
        // afterwards.
        EXPECT_TRUE(CallLog::Contains(std::string("IHFStatusBar::put_Text ") + c.text));
    }
}

TEST_F(PeakSearchTest, OldMarkersAreRemovedOnlyWhenThereAreSome) {
    Draw(EqualPeaks(3));
    ASSERT_EQ(Search(), S_OK);
    // The collection is empty at the first search, so the removal is skipped altogether.
    EXPECT_EQ(Logged("IPKChartMarkerCollection::RemoveAll"), 0u);
    EXPECT_EQ(Markers().Count(), 3);

    AddOldMarkers();
    // The three markers of the first search and the two old ones.
    ASSERT_EQ(Markers().Count(), 5);
    ASSERT_EQ(Search(), S_OK);
    // Search clears the log, so this counts the second search only.
    EXPECT_EQ(Logged("IPKChartMarkerCollection::RemoveAll"), 1u);
    ASSERT_EQ(Markers().Count(), 3);
    ExpectPeakMarkers();
    // A tenth of the drawn step of 0.02 degrees: the parabola places the tops more finely than the
    // samples do.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(MarkerPositions()[k], 12.0 + 2.5 * k, 0.002);
}

TEST_F(PeakSearchTest, CutOffIsThePercentageOfTheLargestIntensity) {
    struct Case {
        const char* name;
        std::vector<double> heights;
        double offset;  // added to every sample
        // The blanks around the number keep it from matching a longer one: " cutoff=5 " is not
        // found in "cutoff=50".
        const char* cutoff;
        LONG markers;
    };
    // When the largest intensity is not above zero, the percentage itself arrives as the cut-off:
    // 5 % becomes 5, which nothing in a flat pattern reaches.
    const Case kCases[] = {
        // 5 % of 2000: the peak of 150 stays, the one of 80 goes.
        {"largest 2000", {2000, 150, 80}, 0.0, " cutoff=100 ", 2},
        {"largest 0", {}, 0.0, " cutoff=5 ", 0},
        {"largest below 0", {}, -3.0, " cutoff=5 ", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
        DrawnPattern pattern = Gaussians(c.heights);
        // Without peaks this turns the flat zero line into one at -3, so the largest intensity is
        // negative.
        for (double& y : pattern.y) y += c.offset;
        Draw(pattern);
        Settings("Parabolic", 5.0, 0.0, 20, 2);
        ASSERT_EQ(Search(), S_OK);
        std::vector<std::string> calls = CallLog::EntriesOf("Find_peak_parabola ");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NE(calls[0].find(c.cutoff), std::string::npos) << calls[0];
        EXPECT_EQ(Markers().Count(), c.markers);
    }
}

TEST_F(PeakSearchTest, OnlyTheLabelSimpleSelectsTheSimpleSearch) {
    // The method comes from the state the caller passes; the numbers from the component's own.
    const Host::StateDefinition definition = {Host::EnumerationProperty(
        "SearchMethod", {{0, "Simple"}, {1, "simple"}, {2, "Parabolic"}}, 0)};
    QorComPtr<IHFState> methods =
        QorComPtr<IHFState>::Adopt(Host::NewState("PeakSearchPanel", &definition));
    QorComPtr<IHFStateValues> methodValues(methods.Get(), IID_IHFStateValues, true);
    Draw(EqualPeaks(4));
    // The component's own state says "Parabolic" throughout, so a simple search can only come from
    // the state passed in.
    Settings("Parabolic", 5.0, 0.0, 20, 3);
    struct Case {
        const char* label;
        const char* entry;
    };
    // The comparison of labels is case-sensitive: "simple" runs the parabola like any label other
    // than "Simple". The cut-off of 50 is 5 % of the peaks' 1000, and the simple search is given
    // no order.
    for (const Case& c :
         {Case{"Simple", "Find_peak n=3501 cutoff=50 start=0 maxPeaks=20"},
          Case{"simple", "Find_peak_parabola n=3501 order=3 cutoff=50 start=0 maxPeaks=20"},
          Case{"Parabolic", "Find_peak_parabola n=3501 order=3 cutoff=50 start=0 maxPeaks=20"}}) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(methodValues->SetTextValue(u"SearchMethod", c.label), S_OK);
        ASSERT_EQ(Search(methods.Get()), S_OK);
        // The text matches the entries of both search functions, so the single expected entry also
        // proves that the other one did not run.
        EXPECT_EQ(CallLog::EntriesOf("Find_peak"), std::vector<std::string>{c.entry});
        EXPECT_EQ(Markers().Count(), 4);
    }
}

TEST_F(PeakSearchTest, ChartDocumentOfAnotherChartCountIsRefusedBeforeAnyDataIsRead) {
    // No chart and two charts stand for the two ways to miss the required count of one.
    for (LONG charts : {0, 2}) {
        SCOPED_TRACE(charts);
        chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(charts));
        // A document without charts has no chart 1 to draw on or to hold markers.
        if (charts > 0) {
            Draw(EqualPeaks(3));
            AddOldMarkers();
        }
        EXPECT_EQ(Search(), E_ABORT);
        // "onechart" is the system's own spelling, kept on purpose.
        EXPECT_EQ(TakeErrorDescription(), "Chart document must contain one and only onechart");
        EXPECT_EQ(Logged("cvD_CHT_GetLimits"), 0u);
        EXPECT_EQ(Logged("IPKChart2dDocument::BeginUpdate"), 0u);
        if (charts > 0) ExpectOldMarkers();
    }
}

TEST_F(PeakSearchTest, NullArgumentsAreRefused) {
    Draw(EqualPeaks(3));
    IUnknown* root = project.Host().ContainerRoot();
    IUnknown* document = static_cast<IPKChart2dDocument*>(chart.Get());
    struct Case {
        IUnknown* root;
        IHFState* state;
        IUnknown* data;
        IPKChart2dDocument* document;
    };
    // One null in each row, in the order of the arguments, with the other three valid, so each
    // check is tested alone.
    const Case kCases[] = {{nullptr, state.Get(), document, chart.Get()},
                           {root, nullptr, document, chart.Get()},
                           {root, state.Get(), nullptr, chart.Get()},
                           {root, state.Get(), document, nullptr}};
    for (const Case& c : kCases) {
        TakeErrorDescription();
        // Called directly, because Search would replace a null root or state with its default.
        EXPECT_EQ(indexing->AutomaticPeakSearch(c.root, c.state, c.data, c.document), E_INVALIDARG);
        EXPECT_EQ(TakeErrorDescription(), "Cannot perform automatic peak search");
    }
    EXPECT_EQ(Markers().Count(), 0);
}

// Failures before the markers are touched: the chart keeps its markers and no batch update runs.
TEST_F(PeakSearchTest, FailuresBeforeTheMarkersLeaveTheChartAsItWas) {
    // This state has no search method to read, unlike the component's own.
    QorComPtr<IHFState> diffractionState = project.Host().State("QuarzelState");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        IHFState* methodState;
        HRESULT status;
        const char* message;  // null: not compared
    };
    const Case kCases[] = {
        {"limits unreadable", [] { Host::PlanFault("cvD_CHT_GetLimits", E_FAIL); }, nullptr,
         E_UNEXPECTED, "Could not access experimental data"},
        {"intensities unreadable", [] { Host::PlanFault("cvD_CHT_GetYData", E_FAIL); }, nullptr,
         E_UNEXPECTED, "Could not access experimental data"},
        {"a state without a search method", [] {}, diffractionState.Get(), E_UNEXPECTED,
         "Could not extract peak search method from UI"},
        {"a number unreadable", [] { Host::PlanFault("IHFStateValues::GetLong", E_FAIL, "", 2); },
         nullptr, E_UNEXPECTED, "Could not extract parameters from the UI"},
        {"a Savitzky-Golay order the server refuses",
         [this] { Settings("Parabolic", 5.0, 0.0, 20, 11); }, nullptr, E_ABORT,
         "Error in automatic peak search"},
        {"the server's planned failure",
         [] { Host::PlanFault("Find_peak_parabola", E_FAIL, "out of order"); }, nullptr, E_ABORT,
         "Error in automatic peak search"},
        {"a negative maximum", [this] { Settings("Parabolic", 5.0, 0.0, -1, 2); }, nullptr,
         E_OUTOFMEMORY, nullptr},
    };
    // One chart serves all the cases, since each has to leave it as it found it.
    Draw(EqualPeaks(3));
    AddOldMarkers();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Host::ResetObservations();
        // The usual settings come before arrange, because some cases overwrite one of them, and
        // because a planned fault must not meet the setup calls.
        Settings("Parabolic", 5.0, 0.0, 20, 2);
        c.arrange();
        EXPECT_EQ(Search(c.methodState), c.status);
        std::string message = TakeErrorDescription();
        if (c.message) {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_EQ(Logged("IPKChart2dDocument::BeginUpdate"), 0u);
        // The two old markers still stand and no found peak was added, even in the cases where the
        // search itself had been reached.
        ExpectOldMarkers();
    }
}

TEST_F(PeakSearchTest, MarkersAreReplacedInsideOneBatchUpdate) {
    Draw(EqualPeaks(2));
    AddOldMarkers();
    ASSERT_EQ(Search(), S_OK);
    const std::vector<std::string>& log = CallLog::Entries();
    // The index of the first entry that starts with the text.
    auto at = [&](const std::string& prefix) {
        // Gives the size of the log when no entry matches, which lies behind each real index.
        return std::find_if(log.begin(), log.end(),
                            [&](const std::string& entry) { return entry.rfind(prefix, 0) == 0; }) -
               log.begin();
    };
    auto begin = at("IPKChart2dDocument::BeginUpdate flags=-1 depth=1");
    auto end = at("IPKChart2dDocument::EndUpdate flags=-1 depth=0");
    // Rules out a missing EndUpdate, for which the index would be the size of the log and the
    // comparisons below would mean nothing.
    ASSERT_LT(end, static_cast<long>(log.size()));
    EXPECT_EQ(Logged("IPKChart2dDocument::BeginUpdate"), 1u);
    EXPECT_EQ(Logged("IPKChart2dDocument::EndUpdate"), 1u);
    EXPECT_LT(begin, at("IPKChart2d::get_Markers"));
    // The peaks are found before the update begins, so a failed search has no update to end.
    EXPECT_LT(at("Find_peak_parabola "), begin);
    for (std::size_t i = 0; i < log.size(); ++i) {
        // The prefix covers the calls to single markers and to their collection alike; each has to
        // come before the update ends.
        if (log[i].rfind("IPKChartMarker", 0) == 0) {
            EXPECT_LT(static_cast<long>(i), end) << log[i];
        }
    }
    EXPECT_EQ(chart->UpdateDepth(), 0);
}

// Failures once the batch update has begun: what was done to the markers stays, and the update
// is ended on every way out.
TEST_F(PeakSearchTest, HostFailuresWhileMarkingAreReportedWithTheirMessages) {
    struct Case {
        const char* call;
        // Which call of that name fails. With 2 for Add the first marker is still made, and the
        // case ends with one marker.
        int nth;
        HRESULT status;
        const char* message;
        // Tells how far the search came: 2 means the old markers still stand, 1 that they were
        // removed and one new marker was added, 3 that all peaks were marked before the status bar
        // failed.
        LONG markersAfter;
    };
    // "get remove" is the system's own wording, kept on purpose.
    const Case kCases[] = {
        {"IPKChart2dDocument::BeginUpdate", 0, E_UNEXPECTED, "Unable to begin update of chart", 2},
        {"IPKChart2d::get_Markers", 0, E_ABORT, "Unable to get hold of Marker Collection interface",
         2},
        {"IPKChartMarkerCollection::get_Count", 0, E_ABORT, "Unable to count existing markers", 2},
        {"IPKChartMarkerCollection::RemoveAll", 0, E_ABORT, "Unable to get remove existing markers",
         2},
        {"IPKChartMarkerCollection::Add", 2, E_ABORT, "Unable to access markers", 1},
        {"IPKChartMarker::put_X", 1, E_ABORT, "Unable to set X value of marker", 1},
        {"IPKChartMarker::put_Y", 1, E_ABORT, "Unable to set Y value of marker", 1},
        {"IPKChartMarker::put_Orientation", 1, E_ABORT, "Unable to set orientation of marker", 1},
        {"IPKChartMarker::put_Visible", 1, E_ABORT, "Unable to set visibility of marker", 1},
        {"IHFContainerRoot::get_GuiManager", 0, E_ABORT, "Unable to access the GUI Manager", 3},
        {"IHFGuiManager::get_StatusBar", 0, E_ABORT, "Unable to access the status bar", 3},
        {"IHFStatusBar::put_Text", 0, E_ABORT, "Cannot write message to status bar", 3},
    };
    Draw(EqualPeaks(3));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.call);
        Host::ResetObservations();
        // The chart is brought back to two old markers before the fault is planned; otherwise a
        // fault for RemoveAll could strike here and not in the search.
        Markers().RemoveAll();
        AddOldMarkers();
        Host::PlanFault(c.call, E_FAIL, "", c.nth);
        EXPECT_EQ(Search(), c.status);
        EXPECT_EQ(TakeErrorDescription(), c.message);
        EXPECT_EQ(Markers().Count(), c.markersAfter);
        EXPECT_EQ(chart->UpdateDepth(), 0);
        // An update that could not begin must not be ended; after a successful start exactly one
        // EndUpdate has to follow, whatever failed in between.
        bool begun = std::string(c.call) != "IPKChart2dDocument::BeginUpdate";
        EXPECT_EQ(Logged("IPKChart2dDocument::EndUpdate flags=-1"), begun ? 1u : 0u);
    }
}

TEST_F(PeakSearchTest, AContainerRootThatIsNoneFailsAfterTheMarkersAreWritten) {
    Draw(EqualPeaks(3));
    // The chart document is a valid object but no container root. The root is needed only for the
    // status bar, so the mistake surfaces after the three markers are written and the update has
    // still to be ended.
    HRESULT status = Search(nullptr, static_cast<IPKChart2dDocument*>(chart.Get()));
    EXPECT_EQ(status, E_NOINTERFACE);
    EXPECT_EQ(Markers().Count(), 3);
    EXPECT_EQ(chart->UpdateDepth(), 0);
}

}  // namespace

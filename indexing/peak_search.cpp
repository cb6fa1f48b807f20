// The automatic peak search: the pattern of a one-chart document searched by the server library,
// the chart's markers replaced by one marker per peak found, and their number in the status bar.
// The markers are what an indexing run later reads as its observed peaks.
#include <memory>

#include "frame/chart_helpers.h"
#include "frame/chart_update_lock.h"
#include "frame/state_helpers.h"
#include "indexing/powder_indexing.h"
#include "interfaces/procedural.h"
#include "server/server_library.h"

namespace {

struct PatternLimits {
    LONG pointCount = 0;
    double firstTwoTheta = 0.0;
    double lastTwoTheta = 0.0;
    double smallestIntensity = 0.0;
    double largestIntensity = 0.0;
    double step = 0.0;
};

// The four user settings of one search, which ReadSettings fills completely or not at all, since
// it throws at the first value it cannot read.
struct PeakSearchSettings {
    double lowAmplitudeCutoff = 0.0;  // percent of the largest intensity
    double startTwoTheta = 0.0;
    // Serves both as the length of the two result arrays and as the limit passed to the search
    // routines, so the two must stay the same number.
    LONG maxNumberOfPeaks = 0;
    // Passed on only by the parabola search; the "Simple" method ignores it.
    LONG savitskyGolayOrder = 0;
};

constexpr char kNoExperimentalData[] = "Could not access experimental data";
constexpr char kNoParameters[] = "Could not extract parameters from the UI";

PatternLimits ReadLimits(IUnknown* chartData) {
    PatternLimits limits;
    LONG error = 0;
    cvD_CHT_GetLimits(chartData, &limits.pointCount, &limits.firstTwoTheta, &limits.lastTwoTheta,
                      &limits.smallestIntensity, &limits.largestIntensity, &limits.step, &error);
    if (error != 0) throw QorResult(E_UNEXPECTED, kNoExperimentalData, 0);
    return limits;
}

// A null values pointer and an unreadable setting end in the same message, so the caller gets
// either four values read from the state or an exception. No ranges are checked here.
PeakSearchSettings ReadSettings(IHFStateValues* values) {
    if (!values) throw QorResult(E_UNEXPECTED, kNoParameters, 0);
    PeakSearchSettings settings;
    CheckStatus(values->GetDouble(u"LowAmplitudeCutoff", &settings.lowAmplitudeCutoff),
                E_UNEXPECTED, kNoParameters);
    CheckStatus(values->GetDouble(u"StartTwoTheta", &settings.startTwoTheta), E_UNEXPECTED,
                kNoParameters);
    CheckStatus(values->GetLong(u"MaxNumberOfPeaks", &settings.maxNumberOfPeaks), E_UNEXPECTED,
                kNoParameters);
    CheckStatus(values->GetLong(u"SavitskyGolayOrder", &settings.savitskyGolayOrder), E_UNEXPECTED,
                kNoParameters);
    return settings;
}

// The collection creates the marker first and its properties are set afterwards, so a later
// failure throws with the marker already added; nothing here takes it out again.
void AddPeakMarker(IPKChartMarkerCollection* markers, double twoTheta, double height) {
    QorComPtr<IPKChartMarker> marker;
    CheckStatus(markers->Add(marker.Out()), E_ABORT, "Unable to access markers");
    // The temporary variant lives until the end of the full statement, so the value from Get()
    // stays valid during the call. The same holds for Y below.
    CheckStatus(marker->put_X(QorVariant::Real(twoTheta).Get()), E_ABORT,
                "Unable to set X value of marker");
    CheckStatus(marker->put_Y(QorVariant::Real(height).Get()), E_ABORT,
                "Unable to set Y value of marker");
    CheckStatus(marker->put_Orientation('x'), E_ABORT, "Unable to set orientation of marker");
    CheckStatus(marker->put_Visible(VARIANT_TRUE), E_ABORT, "Unable to set visibility of marker");
}

// Each step needs the object from the one before: root, GUI manager, status bar, text. As the
// caller does this last, a failure here reports E_ABORT although the new markers are already in
// the chart.
void ShowInStatusBar(IUnknown* containerRoot, const std::string& message) {
    QorComPtr<IHFContainerRoot> root(containerRoot, IID_IHFContainerRoot, true);
    QorComPtr<IHFGuiManager> gui;
    CheckStatus(root->get_GuiManager(gui.Out()), E_ABORT, "Unable to access the GUI Manager");
    QorComPtr<IHFStatusBar> statusBar;
    CheckStatus(gui->get_StatusBar(statusBar.Out()), E_ABORT, "Unable to access the status bar");
    CheckStatus(statusBar->put_Text(QorBSTR(message).Get()), E_ABORT,
                "Cannot write message to status bar");
}

}  // namespace

HRESULT CPowderIndexing::AutomaticPeakSearch(IUnknown* containerRoot, IHFState* state,
                                             IUnknown* chartData,
                                             IPKChart2dDocument* chartDocument) {
    return CaughtToResult([&] {
        if (!containerRoot || !state || !chartData || !chartDocument)
            throw QorResult(E_INVALIDARG, "Cannot perform automatic peak search", 0);
        // Zero charts are refused as well as several, so that item 1 fetched below is certain to
        // be the only chart.
        if (GetChartCount(GetChartCollection(chartDocument).Get()) != 1)
            throw QorResult(E_ABORT, "Chart document must contain one and only onechart", 0);
        QorComPtr<IPKChart2d> chart = GetChart(chartDocument, 1);

        // The points lie at the first 2-theta plus i steps; only the intensities are read.
        PatternLimits limits = ReadLimits(chartData);
        // Sizes both pattern arrays and is the count given to the library. With 0 points the
        // arrays are empty and the fill loop does not run.
        LONG n = limits.pointCount;
        // new[] of a negative count throws std::bad_array_new_length: out of memory.
        std::unique_ptr<double[]> twoTheta(new double[n]);
        std::unique_ptr<double[]> intensity(new double[n]);
        LONG error = 0;
        cvD_CHT_GetYData(chartData, n, intensity.get(), &error);
        if (error != 0) throw QorResult(E_UNEXPECTED, kNoExperimentalData, 0);
        // Each position is computed from its index instead of by adding the step repeatedly, so
        // rounding errors do not build up. With a first 2-theta of 5.0 and a step of 0.02, point
        // 100 lies at 7.0.
        for (LONG i = 0; i < n; ++i)
            twoTheta[i] = limits.firstTwoTheta + static_cast<double>(i) * limits.step;

        // The method and settings are read before the chart is touched, so an unreadable setting
        // leaves the old markers in place.
        QorBSTR method;
        CheckStatus(GetEnumerationLabel(state, QorBSTR("SearchMethod"), method), E_UNEXPECTED,
                    "Could not extract peak search method from UI");
        PeakSearchSettings settings = ReadSettings(StateValues().Get());

        // The cut-off is a percentage of the pattern's largest intensity, in the pattern's units.
        double scale = limits.largestIntensity > 0.0 ? 100.0 / limits.largestIntensity : 1.0;
        // For example, a cut-off of 2 percent with a largest intensity of 5000 gives a scale of
        // 0.02 and a cut-off of 100. When the largest intensity is zero or negative the scale is
        // 1, which avoids dividing by zero and uses the setting as it stands.
        double cutoff = settings.lowAmplitudeCutoff / scale;

        LONG maxPeaks = settings.maxNumberOfPeaks;
        // A negative maximum throws here just as a negative point count does above, before any
        // search runs.
        std::unique_ptr<double[]> peakTwoTheta(new double[maxPeaks]);
        std::unique_ptr<double[]> peakHeight(new double[maxPeaks]);
        LONG found = 0;
        LONG status = 0;
        // The label is compared exactly, and every label other than "Simple" takes the parabola
        // search, so a newly added method needs its own branch.
        if (method.ToString() == "Simple") {
            Find_peak(twoTheta.get(), intensity.get(), n, cutoff, settings.startTwoTheta,
                      peakTwoTheta.get(), peakHeight.get(), maxPeaks, &found, &status);
        } else {
            Find_peak_parabola(twoTheta.get(), intensity.get(), n, settings.savitskyGolayOrder,
                               cutoff, settings.startTwoTheta, peakTwoTheta.get(), peakHeight.get(),
                               maxPeaks, &found, &status);
        }
        // A count outside the arrays is as much a failure of the search as its own status.
        if (status != 0 || found < 0 || found > maxPeaks)
            throw QorResult(E_ABORT, "Error in automatic peak search", 0);

        // Taken only once the search has succeeded: a failed search throws earlier and leaves the
        // chart as it was. The lock lasts until the lambda ends, so removal and all additions fall
        // under it.
        CChartUpdateLock lock(chartDocument);
        QorComPtr<IPKChartMarkerCollection> markers;
        CheckStatus(chart->get_Markers(markers.Out()), E_ABORT,
                    "Unable to get hold of Marker Collection interface");
        LONG existing = 0;
        CheckStatus(markers->get_Count(&existing), E_ABORT, "Unable to count existing markers");
        // Every marker of the chart goes, whoever made it.
        if (existing > 0)
            CheckStatus(markers->RemoveAll(), E_ABORT, "Unable to get remove existing markers");
        // Only the first found entries of the result arrays are read. When found is 0 the chart
        // ends up with no markers, because the old ones are already gone.
        for (LONG i = 0; i < found; ++i)
            AddPeakMarker(markers.Get(), peakTwoTheta[i], peakHeight[i]);

        // The wording tells whether the limit was reached: with a maximum of 20, 12 peaks give
        // "Only 12 peaks found" and 20 give "20 peaks found".
        ShowInStatusBar(containerRoot, found < maxPeaks ? QorFormat("Only %1 peaks found", found)
                                                        : QorFormat("%1 peaks found", found));
        return S_OK;
    });
}

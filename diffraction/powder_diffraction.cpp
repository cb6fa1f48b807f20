// The pattern-simulation component: the server library draws the simulated pattern of a scope into
// the one chart of a chart document, inside one batch update, and computes peak widths.
#include "diffraction/powder_diffraction.h"

#include <cmath>
#include <limits>

#include "diffraction/diffraction_state_access.h"
#include "frame/chart_helpers.h"
#include "frame/component_table.h"
#include "server/server_library.h"

// Checks what a calculation needs, hands the diffraction state to the server library and turns its
// status into an error. Both methods fetch the state anew on each call through
// GetDiffractionState, so they work on its current values, and both run inside CaughtToResult,
// which is where their exceptions end. The pattern goes straight into the caller's chart between
// BeginUpdate and EndUpdate, while the peak widths go into two new arrays that are locked only for
// the library call.
HRESULT CreatePowderDiffraction(CQorUnknown** out) {
    return CreateGuarded<CPowderDiffraction>(CLSID_PowderDiffraction, IID_IKTPowderDiffraction,
                                             "Could not create an instance of PowderDiffraction",
                                             out);
}

namespace {
// Raises E_POINTER with the given message, so each missing piece is reported under its own text.
void Require(const void* item, const char* message) {
    if (!item) throw QorResult(E_POINTER, message, 0);
}
}  // namespace

// Does all its checking before BeginUpdate, so a refused argument leaves no batch update open. The
// unnamed LONG is ignored, and passThrough goes to the library without a check, so it may be null
// as far as this method is concerned.
HRESULT CPowderDiffraction::CalculatePattern(IUnknown* scope, IUnknown* passThrough,
                                             IPKChart2dDocument* chartDocument, LONG,
                                             IUnknown* reflectionList, IUnknown* powderUtilities) {
    return CaughtToResult(CLSID_PowderDiffraction, IID_IKTPowderDiffraction, [&] {
        if (!chartDocument) throw QorResult(E_POINTER, "Invalid chart document.", 0);
        if (GetDocumentChartCount(chartDocument) != 1)
            throw QorResult(E_ABORT, "Chart document must contain one and only onechart", 0);
        QorComPtr<IPKChart2d> chart = GetChart(chartDocument, 1);
        // Asked for before any calculation, so a read-only document is refused early.
        HRESULT status = chartDocument->RequestWriteAccess(VARIANT_TRUE);
        RecordStatus(status);
        if (FAILED(status)) throw QorResult(E_UNEXPECTED, "Chart Document is read only.", 0);

        QorComPtr<IHFContainerRoot> root = ContainerRoot(true);
        DiffractionState diffraction = GetDiffractionState(root.Get());
        Require(diffraction.state.Get(), "Invalid state component.");
        Require(diffraction.values.Get(), "Invalid state values  component.");
        root = ContainerRoot(true);
        Require(root.Get(), "Invalid container component.");
        // Only the document manager's presence is tested; it is not among the arguments of dcMain.
        Require(Managers().ObtainDocumentManager().Get(), "Invalid document manager component.");
        QorComPtr<IHFScopeManager> scopes = Managers().ObtainScopeManager();
        Require(scopes.Get(), "Invalid scaope manager component.");
        Require(scope, "Invalid scope component.");
        Require(powderUtilities, "Invalid Powder Utilities reference.");
        Require(chart.Get(), "Invalid Chart reference.");
        Require(reflectionList, "Invalid Reflection List reference.");

        if (FAILED(chartDocument->BeginUpdate(0)))
            throw QorResult(E_FAIL, "Unable to write to Chart Document.", 0);
        LONG libraryStatus = 0;
        dcMain(diffraction.state.Get(), diffraction.values.Get(), root.Get(), scopes.Get(), scope,
               passThrough, chart.Get(), reflectionList, powderUtilities, &libraryStatus);
        // Closes the batch before the library's status is examined, otherwise a failed calculation
        // would leave the document in the middle of an update. A failure to close is therefore
        // reported ahead of a failed calculation.
        status = chartDocument->EndUpdate(-1);
        RecordStatus(status);
        if (FAILED(status)) throw QorResult(E_UNEXPECTED, "Unable to update Chart Document.", 0);
        if (libraryStatus != 0)
            throw QorResult(
                E_UNEXPECTED,
                CQuarzelCommon::GetErrorMessage("Powder Diffraction calculation failed."), 0);
        return S_OK;
    });
}

// Returns two arrays of equal length, one element per step of the two-theta range. They are
// created here and passed to the caller, who has to destroy them.
HRESULT CPowderDiffraction::CalculateFWHM(SAFEARRAY** twoTheta, SAFEARRAY** fwhm) {
    return CaughtToResult(CLSID_PowderDiffraction, IID_IKTPowderDiffraction, [&] {
        if (!twoTheta || !fwhm) throw QorResult::Standard(E_POINTER);
        DiffractionState diffraction = GetDiffractionState(ContainerRoot(true).Get());
        if (!diffraction.state)
            throw QorResult(E_POINTER, "Unable to access state member variables.", 0);
        // Raises the given message when a property cannot be read, so each of the three inputs
        // fails under its own name.
        auto read = [&](const char16_t* name, const char* message) {
            double value = 0.0;
            HRESULT status =
                Qor::CheckNullDereference(diffraction.values.Get())->GetDouble(name, &value);
            RecordStatus(status);
            if (FAILED(status)) throw QorResult(E_UNEXPECTED, message, 0);
            return value;
        };
        double twoThetaMin = read(u"TwoThetaMin", "Unable to access state member 'TwoThetaMin'.");
        double twoThetaMax = read(u"TwoThetaMax", "Unable to access state member 'TwoThetaMax'.");
        double step = read(u"StepSize", "Unable to access state member 'StepSize'.");
        // Truncated toward zero, as the point count always was; a quotient that no 32-bit count
        // can hold (a zero step, say) gives a count no array can have.
        double quotient = (twoThetaMax - twoThetaMin) / step;
        LONG points = -1;
        // Both ends of the range are included: 5 to 45 in steps of 0.5 gives 80 + 1 = 81 points,
        // and 5 to 6 in steps of 0.3 gives 3 + 1 = 4. The upper bound leaves room for the added
        // one in a 32-bit LONG.
        if (std::isfinite(quotient) && quotient > -2147483648.0 && quotient < 2147483646.0)
            points = static_cast<LONG>(std::trunc(quotient)) + 1;

        // A count below one makes empty arrays; the library then refuses the range itself.
        ULONG length = points > 0 ? static_cast<ULONG>(points) : 0;
        *twoTheta = WemuExports::SafeArrayCreateVector(VT_R8, 0, length);
        *fwhm = WemuExports::SafeArrayCreateVector(VT_R8, 0, length);
        void* first = nullptr;
        void* second = nullptr;
        // Each lock is remembered separately, so that only an array that was really locked is
        // unlocked below.
        bool firstLocked = SUCCEEDED(WemuExports::SafeArrayAccessData(*twoTheta, &first));
        bool secondLocked = SUCCEEDED(WemuExports::SafeArrayAccessData(*fwhm, &second));
        LONG libraryStatus = 0;
        if (firstLocked && secondLocked)
            dcCalcFWHM(diffraction.state.Get(), static_cast<double*>(first),
                       static_cast<double*>(second), points, &libraryStatus);
        // An array that was never locked counts as not done, so a failed creation, lock or unlock
        // all end in the same E_FAIL.
        bool firstDone = firstLocked && SUCCEEDED(WemuExports::SafeArrayUnaccessData(*twoTheta));
        bool secondDone = secondLocked && SUCCEEDED(WemuExports::SafeArrayUnaccessData(*fwhm));
        if (!(firstDone && secondDone))
            throw QorResult(
                E_FAIL,
                "Unable to allocate/de-allocate memory.\nTry closing down a few applications.", 0);
        // Examined after unlocking, so a failed calculation does not leave the arrays locked.
        if (libraryStatus != 0)
            throw QorResult(E_UNEXPECTED,
                            CQuarzelCommon::GetErrorMessage("FWHM calculation failed."), 0);
        return S_OK;
    });
}

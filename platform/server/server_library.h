// The numerical server library as the module sees it: the computing entries, each ending with an
// out 32-bit status (0 for success), and the static helpers of CQuarzelCommon.
#pragma once

#include <string>

#include "interfaces/hf_core.h"
#include "interfaces/hf_documents.h"
#include "qor/qor_types.h"

struct IPKChart2d;
struct IPKChart2dGraph;

class CQuarzelCommon {
public:
    // The logic "QuarzelState" of "KTXQuarzel.Extension", reached from a container root or from
    // an extension; null when it cannot be reached.
    static QorComPtr<IHFLogic> GetQuarzelStateHolderLogic(QorComPtr<IUnknown> rootOrExtension);
    // That logic of that extension, from a container root; null when it cannot be reached.
    static QorComPtr<IHFLogic> GetLogic(QorComPtr<IUnknown> containerRoot,
                                        const std::string& extension, const std::string& logic);
    // A state property by name; raises a QorResult when it cannot be read or written.
    static QorVariant GetPropertyValue(const std::string& name, IHFState* state);
    static void SetPropertyValue(const std::string& name, IHFState* state, const QorVariant& value);
    // The caller's text completed with the library's description of the failure just reported.
    static std::string GetErrorMessage(const std::string& text);
};

namespace Server {
// Records the description of a failing entry, for GetErrorMessage.
void ReportFailure(const std::string& description);
std::string LastFailure();
}  // namespace Server

// A simulated pattern of the scope's crystal drawn into the chart, its reflections listed.
void dcMain(IHFState* state, IHFStateValues* values, IUnknown* containerRoot,
            IHFScopeManager* scopeManager, IUnknown* scope, IUnknown* passThrough,
            IPKChart2d* chart, IUnknown* reflectionList, IUnknown* powderUtilities, LONG* status);
// Peak widths over the state's two-theta range: the two-theta values and their FWHM.
void dcCalcFWHM(IHFState* state, double* twoTheta, double* fwhm, LONG n, LONG* status);
// Figures of merit of the scope's structure against the experimental graph.
void dcCalculateFOMs(IHFState* state, IHFStateValues* values, IUnknown* containerRoot,
                     IHFScopeManager* scopeManager, IUnknown* scope, IPKChart2dGraph* graph,
                     double* results, LONG length, LONG* count, LONG* status);
void Find_peak(double* twoTheta, double* intensity, LONG n, double cutoff, double startTwoTheta,
               double* peakTwoTheta, double* peakHeight, LONG maxPeaks, LONG* found, LONG* status);
void Find_peak_parabola(double* twoTheta, double* intensity, LONG n, LONG savitzkyGolayOrder,
                        double cutoff, double startTwoTheta, double* peakTwoTheta,
                        double* peakHeight, LONG maxPeaks, LONG* found, LONG* status);
// Space-group candidates of the scope's cell against the experimental peaks; arguments[0] is the
// scope, arguments[2] the experimental data, the others null.
void asgMain(IHFState* diffractionState, IHFState* refinementState, IUnknown* containerRoot,
             IHFScopeManager* scopeManager, IUnknown** arguments, LONG argumentCount,
             IUnknown* document, LONG* status);
// The input file of a structure search, "dcInFile.dat" (server/quellan_input.h), at inputPath:
// the trajectory file to write (empty for none), every property of the diffraction, structure-
// solution and refinement states, the model behind the job's scope (cell, symmetry operators,
// atoms in the order of its atom scope) and the points of the experimental pattern. Narrow texts
// are UTF-8. Fails for a pattern without points, a scope without a 3D model, or a file that
// cannot be written.
void qlExeMain(const char* inputPath, const char* trajectoryFile, IHFState* diffractionState,
               IHFState* solutionState, IHFState* refinementState, IUnknown* containerRoot,
               IHFScopeManager* scopeManager, IUnknown* jobScope, IPKChart2dGraph* pattern,
               LONG* status);
// The search's output "dcOutFile.dat" (server/quellan_input.h) back into the client's documents:
// the best structure into the atoms of the target scope (in the order of its atom scope, the
// trajectory's IDs 1..N; Cartesian positions made fractional in the target's cell through their
// "Position"), and the final curves into graphs 1 (observed), 2 (calculated) and 3 (their
// difference) of the chart. Fails, before it changes anything, for a missing or malformed file, a
// number that is not finite, an atom count other than the target's or a chart of fewer than 3
// graphs. The narrow path is UTF-8.
void qlCorvaneUpdateFromFile(const char* outputPath, IHFState* diffractionState,
                             IUnknown* containerRoot, IHFScopeManager* scopeManager,
                             IUnknown* targetScope, IPKChart2d* chart, LONG* status);
// The structure search run in the client's process on the run documents (runDocuments[0] the
// solution model's content, [2] the experimental graph, [3] the solution chart, [5] the status
// text document, [6] the working model's content; others may be null), count 8: it reads the
// model of entry 0 and the pattern of entry 2, the search's settings from the structure-solution
// state, writes the current trial into the working model at every report interval and the best
// into the solution model at the end (through the atoms' "Position"), the observed, calculated and
// difference curves into graphs 1 to 3 of the chart, the status lines into the text document,
// and the trajectory file at trajectoryPath when it is not empty ("\" read as "/"). Fails with a
// description for a count other than 8, no entry 0 or 2, a model that is not a 3D crystal,
// nothing to move or an empty pattern.
void qlMain(IHFState* diffractionState, IHFState* solutionState, IHFState* refinementState,
            IUnknown* containerRoot, IHFScopeManager* scopeManager, IUnknown** runDocuments,
            LONG count, const char* trajectoryPath, LONG* status);
// Whether anomalous-dispersion data exist for the state's radiation: 0 on success with the flag
// set to 1 (data exist) or 0; non-zero, with the last error recorded, when the state is unusable.
LONG cvR_POW_CheckAnomDispersion(IHFState* state, LONG* flag, LONG* status);

// The Vormix input file "vmin": one keyword and its value per line, then one line per peak
// with its position, the average peak width and a 0.
#include "indexing/programs/indexing_script.h"

#include <ostream>
#include <utility>

#include "indexing/programs/numeric_fields.h"
#include "qor/qor_types.h"

namespace {

// Checks the script's settings and writes them as the text Vormix reads. WriteInputFile hands
// WriteVormix to CheckedWrite, and WriteVormix emits the lines in a fixed order, running each
// check just before the lines that depend on it. A setting out of range raises E_INVALIDARG with a
// message for the user, by which time the lines before it have already gone to the stream. The
// script itself is only read.
const char kInvalidStream[] = "Unable to write Vormix input file. Invalid stream.";
constexpr std::int32_t kMaxPeaks = 50;
// Fewest peaks a search needs, by dimension 1, 2 and 3.
constexpr std::int32_t kMinPeaks[] = {3, 6, 6};

// Has to run before CheckPeakCount, which uses the dimension as an array index.
void CheckDimension(const CIndexingScript& script) {
    if (script.SearchDimension < 1 || script.SearchDimension > 3)
        throw QorResult(E_INVALIDARG, QorFormat("Unsupported search dimension %1.\nVormix "
                                                "searches in 1, 2 or 3 dimensions.",
                                                script.SearchDimension));
}

// A 3D search tests every system unless told to skip it.
void WriteSystemLines(const CIndexingScript& script, std::ostream& out) {
    // The system switches are ignored in one and two dimensions.
    if (script.SearchDimension != 3) return;
    const std::pair<bool, const char*> systems[] = {
        {script.UseCubic, "SEARCH_CUBIC 0"},
        {script.UseTetragonal, "SEARCH_TETRAGONAL 0"},
        {script.UseHexagonal, "SEARCH_HEXAGONAL 0"},
        {script.UseOrthorhombic, "SEARCH_ORTHORHOMBIC 0"},
        {script.UseMonoclinic, "SEARCH_MONOCLINIC 0"},
        {script.UseTriclinic, "SEARCH_TRICLINIC 0"}};
    // Only skipped systems get a line: with UseCubic off the file says "SEARCH_CUBIC 0", with it
    // on nothing is written.
    for (const auto& [used, line] : systems)
        if (!used) out << line << '\n';
}

// Vormix tolerates more impurity lines the more peaks it is given.
void CheckImpurityLevel(const CIndexingScript& script) {
    // With 19 peaks level 4 is refused; with 25 it passes but level 5 does not; from 30 peaks on
    // this function sets no upper limit.
    if (script.SearchDimension == 3) {
        if (script.ImpurityLevel > 3 && script.usedPeakCount < 20)
            throw QorResult(E_INVALIDARG,
                            "Only impurity levels 0-3 are available for a system "
                            "with less than 20 peaks");
        if (script.ImpurityLevel > 4 && script.usedPeakCount < 30)
            throw QorResult(E_INVALIDARG,
                            "Only impurity levels 0-4 are available for a system "
                            "with less than 30 peaks");
    } else if (script.ImpurityLevel > 2) {
        throw QorResult(E_INVALIDARG,
                        "For a 1D or 2D search, only impurity levels 0-2 are available.");
    }
}

void CheckPeakCount(const CIndexingScript& script) {
    // Dimensions 1 to 3 map to entries 0 to 2, so a 1D search needs 3 peaks and the others 6.
    const std::int32_t minPeaks = kMinPeaks[script.SearchDimension - 1];
    if (script.usedPeakCount < minPeaks)
        throw QorResult(E_INVALIDARG, QorFormat("Minimum number of peaks for %1D search is "
                                                "%2.\nPlease identify more peaks before running "
                                                "Vormix.",
                                                script.SearchDimension, minPeaks));
    if (script.usedPeakCount > kMaxPeaks)
        throw QorResult(E_INVALIDARG, QorFormat("Maximum number of peaks is %1.\nPlease remove "
                                                "peaks before running Vormix.",
                                                kMaxPeaks));
}

// Values go out in printf's general notation, the peak lines in fixed notation with three decimals.
void WriteVormix(const CIndexingScript& script, std::ostream& out) {
    CheckDimension(script);
    out << "DIMENSION " << script.SearchDimension << '\n';
    WriteSystemLines(script, out);
    CheckImpurityLevel(script);
    out << "IMPURITY_LEVEL " << script.ImpurityLevel << '\n';
    // At level 0 the mode is left out of the file.
    if (script.ImpurityLevel != 0) out << "IMPURITY_MODE " << script.ImpurityMode << '\n';
    // The state holds a percentage, the file a fraction.
    out << "DETECTION_LEVEL " << GeneralText(script.DetectionLevel / 100.0) << '\n';
    out << "ZEROPOINT " << GeneralText(script.ZeroPointCorrection) << '\n';
    out << "ZP_ERROR " << GeneralText(script.ZeroPointError) << '\n';
    // One known parameter writes the A pair only; two or more add B and gamma, each with its
    // error. In one or two dimensions known parameters are not written, even when set.
    if (script.KnownParameters != 0 && script.SearchDimension == 3) {
        out << "PARAMETER_NUMBER " << script.KnownParameters << '\n';
        out << "A_PARAM " << GeneralText(script.AParam) << '\n';
        out << "A_ERROR " << GeneralText(script.AError) << '\n';
        if (script.KnownParameters > 1) {
            out << "B_PARAM " << GeneralText(script.BParam) << '\n';
            out << "B_ERROR " << GeneralText(script.BError) << '\n';
            out << "GAMMA_PARAM " << GeneralText(script.Gamma) << '\n';
            out << "GAMMA_ERROR " << GeneralText(script.GammaError) << '\n';
        }
    }
    out << "WAVELENGTH " << GeneralText(script.Wavelength1) << '\n';
    CheckPeakCount(script);
    // The loop below writes one line for each peak marked for use, so usedPeakCount must equal the
    // number of marked peaks or the announced count will not match the list.
    out << "PEAK_NUMBER " << script.usedPeakCount << '\n';
    for (const PeakRow& peak : script.peaks)
        if (peak.use)
            out << FixedText(peak.position, 3) << ' ' << FixedText(script.AvgPeakWidth, 3) << ' '
                << 0 << '\n';
}

}  // namespace

void CVormixScript::GetFileName(std::string& name, std::int32_t kind) {
    // Kind 0 is the only input file; any other kind gets an empty name.
    name = kind == 0 ? "vmin" : "";
}

void CVormixScript::GetImporterProgID(std::string& progId) {
    progId = "VORovodozar.GridDocXGDImportExport";
}

void CVormixScript::WriteInputFile(std::ostream& out) {
    // The message passed here is the one for a stream that cannot be written; errors in the
    // settings carry their own texts from the checks.
    CheckedWrite(out, kInvalidStream, WriteVormix);
}

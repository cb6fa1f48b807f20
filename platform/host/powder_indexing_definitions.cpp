// The "PowderIndexing" state. Defaults describe a DICVOL91 run over every system but triclinic
// (the slowest search) within 20 angstrom edges, and leave the ITO15 tolerances and combination
// limits at 0, which ITO15 reads as "use the program's own value".
#include "host/powder_indexing_definitions.h"

#include "host/state_definitions.h"

namespace Host {

void DefinePowderIndexingState() {
    DefineLogicState(
        "PowderIndexing",
        {
            EnumerationProperty("IndexingProgram",
                                {{1, "DICVOL91"}, {2, "TREOR90"}, {3, "ITO15"}, {4, "Vormix"}}, 1),
            BoolProperty("UseCubic", true),
            BoolProperty("UseTetragonal", true),
            BoolProperty("UseHexagonal", true),
            BoolProperty("UseOrthorhombic", true),
            BoolProperty("UseMonoclinic", true),
            BoolProperty("UseTriclinic", false),
            // Cell limits: volume in cubic angstrom, edges in angstrom, beta in degrees.
            DoubleProperty("MinCellVolume", 0.0),
            DoubleProperty("MaxCellVolume", 2500.0),
            DoubleProperty("MinAEdge", 0.0),
            DoubleProperty("MaxAEdge", 20.0),
            DoubleProperty("MinBEdge", 0.0),
            DoubleProperty("MaxBEdge", 20.0),
            DoubleProperty("MinCEdge", 0.0),
            DoubleProperty("MaxCEdge", 20.0),
            DoubleProperty("MinBetaAngle", 90.0),
            DoubleProperty("MaxBetaAngle", 125.0),
            // Density in g/cm3 and formula weight in g/mol; off until the user has both.
            BoolProperty("UseCrystalDensity", false),
            DoubleProperty("CrystalDensity", 0.0),
            DoubleProperty("ABSDensityError", 0.0),
            DoubleProperty("FormulaWeight", 0.0),
            // Acceptance and DICVOL91, TREOR90 options; the peak error is in degrees two-theta.
            DoubleProperty("DeWolffFOM", 10.0),
            DoubleProperty("MaxPeakError", 0.03),
            LongProperty("NumberOfBasesets", 7),
            // ITO15.
            LongProperty("MaxSolutions", 5),
            DoubleProperty("MinLinesIndexed", 14.0),
            DoubleProperty("ItoTolerance", 0.0),
            DoubleProperty("ItoTol2d", 0.0),
            DoubleProperty("ItoTol3d", 0.0),
            LongProperty("ComboLine1", 0),
            LongProperty("ComboLine2", 0),
            LongProperty("ComboZone1", 0),
            LongProperty("ComboZone2", 0),
            BoolProperty("RefineZPC", false),
            DoubleProperty("ZeroPointCorrection", 0.0),
            // Vormix: a 3D search without known parameters or impurity lines; the detection
            // level is a percentage, widths and zero-point error in degrees two-theta.
            LongProperty("SearchDimension", 3),
            LongProperty("KnownParameters", 0),
            DoubleProperty("AParam", 0.0),
            DoubleProperty("AError", 0.0),
            DoubleProperty("BParam", 0.0),
            DoubleProperty("BError", 0.0),
            DoubleProperty("Gamma", 90.0),
            DoubleProperty("GammaError", 0.0),
            LongProperty("ImpurityMode", 0),
            LongProperty("ImpurityLevel", 0),
            DoubleProperty("DetectionLevel", 0.2),
            DoubleProperty("ZeroPointError", 0.05),
            DoubleProperty("AvgPeakWidth", 0.1),
            // Automatic peak search: the cut-off is a percentage of the strongest intensity.
            EnumerationProperty("SearchMethod", {{0, "Simple"}, {1, "Parabolic"}}, 1),
            DoubleProperty("LowAmplitudeCutoff", 5.0),
            DoubleProperty("StartTwoTheta", 5.0),
            LongProperty("MaxNumberOfPeaks", 30),
            LongProperty("SavitskyGolayOrder", 2),
        });
}

}  // namespace Host

// The settings and observed peaks of one indexing run, the readers that fill the settings from
// the "PowderIndexing" and "QuarzelState" states, and the subclass of each indexing program,
// which names its files and writes its input file (one source per program).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "wemu/wemu_types.h"

struct IHFContainerRoot;
struct IHFStateValues;

// One observed peak; only rows whose use flag is set are counted and written.
struct PeakRow {
    double position = 0.0;   // two-theta, as the source document holds it
    double intensity = 0.0;  // peak height
    bool use = true;         // false when the user has excluded the peak
};

// Members named after a state property hold that property's value; the writers read them by
// those names. The script belongs to the one call that creates it.
class CIndexingScript {
public:
    CIndexingScript() = default;
    CIndexingScript(const CIndexingScript&) = delete;
    CIndexingScript& operator=(const CIndexingScript&) = delete;
    virtual ~CIndexingScript() = default;

    // Kind 0 the input file, 1 the output file, 2 a second output file; empty when the program
    // has no such file.
    virtual void GetFileName(std::string& name, std::int32_t kind) = 0;
    virtual void GetImporterProgID(std::string& progId) = 0;
    virtual void WriteInputFile(std::ostream& out) = 0;

    std::int32_t indexingProgram = 0;  // 1 DICVOL91, 2 TREOR90, 3 ITO15, 4 Vormix
    std::int32_t usedPeakCount = 0;
    std::vector<PeakRow> peaks;  // sorted by ascending position
    bool hasIntensities = false;
    double maxUsedIntensity = 0.0;
    double Wavelength1 = 1.5418;
    double DeWolffFOM = 0.0;
    double MaxPeakError = 0.0;
    std::int32_t NumberOfBasesets = 0;
    bool UseCubic = false;
    bool UseHexagonal = false;
    bool UseTriclinic = false;
    bool UseTetragonal = false;
    bool UseMonoclinic = true;
    bool UseOrthorhombic = false;
    bool allSystemsSelected = false;
    bool anySystemSelected = false;
    double MinCellVolume = 0.0;
    double MaxCellVolume = 0.0;
    double MinAEdge = 0.0;
    double MaxAEdge = 0.0;
    double MinBEdge = 0.0;
    double MaxBEdge = 0.0;
    double MinCEdge = 0.0;
    double MaxCEdge = 0.0;
    double MinBetaAngle = 0.0;
    double MaxBetaAngle = 0.0;
    bool UseCrystalDensity = false;
    double CrystalDensity = 0.0;
    double ABSDensityError = 0.0;
    double FormulaWeight = 0.0;
    std::int32_t MaxSolutions = 0;
    double MinLinesIndexed = 0.0;
    double ItoTolerance = 0.0;
    double ZeroPointCorrection = 0.0;
    double ItoTol2d = 0.0;
    double ItoTol3d = 0.0;
    std::int32_t ComboLine1 = 0;
    std::int32_t ComboLine2 = 0;
    std::int32_t ComboZone1 = 0;
    std::int32_t ComboZone2 = 0;
    bool RefineZPC = false;
    std::int32_t KnownParameters = 0;  // 0 none, 1 a, more than 1 a, b and gamma
    double AParam = 0.0;
    double AError = 0.0;
    double BParam = 0.0;
    double BError = 0.0;
    double Gamma = 0.0;
    double GammaError = 0.0;
    std::int32_t ImpurityMode = 0;
    std::int32_t ImpurityLevel = 0;
    double DetectionLevel = 0.2;  // a percentage
    double ZeroPointError = 0.0;
    std::int32_t SearchDimension = 3;
    double AvgPeakWidth = 0.0;

protected:
    using Writer = void (*)(const CIndexingScript& script, std::ostream& out);
    // What every program's writer shares: a stream that writes numbers in the "C" locale whatever
    // the global locale is, a peak count that agrees with the rows marked for use, and a stream
    // still good once the file is written.
    void CheckedWrite(std::ostream& out, const char* invalidStream, Writer writer) const;
};

// The four programs; each names its files and importer and writes its input file.
class CDicvol91Script final : public CIndexingScript {
public:
    void GetFileName(std::string& name, std::int32_t kind) override;
    void GetImporterProgID(std::string& progId) override;
    void WriteInputFile(std::ostream& out) override;
};

class CTreor90Script final : public CIndexingScript {
public:
    void GetFileName(std::string& name, std::int32_t kind) override;
    void GetImporterProgID(std::string& progId) override;
    void WriteInputFile(std::ostream& out) override;
};

class CIto15Script final : public CIndexingScript {
public:
    void GetFileName(std::string& name, std::int32_t kind) override;
    void GetImporterProgID(std::string& progId) override;
    void WriteInputFile(std::ostream& out) override;
};

class CVormixScript final : public CIndexingScript {
public:
    void GetFileName(std::string& name, std::int32_t kind) override;
    void GetImporterProgID(std::string& progId) override;
    void WriteInputFile(std::ostream& out) override;
};

// A script of the program with this label ("TREOR90", "DICVOL91", "ITO15", "Vormix", case
// matters); raises E_INVALIDARG for any other label.
std::unique_ptr<CIndexingScript> CreateIndexingScript(std::string label);

// Each raises the failure of a host call or of the values read.
void ReadIndexingSettings(CIndexingScript& script, IHFContainerRoot* containerRoot);
void ReadIndexingOptions(CIndexingScript& script, IHFStateValues* values);
void ReadCrystalSystems(CIndexingScript& script, IHFStateValues* values);
void ReadCellLimits(CIndexingScript& script, IHFStateValues* values);
void ReadDensityData(CIndexingScript& script, IHFStateValues* values);
void ReadWavelength(CIndexingScript& script, IHFStateValues* values);

bool IsAnySystemSelected(const CIndexingScript& script);

// For the writers: raises E_INVALIDARG when the used peaks are fewer than minPeaks or more than
// maxPeaks, naming the program in the message.
void CheckPeakLimits(const CIndexingScript& script, std::int32_t minPeaks, std::int32_t maxPeaks,
                     const char* program);

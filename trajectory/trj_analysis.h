// The trajectory-analysis component "TRJAnalysis": one recorded property of a structure search's
// trajectory file plotted against another in a new chart document, one graph per annealing cycle
// when the x property is the step number or the temperature; and a trajectory document's frames
// listed in a study table. Its settings are properties of its contained state: "xProperty",
// "yProperty", "LineStyle" and "PropertyList".
#pragma once

#include <cstdint>
#include <utility>

#include "frame/component_glue.h"
#include "interfaces/pk_chart.h"
#include "interfaces/pk_model.h"

// A property that can be plotted: its number in the settings and arguments, the trajectory item
// it is read from, its name and how it is read.
struct TrajectoryProperty {
    enum Kind : std::int32_t { kReal = 0, kInteger = 1, kFrameNumber = 2 };
    std::int32_t index;
    std::int32_t item;
    const char* name;
    std::int32_t kind;
};

// The five properties, numbered 1 to 5.
extern const TrajectoryProperty TrajectoryPropertyTable[5];

class CTRJAnalysis : public CPlainLogic<IHFTRJAnalysis, IID_IHFTRJAnalysis> {
public:
    HRESULT Analyse(BSTR trajectoryPath, BSTR location,
                    IPKChart2dDocument** chartDocument) override;
    HRESULT AnalyseProperties(LONG x, LONG y, BSTR trajectoryPath, BSTR location,
                              IPKChart2dDocument** chartDocument) override;
    HRESULT CreateStudyTable(IPKStudyTableDocument* studyTable,
                             IPKAtomistic3dDocument* trajectoryDocument) override;

    // The steps, each raising its failures.
    // The raw value of an enumeration of the own state; 0 (the empty value read as a number) when
    // it cannot be read.
    LONG GetStateEnumValue(const char* name);
    // Fills the document's only chart from the open trajectory file, inside a batch update.
    void BuildTrajectoryChart(IPKChart2dDocument* document, std::int32_t trajectory, LONG x,
                              LONG y);
    // Appends the graph of a new cycle to the chart.
    QorComPtr<IPKChart2dGraph> NewCycleGraph(IPKChart2d* chart, std::int32_t xItem);
    void ShowChartLegend(IPKChart2d* chart, bool visible);
    // The graph's line style (1 when "LineStyle" is 2, else 2) and symbol style (2).
    std::pair<LONG, LONG> GetLineStyle();

protected:
    ~CTRJAnalysis() override = default;
};

// The row of the property of that number; null for a number outside 1 to 5.
const TrajectoryProperty* LookupTrajectoryProperty(LONG index);

// The frame's value of a property (kind of TrajectoryProperty) as VT_R8: the first value of a
// real item, the first of an integer item, or the frame number k itself; false when the file
// does not give it.
bool GetFramePropertyValue(std::int32_t trajectory, std::int32_t k, std::int32_t item,
                           std::int32_t kind, QorVariant& value);

// Whether a frame whose step number is value begins a new cycle after one of previous: only for
// the step number (2011) and the temperature (1001) as x items, and only when the step number
// falls. previous takes the value in every case.
bool IsNewCycle(std::int32_t xItem, std::int32_t value, std::int32_t& previous);

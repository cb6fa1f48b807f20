// The trajectory-analysis component.
#pragma once

#include "frame/component_glue.h"
#include "interfaces/pk_chart.h"
#include "interfaces/pk_model.h"

class CTRJAnalysis : public CPlainLogic<IHFTRJAnalysis, IID_IHFTRJAnalysis> {
public:
    HRESULT Analyse(BSTR trajectoryPath, BSTR location,
                    IPKChart2dDocument** chartDocument) override;
    HRESULT AnalyseProperties(LONG x, LONG y, BSTR trajectoryPath, BSTR location,
                              IPKChart2dDocument** chartDocument) override;
    HRESULT CreateStudyTable(IPKStudyTableDocument* studyTable,
                             IPKAtomistic3dDocument* trajectoryDocument) override;

protected:
    ~CTRJAnalysis() override = default;
};

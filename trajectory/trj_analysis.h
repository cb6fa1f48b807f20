// The trajectory-analysis component.
#pragma once

#include "frame/component_glue.h"

class CTRJAnalysis : public CPlainLogic<IHFTRJAnalysis, IID_IHFTRJAnalysis> {
public:
    HRESULT Analyse(BSTR trajectoryPath, BSTR location, IUnknown** chartDocument) override;
    HRESULT AnalyseProperties(LONG x, LONG y, BSTR trajectoryPath, BSTR location,
                              IUnknown** chartDocument) override;
    HRESULT CreateStudyTable(IUnknown* studyTable, IUnknown* trajectoryDocument) override;

protected:
    ~CTRJAnalysis() override = default;
};

// The trajectory-analysis component. Reading trajectory files is not built in this module yet:
// its operations answer E_NOTIMPL.
#include "trajectory/trj_analysis.h"

#include "frame/component_table.h"

HRESULT CreateTRJAnalysis(CQorUnknown** out) {
    return CreateGuarded<CTRJAnalysis>(CLSID_TRJAnalysis, IID_IHFTRJAnalysis,
                                       "Could not create an instance of TRJAnalysis.", out);
}

HRESULT CTRJAnalysis::Analyse(BSTR, BSTR, IPKChart2dDocument**) {
    return E_NOTIMPL;
}
HRESULT CTRJAnalysis::AnalyseProperties(LONG, LONG, BSTR, BSTR, IPKChart2dDocument**) {
    return E_NOTIMPL;
}
HRESULT CTRJAnalysis::CreateStudyTable(IPKStudyTableDocument*, IPKAtomistic3dDocument*) {
    return E_NOTIMPL;
}

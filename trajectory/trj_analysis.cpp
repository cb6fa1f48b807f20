// The trajectory-analysis component. Reading trajectory files is not built in this module yet:
// its operations answer E_NOTIMPL.
#include "trajectory/trj_analysis.h"

#include "frame/component_table.h"

const InterfaceMapEntry<CTRJAnalysis> CTRJAnalysis::kInterfaceMap[5] = {
    {&IID_IHFTRJAnalysis, [](Self* c) -> IUnknown* { return c->MainFace(); }},
    {&IID_ISupportErrorInfo,
     [](Self* c) -> IUnknown* { return static_cast<ISupportErrorInfo*>(c); }},
    {&IID_IHFLogic, [](Self* c) -> IUnknown* { return c->MainFace(); }},
    {&IID_IDispatch, [](Self* c) -> IUnknown* { return c->MainFace(); }},
    {&IID_IHFContainerRootConsumer,
     [](Self* c) -> IUnknown* { return static_cast<IHFContainerRootConsumer*>(c); }},
};

HRESULT CreateTRJAnalysis(CQorUnknown** out) {
    return CreateGuarded<CTRJAnalysis>(CLSID_TRJAnalysis, IID_IHFTRJAnalysis,
                                       "Could not create an instance of TRJAnalysis.", out);
}

HRESULT CTRJAnalysis::DelegatedQueryInterface(REFIID iid, void** out) {
    return InterfaceMapQuery(this, kInterfaceMap, 0, iid, out);
}
HRESULT CTRJAnalysis::InterfaceSupportsErrorInfo(REFIID iid) {
    return InterfaceMapQuery(this, kInterfaceMap, 1, iid, nullptr);
}

HRESULT CTRJAnalysis::Analyse(BSTR, BSTR, IUnknown**) {
    return E_NOTIMPL;
}
HRESULT CTRJAnalysis::AnalyseProperties(LONG, LONG, BSTR, BSTR, IUnknown**) {
    return E_NOTIMPL;
}
HRESULT CTRJAnalysis::CreateStudyTable(IUnknown*, IUnknown*) {
    return E_NOTIMPL;
}

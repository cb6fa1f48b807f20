// The refinement job launcher. Refinement jobs are not built in this module yet: Launch answers
// E_NOTIMPL.
#include "refinement/refinement_job_launcher.h"

#include "frame/component_table.h"

const InterfaceMapEntry<CPowderRefinementJobLauncher>
    CPowderRefinementJobLauncher::kInterfaceMap[5] = {
        {&IID_IKTPowderRefinementJobLauncher, [](Self* c) -> IUnknown* { return c->MainFace(); }},
        {&IID_ISupportErrorInfo,
         [](Self* c) -> IUnknown* { return static_cast<ISupportErrorInfo*>(c); }},
        {&IID_IHFLogic, [](Self* c) -> IUnknown* { return c->MainFace(); }},
        {&IID_IDispatch, [](Self* c) -> IUnknown* { return c->MainFace(); }},
        {&IID_IHFContainerRootConsumer,
         [](Self* c) -> IUnknown* { return static_cast<IHFContainerRootConsumer*>(c); }},
};

HRESULT CreatePowderRefinementJobLauncher(CQorUnknown** out) {
    return CreatePlain<CPowderRefinementJobLauncher>(out);
}

HRESULT CPowderRefinementJobLauncher::DelegatedQueryInterface(REFIID iid, void** out) {
    return InterfaceMapQuery(this, kInterfaceMap, 0, iid, out);
}
HRESULT CPowderRefinementJobLauncher::InterfaceSupportsErrorInfo(REFIID iid) {
    return InterfaceMapQuery(this, kInterfaceMap, 1, iid, nullptr);
}

HRESULT CPowderRefinementJobLauncher::Launch(IUnknown*, IUnknown*) {
    return E_NOTIMPL;
}

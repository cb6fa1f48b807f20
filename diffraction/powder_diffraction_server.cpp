// The figures-of-merit server component.
#include "diffraction/powder_diffraction_server.h"

#include "frame/component_table.h"

const InterfaceMapEntry<CPowderDiffractionServer> CPowderDiffractionServer::kInterfaceMap[5] = {
    {&IID_IKTPowderDiffractionServer, [](Self* c) -> IUnknown* { return c->MainFace(); }},
    {&IID_ISupportErrorInfo, [](Self* c) -> IUnknown* { return static_cast<ISupportErrorInfo*>(c); }},
    {&IID_IHFLogic, [](Self* c) -> IUnknown* { return c->MainFace(); }},
    {&IID_IDispatch, [](Self* c) -> IUnknown* { return c->MainFace(); }},
    {&IID_IHFContainerRootConsumer, [](Self* c) -> IUnknown* { return static_cast<IHFContainerRootConsumer*>(c); }},
};

HRESULT CreatePowderDiffractionServer(CQorUnknown** out) {
    return CreateGuarded<CPowderDiffractionServer>(CLSID_PowderDiffractionServer, IID_IKTPowderDiffractionServer,
                                                   "Could not create an instance of PowderDiffractionServer", out);
}

HRESULT CPowderDiffractionServer::DelegatedQueryInterface(REFIID iid, void** out) {
    return InterfaceMapQuery(this, kInterfaceMap, 0, iid, out);
}
HRESULT CPowderDiffractionServer::InterfaceSupportsErrorInfo(REFIID iid) {
    return InterfaceMapQuery(this, kInterfaceMap, 1, iid, nullptr);
}

// Nothing is prepared at construction and nothing is followed: one guarded S_OK for all three.
HRESULT CPowderDiffractionServer::FinalConstruct() {
    return CaughtToResult(CLSID_PowderDiffractionServer, IID_IKTPowderDiffractionServer, [] { return S_OK; });
}
HRESULT CPowderDiffractionServer::FinalActivation() { return FinalConstruct(); }
HRESULT CPowderDiffractionServer::FinalDeactivation() { return FinalConstruct(); }

HRESULT CPowderDiffractionServer::CalculateFOMs(IHFScope*, double*, double*, double*) { return E_NOTIMPL; }

// The diffraction job template.
#include "frame/diffraction_job_template.h"

#include "frame/component_table.h"

// Creates the job template and, when it is activated, makes sure its state names a daemon.
// FinalActivation and FillDaemonName run the same path: FillDaemonNameOnce reads DaemonName
// through GetStateString and, only when that is empty, walks from the default PowderIndexing
// server to its gateway and stores the gateway's name. A failed step travels up as a QorResult
// exception and ends in FinalActivation. The map pairs each interface id with the cast that yields
// the matching face of the object.
const InterfaceMapEntry<CDiffractionJobTemplate> CDiffractionJobTemplate::kInterfaceMap[5] = {
    {&IID_ISupportErrorInfo,
     [](Self* c) -> IUnknown* { return static_cast<ISupportErrorInfo*>(c); }},
    {&IID_IDispatch, [](Self* c) -> IUnknown* { return c->MainFace(); }},
    {&IID_IHFLogic, [](Self* c) -> IUnknown* { return c->MainFace(); }},
    {&IID_IKTDiffractionJobTemplate, [](Self* c) -> IUnknown* { return c->MainFace(); }},
    {&IID_IHFContainerRootConsumer,
     [](Self* c) -> IUnknown* { return static_cast<IHFContainerRootConsumer*>(c); }},
};

HRESULT CreateDiffractionJobTemplate(CQorUnknown** out) {
    return CreatePlain<CDiffractionJobTemplate>(out);
}

std::string CDiffractionJobTemplate::GetStateString(const char* name) {
    char* text = nullptr;
    std::u16string wide = WemuExports::Utf8ToUtf16(name);
    HRESULT status = Qor::CheckNullDereference(StateValues().Get())->GetString(wide.c_str(), &text);
    RecordStatus(status);
    if (FAILED(status))
        throw QorResult(E_UNEXPECTED, "Failed to get string property from State", 0);
    // Copied before the buffer is freed. A null text reads as empty, which FillDaemonNameOnce
    // takes as "no name yet".
    std::string value = text ? text : "";
    WemuExports::CoTaskMemFree(text);
    return value;
}

void CDiffractionJobTemplate::FillDaemonNameOnce() {
    // An existing name is never replaced.
    if (!GetStateString("DaemonName").empty()) return;
    QorComPtr<IHFDisconnectedServerManager> servers = Managers().ObtainDisconnectedServerManager();
    // Records the host's own status before throwing, because the exception itself carries only
    // E_UNEXPECTED and the step's message.
    auto check = [](HRESULT status, const char* message) {
        RecordStatus(status);
        if (FAILED(status)) throw QorResult(E_UNEXPECTED, message, 1);
    };
    QorComPtr<IHFServerEntry> server;
    QorBSTR task("PowderIndexing");
    check(servers->GetDefaultServer(task.Get(), server.Out()),
          "Can't get Default Server for PowderIndexing\n");
    QorComPtr<IHFGateway> gateway;
    check(server->get_Gateway(gateway.Out()),
          "Can't get Gateway, from the default Server for PowderIndexing\n");
    QorBSTR name;
    check(gateway->get_Name(name.Out()),
          "Can't get Gateway-Name, from the Gateway of the default Server for PowderIndexing\n");
    check(StateValues()->SetString(u"DaemonName", name.ToString().c_str()),
          "Can't put DaemonName property to DiffractionJobTemplate state.\n");
}

HRESULT CDiffractionJobTemplate::FinalActivation() {
    return CaughtToResult(CLSID_DiffractionJobTemplate, IID_IKTDiffractionJobTemplate, [this] {
        try {
            FillDaemonNameOnce();
        } catch (const QorResult&) {
            // A host without a usable default server must not stop the template's activation;
            // the failure stays recorded as the last error.
        }
        // Also reached after a swallowed QorResult; an exception of another type goes on to
        // CaughtToResult.
        return S_OK;
    });
}

// S_OK therefore does not prove that a name was stored; a caller that needs it has to read
// DaemonName back.
HRESULT CDiffractionJobTemplate::FillDaemonName() {
    return FinalActivation();
}

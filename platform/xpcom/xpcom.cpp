// The generic module and the recording component manager.
#include "xpcom/xpcom.h"

#include <cstring>

#include "host/host_log.h"
#include "wemu/wemu_object.h"

namespace {

// A module driven by the nsModuleInfo table. It keeps only the pointer, so the table and its
// component array must outlive the module.
class GenericModule final : public WemuObject<nsIModule> {
public:
    explicit GenericModule(const nsModuleInfo* info) : m_info(info) {}

    // Hands out no class objects, whatever is asked for. Components are created through the
    // constructors that RegisterSelf passes to the component manager.
    nsresult GetClassObject(nsIComponentManager*, const nsCID&, const nsIID&,
                            void** result) override {
        if (result) *result = nullptr;
        return NS_ERROR_FACTORY_NOT_REGISTERED;
    }

    nsresult RegisterSelf(nsIComponentManager* manager, nsIFile*, const char*,
                          const char*) override {
        // Recorded before the manager is checked, so a call refused for a null manager also
        // appears in the log.
        Host::CallLog::Record(std::string("nsIModule::RegisterSelf ") + m_info->mModuleName);
        if (!manager) return NS_ERROR_NULL_POINTER;
        for (PRUint32 i = 0; i < m_info->mCount; ++i) {
            const nsModuleComponentInfo& component = m_info->mComponents[i];
            // The registration holds its texts as std::string, which cannot be built from null, so
            // a missing contract or description becomes empty.
            XpcomRegistration registration{component.mCID,
                                           component.mContractID ? component.mContractID : "",
                                           component.mDescription ? component.mDescription : "",
                                           m_info->mModuleName, component.mConstructor};
            nsresult status = manager->RegisterComponent(registration);
            // Stops at the first refusal; components registered before it stay registered.
            if (NS_FAILED(status)) return status;
        }
        return NS_OK;
    }

    nsresult UnregisterSelf(nsIComponentManager*, nsIFile*, const char*) override { return NS_OK; }

private:
    const nsModuleInfo* m_info;
};

class RecordingComponentManager final : public WemuObject<nsIComponentManager> {
public:
    nsresult RegisterComponent(const XpcomRegistration& registration) override {
        // Nothing is checked or replaced, so registering a module twice leaves two records for
        // each component.
        m_registrations.push_back(registration);
        return NS_OK;
    }
    nsresult CreateInstanceByContractID(const char* contractId, nsISupports* outer,
                                        const nsIID& iid, void** result) override {
        if (!result || !contractId) return NS_ERROR_NULL_POINTER;
        *result = nullptr;
        // Searches in order of registration and uses the first exact match that has a constructor.
        // A record without one is passed over, so a later record for the same contract can still
        // serve.
        for (const XpcomRegistration& registration : m_registrations)
            if (registration.contractId == contractId && registration.constructor)
                return registration.constructor(outer, iid, result);
        return NS_ERROR_FACTORY_NOT_REGISTERED;
    }
    // Refers to the live list: a later RegisterComponent may move its elements, so do not hold
    // pointers or iterators into it across registrations.
    const std::vector<XpcomRegistration>& Registrations() const override { return m_registrations; }

private:
    std::vector<XpcomRegistration> m_registrations;
};

}  // namespace

nsresult NS_NewGenericModule2(const nsModuleInfo* info, nsIModule** result) {
    // The host is told of the call before the arguments are checked, hence the guarded module
    // name. A failing status from it ends the call, and no module is made.
    HRESULT fault =
        Host::Enter("NS_NewGenericModule2", info && info->mModuleName ? info->mModuleName : "");
    // HRESULT is signed and nsresult unsigned; the cast keeps the bits, so NS_FAILED still sees a
    // failure.
    if (FAILED(fault)) return static_cast<nsresult>(fault);
    if (!info || !result) return NS_ERROR_NULL_POINTER;
    *result = new GenericModule(info);
    return NS_OK;
}

nsIComponentManager* NewRecordingComponentManager() {
    return new RecordingComponentManager;
}

// XPCOM module registration: the published records, the generic module and a component manager
// that records what registers.
#pragma once

#include <string>
#include <vector>

#include "wemu/wemu.h"

using nsresult = std::uint32_t;
using nsISupports = IUnknown;
using nsIID = IID;
using nsCID = CLSID;
using PRUint32 = std::uint32_t;

constexpr nsresult NS_OK = 0;
// The error values here have the same bits as E_FAIL, E_OUTOFMEMORY, E_POINTER and
// REGDB_E_CLASSNOTREG, so a status can pass between the two families by a cast.
constexpr nsresult NS_ERROR_FAILURE = 0x80004005u;
constexpr nsresult NS_ERROR_OUT_OF_MEMORY = 0x8007000Eu;
constexpr nsresult NS_ERROR_NULL_POINTER = 0x80004003u;
constexpr nsresult NS_ERROR_FACTORY_NOT_REGISTERED = 0x80040154u;
// Tests the top bit because nsresult is unsigned and a check for a negative value would never
// hold. For 0x80040154 the bit is set; for 0 it is not.
constexpr bool NS_FAILED(nsresult status) {
    return (status & 0x80000000u) != 0;
}

// Declared ahead because the function pointer types below name these interfaces before they are
// defined.
struct nsIComponentManager;
struct nsIFile;
struct nsIModule;
struct nsIClassInfo;

using NSConstructorProcPtr = nsresult (*)(nsISupports* outer, const nsIID& iid, void** result);
using NSRegisterSelfProcPtr = nsresult (*)(nsIComponentManager*, nsIFile*, const char*, const char*,
                                           const void*);
using NSUnregisterSelfProcPtr = nsresult (*)(nsIComponentManager*, nsIFile*, const char*,
                                             const void*);
using NSFactoryDestructorProcPtr = void (*)();
using NSGetInterfacesProcPtr = nsresult (*)(PRUint32*, nsIID***);
using NSGetLanguageHelperProcPtr = nsresult (*)(PRUint32, nsISupports**);
using nsModuleConstructorProc = nsresult (*)(nsIModule*);
using nsModuleDestructorProc = void (*)(nsIModule*);

// One row of a module's component table. A table initialised by position depends on the order of
// these fields, so they must not be rearranged.
struct nsModuleComponentInfo {
    const char* mDescription;
    nsCID mCID;
    // May be null, as may the description; RegisterSelf then records an empty string.
    const char* mContractID;
    // May be null: the component is still recorded, but CreateInstanceByContractID passes over it.
    NSConstructorProcPtr mConstructor;
    NSRegisterSelfProcPtr mRegisterSelfProc;
    NSUnregisterSelfProcPtr mUnregisterSelfProc;
    NSFactoryDestructorProcPtr mFactoryDestructor;
    NSGetInterfacesProcPtr mGetInterfacesProc;
    NSGetLanguageHelperProcPtr mGetLanguageHelperProc;
    nsIClassInfo** mClassInfoGlobal;
    PRUint32 mFlags;
};

// Describes a module to NS_NewGenericModule2. The module made from it reads it again on each
// RegisterSelf, so it must stay valid and unmoved, as a static table does.
struct nsModuleInfo {
    PRUint32 mVersion;
    const char* mModuleName;
    const nsModuleComponentInfo* mComponents;
    // Must not exceed the length of mComponents, because RegisterSelf reads that many rows without
    // an end marker.
    PRUint32 mCount;
    nsModuleConstructorProc mCtor;
    nsModuleDestructorProc mDtor;
};

// The module as a component manager sees it: RegisterSelf hands over its components one by one
// through RegisterComponent.
struct nsIModule : nsISupports {
    static constexpr IID kIid = MakeGuid("{7392D032-5371-11D3-994E-00805FD26FEE}");
    virtual nsresult GetClassObject(nsIComponentManager* manager, const nsCID& cid,
                                    const nsIID& iid, void** result) = 0;
    virtual nsresult RegisterSelf(nsIComponentManager* manager, nsIFile* location,
                                  const char* loaderString, const char* type) = 0;
    virtual nsresult UnregisterSelf(nsIComponentManager* manager, nsIFile* location,
                                    const char* loaderString) = 0;

protected:
    // Protected and not virtual, so deleting through an interface pointer does not compile; an
    // object is given up with Release instead.
    ~nsIModule() = default;
};

// One registration as the component manager received it.
struct XpcomRegistration {
    nsCID cid;
    // This and the other texts are copies, so a record stays readable after the module's table has
    // gone.
    std::string contractId;
    std::string description;
    std::string moduleName;
    // A bare function pointer, null if the component has none. The code it points to must still be
    // loaded when an instance is created.
    NSConstructorProcPtr constructor;
};

// Takes registrations from modules and creates instances from them by contract.
struct nsIComponentManager : nsISupports {
    static constexpr IID kIid = MakeGuid("{8458A740-D5DC-11D2-92FB-00E09805570F}");
    virtual nsresult RegisterComponent(const XpcomRegistration& registration) = 0;
    // Creates an instance through the registered constructor of the contract.
    virtual nsresult CreateInstanceByContractID(const char* contractId, nsISupports* outer,
                                                const nsIID& iid, void** result) = 0;
    // The records in the order in which they arrived, as a reference into the manager; it is valid
    // only while the manager lives.
    virtual const std::vector<XpcomRegistration>& Registrations() const = 0;

protected:
    ~nsIComponentManager() = default;
};

// Makes the generic module of the module information; the module keeps a pointer to it.
nsresult NS_NewGenericModule2(const nsModuleInfo* info, nsIModule** result);
// A fresh component manager that records every registration (creation reference).
nsIComponentManager* NewRecordingComponentManager();

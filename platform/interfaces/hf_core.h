// Host framework interfaces: container root and its managers, the module manager with extensions
// and logics, states and their change events. Identifiers the host does not publish are chosen
// once here.
#pragma once

#include "wemu/wemu.h"

struct IHFState;
struct IHFStateProperty;
struct IHFArrayPropertyAccess;
struct IHFStateValues;
struct IHFStateChangeEvents;
struct IHFExtension;
struct IHFLogic;
struct IHFLogicCollection;
struct IHFModuleManager;
struct IHFDocumentManager;
struct IHFScopeManager;
struct IHFViewManager;
struct IHFJobManager;
struct IHFDocEventHandlerManager;
struct IHFGuiManager;
struct IHFDisconnectedServerManager;
struct IHFOperationManager;
struct IHFStateManager;
struct IHFDiskManager;
struct IHFFolderManager;
struct IHFProject;

struct IHFContainerRoot : IUnknown {
    static constexpr IID kIid = MakeGuid("{AB22E891-C363-11D5-812D-005004D02F6F}");
    virtual HRESULT get_ModuleManager(IHFModuleManager** manager) = 0;
    virtual HRESULT get_DocumentManager(IHFDocumentManager** manager) = 0;
    virtual HRESULT get_ScopeManager(IHFScopeManager** manager) = 0;
    virtual HRESULT get_StateManager(IHFStateManager** manager) = 0;
    virtual HRESULT get_ViewManager(IHFViewManager** manager) = 0;
    virtual HRESULT get_JobManager(IHFJobManager** manager) = 0;
    virtual HRESULT get_DocEventHandlerManager(IHFDocEventHandlerManager** manager) = 0;
    virtual HRESULT get_GuiManager(IHFGuiManager** manager) = 0;
    virtual HRESULT get_DisconnectedServerManager(IHFDisconnectedServerManager** manager) = 0;
    virtual HRESULT get_OperationManager(IHFOperationManager** manager) = 0;
    virtual HRESULT get_DiskManager(IHFDiskManager** manager) = 0;
    virtual HRESULT get_FolderManager(IHFFolderManager** manager) = 0;
    virtual HRESULT get_Project(IHFProject** project) = 0;

protected:
    ~IHFContainerRoot() = default;
};

struct IHFContainerRootConsumer : IUnknown {
    static constexpr IID kIid = MakeGuid("{887E4C85-D840-4056-A01D-1E616FE0D673}");
    virtual HRESULT OnConnect(IUnknown* containerRoot) = 0;
    virtual HRESULT OnDisconnect(IUnknown* containerRoot) = 0;

protected:
    ~IHFContainerRootConsumer() = default;
};

// A logic of an extension: a component with a contained state.
struct IHFLogic : IDispatch {
    static constexpr IID kIid = MakeGuid("{2A3D85EF-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT get_State(IHFState** state) = 0;
    // The extension connects the logic; the variant carries the logic's name in the extension.
    virtual HRESULT OnConnect(IHFExtension* extension, VARIANT context) = 0;
    virtual HRESULT get_Extension(IHFExtension** extension) = 0;

protected:
    ~IHFLogic() = default;
};

struct IHFLogicCollection : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D85F0-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT get_Count(LONG* count) = 0;
    // By 1-based index (an integer variant) or by logic name (a text variant).
    virtual HRESULT Item(VARIANT index, IHFLogic** logic) = 0;

protected:
    ~IHFLogicCollection() = default;
};

struct IHFExtension : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D85F1-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_Logics(IHFLogicCollection** logics) = 0;
    // Makes the contained state of the named logic from the extension's state definitions.
    virtual HRESULT CreateState(BSTR logicName, IHFState** state) = 0;

protected:
    ~IHFExtension() = default;
};

struct IHFModuleManager : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D85F2-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT GetExtension(BSTR name, IHFExtension** extension) = 0;
    // "ModuleManager!<extension>!<logic>" gives that logic of that extension.
    virtual HRESULT ObjectFromMoniker(BSTR moniker, IUnknown** object) = 0;

protected:
    ~IHFModuleManager() = default;
};

struct IHFStateProperty : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D85FD-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_Value(VARIANT* value) = 0;
    virtual HRESULT put_Value(VARIANT value) = 0;
    virtual HRESULT get_IsEnumeration(VARIANT_BOOL* isEnumeration) = 0;
    // The items of an array property; refused for any other kind.
    virtual HRESULT get_ArrayAccess(IHFArrayPropertyAccess** access) = 0;

protected:
    ~IHFStateProperty() = default;
};

// The items of an array property, numbered from 1. put_Item replaces an item, or with the index
// after the last appends one; the state's sinks hear of it as of any write.
struct IHFArrayPropertyAccess : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D8606-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT get_Item(LONG index, VARIANT* item) = 0;
    virtual HRESULT put_Item(LONG index, VARIANT item) = 0;

protected:
    ~IHFArrayPropertyAccess() = default;
};

struct IHFEnumerationProperty : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D85FE-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT get_Value(VARIANT* value) = 0;
    virtual HRESULT GetLabel(LONG value, BSTR* label) = 0;
    virtual HRESULT get_LabelCount(LONG* count) = 0;

protected:
    ~IHFEnumerationProperty() = default;
};

struct IHFState : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D85FC-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT GetProperty(BSTR name, IHFStateProperty** property) = 0;
    virtual HRESULT Advise(IHFStateChangeEvents* sink, LONG flags, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    // Asks every advised sink to bring itself up to date (OnStateRefresh).
    virtual HRESULT Refresh() = 0;
    // The properties in the order of the state's definition, numbered from 1.
    virtual HRESULT get_PropertyCount(LONG* count) = 0;
    virtual HRESULT GetPropertyAt(LONG index, IHFStateProperty** property) = 0;

protected:
    ~IHFState() = default;
};

// Typed access by property name. GetBool answers VARIANT_TRUE (-1) for true, as the host does.
// GetString hands out 8-bit text in task memory (free it with CoTaskMemFree).
struct IHFStateValues : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D8604-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT GetDouble(LPCOLESTR name, double* value) = 0;
    virtual HRESULT SetDouble(LPCOLESTR name, double value) = 0;
    virtual HRESULT GetLong(LPCOLESTR name, LONG* value) = 0;
    virtual HRESULT SetLong(LPCOLESTR name, LONG value) = 0;
    virtual HRESULT GetBool(LPCOLESTR name, VARIANT_BOOL* value) = 0;
    virtual HRESULT SetBool(LPCOLESTR name, VARIANT_BOOL value) = 0;
    virtual HRESULT GetString(LPCOLESTR name, char** value) = 0;
    virtual HRESULT SetString(LPCOLESTR name, const char* value) = 0;
    // Enumerations by label; texts by value.
    virtual HRESULT SetTextValue(LPCOLESTR name, const char* text) = 0;
    virtual HRESULT GetValue(LPCOLESTR name, VARIANT* value) = 0;
    virtual HRESULT SetValue(LPCOLESTR name, VARIANT value) = 0;

protected:
    ~IHFStateValues() = default;
};

struct IHFStateChangeEvents : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D8601-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT OnStatePropertyChanged(IHFState* state, IHFStateProperty* property) = 0;
    virtual HRESULT OnStateRefresh(IHFState* state) = 0;
    virtual HRESULT OnStateReplaced(IHFState* state, IHFState* previous) = 0;

protected:
    ~IHFStateChangeEvents() = default;
};

inline constexpr IID IID_IHFContainerRoot = IHFContainerRoot::kIid;
inline constexpr IID IID_IHFContainerRootConsumer = IHFContainerRootConsumer::kIid;
inline constexpr IID IID_IHFLogic = IHFLogic::kIid;
inline constexpr IID IID_IHFState = IHFState::kIid;
inline constexpr IID IID_IHFStateValues = IHFStateValues::kIid;
inline constexpr IID IID_IHFStateProperty = IHFStateProperty::kIid;
inline constexpr IID IID_IHFEnumerationProperty = IHFEnumerationProperty::kIid;
inline constexpr IID IID_IHFArrayPropertyAccess = IHFArrayPropertyAccess::kIid;
inline constexpr IID IID_IHFStateChangeEvents = IHFStateChangeEvents::kIid;
inline constexpr IID IID_IHFExtension = IHFExtension::kIid;
inline constexpr IID IID_IHFModuleManager = IHFModuleManager::kIid;

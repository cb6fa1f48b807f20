// CQuarzelCommon: logic lookup through the host's module manager, property access by name and
// the completion of error messages with the library's own description.
#include "server/server_library.h"

#include "qor/qor_result.h"

namespace Server {
namespace {
// Logics are found by walking from a container root or an extension, and state properties are read
// and written by name. The two halves fail differently: a failed lookup returns an empty pointer
// and leaves a description in this string, while a failed property access throws a QorResult.
// GetErrorMessage joins the stored description to a caller's text, and since the string is per
// thread, it must be called on the thread where the lookup failed.
thread_local std::string t_lastFailure;
}
// Only the latest description is held: a new failure replaces it, and a successful lookup does not
// clear it.
void ReportFailure(const std::string& description) {
    t_lastFailure = description;
}
std::string LastFailure() {
    return t_lastFailure;
}
}  // namespace Server

namespace {
QorComPtr<IHFLogic> LogicOfExtension(IHFExtension* extension, const std::string& logic) {
    QorComPtr<IHFLogic> found;
    QorComPtr<IHFLogicCollection> logics;
    if (FAILED(extension->get_Logics(logics.Out())) || !logics) return found;
    QorVariant name = QorVariant::Text(logic);
    // A failed call must not leave a pointer behind, because callers judge success by the pointer
    // alone.
    if (FAILED(logics->Item(name.Get(), found.Out()))) found.Release();
    return found;
}

// Goes from root to module manager to extension to logic. A failing step returns an empty pointer
// without a report; the public callers do the reporting.
QorComPtr<IHFLogic> LogicOfRoot(IUnknown* rootObject, const std::string& extensionName,
                                const std::string& logic) {
    QorComPtr<IHFLogic> found;
    QorComPtr<IHFContainerRoot> root(rootObject, IID_IHFContainerRoot, false);
    if (!root) return found;
    QorComPtr<IHFModuleManager> modules;
    if (FAILED(root->get_ModuleManager(modules.Out())) || !modules) return found;
    QorComPtr<IHFExtension> extension;
    QorBSTR name(extensionName);
    if (FAILED(modules->GetExtension(name.Get(), extension.Out())) || !extension) return found;
    return LogicOfExtension(extension.Get(), logic);
}

// Throws where the lookups return empty, so the property methods can use the result without a
// test.
QorComPtr<IHFStateValues> ValuesOf(IHFState* state) {
    if (!state) throw QorResult(E_POINTER, "The server library was handed no state.", 0);
    QorComPtr<IHFStateValues> values(state, IID_IHFStateValues, false);
    if (!values) throw QorResult(E_NOINTERFACE, "The state offers no typed values.", 0);
    return values;
}
}  // namespace

QorComPtr<IHFLogic> CQuarzelCommon::GetQuarzelStateHolderLogic(
    QorComPtr<IUnknown> rootOrExtension) {
    if (!rootOrExtension) return QorComPtr<IHFLogic>();
    // The interface query decides what was passed: an object that is an extension is asked
    // directly, and anything else is tried as a container root.
    QorComPtr<IHFExtension> extension(rootOrExtension.Get(), IID_IHFExtension, false);
    QorComPtr<IHFLogic> logic =
        extension ? LogicOfExtension(extension.Get(), "QuarzelState")
                  : LogicOfRoot(rootOrExtension.Get(), "KTXQuarzel.Extension", "QuarzelState");
    if (!logic)
        Server::ReportFailure("The diffraction state holder \"QuarzelState\" cannot be reached.");
    return logic;
}

QorComPtr<IHFLogic> CQuarzelCommon::GetLogic(QorComPtr<IUnknown> containerRoot,
                                             const std::string& extension,
                                             const std::string& logic) {
    QorComPtr<IHFLogic> found;
    // A null root ends like a failed walk, with a report and an empty pointer.
    if (containerRoot) found = LogicOfRoot(containerRoot.Get(), extension, logic);
    if (!found)
        Server::ReportFailure("The logic \"" + logic + "\" of \"" + extension +
                              "\" cannot be reached.");
    return found;
}

QorVariant CQuarzelCommon::GetPropertyValue(const std::string& name, IHFState* state) {
    QorComPtr<IHFStateValues> values = ValuesOf(state);
    QorVariant value;
    // Kept in a variable so that the buffer behind c_str() outlives the call.
    std::u16string wide = WemuExports::Utf8ToUtf16(name);
    HRESULT status = values->GetValue(wide.c_str(), value.Out());
    if (FAILED(status))
        throw QorResult(status, "Unable to read the state property \"" + name + "\".", 0);
    return value;
}

void CQuarzelCommon::SetPropertyValue(const std::string& name, IHFState* state,
                                      const QorVariant& value) {
    QorComPtr<IHFStateValues> values = ValuesOf(state);
    std::u16string wide = WemuExports::Utf8ToUtf16(name);
    HRESULT status = values->SetValue(wide.c_str(), value.Get());
    // The original status travels in the exception, so a caller can still tell the causes apart.
    if (FAILED(status))
        throw QorResult(status, "Unable to write the state property \"" + name + "\".", 0);
}

// With "Run failed" and a stored description, the result is "Run failed", a line break and the
// description; with none stored, the text comes back unchanged.
std::string CQuarzelCommon::GetErrorMessage(const std::string& text) {
    std::string failure = Server::LastFailure();
    return failure.empty() ? text : text + "\n" + failure;
}

// The stand-in module-state document, the saved extension and logics it answers, its ".xcv"
// reader and writer, and the state manager.
#include "host/module_state.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "host/document_text.h"
#include "host/host_call.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "host/state_definitions.h"
#include "host/whole_file.h"

namespace Host {
namespace {

constexpr char kNotConnectable[] = "A logic of a saved module state is not connected.";

// A logic of a saved module state: its state as saved, and the saved extension.
class SavedLogic final : public WemuObject<IHFLogic> {
public:
    // Holds a place in the document's list, not a copy of the entry, so each call reads what the
    // document has at that moment.
    SavedLogic(CModuleStateDocument* document, std::size_t index)
        : m_document(document->Unknown()), m_owner(document), m_index(index) {}

    // The four IDispatch methods offer no type information and no names, so a caller has to use
    // the interface's own methods directly.
    HRESULT GetTypeInfoCount(std::uint32_t* count) override { return OutValue(count, 0); }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                   std::uint32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT get_State(IHFState** state) override {
        const LogicState& saved = m_owner->Logics()[m_index];
        HOST_ENTER("IHFLogic::get_State", saved.logic);
        // This is the state object held by the document itself, so whatever is stored in it
        // changes the saved content and not the running extension.
        return HandOut(saved.state.Get(), state);
    }
    HRESULT OnConnect(IHFExtension*, VARIANT) override {
        return Refuse(E_UNEXPECTED, kNotConnectable);
    }
    HRESULT get_Extension(IHFExtension** extension) override {
        return m_owner->get_Extension(extension);
    }

private:
    QorComPtr<IUnknown> m_document;  // keeps the owner alive
    // The same object as m_document under its concrete type, needed for Logics(). It is a plain
    // pointer and valid only because m_document holds the reference.
    CModuleStateDocument* m_owner;
    std::size_t m_index;
};

// Lists the logics of one document without keeping a list of its own: count and lookup both go to
// the document on each call.
class SavedLogicCollection final : public WemuObject<IHFLogicCollection> {
public:
    explicit SavedLogicCollection(CModuleStateDocument* document)
        : m_document(document->Unknown()), m_owner(document) {}

    HRESULT get_Count(LONG* count) override {
        HOST_ENTER("IHFLogicCollection::get_Count");
        return OutValue(count, static_cast<LONG>(m_owner->Logics().size()));
    }
    HRESULT Item(VARIANT index, IHFLogic** logic) override {
        QorVariant key(index);
        HOST_ENTER("IHFLogicCollection::Item",
                   key.IsText() ? key.Text() : std::to_string(key.GetInteger()));
        if (!logic) return E_POINTER;
        *logic = nullptr;
        const std::vector<LogicState>& logics = m_owner->Logics();
        for (std::size_t i = 0; i < logics.size(); ++i) {
            // A text key is compared with the logic's name exactly, a number with its place
            // counted from 1. Key 1 finds index 0, while 0 or a key of another type matches
            // nothing and ends in the refusal below.
            bool wanted = key.IsText() ? logics[i].logic == key.Text()
                                       : key.IsInteger() && key.GetInteger() == LONG(i + 1);
            // A new wrapper is made for each successful lookup, so two lookups of one logic return
            // different objects over the same saved state.
            if (wanted) return OutValue(logic, WemuNew<SavedLogic>(m_owner, i));
        }
        return Refuse(E_INVALIDARG, "The saved module state has no logic " +
                                        (key.IsText() ? "\"" + key.Text() + "\"."
                                                      : std::to_string(key.GetInteger()) + "."));
    }

private:
    QorComPtr<IUnknown> m_document;
    CModuleStateDocument* m_owner;
};

// Presents the saved document as if it were the extension, with its name and logics but without
// the ability to make states. The document does not store this object, so the reference held here
// forms no cycle.
class SavedExtension final : public WemuObject<IHFExtension> {
public:
    explicit SavedExtension(CModuleStateDocument* document)
        : m_document(document->Unknown()), m_owner(document) {}

    HRESULT get_Name(BSTR* name) override {
        HOST_ENTER("IHFExtension::get_Name");
        return OutText(name, m_owner->ExtensionName());
    }
    HRESULT get_Logics(IHFLogicCollection** logics) override {
        HOST_ENTER("IHFExtension::get_Logics");
        return OutValue(logics, WemuNew<SavedLogicCollection>(m_owner));
    }
    HRESULT CreateState(BSTR, IHFState** state) override {
        // The out pointer is cleared before refusing, so the caller is not left with a stale
        // value.
        if (state) *state = nullptr;
        return Refuse(E_UNEXPECTED, "A saved module state makes no states.");
    }

private:
    QorComPtr<IUnknown> m_document;
    CModuleStateDocument* m_owner;
};

// A state of the logic's definition holding the values of the given state.
QorComPtr<IHFState> CopyOf(const std::string& logic, IHFState* state) {
    // The copy starts from the logic's definition and takes the values over by name, which
    // separates it from later changes to the source. A value the definition does not take throws,
    // so callers have to run this inside CaughtToResult, as RetrieveState and SaveModuleState do.
    auto copy = QorComPtr<IHFState>::Adopt(NewState(logic, FindLogicState(logic)));
    for (const StateValue& value : StateValuesOf(state))
        if (FAILED(StoreStateValue(copy.Get(), value.name, value.value)))
            throw QorResult(E_FAIL,
                            QorFormat("the logic %1 has no property %2", logic, value.name));
    return copy;
}

}  // namespace

HRESULT CModuleStateDocument::get_Extension(IHFExtension** extension) {
    HOST_ENTER("IHFModuleState::get_Extension");
    // The wrapper is made anew for each call and takes its own hold on this document.
    return OutValue(extension, WemuNew<SavedExtension>(this));
}

namespace {

// The loaded extensions by the documents folder of their project, for module states opened from
// their files again: a state manager lists its extension while it lives.
std::vector<std::pair<std::string, std::weak_ptr<const ExtensionStates>>>& LoadedExtensions() {
    // A local static is built on first use, so the list is ready however early the first state
    // manager is made.
    static std::vector<std::pair<std::string, std::weak_ptr<const ExtensionStates>>> loaded;
    return loaded;
}

std::shared_ptr<const ExtensionStates> LoadedExtensionOf(const std::string& file) {
    // Both paths are normalized so that "a/./b" and "a/b" compare as equal. This works on the text
    // alone and does not look at the disk.
    const std::filesystem::path path = std::filesystem::path(file).lexically_normal();
    std::filesystem::path inside;
    for (const auto& [folder, live] : LoadedExtensions())
        if (PathBelow(path, std::filesystem::path(folder).lexically_normal(), &inside))
            if (std::shared_ptr<const ExtensionStates> found = live.lock()) return found;
    return nullptr;
}

}  // namespace

// Puts the saved values back into the running extension in two passes: the first tries every value
// on copies, the second writes to the live states. It needs an extension that is loaded now and
// has the same name as the saved one.
HRESULT CModuleStateDocument::RetrieveState() {
    HOST_ENTER("IHFModuleState::RetrieveState", m_stateName);
    std::shared_ptr<const ExtensionStates> live = m_live.lock();
    // A document saved in this session is tied to its extension directly. One opened from a file
    // has no such tie and is matched by the folder it lies in.
    if (!live && !FilePath().empty()) live = LoadedExtensionOf(FilePath());
    if (!live)
        return Refuse(E_UNEXPECTED,
                      "The module state " + Name() + " belongs to no extension loaded now.");
    std::string extension;
    std::vector<LogicState> states;
    HRESULT status = (*live)(nullptr, &extension, &states);
    if (FAILED(status)) return status;
    // The folder match shows only where the file lies, so the name has to confirm that the values
    // belong to this extension.
    if (extension != m_extension)
        return Refuse(E_INVALIDARG, "The module state is one of \"" + m_extension +
                                        "\", not of the loaded extension \"" + extension + "\".");
    // Every value is checked against its live state before the first is put back, so that a
    // refused state leaves the extension as it was.
    std::vector<std::pair<IHFState*, const LogicState*>> targets;
    status = CaughtToResult([&] {
        for (const LogicState& saved : m_logics) {
            auto found = std::find_if(states.begin(), states.end(),
                                      [&](const LogicState& s) { return s.logic == saved.logic; });
            // A saved logic that the extension no longer has is skipped, not treated as an error.
            // Live logics the document does not mention keep their values.
            if (found == states.end()) continue;
            // The trial begins with the live values and takes the saved ones on top, so it meets
            // the same checks as the real store without touching the live state.
            QorComPtr<IHFState> trial = CopyOf(saved.logic, found->state.Get());
            for (const StateValue& value : StateValuesOf(saved.state.Get()))
                if (FAILED(StoreStateValue(trial.Get(), value.name, value.value)))
                    throw QorResult(E_INVALIDARG, QorResult::LastDescription());
            // Both pointers are borrowed, one from states and one from m_logics, so neither list
            // may change until the second pass is over.
            targets.emplace_back(found->state.Get(), &saved);
        }
        return S_OK;
    });
    if (FAILED(status)) return Refuse(status, QorResult::LastDescription());
    for (const auto& [state, saved] : targets) {
        for (const StateValue& value : StateValuesOf(saved->state.Get()))
            StoreStateValue(state, value.name, value.value);
        // Refresh comes once for each state, after its last value, so that it does not act on a
        // half restored set.
        state->Refresh();
    }
    return S_OK;
}

void CModuleStateDocument::Fill(const std::string& extension, const std::string& stateName,
                                LONG flags, const QorVariant& presentation,
                                const std::vector<LogicState>& states) {
    // The copies are gathered in a local list first. If CopyOf throws, no member has been assigned
    // and the document keeps its former content.
    std::vector<LogicState> logics;
    for (const LogicState& live : states)
        logics.push_back({live.logic, CopyOf(live.logic, live.state.Get())});
    m_extension = extension;
    m_stateName = stateName;
    m_flags = flags;
    m_presentation = presentation;
    m_logics = std::move(logics);
}

// Writes one entry to a line, closed by "end". A property or texts line does not name its logic:
// it belongs to the nearest logic line above it, so the order within the loop is part of the
// format.
std::string CModuleStateDocument::WriteText() const {
    std::string text = "xcv 1\nidentifier " + EncodeField(Identifier()) + "\ndocument " +
                       EncodeField(Name()) + "\nextension " + EncodeField(m_extension) +
                       "\nstate " + EncodeField(m_stateName) + "\nflags " +
                       std::to_string(m_flags) + "\npresentation " + ValueField(m_presentation) +
                       "\n";
    for (const LogicState& logic : m_logics) {
        text += "logic " + EncodeField(logic.logic) + "\n";
        for (const StateValue& value : StateValuesOf(logic.state.Get())) {
            std::vector<std::string> items;
            // A value that is not an array of texts takes a single property line with one value
            // field.
            if (!TextArrayItems(value.value, &items)) {
                text +=
                    "property " + EncodeField(value.name) + " " + ValueField(value.value) + "\n";
                continue;
            }
            // An array of texts: its name, then each item as a field of its own.
            text += "texts " + EncodeField(value.name);
            for (const std::string& item : items) text += " " + EncodeField(item);
            text += "\n";
        }
    }
    return text + "end\n";
}

// Reads everything into local variables and assigns the members only after the last entry, so a
// bad file does not leave the document half replaced. Single entries may come in any order, and
// the last one wins if an entry is repeated.
void CModuleStateDocument::ReadText(std::string_view source) {
    DocumentTextReader reader(source);
    reader.Expect("the header 'xcv 1'");
    if (reader.Keyword() != "xcv" || reader.Rest() != "1")
        reader.Fail("expected the header 'xcv 1'");
    // Identifier and name start from the present ones, so a file without these entries keeps them.
    // The other values start empty or zero.
    std::string identifier = Identifier();
    std::string name = Name();
    std::string extension;
    std::string stateName;
    LONG flags = 0;
    QorVariant presentation;
    std::vector<LogicState> logics;
    while (reader.NextItem()) {
        std::string_view keyword = reader.Keyword();
        if (keyword == "identifier") {
            identifier = reader.Text(reader.Fields(1)[0]);
        } else if (keyword == "document") {
            name = reader.Text(reader.Fields(1)[0]);
        } else if (keyword == "extension" || keyword == "state") {
            // An empty name is written as no field: a document saved before it was filled.
            std::vector<std::string_view> fields = reader.Fields(0, 1);
            (keyword == "state" ? stateName : extension) =
                fields.empty() ? std::string() : reader.Text(fields[0]);
        } else if (keyword == "flags") {
            flags = reader.Integer(reader.Fields(1)[0]);
        } else if (keyword == "presentation") {
            presentation = reader.Value(reader.Fields(1)[0]);
        } else if (keyword == "logic") {
            std::string logic = reader.Text(reader.Fields(1)[0]);
            // This check has to come before NewState, which is given the definition looked up
            // here. Fail must not return, as the code after it goes on as if the check had passed.
            if (!FindLogicState(logic)) reader.Fail("no logic '" + logic + "' has a state");
            logics.push_back(
                {logic, QorComPtr<IHFState>::Adopt(NewState(logic, FindLogicState(logic)))});
        } else if (keyword == "property") {
            // Values go into the last logic read, so there has to be one before logics.back() is
            // used.
            if (logics.empty()) reader.Fail("'property' before the first 'logic'");
            std::vector<std::string_view> fields = reader.Fields(2);
            std::string property = reader.Text(fields[0]);
            // The store checks the value against the logic's definition, so a property the logic
            // does not have stops the reading with the reason given by the store.
            if (FAILED(
                    StoreStateValue(logics.back().state.Get(), property, reader.Value(fields[1]))))
                reader.Fail(QorResult::LastDescription());
        } else if (keyword == "texts") {
            if (logics.empty()) reader.Fail("'texts' before the first 'logic'");
            // At least one field is required, the name, with no upper limit. "texts Names a b"
            // gives the name "Names" and the items a and b; the name alone gives an empty array.
            std::vector<std::string_view> fields = reader.Fields(1, SIZE_MAX);
            std::vector<std::string> items;
            for (std::size_t i = 1; i < fields.size(); ++i) items.push_back(reader.Text(fields[i]));
            if (FAILED(StoreStateValue(logics.back().state.Get(), reader.Text(fields[0]),
                                       TextArrayValue(items))))
                reader.Fail(QorResult::LastDescription());
        } else {
            reader.Fail(QorFormat("unknown entry '%1'", keyword));
        }
    }
    SetIdentifier(identifier);
    SetName(name);
    m_extension = extension;
    m_stateName = stateName;
    m_flags = flags;
    m_presentation = presentation;
    m_logics = std::move(logics);
}

// Empties what Fill and ReadText set for the module state. Identifier and name stay.
void CModuleStateDocument::ClearContent() {
    m_extension.clear();
    m_stateName.clear();
    m_flags = 0;
    m_presentation = QorVariant();
    m_logics.clear();
}

void RegisterModuleStateFormat() {
    // The factory ignores its argument and returns a blank document. As nothing here calls
    // ConnectTo on it, RetrieveState has to find the extension by the file's folder.
    RegisterDocumentFormat(".xcv", [](std::string_view) -> IUnknown* {
        return WemuNew<CModuleStateDocument>()->Unknown();
    });
}

namespace {

// Connects a running extension with its saved documents: it hands out live states, saves copies of
// them, and through its entry in LoadedExtensions lets reopened documents find the extension
// again.
class StateManager final : public WemuObject<IHFStateManager> {
public:
    StateManager(std::string documentsFolder, ExtensionStates extensionStates,
                 std::function<CDocumentManager*()> documents)
        : m_documentsFolder(std::move(documentsFolder)),
          m_extensionStates(std::make_shared<const ExtensionStates>(std::move(extensionStates))),
          m_documents(std::move(documents)) {
        // The parameters have been moved from by now, so the body works with the members.
        std::vector<std::pair<std::string, std::weak_ptr<const ExtensionStates>>>& loaded =
            LoadedExtensions();
        // Entries of managers that are gone are removed here, so the list does not grow with each
        // project opened.
        loaded.erase(std::remove_if(loaded.begin(), loaded.end(),
                                    [](const auto& entry) { return entry.second.expired(); }),
                     loaded.end());
        // Placed at the front so that LoadedExtensionOf prefers the newest manager when several
        // cover the same folder.
        loaded.emplace(loaded.begin(), m_documentsFolder, m_extensionStates);
    }

    HRESULT GetLogicState(BSTR extension, BSTR logic, IHFState** state) override {
        std::string wanted = WemuExports::BstrToUtf8(logic);
        std::string extensionName = WemuExports::BstrToUtf8(extension);
        HOST_ENTER("IHFStateManager::GetLogicState", extensionName + " " + wanted);
        if (!state) return E_POINTER;
        *state = nullptr;
        std::string name;
        std::vector<LogicState> states;
        HRESULT status = (*m_extensionStates)(nullptr, &name, &states);
        if (FAILED(status)) return status;
        if (name != extensionName)
            return Refuse(E_INVALIDARG, "No extension \"" + extensionName + "\" is loaded.");
        for (const LogicState& candidate : states)
            if (candidate.logic == wanted) return HandOut(candidate.state.Get(), state);
        return Refuse(E_INVALIDARG, "The extension has no logic state \"" + wanted + "\".");
    }

    // Checks the arguments, copies the live states into a new document, writes it to a file and
    // only then binds it to the project. A failure at any earlier step returns with *document
    // null.
    HRESULT SaveModuleState(IHFExtension* extension, BSTR folder, BSTR name, LONG flags,
                            VARIANT presentation, IHFDocumentRoot** document) override {
        std::string relative = WemuExports::BstrToUtf8(folder);
        std::string stateName = WemuExports::BstrToUtf8(name);
        QorVariant shown(presentation);
        HOST_ENTER(
            "IHFStateManager::SaveModuleState",
            relative + " " + stateName + " " + std::to_string(flags) + " " + ValueField(shown));
        if (!document) return E_POINTER;
        *document = nullptr;
        if (!extension) return Refuse(E_INVALIDARG, "A module state is saved of an extension.");
        // An empty presentation is allowed and means none was given; a number, for example, is a
        // type mismatch.
        if (!shown.IsText() && !shown.IsEmpty())
            return Refuse(DISP_E_TYPEMISMATCH, "A presentation is named by its ProgID.");
        // The name becomes part of a file name, so separators and the colon are refused: they
        // could point to another folder or drive.
        if (stateName.empty() || stateName.find_first_of("/\\:") != std::string::npos)
            return Refuse(E_INVALIDARG, "\"" + stateName + "\" is not a name for a module state.");
        // The manager is asked for on each save instead of being kept, so the answer may differ
        // from one save to the next and may be null.
        CDocumentManager* documents = m_documents();
        if (!documents) return Refuse(E_UNEXPECTED, "The host has no document manager.");
        std::string extensionName;
        std::vector<LogicState> states;
        HRESULT status = (*m_extensionStates)(extension, &extensionName, &states);
        if (FAILED(status)) return status;

        std::string fileName = extensionName;
        // For the extension "Sample.Module" and the name "Start" the file is
        // "Sample_Module_Start.xcv". Dots in the state name are kept.
        std::replace(fileName.begin(), fileName.end(), '.', '_');
        fileName += "_" + stateName + ".xcv";
        std::string path;
        // The folder comes from the caller and may contain "..", so the joined path is resolved
        // against the documents folder and refused if it ends up outside.
        if (FAILED(ProjectFolders({m_documentsFolder}).Resolve(relative + "/" + fileName, &path)))
            return Refuse(E_INVALIDARG,
                          "The folder \"" + relative + "\" leaves the project's documents folder.");
        auto made = QorComPtr<CModuleStateDocument>::Adopt(WemuNew<CModuleStateDocument>());
        // Fill throws when a value cannot be copied; the wrapper turns that into a result, as an
        // exception must not cross a COM method.
        status = CaughtToResult([&] {
            made->Fill(extensionName, stateName, flags, shown, states);
            return S_OK;
        });
        if (FAILED(status)) return Refuse(status, QorResult::LastDescription());
        // stem() removes only the last suffix, so a state named "v1.2" keeps its dot in the
        // document's name.
        made->SetName(std::filesystem::path(fileName).stem().string());
        // The tie is weak on the document's side: a document that outlives the manager does not
        // keep the extension's states reachable.
        made->ConnectTo(m_extensionStates);
        // A second save under the name replaces the first: the document the project knows for
        // the file keeps its identifier and gets the new content.
        std::string known = documents->IdentifierBoundTo(path);
        // The identifier has to be set before Save, because WriteText puts it into the file.
        if (!known.empty()) made->SetIdentifier(known);
        status = made->Save(path);
        if (FAILED(status)) return status;
        // Binding follows a successful save, so the project is not given a document whose file was
        // not written.
        documents->KeepBound(made->Unknown(), path);
        // The caller gets a reference of its own here, while the one in made is released on
        // return.
        return made->QueryInterface(IID_IHFDocumentRoot, reinterpret_cast<void**>(document));
    }

private:
    // Serves twice: as the root that save paths are resolved against, and as the folder under
    // which reopened documents find this extension.
    std::string m_documentsFolder;
    // Shared with the documents saved here, which keep it weakly.
    std::shared_ptr<const ExtensionStates> m_extensionStates;
    std::function<CDocumentManager*()> m_documents;
};

}  // namespace

// StateManager is local to these sources, so other code gets one through this function and sees
// only the interface.
IHFStateManager* NewStateManager(std::string documentsFolder, ExtensionStates extensionStates,
                                 std::function<CDocumentManager*()> documents) {
    return WemuNew<StateManager>(std::move(documentsFolder), std::move(extensionStates),
                                 std::move(documents));
}

}  // namespace Host

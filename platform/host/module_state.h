// The stand-in host's module states: the state manager, which saves the states of an extension's
// logics as a module-state document, and that document (".xcv"). The document's extension and its
// logics answer the states as they were saved: copies, which later changes of the live states do
// not reach.
//
// The ".xcv" format, one entry a line; names and values are single fields written as the call log
// writes them (EncodeField, ValueField):
//   xcv 1
//   identifier {...}                       the document's identifier and name
//   document KTXQuarzel_Extension_Job1
//   extension KTXQuarzel.Extension         the extension whose logics were saved
//   state Job1                             the name the state was saved under
//   flags 1                                as the saver gave them
//   presentation text:KTPQuellan.Presentation
//   logic QuarzelState                     a logic; the properties of its state follow
//   property RadiationType i4:0
//   texts PropertyList Rwp Step%20Number  an array of texts, one field an item
//   end
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/document_manager.h"
#include "interfaces/hf_managers.h"

namespace Host {

// Chosen once for the stand-in; the host does not publish it.
constexpr const char kModuleStateProgId[] = "HFPersistence.ModuleStateDocument";

// One logic of a module state and its state.
struct LogicState {
    std::string logic;
    QorComPtr<IHFState> state;
};

// What the state manager asks the host of an extension: its name and the states of its logics as
// they stand, in the extension's order. A failure is recorded as the last error.
using ExtensionStates = std::function<HRESULT(IHFExtension* extension, std::string* name,
                                              std::vector<LogicState>* states)>;

// RetrieveState reaches the loaded extension through the state manager that saved the document
// or, for a document opened from its file, the state manager of the project whose documents folder
// holds the file, as long as that manager lives; otherwise it refuses. A logic the extension has
// not made yet has no state to take the values.
class CModuleStateDocument final : public CHostDocument<IHFModuleState> {
public:
    CModuleStateDocument() : CHostDocument("Module state") {}

    HRESULT get_Extension(IHFExtension** extension) override;
    HRESULT RetrieveState() override;

    std::string ProgId() const override { return kModuleStateProgId; }
    std::string FileExtension() const override { return ".xcv"; }
    std::vector<IUnknown*> ContentObjects() override { return {}; }

    // Host side.
    const std::string& ExtensionName() const { return m_extension; }
    const std::string& StateName() const { return m_stateName; }
    LONG Flags() const { return m_flags; }
    const QorVariant& Presentation() const { return m_presentation; }
    const std::vector<LogicState>& Logics() const { return m_logics; }
    // Copies of the states, each of its logic's definition with the values the state holds now.
    void Fill(const std::string& extension, const std::string& stateName, LONG flags,
              const QorVariant& presentation, const std::vector<LogicState>& states);
    // The loaded extension RetrieveState puts the values back into.
    void ConnectTo(std::weak_ptr<const ExtensionStates> live) { m_live = std::move(live); }

protected:
    ~CModuleStateDocument() override = default;

private:
    std::string WriteText() const override;
    void ReadText(std::string_view text) override;
    void ClearContent() override;

    std::string m_extension;
    std::string m_stateName;
    LONG m_flags = 0;
    QorVariant m_presentation;
    std::vector<LogicState> m_logics;
    std::weak_ptr<const ExtensionStates> m_live;
};

// Registers ".xcv" files as module-state documents that the document manager opens.
void RegisterModuleStateFormat();

// The state manager of a project. SaveModuleState resolves its folder against the documents
// folder and refuses one that leaves it (the folder is made when missing), writes the document's
// file and hands out the document, bound to it and known to the document manager; an earlier
// document of that file is given the new content. GetLogicState answers the live state of a
// logic of the host's extension. The document manager is asked for at each save: null leaves the
// save refusing.
IHFStateManager* NewStateManager(std::string documentsFolder, ExtensionStates extensionStates,
                                 std::function<CDocumentManager*()> documents);

}  // namespace Host

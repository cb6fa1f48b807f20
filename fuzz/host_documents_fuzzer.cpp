// Fuzzes the stand-in host's readers of its own document text formats on arbitrary bytes: the
// chart (".xcd"), crystal model (".xsd"), trajectory (".xtd"), grid (".xgd") and module-state
// (".xcv") documents, the study tables (".std") that trajectory analyses fill, and the text
// documents (".txt", ".htm") that keep their file's bytes. Each load either reads the whole text
// or answers E_FAIL with its reason and leaves the document as it was; a text that loads, written
// out again, loads into a fresh document of its kind and writes the same text. A text document
// takes any bytes and gives them back, also through its UTF-16 text.
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "host/chart_document.h"
#include "host/document_manager.h"
#include "host/grid_document.h"
#include "host/model_document.h"
#include "host/module_state.h"
#include "host/study_table_document.h"
#include "host/text_document.h"
#include "qor/qor_result.h"
#include "wemu/wemu_object.h"

namespace {

// A fresh, empty document of each kind, held by its identity.
QorComPtr<IUnknown> Fresh(int kind) {
    IUnknown* made = nullptr;
    switch (kind) {
        case 0:
            made = Host::NewChartDocument(0)->Unknown();
            break;
        case 1:
            made = Host::NewModelDocument()->Unknown();
            break;
        case 2:
            made = Host::NewTrajectoryDocument(0)->Unknown();
            break;
        case 3:
            made = Host::NewGridDocument();
            break;
        case 4:
            made = WemuNew<Host::CModuleStateDocument>()->Unknown();
            break;
        default:
            made = Host::NewStudyTableDocument()->Unknown();
            break;
    }
    return QorComPtr<IUnknown>::Adopt(made);
}

constexpr int kKinds = 6;

void CheckKind(int kind, std::string_view text) {
    QorComPtr<IUnknown> held = Fresh(kind);
    Host::CDocumentBase* document = Host::DocumentOf(held.Get());
    FUZZ_CHECK(document != nullptr, "a fresh document of no kind");
    const std::string before = document->ToText();
    HRESULT status = document->FromText(text);
    if (FAILED(status)) {
        FUZZ_CHECK(status == E_FAIL, QorResult::LastDescription());
        FUZZ_CHECK(!QorResult::LastDescription().empty(), "a refusal without a reason");
        FUZZ_CHECK(document->ToText() == before, "a refused text changed the document");
        return;
    }
    const std::string written = document->ToText();
    QorComPtr<IUnknown> again = Fresh(kind);
    Host::CDocumentBase* reloaded = Host::DocumentOf(again.Get());
    FUZZ_CHECK(reloaded->FromText(written) == S_OK,
               "the written text does not load: " + QorResult::LastDescription());
    FUZZ_CHECK(reloaded->ToText() == written, "the written text does not read back");
}

// A text document keeps any bytes: they load, and handed out as its UTF-16 text and put back
// unchanged they are the same bytes.
void CheckTextDocument(std::string_view bytes) {
    QorComPtr<IUnknown> held = QorComPtr<IUnknown>::Adopt(Host::NewTextDocument()->Unknown());
    Host::CDocumentBase* document = Host::DocumentOf(held.Get());
    FUZZ_CHECK(document->FromText(bytes) == S_OK, "bytes a text document refused");
    FUZZ_CHECK(document->ToText() == bytes, "a text document changed its bytes");
    const std::u16string text = Host::TextOfBytes(bytes);
    FUZZ_CHECK(Host::BytesOfText(text.data(), text.size()) == bytes,
               "the text put back is not the bytes it was made of");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (int kind = 0; kind < kKinds; ++kind) CheckKind(kind, text);
    CheckTextDocument(text);
    return 0;
}

// The stand-in text document and its registration.
#include "host/text_document.h"

#include "host/host_call.h"
#include "host/host_log.h"

namespace Host {

HRESULT CTextDocument::get_Text(BSTR* text) {
    HOST_ENTER("IPKTextDocument::get_Text");
    return OutText(text, m_text);
}

HRESULT CTextDocument::Clear() {
    HOST_ENTER("IPKTextDocument::Clear");
    m_text.clear();
    return S_OK;
}

HRESULT CTextDocument::put_Text(BSTR text) {
    std::string given = WemuExports::BstrToUtf8(text);
    HOST_ENTER("IPKTextDocument::put_Text", std::to_string(given.size()) + " bytes");
    m_text = std::move(given);
    return S_OK;
}

CTextDocument* NewTextDocument() {
    return WemuNew<CTextDocument>();
}

HRESULT RegisterTextDocumentClass() {
    // Opened from a file, the document takes the file's name.
    RegisterDocumentFormat(".txt", [](std::string_view) -> IUnknown* {
        CTextDocument* document = NewTextDocument();
        document->SetName(std::string());
        return document->Unknown();
    });
    return RegisterDocumentClass(CLSID_TextDocument, kTextDocumentProgId,
                                 (std::string(kTextDocumentProgId) + ".1").c_str(),
                                 [] { return NewTextDocument()->Unknown(); });
}

}  // namespace Host

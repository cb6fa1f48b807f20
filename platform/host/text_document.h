// The stand-in host's text document ("VORovodozar.TextDocument"): one text, saved and loaded as
// the bytes of its ".txt" file, and named after that file when opened from one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/document_manager.h"
#include "interfaces/pk_text.h"

namespace Host {

// Chosen once for the stand-in; the host does not publish it.
constexpr CLSID CLSID_TextDocument = MakeGuid("{73A891D5-A42C-BE6A-8CBB-2A182CD56B6D}");
constexpr const char kTextDocumentProgId[] = "VORovodozar.TextDocument";

class CTextDocument final : public CHostDocument<IPKTextDocument> {
public:
    CTextDocument() : CHostDocument("Text") {}

    HRESULT get_Text(BSTR* text) override;
    HRESULT Clear() override;
    HRESULT put_Text(BSTR text) override;

    std::string ProgId() const override { return kTextDocumentProgId; }
    std::string FileExtension() const override { return ".txt"; }
    std::vector<IUnknown*> ContentObjects() override { return {}; }

    // Host side.
    const std::string& Text() const { return m_text; }
    void SetText(std::string text) { m_text = std::move(text); }

protected:
    ~CTextDocument() override = default;

private:
    std::string WriteText() const override { return m_text; }
    void ReadText(std::string_view text) override { m_text = std::string(text); }
    void ClearContent() override { m_text.clear(); }

    std::string m_text;
};

// A new empty text document, holding its creation reference.
CTextDocument* NewTextDocument();

// Registers "VORovodozar.TextDocument" with the class registry, and ".txt" files as text
// documents that the document manager opens.
HRESULT RegisterTextDocumentClass();

}  // namespace Host

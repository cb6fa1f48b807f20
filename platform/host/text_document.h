// The stand-in host's text document ("VORovodozar.TextDocument"): one text, saved and loaded as
// the bytes of its ".txt" file (or of the ".htm" or ".html" file it was opened from), and named
// after that file when opened from one.
//
// The document keeps its file's bytes. IPKTextDocument hands them out as UTF-16 text: UTF-8
// sequences as their characters, and every byte that begins no well-formed sequence as U+DC00 +
// the byte (U+DC80 to U+DCFF, lone low surrogates, which no well-formed text holds); put_Text
// turns such a character back into its byte. So text read and put back unchanged gives every byte
// of the file as it was, bytes that are not UTF-8 included, line breaks as they were.
#pragma once

#include <cstddef>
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
    // extension: of the files it is saved in, ".txt" unless it was opened from another.
    explicit CTextDocument(std::string extension = ".txt")
        : CHostDocument("Text"), m_extension(std::move(extension)) {}

    HRESULT get_Text(BSTR* text) override;
    HRESULT Clear() override;
    HRESULT put_Text(BSTR text) override;

    std::string ProgId() const override { return kTextDocumentProgId; }
    std::string FileExtension() const override { return m_extension; }
    std::vector<IUnknown*> ContentObjects() override { return {}; }

    // Host side: the bytes.
    const std::string& Text() const { return m_text; }
    void SetText(std::string text) { m_text = std::move(text); }

protected:
    ~CTextDocument() override = default;

private:
    std::string WriteText() const override { return m_text; }
    void ReadText(std::string_view text) override { m_text = std::string(text); }
    void ClearContent() override { m_text.clear(); }

    std::string m_extension;
    std::string m_text;
};

// A new empty text document, holding its creation reference.
CTextDocument* NewTextDocument();

// The bytes as the document's UTF-16 text, and back (see above): BytesOfText(TextOfBytes(b)) is b
// for any bytes.
std::u16string TextOfBytes(std::string_view bytes);
std::string BytesOfText(const char16_t* text, std::size_t length);

// Registers "VORovodozar.TextDocument" with the class registry, and ".txt", ".htm" and ".html"
// files as text documents that the document manager opens.
HRESULT RegisterTextDocumentClass();

}  // namespace Host

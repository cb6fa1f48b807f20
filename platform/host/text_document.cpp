// The stand-in text document and its registration.
#include "host/text_document.h"

#include "host/host_call.h"
#include "host/host_log.h"

namespace Host {
namespace {

// A byte that begins no well-formed UTF-8 sequence here is carried as U+DC00 + byte (U+DC80 to
// U+DCFF): a lone low surrogate, which no well-formed text holds, so that the text written back
// gives every byte as it was read.
constexpr char16_t kCarriedByte = 0xDC00;

// The length of the well-formed UTF-8 sequence at the start of the bytes, or 0 (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t SequenceLength(std::string_view bytes) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (at(i) < 0x80 || at(i) > 0xBF) return 0;
    return length;
}

}  // namespace

std::u16string TextOfBytes(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    std::size_t start = 0;  // of the run of well-formed sequences
    auto flush = [&](std::size_t end) {
        if (end > start)
            text += WemuExports::Utf8ToUtf16(std::string(bytes.substr(start, end - start)));
    };
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = SequenceLength(bytes.substr(i));
        if (length > 0) {
            i += length;
            continue;
        }
        flush(i);
        text.push_back(static_cast<char16_t>(kCarriedByte + static_cast<unsigned char>(bytes[i])));
        start = ++i;
    }
    flush(bytes.size());
    return text;
}

std::string BytesOfText(const char16_t* text, std::size_t length) {
    std::string bytes;
    bytes.reserve(length);
    std::size_t start = 0;  // of the run of characters that UTF-8 writes
    auto flush = [&](std::size_t end) {
        bytes += WemuExports::Utf16ToUtf8(text + start, end - start);
    };
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t unit = text[i];
        const bool pairedLow = i > 0 && text[i - 1] >= 0xD800 && text[i - 1] < 0xDC00;
        if (unit >= 0xDC80 && unit <= 0xDCFF && !pairedLow) {
            flush(i);
            bytes.push_back(static_cast<char>(unit - kCarriedByte));
            start = i + 1;
        }
    }
    flush(length);
    return bytes;
}

HRESULT CTextDocument::get_Text(BSTR* text) {
    HOST_ENTER("IPKTextDocument::get_Text");
    if (!text) return E_POINTER;
    const std::u16string wide = TextOfBytes(m_text);
    *text = WemuExports::SysAllocStringLen(wide.data(), static_cast<std::uint32_t>(wide.size()));
    return S_OK;
}

HRESULT CTextDocument::Clear() {
    HOST_ENTER("IPKTextDocument::Clear");
    m_text.clear();
    return S_OK;
}

HRESULT CTextDocument::put_Text(BSTR text) {
    std::string given = BytesOfText(text, text ? WemuExports::SysStringLen(text) : 0);
    HOST_ENTER("IPKTextDocument::put_Text", std::to_string(given.size()) + " bytes");
    m_text = std::move(given);
    return S_OK;
}

CTextDocument* NewTextDocument() {
    return WemuNew<CTextDocument>();
}

namespace {
IUnknown* OpenedTextDocument(const char* extension) {
    CTextDocument* document = WemuNew<CTextDocument>(extension);
    document->SetName(std::string());
    return document->Unknown();
}
}  // namespace

HRESULT RegisterTextDocumentClass() {
    // Opened from a file, the document takes the file's name; a report keeps its extension.
    RegisterDocumentFormat(".txt", [](std::string_view) { return OpenedTextDocument(".txt"); });
    RegisterDocumentFormat(".htm", [](std::string_view) { return OpenedTextDocument(".htm"); });
    RegisterDocumentFormat(".html", [](std::string_view) { return OpenedTextDocument(".html"); });
    return RegisterDocumentClass(CLSID_TextDocument, kTextDocumentProgId,
                                 (std::string(kTextDocumentProgId) + ".1").c_str(),
                                 [] { return NewTextDocument()->Unknown(); });
}

}  // namespace Host

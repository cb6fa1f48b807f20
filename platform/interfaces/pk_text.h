// Host interface of text documents.
#pragma once

#include "wemu/wemu.h"

struct IPKTextDocument : IUnknown {
    static constexpr IID kIid = MakeGuid("{73A891D4-A42C-BE6A-8CBB-2A182CD56B6D}");
    virtual HRESULT get_Text(BSTR* text) = 0;
    // Empties the document.
    virtual HRESULT Clear() = 0;
    // Replaces the document's text.
    virtual HRESULT put_Text(BSTR text) = 0;

protected:
    ~IPKTextDocument() = default;
};

inline constexpr IID IID_IPKTextDocument = IPKTextDocument::kIid;

#include "refinement/report_links.h"

namespace {

constexpr char16_t kStylesheetKey[] = u"HREF=";
constexpr char16_t kBannerKey[] = u"src=";
constexpr char16_t kFileScheme[] = u"FILE://";

bool IsWhiteSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

// Where the value between the quotes after the first occurrence of the key starts and how long it
// is; false when the key, the opening quote right after it or a closing quote within the tag is
// missing.
bool FindQuotedValue(const std::u16string& text, const std::u16string& key, std::size_t* start,
                     std::size_t* length) {
    std::size_t position = text.find(key);
    if (position == std::u16string::npos) return false;
    position += key.size();
    while (position < text.size() && IsWhiteSpace(text[position])) ++position;
    if (position >= text.size() || text[position] != u'"') return false;
    const std::size_t closing = text.find_first_of(u"\">", position + 1);
    if (closing == std::u16string::npos || text[closing] != u'"') return false;
    *start = position + 1;
    *length = closing - *start;
    return true;
}

// The character reference of a character that would end the attribute or the markup, or null.
const char16_t* CharacterReference(char16_t c) {
    switch (c) {
        case u'&':
            return u"&amp;";
        case u'"':
            return u"&quot;";
        case u'<':
            return u"&lt;";
        case u'>':
            return u"&gt;";
        default:
            return nullptr;
    }
}

std::u16string AttributeText(const std::u16string& path) {
    std::u16string out;
    for (char16_t c : path) {
        if (const char16_t* reference = CharacterReference(c))
            out += reference;
        else
            out += c;
    }
    return out;
}

// A URL path after "FILE://": characters that would start a fragment or a query, an escape or a
// control character are percent-encoded; blanks and non-ASCII characters stay.
std::u16string UrlAttributeText(const std::u16string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::u16string out;
    for (char16_t c : path) {
        if (c == u'%' || c == u'#' || c == u'?' || c < 0x20 || c == 0x7F) {
            out += u'%';
            out += static_cast<char16_t>(kHex[(c >> 4) & 0xF]);
            out += static_cast<char16_t>(kHex[c & 0xF]);
        } else if (const char16_t* reference = CharacterReference(c)) {
            out += reference;
        } else {
            out += c;
        }
    }
    return out;
}

// The two replacements as the keys are found, without the check that they can be found again.
bool ReplaceLinks(std::u16string& text, const std::u16string& stylesheetPath,
                  const std::u16string& bannerPath) {
    std::size_t start = 0;
    std::size_t length = 0;
    if (!FindQuotedValue(text, kStylesheetKey, &start, &length)) return false;
    text.replace(start, length, AttributeText(stylesheetPath));
    if (!FindQuotedValue(text, kBannerKey, &start, &length)) return false;
    text.replace(start, length, kFileScheme + UrlAttributeText(bannerPath));
    return true;
}

}  // namespace

bool RewriteReportLinks(std::u16string& text, const std::u16string& stylesheetPath,
                        const std::u16string& bannerPath) {
    std::u16string rewritten = text;
    if (!ReplaceLinks(rewritten, stylesheetPath, bannerPath)) return false;
    // A key that lies inside the other key's value is gone once that value is replaced, so the
    // links of such a report could not be found again: it is refused rather than rewritten.
    std::u16string again = rewritten;
    if (!ReplaceLinks(again, stylesheetPath, bannerPath) || again != rewritten) return false;
    text = std::move(rewritten);
    return true;
}

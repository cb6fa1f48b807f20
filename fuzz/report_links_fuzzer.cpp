// Fuzzes the rewrite of a refinement report's stylesheet link and banner image on arbitrary text.
// Each byte is one character, but 0xFF takes the next two bytes as one UTF-16 unit, so that wide
// characters and the stand-ins of undecodable bytes occur. The installed paths hold the characters
// that must be escaped. A refused report is left exactly as it was; a rewritten one equals the
// input outside the two values (found here by a plain scan of our own), holds the escaped paths in
// them, and stays as it is when rewritten again.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "refinement/report_links.h"

namespace {

const std::u16string kCss = u"/opt/a&b/\"c\"<>.css";
const std::u16string kBanner = u"/opt/my pics/#1%?.gif";
const std::u16string kCssValue = u"/opt/a&amp;b/&quot;c&quot;&lt;&gt;.css";
const std::u16string kBannerValue = u"FILE:///opt/my pics/%231%25%3F.gif";

std::u16string Decode(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && i + 2 < size) {
            text += static_cast<char16_t>(data[i + 1] << 8 | data[i + 2]);
            i += 2;
        } else {
            text += static_cast<char16_t>(data[i]);
        }
    }
    return text;
}

// The value after the first key: [begin, end) between its quotes, or false.
bool Value(const std::u16string& text, const std::u16string& key, std::size_t* begin,
           std::size_t* end) {
    for (std::size_t at = 0; at + key.size() <= text.size(); ++at) {
        if (text.compare(at, key.size(), key) != 0) continue;
        std::size_t i = at + key.size();
        while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
        if (i == text.size() || text[i] != u'"') return false;
        for (std::size_t j = i + 1; j < text.size(); ++j) {
            if (text[j] == u'>') return false;
            if (text[j] == u'"') {
                *begin = i + 1;
                *end = j;
                return true;
            }
        }
        return false;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string input = Decode(data, size);
    std::u16string text = input;
    const bool rewritten = RewriteReportLinks(text, kCss, kBanner);
    if (!rewritten) {
        FUZZ_CHECK(text == input, "a refused report changed");
        return 0;
    }
    std::size_t cssBegin = 0, cssEnd = 0, bannerBegin = 0, bannerEnd = 0;
    FUZZ_CHECK(Value(input, u"HREF=", &cssBegin, &cssEnd), "rewritten without a stylesheet value");
    std::u16string expected = input;
    expected.replace(cssBegin, cssEnd - cssBegin, kCssValue);
    FUZZ_CHECK(Value(expected, u"src=", &bannerBegin, &bannerEnd),
               "rewritten without a banner value");
    expected.replace(bannerBegin, bannerEnd - bannerBegin, kBannerValue);
    FUZZ_CHECK(text == expected, "the report differs outside the two values");
    std::u16string again = text;
    FUZZ_CHECK(RewriteReportLinks(again, kCss, kBanner) && again == text,
               "a rewritten report changed when rewritten again");
    return 0;
}

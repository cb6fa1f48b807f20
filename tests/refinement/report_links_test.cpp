// The rewrite of a report's stylesheet link and banner image, over small reports.
#include "refinement/report_links.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One byte becomes one UTF-16 unit without any decoding, which is right for the ASCII texts of the
// table below.
std::u16string U16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// The reverse of U16 drops the upper byte of each unit, so it suits ASCII results; the test of
// characters beyond ASCII compares UTF-16 directly instead.
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += static_cast<char>(c);
    return out;
}

constexpr char kCss[] = "/opt/corvane/Graphics/corlog.css";
constexpr char kBanner[] = "/opt/corvane/Graphics/reportbanner.gif";

struct Case {
    const char* name;
    const char* report;
    const char* css;
    const char* banner;
    const char* expected;  // null: the report is refused and stays as it was
};

const Case kCases[] = {
    {"both values rewritten, the rest byte for byte",
     "<html><head><LINK REL=stylesheet HREF=\"../server/corlog.css\" TYPE=\"text/css\"></head>\n"
     "<body><IMG src=\"C:\\server\\reportbanner.gif\" alt=\"x\"> Rwp 1.2%</body></html>\n",
     kCss, kBanner,
     "<html><head><LINK REL=stylesheet HREF=\"/opt/corvane/Graphics/corlog.css\" "
     "TYPE=\"text/css\"></head>\n<body><IMG "
     "src=\"FILE:///opt/corvane/Graphics/reportbanner.gif\" alt=\"x\"> Rwp 1.2%</body></html>\n"},
    {"only the first occurrence of each key",
     "<a HREF=\"1\"><a HREF=\"2\"><img src=\"3\"><img src=\"4\">", kCss, kBanner,
     "<a HREF=\"/opt/corvane/Graphics/corlog.css\"><a HREF=\"2\">"
     "<img src=\"FILE:///opt/corvane/Graphics/reportbanner.gif\"><img src=\"4\">"},
    {"a src= before HREF= is the one rewritten", "<img src=\"b.gif\"><link HREF=\"a.css\">", "c",
     "g", "<img src=\"FILE://g\"><link HREF=\"c\">"},
    {"white space and a line break before the quote", "<link HREF= \r\n\"a\"><img src=\t\"b\">",
     "c", "g", "<link HREF= \r\n\"c\"><img src=\t\"FILE://g\">"},
    {"empty values", "<link HREF=\"\"><img src=\"\">", "c", "g",
     "<link HREF=\"c\"><img src=\"FILE://g\">"},
    {"& and \" as character references in both values, # and % percent-encoded, a blank kept",
     "<link HREF=\"a\"><img src=\"b\">", "/x&y/\"q\".css", "/my pics/#1 100%?&\".gif",
     "<link HREF=\"/x&amp;y/&quot;q&quot;.css\">"
     "<img src=\"FILE:///my pics/%231 100%25%3F&amp;&quot;.gif\">"},
    {"< and > as character references, control characters percent-encoded",
     "<link HREF=\"a\"><img src=\"b\">", "<c>", "g\x01\n",
     "<link HREF=\"&lt;c&gt;\"><img src=\"FILE://g%01%0A\">"},
    {"a lower-case stylesheet key", "<link href=\"a\"><img src=\"b\">", kCss, kBanner, nullptr},
    {"no banner key", "<link HREF=\"a\"><img SRC=\"b\">", kCss, kBanner, nullptr},
    {"an unquoted value", "<link HREF=a.css><img src=\"b\">", kCss, kBanner, nullptr},
    {"a single-quoted value", "<link HREF='a.css'><img src=\"b\">", kCss, kBanner, nullptr},
    {"the closing quote beyond the tag", "<link HREF=\"a.css><img src=\"b\">", kCss, kBanner,
     nullptr},
    {"an unquoted banner whose quote is in the next tag", "<link HREF=\"a\"><img src=b><p a=\"x\">",
     kCss, kBanner, nullptr},
    {"a > inside a quoted value", "<link HREF=\"a>b\"><img src=\"b\">", kCss, kBanner, nullptr},
    {"no closing quote", "<link HREF=\"a", kCss, kBanner, nullptr},
    {"the key at the very end", "<img src=\"b\"><link HREF=", kCss, kBanner, nullptr},
    {"empty text", "", kCss, kBanner, nullptr},
    {"the stylesheet key inside the banner's value", "<img src=\"bnk HREF=\"a=css\">", kCss,
     kBanner, nullptr},
};

TEST(ReportLinks, RewritesTheTwoValuesOrLeavesTheReportAsItWas) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::u16string text = U16(c.report);
        const bool rewritten = RewriteReportLinks(text, U16(c.css), U16(c.banner));
        EXPECT_EQ(rewritten, c.expected != nullptr);
        // A refused row is compared with its own input, which catches a rewrite that changed one
        // value before it failed on the other.
        EXPECT_EQ(Narrow(text), c.expected ? c.expected : c.report);
        if (!rewritten) continue;
        // A rewritten report stays as it is when rewritten again.
        const std::u16string once = text;
        // The second pass encodes the given paths again, not the values it finds in the report, so
        // a %25 from the first pass does not grow into %2525.
        EXPECT_TRUE(RewriteReportLinks(text, U16(c.css), U16(c.banner)));
        EXPECT_EQ(text, once);
    }
}

// The first value replaced here is itself a lone surrogate, and others stand outside the tags, so
// the rewrite has to work on plain UTF-16 units without validating them. The accented and the
// Chinese letters of the paths must also escape the percent-encoding that # and % get.
TEST(ReportLinks, CarriesCharactersBeyondAsciiThrough) {
    // Non-ASCII characters (and the U+DC80-U+DCFF stand-ins of undecodable bytes) of the report
    // and of the paths stay as they are.
    std::u16string text = u"\u00c5 <link HREF=\"\xdc80\"><img src=\"x\"> \xdcff\u20ac";
    ASSERT_TRUE(RewriteReportLinks(text, u"/d\u00e9j\u00e0/c.css", u"/\u6587/b.gif"));
    EXPECT_EQ(text,
              u"\u00c5 <link HREF=\"/d\u00e9j\u00e0/c.css\"><img "
              u"src=\"FILE:///\u6587/b.gif\"> \xdcff\u20ac");
}

}  // namespace

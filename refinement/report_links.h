// The links of a refinement job's HTML report that point at the server's own stylesheet and banner
// image, pointed at the installation's copies instead.
#pragma once

#include <string>

// Rewrites the value of the first "HREF=" of the text to the stylesheet path and then the value of
// the first "src=" (searched again from the start) to "FILE://" followed by the banner path. A
// value counts only when a double quote follows its key at once (white space allowed) and the
// closing quote comes before the tag's next ">". The inserted paths are escaped so that they can
// neither close the value nor change the URL. Returns false, with the text as it was, when either
// key or its quoted value is missing, or when the rewritten links would not be found again where
// they were written (a key inside the other key's value).
bool RewriteReportLinks(std::u16string& text, const std::u16string& stylesheetPath,
                        const std::u16string& bannerPath);

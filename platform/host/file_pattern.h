// The file patterns of the host's job utilities (jorvat.h): a folder followed by a name with one
// "*", matched against the regular files of that folder, case-sensitive, sorted in byte order.
#pragma once

#include <string>
#include <vector>

#include "wemu/wemu.h"

namespace Host {

class CDocumentManager;

struct FilePattern {
    std::string folder;  // as given, up to and with its last separator
    std::string head;    // of the name, before the "*"
    std::string tail;    // of the name, after the "*"
};

// E_INVALIDARG, with the host's text, for a pattern whose name holds no "*" or more than one.
HRESULT ReadFilePattern(const std::string& pattern, FilePattern* read);
// Whether the path (its folder spelt as the pattern's, "\" read as "/") matches.
bool PatternMatches(const FilePattern& pattern, const std::string& path);
// The matching files of the folder, which must lie in the project's folders: the folder as given
// followed by each name, sorted by name. A missing folder holds no files.
HRESULT MatchingFiles(const CDocumentManager& documents, const FilePattern& pattern,
                      std::vector<std::string>* paths);

}  // namespace Host

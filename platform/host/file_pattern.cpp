// Matching the job utilities' file patterns.
#include "host/file_pattern.h"

#include <algorithm>
#include <filesystem>

#include "host/document_manager.h"
#include "host/host_call.h"
#include "host/host_log.h"

namespace Host {

namespace {
// Backslashes become slashes for comparison only; the paths handed back keep the caller's spelling
// of the folder.
std::string Slashed(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}
}  // namespace

HRESULT ReadFilePattern(const std::string& pattern, FilePattern* read) {
    // Either separator ends the folder. "data\run*.xy" splits into folder "data\", head "run" and
    // tail ".xy"; without a separator the folder stays empty.
    const std::size_t separator = pattern.find_last_of("\\/");
    const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    const std::string name = pattern.substr(nameStart);
    const std::size_t star = name.find('*');
    // A refused pattern returns before the output is touched, so the caller's FilePattern keeps
    // its old values.
    if (star == std::string::npos || name.find('*', star + 1) != std::string::npos)
        return Refuse(E_INVALIDARG, "The pattern " + Quote(pattern) +
                                        " does not name files of one folder with one \"*\".");
    read->folder = pattern.substr(0, nameStart);
    read->head = name.substr(0, star);
    read->tail = name.substr(star + 1);
    return S_OK;
}

bool PatternMatches(const FilePattern& pattern, const std::string& path) {
    const std::string folder = Slashed(pattern.folder);
    const std::string slashed = Slashed(path);
    // An empty folder compares zero characters and passes, and the slash test below then rejects a
    // path that lies in a folder.
    if (slashed.compare(0, folder.size(), folder) != 0) return false;
    const std::string name = slashed.substr(folder.size());
    if (name.find('/') != std::string::npos) return false;
    // The length test must come first. It stops head and tail from sharing characters ("ab*ba"
    // needs four, so "aba" fails) and keeps the subtraction below from wrapping.
    return name.size() >= pattern.head.size() + pattern.tail.size() &&
           name.compare(0, pattern.head.size(), pattern.head) == 0 &&
           name.compare(name.size() - pattern.tail.size(), pattern.tail.size(), pattern.tail) == 0;
}

HRESULT MatchingFiles(const CDocumentManager& documents, const FilePattern& pattern,
                      std::vector<std::string>* paths) {
    namespace fs = std::filesystem;
    // The resolved path serves only to list the folder; matching and the results use the folder as
    // given.
    std::string resolved;
    HRESULT status =
        documents.ResolvePath(pattern.folder.empty() ? "." : pattern.folder, &resolved);
    if (FAILED(status)) return status;
    std::vector<std::string> names;
    std::error_code error;
    if (fs::is_directory(resolved, error)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(resolved, error)) {
            if (!entry.is_regular_file(error)) continue;
            const std::string name = entry.path().filename().string();
            if (PatternMatches(pattern, Slashed(pattern.folder) + name)) names.push_back(name);
        }
    }
    // Byte order: std::char_traits<char> compares characters as unsigned bytes.
    std::sort(names.begin(), names.end());
    // The caller's list is cleared only here, so a refused folder leaves it as it was.
    paths->clear();
    for (const std::string& name : names) paths->push_back(pattern.folder + name);
    return S_OK;
}

}  // namespace Host

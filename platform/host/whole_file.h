// Files read and written whole. A failure answers E_FAIL with the file named in the host's text.
#pragma once

#include <filesystem>
#include <string>

#include "wemu/wemu.h"

namespace Host {

// Writes the bytes to a file beside the target and renames it over the target, so that a failed
// write leaves the previous file whole; the target's folders are made first.
HRESULT WriteWholeFile(const std::string& path, const std::string& bytes);
HRESULT ReadWholeFile(const std::string& path, std::string* bytes);

// The files of a job's folders, which a server and its programs fill with whatever they like: the
// name is relative to the folder, and neither the folder itself, nor a folder on the way, nor the
// file, nor the partial file written beside it may be a symbolic link, so that nothing outside the
// folder is read or written through one. A link met on the way answers E_ACCESSDENIED with the
// link named in the host's text; any other failure E_FAIL as above. Only regular files are read.
HRESULT WriteFileInFolder(const std::string& folder, const std::string& name,
                          const std::string& bytes);
HRESULT ReadFileInFolder(const std::string& folder, const std::string& name, std::string* bytes);
// Removes the file itself, never what a link would name.
HRESULT RemoveFileInFolder(const std::string& folder, const std::string& name);

// Where a normalised path lies below a normalised folder: its path relative to the folder, or
// false where it is the folder itself or lies outside it. Lexical only; links are the readers'.
bool PathBelow(const std::filesystem::path& path, const std::filesystem::path& folder,
               std::filesystem::path* inside);

}  // namespace Host

// Files read and written whole. A failure answers E_FAIL with the file named in the host's text.
#pragma once

#include <string>

#include "wemu/wemu.h"

namespace Host {

// Writes the bytes to a file beside the target and renames it over the target, so that a failed
// write leaves the previous file whole; the target's folders are made first.
HRESULT WriteWholeFile(const std::string& path, const std::string& bytes);
HRESULT ReadWholeFile(const std::string& path, std::string* bytes);

}  // namespace Host

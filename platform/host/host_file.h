// The disk manager's file objects: a file of the project by its full path.
#pragma once

#include <string>

#include "interfaces/hf_managers.h"

namespace Host {

// A file object for the full path, with its creation reference.
IHFFile* NewHostFile(const std::string& path);
// The full path of a file object of this host; false for any other object.
bool HostFilePath(IUnknown* file, std::string* path);

}  // namespace Host

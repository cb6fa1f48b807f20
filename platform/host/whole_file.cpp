// Files read and written whole, for the job manager and the job server.
#include "host/whole_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/host_call.h"

namespace Host {

HRESULT WriteWholeFile(const std::string& path, const std::string& bytes) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::create_directories(fs::path(path).parent_path(), ignored);
    std::string partial = path + ".partial";
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return Refuse(E_FAIL, "Cannot write the file '" + path + "'.");
    }
    return S_OK;
}

HRESULT ReadWholeFile(const std::string& path, std::string* bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return Refuse(E_FAIL, "Cannot read the file '" + path + "'.");
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad()) return Refuse(E_FAIL, "Cannot read the file '" + path + "'.");
    *bytes = content.str();
    return S_OK;
}

}  // namespace Host

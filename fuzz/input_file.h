// A file that holds the fuzzer's input, for the readers that open files by name: written anew for
// every run, on a memory file system where there is one, and removed at the end.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz {

class InputFile {
public:
    explicit InputFile(const std::string& extension) {
        std::error_code failed;
        std::filesystem::path folder = "/dev/shm";
        if (!std::filesystem::is_directory(folder, failed))
            folder = std::filesystem::temp_directory_path();
        m_path = (folder / ("quarzel_fuzz_" + std::to_string(::getpid()) + extension)).string();
    }
    ~InputFile() {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& Write(const std::uint8_t* data, std::size_t size) {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
        std::ofstream(m_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(data), std::streamsize(size));
        return m_path;
    }

private:
    std::string m_path;
};

}  // namespace fuzz

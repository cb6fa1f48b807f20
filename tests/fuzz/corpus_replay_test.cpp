// Runs one fuzz target's body over its seed corpus and over the inputs that once broke it, one
// test per file, so that a fixed fault stays fixed in the ordinary build of the test suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The body stops the process on a broken promise, and the sanitizers on a memory fault: reaching
// the end is the test.
class ReplayInput : public testing::Test {
public:
    explicit ReplayInput(std::filesystem::path path) : m_path(std::move(path)) {}
    void TestBody() override {
        std::ifstream file(m_path, std::ios::binary);
        ASSERT_TRUE(file) << m_path;
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
        EXPECT_EQ(0, LLVMFuzzerTestOneInput(bytes.data(), bytes.size()));
    }

private:
    std::filesystem::path m_path;
};

std::string TestName(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// One test per file, named after the target, the folder and the file:
// "dicvol91_import_seed.dicvol91_truncated_out".
bool RegisterInputs() {
    const std::pair<const char*, const char*> kFolders[] = {
        {"seed", QUARZEL_FUZZ_CORPUS}, {"regression", QUARZEL_FUZZ_REGRESSIONS}};
    for (const auto& [kind, folder] : kFolders) {
        std::vector<std::filesystem::path> files;
        std::error_code missing;
        for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
            if (entry.is_regular_file() && entry.path().filename() != "README.md")
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        std::string suite = std::string(QUARZEL_FUZZ_TARGET) + "_" + kind;
        for (const auto& file : files)
            testing::RegisterTest(suite.c_str(), TestName(file).c_str(), nullptr, nullptr, __FILE__,
                                  __LINE__,
                                  [file]() -> testing::Test* { return new ReplayInput(file); });
    }
    return true;
}

const bool kRegistered = RegisterInputs();

}  // namespace

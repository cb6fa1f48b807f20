// What the trajectory tests share: the allocation cap around every test, paths of fixtures and of
// files written by a test, and the interpreter of the small script language in which a fixture's
// manifest (and a reader case) says what a reader must find. See tests/data/trajectory/README.md.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "trajectory/trj_handle.h"

namespace trj_test {

// Every trajectory test runs under the allocation cap of a small file (1 MiB): a refused
// allocation fails it.
class TrjTest : public testing::Test {
public:
    // A fresh file path in the test's own temporary folder.
    std::string TempPath(const std::string& name);

protected:
    void SetUp() override;
    void TearDown() override;

private:
    std::filesystem::path m_folder;
};

std::string FixturePath(const std::string& name);  // name without ".trj"
std::vector<std::string> FixtureNames();           // every fixture with a manifest
std::string ReadBytes(const std::string& path);
// A new file with these bytes (removed first: rewriting a file in place makes some file systems
// write it out on close).
void WriteFile(const std::string& path, const std::string& bytes);

// Runs a script of statements (one per line, "#" comments) against the file; failures are
// reported through gtest with the statement's line. Closes what it opened.
class Script {
public:
    explicit Script(std::string path) : m_path(std::move(path)) {}
    ~Script();
    void Run(const std::string& text);
    std::int32_t Identifier() const { return m_identifier; }

private:
    void Statement(const std::vector<std::string>& words, const std::string& line);
    void Get(const std::vector<std::string>& words);
    void Text(const std::vector<std::string>& words, const std::string& line);
    void GoTo(const std::vector<std::string>& words);
    TrjHandle& Handle();

    std::string m_path;
    std::int32_t m_identifier = 0;
    bool m_open = false;
    std::int64_t m_seekMark = 0;
};

}  // namespace trj_test

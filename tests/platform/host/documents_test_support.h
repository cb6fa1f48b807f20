// Shared pieces of the host document tests: fixture paths, files, and a check that every stand-in
// object a test made is released by its end.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host/host_log.h"
#include "qor/qor_result.h"
#include "wemu/wemu_object.h"

inline std::string HostFixture(const std::string& name) {
    return std::string(QUARZEL_TEST_DATA) + "/host/" + name;
}

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Clears the call log between cases and fails a case that leaks a stand-in object (a reference
// cycle between a document and its parts, say).
class HostDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        Host::ResetObservations();
        WemuExports::SetErrorInfo(0, nullptr);
        m_objectsBefore = WemuExports::PlatformObjectCount();
    }
    // The error slot keeps the last failure's error info alive; it is not a leak.
    void TearDown() override {
        WemuExports::SetErrorInfo(0, nullptr);
        EXPECT_EQ(WemuExports::PlatformObjectCount(), m_objectsBefore);
    }

private:
    long m_objectsBefore = 0;
};

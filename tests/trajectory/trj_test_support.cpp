// The allocation cap around each trajectory test and the interpreter of manifests and reader
// scripts.
#include "trj_test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/allocation_cap.h"

namespace trj_test {

namespace {

// Turns lines of text into calls on the trajectory reader and checks of what comes back, with each
// test held under a limit on allocations. A script's text goes through Run, which hands one line
// at a time to Statement; that picks the call by the first word and passes the longer forms to
// Get, Text and GoTo. The statements share one identifier, so an open has to succeed before those
// that need a handle. Output buffers are filled with marker values before a call, so that a write
// outside the expected values shows.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// The number of characters used is compared with the word's length because stoll stops at the
// first character it cannot use: "12x" gives 12 with 2 of 3 characters used, and a failure. A word
// without any digits throws instead.
std::int64_t Integer(const std::string& word) {
    std::size_t used = 0;
    long long value = std::stoll(word, &used);
    EXPECT_EQ(used, word.size()) << "not an integer: " << word;
    return value;
}

// Get compares the result exactly, so a value in a manifest needs enough digits to give back the
// same double; 17 significant digits always do.
double Real(const std::string& word) {
    std::size_t used = 0;
    double value = std::stod(word, &used);
    EXPECT_EQ(used, word.size()) << "not a number: " << word;
    return value;
}

// Put into integer outputs before a call: an output that still holds it was not written. A
// manifest cannot use this number as an expected value and still tell the two apart.
constexpr std::int32_t kUntouched = -777777;

}  // namespace

// The cap is the one for a file size of 0 whatever the test opens, so reading a larger fixture
// does not raise it.
void TrjTest::SetUp() {
    allocation_cap::Arm(allocation_cap::ForFileSize(0));
}

// The counters are read while the cap is still armed, and the cap is lifted before the check, so
// that neither the failure message nor the removal of the folder allocates under it.
void TrjTest::TearDown() {
    std::size_t refused = allocation_cap::Refused();
    std::size_t largest = allocation_cap::LargestRefused();
    allocation_cap::Disarm();
    EXPECT_EQ(0u, refused) << "allocations above the cap were asked for, the largest " << largest
                           << " bytes";
    // Empty when the test never asked for a path. A folder that cannot be removed does not fail
    // the test.
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

// The folder is made on the first call and kept for the rest of the test, so the same name gives
// the same path again.
std::string TrjTest::TempPath(const std::string& name) {
    if (m_folder.empty()) {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process's number too: other builds may run the same test at the same time.
        std::string folder = std::string("trj_") + info->test_suite_name() + "_" + info->name() +
                             "_" + std::to_string(::getpid());
        // Names of parameterized tests hold slashes, which would otherwise become nested folders.
        std::replace(folder.begin(), folder.end(), '/', '_');
        m_folder = std::filesystem::temp_directory_path() / folder;
        // Process numbers come round again, so a folder of this name may be left from a run that
        // ended early.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    return (m_folder / name).string();
}

std::string FixturePath(const std::string& name) {
    return std::string(QUARZEL_TEST_DATA) + "/trajectory/" + name + ".trj";
}

std::vector<std::string> FixtureNames() {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(QUARZEL_TEST_DATA) + "/trajectory"))
        if (entry.path().extension() == ".manifest") names.push_back(entry.path().stem().string());
    // The directory iterator gives no fixed order; sorting makes runs comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened gives an empty string, just as an empty file does, so a caller that
// needs the file checks for that.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Run may stop before the script's own close; closing here keeps the handle from counting as open
// in the next script.
Script::~Script() {
    if (m_open) {
        std::int32_t status;
        TrjClose(m_identifier, status);
    }
}

void Script::Run(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Skipped lines are counted too, so the number in a failure is the line in the manifest.
        ++number;
        if (line.empty() || line[0] == '#') continue;
        SCOPED_TRACE("line " + std::to_string(number) + ": " + line);
        Statement(Words(line), line);
        // A fatal assertion returns only from the function it stands in, so the script is stopped
        // here. Other failures let the next statements run.
        if (testing::Test::HasFatalFailure()) return;
    }
}

// When the identifier is not listed, the failure is recorded and an empty handle stands in, so the
// statement goes on comparing instead of following a null pointer.
TrjHandle& Script::Handle() {
    TrjHandle* handle = nullptr;
    std::int32_t status;
    TrjFindHandle(m_identifier, handle, status);
    EXPECT_NE(nullptr, handle);
    static TrjHandle none;
    return handle ? *handle : none;
}

void Script::Statement(const std::vector<std::string>& words, const std::string& line) {
    const std::string& verb = words.at(0);
    // Operands count from 1, after the verb at 0. A missing one throws from at().
    auto number = [&](std::size_t i) { return Integer(words.at(i)); };
    std::int32_t status;
    if (verb == "open") {
        const int handlesBefore = TrjOpenHandleCount();
        TrjOpen(m_path.c_str(), kTrjRead, m_identifier, status);
        EXPECT_EQ(number(1), status);
        m_open = status == kTrjOk;
        // A failed open leaves nothing listed.
        EXPECT_EQ(handlesBefore + (m_open ? 1 : 0), TrjOpenHandleCount());
        // Seeks made by the opening itself stay out of the first "seeks" statement.
        if (m_open) m_seekMark = Handle().file.SeekCount();
    } else if (verb == "count") {
        EXPECT_EQ(number(1), Handle().frameCount) << "frame count held after opening";
    } else if (verb == "start" || verb == "tell") {
        std::int64_t position = -1;
        TrjTell(m_identifier, position, status);
        EXPECT_EQ(kTrjOk, status);
        EXPECT_EQ(number(1), position);
    } else if (verb == "records") {
        const TrjFrameLayout& layout = Handle().layout;
        for (int r = 0; r < kTrjRecordCount; ++r)
            EXPECT_EQ(number(1 + r), layout.recordSize[r]) << "record " << r + 1;
    } else if (verb == "get") {
        Get(words);
    } else if (verb == "text") {
        Text(words, line);
    } else if (verb == "goto") {
        GoTo(words);
    } else if (verb == "seek") {
        TrjSeekFrameById(m_identifier, std::int32_t(number(1)), status);
        EXPECT_EQ(number(2), status);
    } else if (verb == "index") {
        // index <count> [<entry k> <offset>]
        EXPECT_EQ(number(1), Handle().indexCount) << "index count";
        if (words.size() > 2) {
            // Entries count from 1 in the script and from 0 in the vector: "index 5 2 940" expects
            // five entries and 940 in frameIndex[1].
            EXPECT_EQ(number(3), Handle().frameIndex.at(std::size_t(number(2) - 1)))
                << "entry " << words[2];
        }
    } else if (verb == "seeks") {
        // Repositionings since the last "seeks" (or the opening).
        std::int64_t seeks = Handle().file.SeekCount();
        EXPECT_EQ(number(1), seeks - m_seekMark) << "repositionings";
        m_seekMark = seeks;
    } else if (verb == "close") {
        TrjClose(m_identifier, status);
        EXPECT_EQ(number(1), status);
        if (status == kTrjOk) m_open = false;
    } else {
        ADD_FAILURE() << "unknown statement " << verb;
    }
}

// get <item> <capacity> <status> <count or -> [values]: the getter of the item's range; frame
// items also through the float32 getter. A refused call writes nothing.
void Script::Get(const std::vector<std::string>& words) {
    const auto item = std::int32_t(Integer(words.at(1)));
    const auto capacity = std::int32_t(Integer(words.at(2)));
    const auto expected = std::int32_t(Integer(words.at(3)));
    // Values begin at word 5; the minimum keeps the start inside a line that has none.
    const std::vector<std::string> values(words.begin() + std::min<std::size_t>(5, words.size()),
                                          words.end());
    std::int32_t count = kUntouched, status;
    auto checkCount = [&] {
        if (words.at(4) != "-") {
            EXPECT_EQ(Integer(words[4]), count) << "count";
        }
        if (expected == kTrjOk) {
            EXPECT_EQ(std::int32_t(values.size()), count);
        }
    };
    // The getter is told only the capacity, and the four elements beyond it catch an overrun. A
    // capacity of 3 gives 7 elements; 0 or -1 still gives 5.
    const std::size_t room = std::size_t(std::max(capacity, 1)) + 4;
    if (item < 2000) {
        std::vector<double> reals(room, 777.0);
        TrjGetFrameValue(m_identifier, item, reals.data(), capacity, count, status);
        EXPECT_EQ(expected, status) << "item " << item;
        checkCount();
        for (std::size_t i = 0; i < room; ++i) {
            if (status == kTrjOk && i < values.size()) {
                EXPECT_EQ(Real(values[i]), reals[i]) << "item " << item << " value " << i;
            } else {
                EXPECT_EQ(777.0, reals[i]) << "item " << item << ": written past its values";
            }
        }
        // The float getter must agree in status and count, and each value must be the double
        // narrowed to float.
        std::vector<float> floats(room, 777.0f);
        std::int32_t floatCount = kUntouched, floatStatus;
        TrjGetFrameValueFloat(m_identifier, item, floats.data(), capacity, floatCount, floatStatus);
        EXPECT_EQ(status, floatStatus);
        EXPECT_EQ(count, floatCount);
        for (std::size_t i = 0; i < room; ++i)
            EXPECT_EQ(status == kTrjOk && i < values.size() ? float(reals[i]) : 777.0f, floats[i]);
        return;
    }
    std::vector<std::int32_t> integers(room, kUntouched);
    if (item < 3000)
        TrjGetHeaderInt(m_identifier, item, integers.data(), capacity, count, status);
    else
        TrjGetFlag(m_identifier, item, integers.data(), capacity, count, status);
    EXPECT_EQ(expected, status) << "item " << item;
    checkCount();
    // Item 2021 answers its count also when the count by reading is refused.
    const bool answers = status == kTrjOk || (item == kTrjFrameCount && values.size() == 1);
    for (std::size_t i = 0; i < room; ++i) {
        if (answers && i < values.size()) {
            EXPECT_EQ(Integer(values[i]), integers[i]) << "item " << item << " value " << i;
        } else if (item != kTrjFrameCount) {
            EXPECT_EQ(kUntouched, integers[i]) << "item " << item << ": written past its values";
        }
    }
}

// text <item> <line buffers> <width> <status> <count or -> [|line|line|]
void Script::Text(const std::vector<std::string>& words, const std::string& line) {
    const auto item = std::int32_t(Integer(words.at(1)));
    const auto lineCount = std::int32_t(Integer(words.at(2)));
    const auto width = std::int32_t(Integer(words.at(3)));
    const auto expected = std::int32_t(Integer(words.at(4)));
    std::vector<std::string> lines;
    // The texts are cut from the raw line because splitting into words loses blanks: "|ab  |cd|"
    // gives "ab  " and "cd".
    std::size_t bar = line.find('|');
    if (bar != std::string::npos) {
        std::string texts = line.substr(bar + 1);
        ASSERT_FALSE(texts.empty());
        ASSERT_EQ('|', texts.back());
        texts.pop_back();
        std::size_t from = 0;
        for (std::size_t at; (at = texts.find('|', from)) != std::string::npos; from = at + 1)
            lines.push_back(texts.substr(from, at - from));
        lines.push_back(texts.substr(from));
    }
    // Each buffer has room for width characters, the terminator and one guard byte: for width 80
    // the terminator may stand at 80 and the guard is at 81.
    std::vector<std::vector<char>> buffers(std::size_t(std::max(lineCount, 1)),
                                           std::vector<char>(std::size_t(width) + 2, 'x'));
    std::vector<char*> pointers;
    for (auto& buffer : buffers) pointers.push_back(buffer.data());
    std::int32_t count = kUntouched, status;
    TrjGetString(m_identifier, item, pointers.data(), lineCount, width, count, status);
    EXPECT_EQ(expected, status) << "item " << item;
    if (words.at(5) != "-") {
        EXPECT_EQ(Integer(words[5]), count) << "count";
    }
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        if (status == kTrjOk && i < lines.size()) {
            EXPECT_EQ(lines[i], std::string(buffers[i].data())) << "line " << i;
        } else if (std::int32_t(i) < lineCount) {
            // Buffers offered but not filled must come back as empty strings, also when the call
            // is refused.
            EXPECT_EQ('\0', buffers[i][0]) << "line " << i << " not emptied";
        }
        EXPECT_EQ('x', buffers[i][std::size_t(width) + 1]) << "line " << i << " overrun";
    }
}

// goto <k> <status> [<offset> <size>]: the frame read ends at offset + size.
void Script::GoTo(const std::vector<std::string>& words) {
    std::int32_t status;
    TrjGoToFrame(m_identifier, std::int32_t(Integer(words.at(1))), status);
    EXPECT_EQ(Integer(words.at(2)), status) << "frame " << words[1];
    // A frame at 232 of 708 bytes must leave the file position at 940.
    if (words.size() > 4) {
        std::int64_t position = -1;
        TrjTell(m_identifier, position, status);
        EXPECT_EQ(Integer(words[3]) + Integer(words[4]), position) << "end of frame " << words[1];
    }
}

}  // namespace trj_test

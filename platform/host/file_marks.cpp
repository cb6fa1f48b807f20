// The marks of the project's files, kept by full path for the process: every host, document
// manager and job of a process sees the same marks, as they see the same files.
#include "host/file_marks.h"

#include <filesystem>
#include <map>

namespace Host {
namespace {

std::map<std::string, FileMarks>& Marks() {
    static std::map<std::string, FileMarks> marks;
    return marks;
}

std::string KeyOf(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().generic_string();
}

}  // namespace

FileMarks MarksOf(const std::string& path) {
    auto found = Marks().find(KeyOf(path));
    return found == Marks().end() ? FileMarks{} : found->second;
}

void SetHiddenMark(const std::string& path, bool hidden) {
    Marks()[KeyOf(path)].hidden = hidden;
}

void SetFlagsMark(const std::string& path, LONG flags) {
    Marks()[KeyOf(path)].flags = flags;
}

void MoveMarks(const std::string& from, const std::string& to) {
    auto found = Marks().find(KeyOf(from));
    if (found == Marks().end()) {
        Marks().erase(KeyOf(to));
        return;
    }
    FileMarks moved = found->second;
    Marks().erase(found);
    Marks()[KeyOf(to)] = moved;
}

void ForgetMarks(const std::string& path) {
    Marks().erase(KeyOf(path));
}

}  // namespace Host

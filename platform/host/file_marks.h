// What the host keeps with a project's file besides its bytes: whether the project lists it as
// hidden, and the flag word the disk manager was given for it. The marks are metadata only: they
// neither move nor rename a file, and a file the host renames takes its marks along.
#pragma once

#include <string>

#include "wemu/wemu.h"

namespace Host {

struct FileMarks {
    bool hidden = false;
    LONG flags = 0;
};

// The marks of the file at the path; a file never marked has the default marks. Paths are full
// paths of the project's files, compared after lexical normalisation.
FileMarks MarksOf(const std::string& path);
void SetHiddenMark(const std::string& path, bool hidden);
void SetFlagsMark(const std::string& path, LONG flags);
// The file was renamed: its marks follow it; the new path's earlier marks are dropped.
void MoveMarks(const std::string& from, const std::string& to);
// The file was deleted.
void ForgetMarks(const std::string& path);

}  // namespace Host

// Files read and written whole, for the job manager and the job server.
#include "host/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/host_call.h"

namespace Host {
namespace {

// A file descriptor, closed with its owner.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Reset(-1); }

    void Reset(int descriptor) {
        if (m_descriptor >= 0) ::close(m_descriptor);
        m_descriptor = descriptor;
    }
    // Closes it now, answering whether everything written reached the file.
    bool Close() {
        // The member is cleared before the close, so the destructor does not close the same number
        // again, which by then may belong to another file. With nothing held the answer is false.
        int descriptor = m_descriptor;
        m_descriptor = -1;
        return descriptor >= 0 && ::close(descriptor) == 0;
    }
    int Get() const { return m_descriptor; }

private:
    int m_descriptor = -1;
};

// Why a file of a folder cannot be reached; status S_OK when it can.
struct Refusal {
    HRESULT status = S_OK;
    std::string text;
};

bool IsLinkAt(int folder, const std::string& name) {
    struct stat status;
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(status.st_mode);
}

Refusal LinkRefusal(const std::string& path) {
    return {E_ACCESSDENIED, "'" + path +
                                "' is a symbolic link inside a job's folder: the host neither "
                                "reads nor writes through one."};
}

// Opens the folder that holds the file `name` below `folder`, the folder itself and every one on
// the way opened without following a link (making the missing ones when `make`). On success
// `leaf` is the file's own name and `path` its location for messages.
Refusal OpenHoldingFolder(std::string folder, const std::string& name, bool make,
                          Descriptor* holder, std::string* leaf, std::string* path) {
    // A trailing "/" would make the kernel follow a link at the folder's own name.
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (make) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    struct stat status;
    // Gives a link its own status and text; the O_NOFOLLOW in the open below still stops one put
    // there after this check.
    if (::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
        return LinkRefusal(folder);
    holder->Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (holder->Get() < 0) return {E_FAIL, "Cannot open the folder '" + folder + "'."};

    std::vector<std::string> parts;
    std::size_t start = 0;
    // Splits the name at each slash: "a//./b.txt" gives "a" and "b.txt". A leading slash is
    // dropped too, so "/a" stays below the folder. The last round sets start past the end, which
    // ends the loop, and an empty name leaves no parts.
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        std::string part = name.substr(start, slash - start);
        // Refused anywhere in the name, even in "a/../b", and before any folder of the name is
        // made.
        if (part == "..") return {E_FAIL, "'" + name + "' leaves the folder '" + folder + "'."};
        if (!part.empty() && part != ".") parts.push_back(part);
        start = slash + 1;
    }
    if (parts.empty()) return {E_FAIL, "'" + name + "' names no file in '" + folder + "'."};
    *path = folder;
    // O_NOFOLLOW guards only the last component of a path, so the folders are opened one at a
    // time, each relative to the one before. The final part is the file's name and is left to the
    // caller.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (make) ::mkdirat(holder->Get(), part.c_str(), 0777);  // an existing one is kept
        int inner =
            ::openat(holder->Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The holder is still the parent here, so the failed part can be looked up in it.
        if (inner < 0) {
            if (IsLinkAt(holder->Get(), part)) return LinkRefusal(*path + "/" + part);
            return {E_FAIL, "Cannot open the folder '" + *path + "/" + part + "'."};
        }
        holder->Reset(inner);
        *path += "/" + part;
    }
    *leaf = parts.back();
    *path += "/" + *leaf;
    return {};
}

HRESULT Refused(const Refusal& refusal) {
    return Refuse(refusal.status, refusal.text);
}

// A write may take fewer bytes than asked: if 6 of 10 go out, the next round writes 4 from offset
// 6. An interrupted call is repeated; a result of 0 counts as failure, so the loop cannot spin.
// Empty bytes succeed with no write.
bool WriteAll(int descriptor, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

HRESULT WriteWholeFile(const std::string& path, const std::string& bytes) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::create_directories(fs::path(path).parent_path(), ignored);
    std::string partial = path + ".partial";
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so it comes before the test and the rename. A failed open, write
    // or close stays in the stream's state, and the one test below catches them all.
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
    // For an empty file this sets the fail bit of content, not the bad bit of file, so the read
    // still succeeds with no bytes.
    content << file.rdbuf();
    if (file.bad()) return Refuse(E_FAIL, "Cannot read the file '" + path + "'.");
    *bytes = content.str();
    return S_OK;
}

HRESULT WriteFileInFolder(const std::string& folder, const std::string& name,
                          const std::string& bytes) {
    Descriptor holder;
    std::string leaf;
    std::string path;
    Refusal refusal = OpenHoldingFolder(folder, name, true, &holder, &leaf, &path);
    if (FAILED(refusal.status)) return Refused(refusal);
    const std::string partial = leaf + ".partial";
    // Both names are checked before anything is removed or written. The rename would replace a
    // link at the leaf without following it, so without this check the link would vanish
    // unreported.
    if (IsLinkAt(holder.Get(), leaf)) return Refused(LinkRefusal(path));
    if (IsLinkAt(holder.Get(), partial)) return Refused(LinkRefusal(path + ".partial"));
    ::unlinkat(holder.Get(), partial.c_str(), 0);  // left by a write that failed before
    // O_EXCL: the partial file is made here, never opened where something else put it.
    Descriptor file(::openat(holder.Get(), partial.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    bool written = file.Get() >= 0 && WriteAll(file.Get(), bytes);
    // Close stands first so that it runs even when writing failed; a failed close counts as a
    // failed write.
    written = file.Close() && written;
    if (!written || ::renameat(holder.Get(), partial.c_str(), holder.Get(), leaf.c_str()) != 0) {
        ::unlinkat(holder.Get(), partial.c_str(), 0);
        return Refuse(E_FAIL, "Cannot write the file '" + path + "'.");
    }
    return S_OK;
}

HRESULT ReadFileInFolder(const std::string& folder, const std::string& name, std::string* bytes) {
    Descriptor holder;
    std::string leaf;
    std::string path;
    Refusal refusal = OpenHoldingFolder(folder, name, false, &holder, &leaf, &path);
    if (FAILED(refusal.status)) return Refused(refusal);
    // O_NONBLOCK: a pipe at the file's name is refused below instead of waiting for a writer.
    Descriptor file(
        ::openat(holder.Get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) {
        if (IsLinkAt(holder.Get(), leaf)) return Refused(LinkRefusal(path));
        return Refuse(E_FAIL, "Cannot read the file '" + path + "'.");
    }
    // Asked of the open descriptor, so the file checked is the one read. A folder opens for
    // reading too and is refused here.
    struct stat status;
    if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        return Refuse(E_FAIL, "Cannot read the file '" + path + "': it is not a regular file.");
    // Collected apart from the output, so a failed read leaves the caller's bytes as they were.
    std::string content;
    char block[65536];
    for (;;) {
        ssize_t got = ::read(file.Get(), block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Refuse(E_FAIL, "Cannot read the file '" + path + "'.");
        if (got == 0) break;
        content.append(block, static_cast<std::size_t>(got));
    }
    *bytes = std::move(content);
    return S_OK;
}

HRESULT RemoveFileInFolder(const std::string& folder, const std::string& name) {
    Descriptor holder;
    std::string leaf;
    std::string path;
    Refusal refusal = OpenHoldingFolder(folder, name, false, &holder, &leaf, &path);
    if (FAILED(refusal.status)) return Refused(refusal);
    // A file already gone counts as removed, but a missing folder on the way has failed above.
    if (::unlinkat(holder.Get(), leaf.c_str(), 0) != 0 && errno != ENOENT)
        return Refuse(E_FAIL, "Cannot remove the file '" + path + "'.");
    return S_OK;
}

bool PathBelow(const std::filesystem::path& path, const std::filesystem::path& folder,
               std::filesystem::path* inside) {
    *inside = path.lexically_relative(folder);
    // Compares whole components: below "/jobs/7", "/jobs/7/out/a" gives "out/a" and true, while
    // "/jobs/70" gives "../70" and false. The folder itself gives ".". An absolute path against a
    // relative one gives an empty path, which must be tested before begin is read. The output is
    // set even when the answer is false.
    return !inside->empty() && *inside->begin() != ".." && *inside != ".";
}

}  // namespace Host

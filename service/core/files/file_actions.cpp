/*
 * Screens and performs the file changes phones and peers ask for. ActionablePath screens paths,
 * DeletePath and RenamePath act only on paths it accepts, and OpenRegularFile opens only regular
 * files.
 */
#include "service/core/files/file_actions.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "base/utf16.h"
#include "service/core/files/wire_path.h"

namespace vantric::service {
namespace {

// Strips trailing slashes, then cuts at the last '/': "/a/b/" gives "/a" and "/a" gives "/".
std::string ParentOf(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t cut = trimmed.find_last_of('/');
    return cut == 0 ? "/" : trimmed.substr(0, cut);
}

}  // namespace

bool ActionablePath(const std::string& localPath) {
    if (localPath.empty() || localPath[0] != '/') return false;
    const std::string last = LastComponent(localPath);
    if (last == "/" || last == "." || last == ".." || last.empty()) return false;
    struct stat self {};
    struct stat parent {};
    // A missing path is accepted; the action then fails by itself.
    if (lstat(localPath.c_str(), &self) != 0) return true;  // the action itself reports it missing
    if (stat(ParentOf(localPath).c_str(), &parent) != 0) return false;
    // A mount point's st_dev differs from its parent's; equal inodes on one device mean the path
    // is its own parent.
    return self.st_dev == parent.st_dev && self.st_ino != parent.st_ino;
}

bool DeletePath(const std::string& localPath) {
    if (!ActionablePath(localPath)) return false;
    std::error_code error;
    const auto removed = std::filesystem::remove_all(localPath, error);
    // remove_all returns the number removed; 0 means nothing existed, so a missing path reports
    // failure.
    return !error && removed != 0 && removed != static_cast<std::uintmax_t>(-1);
}

bool RenamePath(const std::string& from, const std::string& to) {
    if (!ActionablePath(from) || !ActionablePath(to)) return false;
    // RENAME_NOREPLACE makes the kernel refuse an existing target within the rename itself, with
    // no separate check beforehand.
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

std::u16string DisplayName(const std::string& localPath) { return Utf8ToUtf16(LastComponent(localPath)); }

std::optional<ReadableFile> OpenRegularFile(const std::string& localPath) {
    // O_NONBLOCK keeps open from blocking on a FIFO.
    OwnedFile file(open(localPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return std::nullopt;
    struct stat st {};
    if (fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // Clears O_NONBLOCK once the file is known to be regular, so reads block normally; O_CLOEXEC
    // is a descriptor flag and stays set.
    fcntl(file.fd(), F_SETFL, 0);
    return ReadableFile{std::move(file), static_cast<uint64_t>(st.st_size)};
}

}  // namespace vantric::service

// Delete, rename, display names and reading regular files for phones and peers. Called with
// the desktop user's identity.
#pragma once

#include <optional>
#include <string>

#include "service/core/files/owned_file.h"

namespace vantric::service {

// A path the actions may change: absolute, its last component neither "." nor "..", and not
// a root or mount point (removing one would take a whole file system or the parent).
bool ActionablePath(const std::string& localPath);

// Removes the object, a folder with its whole content; links are removed, never followed.
bool DeletePath(const std::string& localPath);

// Renames without replacing: an existing target makes it fail and stays as it is.
bool RenamePath(const std::string& from, const std::string& to);

// The name to show for a path: its last component ("/" for the root).
std::u16string DisplayName(const std::string& localPath);

// An open regular file for reading, its size; none for anything else (a pipe, device or
// /proc file would block or never end).
struct ReadableFile {
    OwnedFile file;
    uint64_t size = 0;
};
std::optional<ReadableFile> OpenRegularFile(const std::string& localPath);

}  // namespace vantric::service

// Archives made with libarchive's writer for the tests: files, folders, links (also
// hostile ones) in 7z or zip, optionally encrypted (zip).
#pragma once

#include <string>
#include <vector>

#include "service/core/games/archive_extraction.h"

namespace vantric::test {

struct ArchiveEntry {
    enum Kind { File, Folder, Symlink, Hardlink } kind = File;
    std::string path;
    std::string content;  // a file's bytes, or a link's target
};

// The archive's bytes; empty when the writer refused an entry.
std::string BuildArchive(service::ArchiveFormat format, const std::vector<ArchiveEntry>& entries,
                         const std::string& passphrase = {});
// Writes the bytes to path.
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace vantric::test

// Extracting a 7z or zip archive into a folder with libarchive. Only regular files, folders
// and links that stay inside the folder are written; an entry with an absolute path or a
// ".." component, a link leading out, any other kind of entry, or an encrypted entry fails
// the whole extraction, and so does an archive without entries or one that is cut short.
// An archive that would unpack to more than its limits allow, or whose next file does not fit
// in the free space, fails before that file is written. A failed extraction removes every
// file and folder it made. Owners and set-id bits of the
// archive are not applied. Entry names are read as UTF-8 whatever the process's locale.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace vantric::service {

enum class ArchiveFormat { SevenZip, Zip };

struct ExtractionReports {
    // The share of the archive read, in percent, each time it changes.
    std::function<void(uint32_t percent)> progress;
    // The first path component of the first entry.
    std::function<void(std::string_view name)> firstName;
    // Why the archive was refused for its size or the free space, in words for the user.
    std::function<void(const std::string& why)> tooLarge;
};

// An archive may unpack to at most maxBytes, and to no more than maxRatio times its own size
// once that is above floorBytes.
struct ExtractionLimits {
    uint64_t maxBytes = uint64_t{64} << 30;
    uint64_t maxRatio = 100;
    uint64_t floorBytes = uint64_t{64} << 20;

    // The bytes an archive of archiveBytes may unpack to.
    uint64_t For(uint64_t archiveBytes) const;
};

// True when every entry was extracted into destination (created when missing).
bool ExtractArchive(const std::string& archive, const std::string& destination, ArchiveFormat format,
                    const ExtractionReports& reports, const ExtractionLimits& limits = {});
// The same for an archive held in memory.
bool ExtractArchiveBytes(std::span<const uint8_t> bytes, const std::string& destination, ArchiveFormat format,
                         const ExtractionReports& reports, const ExtractionLimits& limits = {});

}  // namespace vantric::service

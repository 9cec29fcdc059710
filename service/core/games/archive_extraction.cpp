#include "service/core/games/archive_extraction.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "base/log.h"

namespace vantric::service {
namespace {

namespace fs = std::filesystem;

constexpr size_t kBlockBytes = 64 * 1024;
constexpr int kWriteFlags = ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_TIME;

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;
using WriteArchive = std::unique_ptr<archive, decltype(&archive_write_free)>;

// Entry names are read as UTF-8 only under a UTF-8 character type.
void UseUtf8Names() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        if (current && (std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0))
            std::setlocale(LC_CTYPE, "C.UTF-8");
    });
}

// A relative path whose components are all plain names.
bool IsInsidePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    for (const fs::path& part : fs::path(path))
        if (part == ".." || part == ".") return false;
    return true;
}

// A symbolic link's target, seen from the link's folder, stays inside the destination.
bool LinkStaysInside(std::string_view entryPath, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    const fs::path resolved = (fs::path(entryPath).parent_path() / target).lexically_normal();
    const std::string text = resolved.string();
    return !resolved.empty() && text != ".." && !text.starts_with("../") && resolved.is_relative();
}

// Why an entry is refused; null when it may be written.
const char* Refusal(archive_entry* entry, std::string_view path) {
    if (archive_entry_is_encrypted(entry)) return "it is encrypted; encrypted archives are not supported";
    if (!IsInsidePath(path)) return "its path is absolute or leads out of the folder";
    if (const char* hardlink = archive_entry_hardlink(entry))
        return IsInsidePath(hardlink) ? nullptr : "it is a hard link to a file outside the folder";
    switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
        case AE_IFDIR:
            return nullptr;
        case AE_IFLNK: {
            const char* target = archive_entry_symlink(entry);
            return target && LinkStaysInside(path, target) ? nullptr : "it is a link leading out of the folder";
        }
        default:
            return "it is neither a file, a folder nor a link";
    }
}

// Logs why reading failed; an encrypted archive is named as such.
void ReportReadFailure(archive* in, const char* what) {
    if (archive_read_has_encrypted_entries(in) > 0) {
        VLOG_WARN("games", "the archive is encrypted; encrypted archives are not supported");
    } else {
        VLOG_WARN("games", "%s: %s", what, archive_error_string(in));
    }
}

bool CopyData(archive* in, archive* out, const std::function<void()>& progress) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int r = archive_read_data_block(in, &block, &size, &offset);
        if (r == ARCHIVE_EOF) return true;
        if (r != ARCHIVE_OK) {
            ReportReadFailure(in, "reading the archive failed");
            return false;
        }
        if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK) {
            VLOG_WARN("games", "writing an extracted file failed: %s", archive_error_string(out));
            return false;
        }
        progress();
    }
}

}  // namespace

bool ExtractArchive(const std::string& archivePath, const std::string& destination, ArchiveFormat format,
                    const ExtractionReports& reports) {
    UseUtf8Names();
    std::error_code error;
    fs::create_directories(destination, error);
    const fs::path root = fs::canonical(destination, error);
    if (error) {
        VLOG_WARN("games", "the destination folder cannot be made: %s", error.message().c_str());
        return false;
    }
    const uintmax_t archiveBytes = fs::file_size(archivePath, error);
    if (error) {
        VLOG_WARN("games", "the archive cannot be read: %s", error.message().c_str());
        return false;
    }
    ReadArchive in(archive_read_new(), archive_read_free);
    WriteArchive out(archive_write_disk_new(), archive_write_free);
    if (!in || !out) return false;
    format == ArchiveFormat::SevenZip ? archive_read_support_format_7zip(in.get())
                                      : archive_read_support_format_zip(in.get());
    archive_read_support_filter_all(in.get());
    archive_write_disk_set_options(out.get(), kWriteFlags);
    if (archive_read_open_filename(in.get(), archivePath.c_str(), kBlockBytes) != ARCHIVE_OK) {
        VLOG_WARN("games", "the archive cannot be opened: %s", archive_error_string(in.get()));
        return false;
    }
    // The share of the archive read so far, reported when it changed.
    uint32_t lastPercent = 101;
    const std::function<void()> progress = [&] {
        if (!reports.progress || archiveBytes == 0) return;
        const uint64_t read = static_cast<uint64_t>(archive_filter_bytes(in.get(), -1));
        const auto percent = static_cast<uint32_t>(std::min<uint64_t>(read * 100 / archiveBytes, 100));
        if (percent == lastPercent) return;
        lastPercent = percent;
        reports.progress(percent);
    };
    bool first = true;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) {
            ReportReadFailure(in.get(), "the archive is damaged");
            return false;
        }
        const char* name = archive_entry_pathname(entry);
        const std::string path = name ? name : "";
        if (const char* why = Refusal(entry, path)) {
            VLOG_WARN("games", "the archive's entry \"%s\" is refused: %s", path.c_str(), why);
            return false;
        }
        if (first && reports.firstName) reports.firstName(path.substr(0, path.find('/')));
        first = false;
        archive_entry_set_pathname(entry, (root / path).c_str());
        if (const char* hardlink = archive_entry_hardlink(entry))
            archive_entry_set_hardlink(entry, (root / hardlink).c_str());
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
            VLOG_WARN("games", "the archive's entry \"%s\" cannot be written: %s", path.c_str(),
                      archive_error_string(out.get()));
            return false;
        }
        if (archive_entry_size(entry) > 0 && archive_entry_filetype(entry) == AE_IFREG &&
            !CopyData(in.get(), out.get(), progress))
            return false;
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
            VLOG_WARN("games", "the archive's entry \"%s\" cannot be completed: %s", path.c_str(),
                      archive_error_string(out.get()));
            return false;
        }
        progress();
    }
    if (first) {
        VLOG_WARN("games", "the archive holds no entry, or is not of the format its name says");
        return false;
    }
    if (reports.progress && lastPercent != 100) reports.progress(100);
    if (archive_write_close(out.get()) != ARCHIVE_OK) {
        VLOG_WARN("games", "finishing the extraction failed: %s", archive_error_string(out.get()));
        return false;
    }
    return true;
}

}  // namespace vantric::service

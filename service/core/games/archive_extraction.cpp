#include "service/core/games/archive_extraction.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "base/log.h"
#include "service/core/games/disk_space.h"
#include "service/core/games/link_guard.h"

namespace vantric::service {
namespace {

namespace fs = std::filesystem;

constexpr size_t kBlockBytes = 64 * 1024;
// Entries are written under the destination's absolute path, so libarchive's check against
// absolute paths cannot be used: every entry's own path is checked to be relative instead.
constexpr int kWriteFlags = ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_TIME;

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;
using WriteArchive = std::unique_ptr<archive, decltype(&archive_write_free)>;

// Entry names are converted through the character type of the thread that reads them: UTF-8
// on this thread while an extraction runs, whatever the process's locale is.
class Utf8Names {
public:
    Utf8Names() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
        if (utf8_) {
            previous_ = uselocale(utf8_);
        } else {
            VLOG_WARN("games", "no UTF-8 character type: names outside ASCII cannot be extracted");
        }
    }
    ~Utf8Names() {
        if (!utf8_) return;
        uselocale(previous_);
        freelocale(utf8_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t utf8_;
    locale_t previous_ = nullptr;
};

// What an extraction made that was not there before, removed again when it fails, so that
// a refused or damaged archive leaves nothing half extracted.
class MadePaths {
public:
    // Notes the highest missing folder on the way to folder.
    void NoteFolder(const fs::path& folder) {
        fs::path missing;
        for (fs::path p = folder; !p.empty() && p != p.parent_path() && !Exists(p); p = p.parent_path()) missing = p;
        if (!missing.empty()) made_.push_back(missing);
    }
    // Notes the first missing path on the way from root down to relative.
    void NoteEntry(const fs::path& root, const fs::path& relative) {
        fs::path p = root;
        for (const fs::path& part : relative) {
            p /= part;
            if (!Exists(p)) {
                made_.push_back(p);
                return;
            }
        }
    }
    void Undo() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            std::error_code error;
            fs::remove_all(*it, error);
            if (error)
                VLOG_WARN("games", "\"%s\" of a failed extraction cannot be removed: %s", it->c_str(),
                          error.message().c_str());
        }
        made_.clear();
    }

private:
    static bool Exists(const fs::path& p) {
        std::error_code error;
        return fs::symlink_status(p, error).type() != fs::file_type::not_found;
    }
    std::vector<fs::path> made_;
};

// A relative path whose components are all plain names.
bool IsInsidePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    for (const fs::path& part : fs::path(path))
        if (part == ".." || part == ".") return false;
    return true;
}

// Why an entry is refused; null when it may be written.
const char* Refusal(archive_entry* entry, std::string_view path, LinkGuard& links) {
    if (archive_entry_is_encrypted(entry)) return "it is encrypted; encrypted archives are not supported";
    if (!IsInsidePath(path)) return "its path is absolute or leads out of the folder";
    if (const char* hardlink = archive_entry_hardlink(entry))
        return IsInsidePath(hardlink) ? nullptr : "it is a hard link to a file outside the folder";
    switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
        case AE_IFDIR: return nullptr;
        case AE_IFLNK: {
            const char* target = archive_entry_symlink(entry);
            return target ? links.SymlinkRefusal(path, target) : "it is a link without a target";
        }
        default: return "it is neither a file, a folder nor a link";
    }
}

// Logs why reading failed; an encrypted archive is named as such.
void ReportReadFailure(archive* in, const char* what) {
    if (archive_read_has_encrypted_entries(in) > 0) {
        VLOG_WARN("games", "the archive is encrypted; encrypted archives are not supported");
    } else {
        const char* why = archive_error_string(in);
        VLOG_WARN("games", "%s: %s", what, why ? why : "it ends too early or cannot be read");
    }
}

// What an extraction may still write: the archive's limit and the free space.
class Budget {
public:
    Budget(uint64_t limit, fs::path root, const ExtractionReports& reports)
        : limit_(limit), root_(std::move(root)), reports_(reports) {}

    // Before an entry: false when its declared size does not fit.
    bool AdmitEntry(archive_entry* entry, const std::string& path) {
        const la_int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        const uint64_t declared = static_cast<uint64_t>(std::max<la_int64_t>(size, 0));
        if (declared > limit_ - written_) return Refuse();
        const std::optional<uint64_t> free = FreeBytes(root_);
        if (free && declared > *free)
            return Refuse("there is not enough free space: \"" + path + "\" needs " + DescribeBytes(declared) + ", " +
                          DescribeBytes(*free) + " are free");
        return true;
    }
    // While an entry is written: false when it reaches beyond the limit.
    bool AdmitExtent(uint64_t end) {
        entryBytes_ = std::max(entryBytes_, end);
        return entryBytes_ <= limit_ - written_ || Refuse();
    }
    void EndEntry() {
        written_ += entryBytes_;
        entryBytes_ = 0;
    }

private:
    bool Refuse(const std::string& why) {
        VLOG_WARN("games", "the archive is refused: %s", why.c_str());
        if (reports_.tooLarge) reports_.tooLarge(why);
        return false;
    }
    bool Refuse() { return Refuse("it unpacks to more than " + DescribeBytes(limit_)); }

    const uint64_t limit_;
    const fs::path root_;
    const ExtractionReports& reports_;
    uint64_t written_ = 0;     // the finished entries' bytes, holes included
    uint64_t entryBytes_ = 0;  // the end of the entry being written
};

bool CopyData(archive* in, archive* out, Budget& budget, const std::function<void()>& progress) {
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
        if (!budget.AdmitExtent(static_cast<uint64_t>(std::max<la_int64_t>(offset, 0)) + size)) return false;
        if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK) {
            VLOG_WARN("games", "writing an extracted file failed: %s", archive_error_string(out));
            return false;
        }
        progress();
    }
}

// Reads every entry of an opened archive and writes it below root.
bool ExtractEntries(archive* in, const fs::path& root, uintmax_t archiveBytes, const ExtractionReports& reports,
                    const ExtractionLimits& limits, MadePaths& made) {
    WriteArchive out(archive_write_disk_new(), archive_write_free);
    if (!out) return false;
    archive_write_disk_set_options(out.get(), kWriteFlags);
    // The share of the archive read so far, reported when it changed.
    uint32_t lastPercent = 101;
    const std::function<void()> progress = [&] {
        if (!reports.progress || archiveBytes == 0) return;
        const uint64_t read = static_cast<uint64_t>(archive_filter_bytes(in, -1));
        const auto percent = static_cast<uint32_t>(std::min<uint64_t>(read * 100 / archiveBytes, 100));
        if (percent == lastPercent) return;
        lastPercent = percent;
        reports.progress(percent);
    };
    LinkGuard links(root);
    Budget budget(limits.For(archiveBytes), root, reports);
    bool first = true;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in, &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) {
            ReportReadFailure(in, "the archive is damaged");
            return false;
        }
        const char* name = archive_entry_pathname(entry);
        const std::string path = name ? name : "";
        if (const char* why = Refusal(entry, path, links)) {
            VLOG_WARN("games", "the archive's entry \"%s\" is refused: %s", path.c_str(), why);
            return false;
        }
        const bool hasData = archive_entry_filetype(entry) == AE_IFREG;
        if (hasData && !budget.AdmitEntry(entry, path)) return false;
        if (first && reports.firstName) reports.firstName(path.substr(0, path.find('/')));
        first = false;
        made.NoteEntry(root, path);
        archive_entry_set_pathname(entry, (root / path).c_str());
        if (const char* hardlink = archive_entry_hardlink(entry))
            archive_entry_set_hardlink(entry, (root / hardlink).c_str());
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
            VLOG_WARN("games", "the archive's entry \"%s\" cannot be written: %s", path.c_str(),
                      archive_error_string(out.get()));
            return false;
        }
        if (hasData && archive_entry_size(entry) > 0 && !CopyData(in, out.get(), budget, progress)) return false;
        budget.EndEntry();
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
    if (archive_write_close(out.get()) != ARCHIVE_OK) {
        VLOG_WARN("games", "finishing the extraction failed: %s", archive_error_string(out.get()));
        return false;
    }
    if (reports.progress && lastPercent != 100) reports.progress(100);
    return true;
}

}  // namespace

uint64_t ExtractionLimits::For(uint64_t archiveBytes) const {
    const bool overflows = maxRatio != 0 && archiveBytes > UINT64_MAX / maxRatio;
    const uint64_t byRatio = overflows ? UINT64_MAX : archiveBytes * maxRatio;
    return std::min(maxBytes, std::max(floorBytes, byRatio));
}

namespace {

// Opens the archive (format support is set up already) on libarchive's reader.
using OpenReader = std::function<int(archive* in)>;

bool Extract(const OpenReader& open, uintmax_t archiveBytes, const std::string& destination, ArchiveFormat format,
             const ExtractionReports& reports, const ExtractionLimits& limits) {
    const Utf8Names utf8;
    ReadArchive in(archive_read_new(), archive_read_free);
    if (!in) return false;
    // Zip archives are read from their central directory, so that a cut one fails.
    format == ArchiveFormat::SevenZip ? archive_read_support_format_7zip(in.get())
                                      : archive_read_support_format_zip_seekable(in.get());
    archive_read_support_filter_all(in.get());
    if (open(in.get()) != ARCHIVE_OK) {
        VLOG_WARN("games", "the archive cannot be opened: %s", archive_error_string(in.get()));
        return false;
    }
    MadePaths made;
    made.NoteFolder(fs::path(destination).lexically_normal());
    std::error_code error;
    fs::create_directories(destination, error);
    const fs::path root = error ? fs::path() : fs::canonical(destination, error);
    if (error) {
        VLOG_WARN("games", "the destination folder cannot be made: %s", error.message().c_str());
        made.Undo();
        return false;
    }
    if (ExtractEntries(in.get(), root, archiveBytes, reports, limits, made)) return true;
    made.Undo();
    return false;
}

}  // namespace

bool ExtractArchive(const std::string& archivePath, const std::string& destination, ArchiveFormat format,
                    const ExtractionReports& reports, const ExtractionLimits& limits) {
    std::error_code error;
    const uintmax_t archiveBytes = fs::file_size(archivePath, error);
    if (error) {
        VLOG_WARN("games", "the archive cannot be read: %s", error.message().c_str());
        return false;
    }
    const OpenReader open = [&](archive* in) {
        return archive_read_open_filename(in, archivePath.c_str(), kBlockBytes);
    };
    return Extract(open, archiveBytes, destination, format, reports, limits);
}

bool ExtractArchiveBytes(std::span<const uint8_t> bytes, const std::string& destination, ArchiveFormat format,
                         const ExtractionReports& reports, const ExtractionLimits& limits) {
    const OpenReader open = [&](archive* in) { return archive_read_open_memory(in, bytes.data(), bytes.size()); };
    return Extract(open, bytes.size(), destination, format, reports, limits);
}

}  // namespace vantric::service

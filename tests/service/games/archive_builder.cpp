/*
 * Builds a 7z or zip archive in memory with libarchive's writer, and writes byte strings to files,
 * for the extraction tests. For the length of the call, BuildArchive switches the calling thread
 * to a UTF-8 character locale. It then opens a writer whose callback appends each block to one
 * string, and writes each entry's header, plus the bytes for File entries only. It returns that
 * string after close. Any step the writer refuses returns an empty string instead. WriteFile
 * stores the bytes unchanged in binary mode.
 */
#include "tests/service/games/archive_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <type_traits>

namespace vantric::test {

std::string BuildArchive(service::ArchiveFormat format, const std::vector<ArchiveEntry>& entries,
                         const std::string& passphrase) {
    // The 7z writer converts names through the thread's character type; the process keeps
    // its own locale, as the service does.
    std::unique_ptr<std::remove_pointer_t<locale_t>, decltype(&freelocale)> utf8(
        newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr)), freelocale);
    // uselocale changes only this thread's locale and returns the one in force before it. Restore
    // puts that locale back on every way out, the early empty returns included.
    const locale_t previous = uselocale(utf8.get());
    // Locals are destroyed in reverse order: the archive is freed first, then the previous locale
    // is restored, and only then is the UTF-8 locale freed, so it is never freed while in use.
    struct Restore {
        locale_t previous;
        ~Restore() { uselocale(previous); }
    } restore{previous};
    // Declared after restore, so archive_write_free runs while the UTF-8 locale is still active.
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
    format == service::ArchiveFormat::SevenZip ? archive_write_set_format_7zip(a.get())
                                               : archive_write_set_format_zip(a.get());
    if (!passphrase.empty()) {
        archive_write_set_options(a.get(), "zip:encryption=zipcrypt");
        archive_write_set_passphrase(a.get(), passphrase.c_str());
    }
    // No padding behind the archive: a cut archive is cut inside its own bytes.
    archive_write_set_bytes_in_last_block(a.get(), 1);
    std::string out;
    // Captureless, so it converts to the plain function pointer libarchive takes. Returning the
    // full length tells the writer that every byte was taken.
    auto write = [](archive*, void* target, const void* buffer, size_t length) -> la_ssize_t {
        static_cast<std::string*>(target)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
    };
    if (archive_write_open2(a.get(), &out, nullptr, write, nullptr, nullptr) != ARCHIVE_OK) return {};
    for (const ArchiveEntry& e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), e.path.c_str());
        // A fixed modification time keeps the time stamp the same from run to run.
        archive_entry_set_mtime(entry.get(), 1700000000, 0);
        switch (e.kind) {
            case ArchiveEntry::File:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_perm(entry.get(), 0755);
                archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
                break;
            case ArchiveEntry::Folder:
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                archive_entry_set_perm(entry.get(), 0755);
                break;
            case ArchiveEntry::Symlink:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_perm(entry.get(), 0777);
                // For a link, content is the target text rather than data: no size is set and no
                // bytes follow the header.
                archive_entry_set_symlink_utf8(entry.get(), e.content.c_str());
                break;
            case ArchiveEntry::Hardlink:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_perm(entry.get(), 0644);
                archive_entry_set_hardlink_utf8(entry.get(), e.content.c_str());
                // A hard link carries no data of its own: its size is zero, and since only File
                // entries write data below, no bytes follow.
                archive_entry_set_size(entry.get(), 0);
                break;
        }
        if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK) return {};
        // Empty files skip the write call. A negative return means the writer refused the data.
        if (e.kind == ArchiveEntry::File && !e.content.empty() &&
            archive_write_data(a.get(), e.content.data(), e.content.size()) < 0)
            return {};
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK) return {};
    return out;
}

// The temporary stream is flushed and closed at the end of the statement. A failed open writes
// nothing and reports nothing.
void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

}  // namespace vantric::test

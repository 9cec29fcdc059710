/*
 * Writes FileEntry records in their wire layout and builds them from stat results.
 */
#include "service/core/files/file_entry.h"

#include "base/utf16.h"

namespace vantric::service {

void WriteFileEntry(ByteWriter& out, const FileEntry& entry) {
    out.U32Be(static_cast<uint32_t>(entry.kind));
    out.U32Be(entry.attributes);
    out.U32Be(entry.created);
    out.U32Be(entry.accessed);
    out.U32Be(entry.modified);
    out.U32Be(entry.sizeHigh);
    out.U32Be(entry.sizeLow);
    // The name is cut to 259 units and zero-padded to 260, so the record always carries a
    // terminator; seven 4-byte integers plus 520 name bytes make 548.
    const size_t chars = std::min(entry.name.size(), kFileEntryNameChars - 1);
    for (size_t i = 0; i < chars; ++i) out.U16Le(entry.name[i]);
    out.Zeros((kFileEntryNameChars - chars) * 2);
}

std::vector<uint8_t> FileEntryBytes(const FileEntry& entry) {
    std::vector<uint8_t> bytes;
    bytes.reserve(kFileEntrySize);
    ByteWriter out(bytes);
    WriteFileEntry(out, entry);
    return bytes;
}

FileEntry EntryFromStatus(const std::string& name, const struct stat& st, bool writable) {
    FileEntry entry;
    entry.kind = FileEntryKind::Object;
    // The bits combine, e.g. a writable directory whose name starts with '.' gets 0x12; only an
    // entry with no bit set gets kAttributeNormal.
    if (S_ISDIR(st.st_mode)) entry.attributes |= kAttributeDirectory;
    if (!writable) entry.attributes |= kAttributeReadOnly;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") entry.attributes |= kAttributeHidden;
    if (entry.attributes == 0) entry.attributes = kAttributeNormal;
    // st_ctime is the status-change time, reported here as created; all times are cut to 32 bits.
    entry.created = static_cast<uint32_t>(st.st_ctime);
    entry.accessed = static_cast<uint32_t>(st.st_atime);
    entry.modified = static_cast<uint32_t>(st.st_mtime);
    // Directories report size 0.
    if (!S_ISDIR(st.st_mode)) {
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        entry.sizeHigh = static_cast<uint32_t>(size >> 32);
        entry.sizeLow = static_cast<uint32_t>(size);
    }
    entry.name = Utf8ToUtf16(name);
    return entry;
}

}  // namespace vantric::service

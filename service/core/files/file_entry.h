// The FileEntry listing record (548 bytes, integers big-endian, a 260-character UTF-16LE
// name) and how a file-system object becomes one.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_io.h"

namespace vantric::service {

inline constexpr size_t kFileEntrySize = 548;
inline constexpr size_t kFileEntryNameChars = 260;

enum class FileEntryKind : uint32_t { Object = 0, Drive = 1 };

// The attribute bits a listing reports.
inline constexpr uint32_t kAttributeReadOnly = 0x1;
inline constexpr uint32_t kAttributeHidden = 0x2;
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeNormal = 0x80;

struct FileEntry {
    FileEntryKind kind = FileEntryKind::Object;
    uint32_t attributes = 0;  // or the drive type
    uint32_t created = 0;     // Unix seconds
    uint32_t accessed = 0;
    uint32_t modified = 0;
    uint32_t sizeHigh = 0;  // or the drive's free MiB
    uint32_t sizeLow = 0;   // or the drive's total MiB
    std::u16string name;    // cut to 259 characters on the wire
};

void WriteFileEntry(ByteWriter& out, const FileEntry& entry);
std::vector<uint8_t> FileEntryBytes(const FileEntry& entry);

// A directory entry named `name` with the status st; `writable` as the listing user sees it.
FileEntry EntryFromStatus(const std::string& name, const struct stat& st, bool writable);

}  // namespace vantric::service

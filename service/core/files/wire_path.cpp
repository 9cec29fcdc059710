/*
 * Converts between paths as phones send them and local paths: it reads UTF-16LE wire paths,
 * recognises the roots request, and maps paths to UTF-8 with '/' separators.
 */
#include "service/core/files/wire_path.h"

#include <algorithm>

#include "base/utf16.h"

namespace vantric::service {

std::optional<std::u16string> ReadWirePath(ByteReader& reader) {
    reader.Skip(2);
    if (!reader.ok()) return std::nullopt;
    std::u16string path;
    // A trailing odd byte is left unread.
    while (reader.Remaining() >= 2) {
        const char16_t unit = static_cast<char16_t>(reader.U16Le());
        if (unit == u'\0') return path;
        // With a limit of 260 a path may hold at most 259 units; the 260th fails the read instead
        // of cutting the path.
        if (path.size() + 1 >= kMaxWirePathChars) return std::nullopt;
        path.push_back(unit);
    }
    return path;
}

bool IsRootsRequest(std::u16string_view wirePath) { return wirePath == u"\\" || wirePath == u"/"; }

std::string LocalPath(std::u16string_view wirePath) {
    std::string local = Utf16ToUtf8(wirePath);
    std::replace(local.begin(), local.end(), '\\', '/');
    return local;
}

std::string LastComponent(std::string_view localPath) {
    while (localPath.size() > 1 && localPath.back() == '/') localPath.remove_suffix(1);
    if (localPath == "/") return "/";
    const size_t cut = localPath.find_last_of('/');
    return std::string(cut == std::string_view::npos ? localPath : localPath.substr(cut + 1));
}

}  // namespace vantric::service

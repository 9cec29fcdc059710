/*
 * Receives one length-prefixed named file from a phone stream into a folder. The name is read and
 * checked, then the size, then the folder's room. The content streams into a temporary file in the
 * folder, and only a complete, synced and closed file moves to a free name. Every failure after
 * the temporary exists removes it. SafeFileName strips any path, so a received name cannot point
 * outside the folder.
 */
#include "service/core/phone/file_receive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "base/log_limit.h"
#include "base/utf16.h"
#include "platform/file/file_io.h"
#include "service/core/phone/phone_protocol.h"
#include "service/core/phone/phone_stream.h"
#include "service/core/received/free_name.h"
#include "service/core/received/free_space.h"

namespace vantric::service {
namespace {

constexpr uint32_t kChunkBytes = 10240;

bool ReadU32(PhoneStream& stream, uint32_t& value) {
    uint8_t b[4];
    if (stream.ReceiveAll(b, sizeof(b)) != 0) return false;
    // Big-endian: the bytes 00 00 01 02 give 258.
    value = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    return true;
}

// Streams size bytes into fd; 0, kStreamReadFailed or kFileWriteFailed.
int ReceiveContent(PhoneStream& stream, int fd, uint32_t size) {
    std::vector<uint8_t> chunk(kChunkBytes);
    uint32_t done = 0;
    // Each read asks for at most the bytes still due, so nothing past this file is taken from the
    // stream. A size of 0 writes nothing and only syncs.
    while (done < size) {
        uint32_t received = 0;
        if (stream.ReceiveSome(chunk.data(), std::min(kChunkBytes, size - done), received) != 0) {
            return kStreamReadFailed;
        }
        if (platform::WriteAll(fd, chunk.data(), received) != 0) return kFileWriteFailed;
        done += received;
    }
    // The data is synced before the caller closes and moves the file, so a final name never
    // belongs to data that is only in memory.
    return ::fsync(fd) == 0 ? 0 : kFileWriteFailed;
}

}  // namespace

std::optional<std::string> SafeFileName(std::u16string_view name) {
    // Both separators count, so "a\b/c.jpg" keeps "c.jpg". A name that ends in a separator leaves
    // an empty component and is refused.
    const size_t cut = name.find_last_of(u"/\\");
    if (cut != std::u16string_view::npos) name.remove_prefix(cut + 1);
    if (name.empty() || name == u"." || name == u".." || name.find(u'\0') != std::u16string_view::npos) {
        return std::nullopt;
    }
    return Utf16ToUtf8(name);
}

int ReceiveNamedFile(PhoneStream& stream, const std::string& folder, std::string& path) {
    path.clear();
    uint32_t nameBytes = 0;
    if (!ReadU32(stream, nameBytes)) return kStreamReadFailed;
    // The length is checked against raw's size before any read, so raw cannot overflow. For
    // example, a length of 600 returns kStreamTooLong without reading the name.
    if (nameBytes > kMaxFileNameBytes) return kStreamTooLong;
    uint8_t raw[kMaxFileNameBytes];
    if (nameBytes > 0 && stream.ReceiveAll(raw, nameBytes) != 0) return kStreamReadFailed;
    const std::u16string name = Utf16FromLe(std::span<const uint8_t>(raw, nameBytes));
    const auto safe = SafeFileName(name);
    if (!safe) {
        VLOG_WARN_LIMITED("phone", "refused a received file name");
        return kFileNameRefused;
    }
    uint32_t size = 0;
    if (!ReadU32(stream, size)) return kStreamReadFailed;

    // Room is checked before anything is created, so a refused size leaves no file behind.
    if (!HasRoomFor(folder, size)) return kFileNoRoom;
    std::string temporary = folder + "/.receiving-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        VLOG_ERROR("phone", "cannot create a file in %s: %s", folder.c_str(), std::strerror(errno));
        return kFileWriteFailed;
    }
    ::fchmod(fd, 0644);  // mkostemp makes the file private; a received file is an ordinary one
    int result = ReceiveContent(stream, fd, size);
    // A failed close counts only when receiving had succeeded, so the first error is the one
    // reported.
    if (::close(fd) != 0 && result == 0) result = kFileWriteFailed;
    std::optional<std::string> target;
    // target is set only when everything before has succeeded. A failed move also becomes
    // kFileWriteFailed, and the temporary file is removed below.
    if (result == 0 && !(target = MoveUnderFreeName(temporary, folder, *safe))) result = kFileWriteFailed;
    if (result != 0) {
        ::unlink(temporary.c_str());
        VLOG_WARN_LIMITED("phone", "receiving %s failed with %d", safe->c_str(), result);
        return result;
    }
    path = *target;
    VLOG_INFO("phone", "received a file of %u bytes from a phone: %s", size, path.c_str());
    return 0;
}

}  // namespace vantric::service

/*
 * Serves the picture connection one request at a time. Handle reads the type byte, an optional
 * name field, the 64-bit id and the rotation. It then either shows a picture already in
 * PictureCache, or, for an upload, answers whether the cache has it, stores the bytes through
 * ReceiveUpload and shows the file. A named picture that was shown goes to Save, which asks
 * PictureSaves whether this connection may still save it. A false return from Handle or
 * ReceiveUpload tells the caller to end the connection.
 */
#include "projector/lan/picture_requests.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/byte_io.h"
#include "base/log.h"
#include "base/log_limit.h"
#include "base/utf16.h"
#include "platform/file/file_io.h"
#include "platform/net/ipv4.h"
#include "projector/connection_fields.h"
#include "projector/lan/lan_protocol.h"
#include "projector/lan/picture_names.h"

namespace vantric::projector {
namespace {

constexpr char kLog[] = "projector";
// The field's first two bytes are dropped before decoding, and the rest is UTF-16LE name text of
// at most 518 bytes (259 units). The warning therefore reports the limit without those two bytes.
constexpr uint32_t kMaxNameField = 2 + 518;
// Checked before the buffer is made, so a phone cannot make this side allocate more than 512 bytes
// for an extension.
constexpr uint16_t kMaxExtensionBytes = 512;
// The upload is received and written in pieces of this size, so a large upload never needs a
// buffer of its full size.
constexpr size_t kChunk = 16384;
// The largest upload: a 200-megapixel photo or a long phone screenshot, with room to spare.
constexpr uint64_t kMaxUploadBytes = 128ull * 1024 * 1024;

// Reads and drops `count` bytes of the connection; false when they do not come.
bool SkipBytes(int fd, uint64_t count) {
    // A fixed 4 KiB buffer discards any count, even a size far above kMaxUploadBytes, without
    // allocating.
    uint8_t chunk[4096];
    while (count > 0) {
        const size_t part = static_cast<size_t>(std::min<uint64_t>(count, sizeof chunk));
        if (platform::ReceiveAll(fd, chunk, part) != 0) return false;
        count -= part;
    }
    return true;
}

int CheckedRotation(uint32_t degrees) {
    // Any other value, such as 45 or 360, shows the picture unturned.
    return degrees == 90 || degrees == 180 || degrees == 270 ? static_cast<int>(degrees) : 0;
}

}  // namespace

PictureRequests::PictureRequests(const PictureCache& cache, Show show, SaveBudget budget)
    : cache_(cache), show_(std::move(show)), saves_(budget) {}

bool PictureRequests::Handle(int fd) {
    uint8_t type = 0;
    if (platform::ReceiveAll(fd, &type, 1) != 0) return false;
    // The layout of an unknown type is not known, so the start of the next request cannot be found
    // and the connection must end.
    if (type > static_cast<uint8_t>(ImageProjectorMsg::SendNamedImage)) {
        VLOG_WARN(kLog, "unknown picture request %u: the connection ends", type);
        return false;
    }
    std::optional<std::string> saveName;
    bool ignored = false;
    if (type == static_cast<uint8_t>(ImageProjectorMsg::SendNamedImage)) {
        const std::optional<uint32_t> length = ReceiveU32Be(fd);
        // A field shorter than two bytes cannot hold the two leading bytes that are dropped below.
        if (!length || *length < 2) {
            VLOG_WARN(kLog, "a picture name field that cannot be read: the connection ends");
            return false;
        }
        if (*length > kMaxNameField) {
            // Too long a name: the request is read past and ignored; the connection goes on.
            VLOG_WARN(kLog, "a picture name of %u bytes is longer than %u: the request is ignored", *length,
                      kMaxNameField - 2);
            // The name is read past in full so that the id and rotation after it are still read in
            // step.
            if (!SkipBytes(fd, *length)) return false;
            ignored = true;
        } else {
            std::vector<uint8_t> field(*length);
            if (platform::ReceiveAll(fd, field.data(), field.size()) != 0) return false;
            // The two leading bytes of the field are dropped, and the rest is decoded as UTF-16LE.
            saveName = SaveName(Utf16FromLe(std::span(field).subspan(2)));
            if (!saveName) VLOG_WARN(kLog, "the picture's name is no file name: it is not saved");
        }
    }
    // These three fields follow every type, so they are read even for an ignored request.
    const std::optional<uint32_t> high = ReceiveU32Be(fd);
    const std::optional<uint32_t> low = ReceiveU32Be(fd);
    const std::optional<uint32_t> degrees = ReceiveU32Be(fd);
    if (!high || !low || !degrees) return false;
    // An ignored request stops here, after its fields are read and before any cache lookup or
    // answer byte.
    if (ignored) return true;
    // The id is the high word shifted over the low word: high 1 and low 2 give 4294967298. When
    // the top bit is set, the id becomes negative.
    const auto id = static_cast<int64_t>(static_cast<uint64_t>(*high) << 32 | *low);
    const int rotation = CheckedRotation(*degrees);

    std::optional<std::string> path = cache_.Find(id);
    // A cached-show request gets no answer, and an id that is not in the cache is dropped
    // silently.
    if (type == static_cast<uint8_t>(ImageProjectorMsg::ShowCached)) {
        if (path) show_(*path, rotation);
        return true;
    }
    // 0 tells the phone the picture is cached; 1 asks it to send the bytes.
    const uint8_t answer = path ? 0 : 1;
    if (platform::SendAll(fd, &answer, 1) != 0) return false;
    if (!path) {
        uint8_t header[10];
        // The upload header is an 8-byte size sent as two big-endian u32 values, then a big-endian
        // u16 byte count for the extension.
        if (platform::ReceiveAll(fd, header, 8) != 0 || platform::ReceiveAll(fd, header + 8, 2) != 0) return false;
        ByteReader reader(header, sizeof header);
        const uint64_t sizeHigh = reader.U32Be();
        // A high word of 1 and a low word of 0 give a size of 4294967296 bytes, which
        // kMaxUploadBytes refuses below.
        const uint64_t size = sizeHigh << 32 | reader.U32Be();
        const uint16_t extensionBytes = reader.U16Be();
        // An odd count cannot be UTF-16, and more than 512 bytes is refused before any allocation.
        if (extensionBytes > kMaxExtensionBytes || extensionBytes % 2 != 0) return false;
        std::vector<uint8_t> extensionField(extensionBytes);
        if (platform::ReceiveAll(fd, extensionField.data(), extensionField.size()) != 0) return false;
        const std::optional<std::string> extension = CacheExtension(Utf16FromLe(extensionField));
        if (!extension) {
            VLOG_WARN(kLog, "an upload with an extension that is no short word: the connection ends");
            return false;
        }
        // The size limit is checked first, so HasRoomFor is asked only about sizes of at most 128
        // MiB.
        if (size > kMaxUploadBytes || !HasRoomFor(cache_.folder(), size)) {
            // Refused: its bytes are read past, nothing is stored or shown.
            VLOG_WARN(kLog, "an upload of %llu bytes is refused (at most %llu, with room left on the disk)",
                      static_cast<unsigned long long>(size), static_cast<unsigned long long>(kMaxUploadBytes));
            // The connection goes on only when all the refused bytes arrive.
            return SkipBytes(fd, size);
        }
        // From here `path` names the new cache file, so the show and the save below use the same
        // path as for a cached picture.
        path = cache_.PathFor(id, *extension);
        if (!ReceiveUpload(fd, *path, size)) return false;
    }
    const bool shown = show_(*path, rotation);
    // A picture is saved only when it came with a usable name and show_ reported that it could be
    // shown.
    if (saveName) {
        if (shown)
            Save(id, *path, *saveName);
        else
            VLOG_WARN_LIMITED(kLog, "a named upload that is no picture is not saved");
    }
    return true;
}

void PictureRequests::Save(int64_t id, const std::string& path, const std::string& name) {
    std::error_code error;
    // The budget counts the size of the file in the cache, whether it was already there or just
    // received.
    const uint64_t bytes = std::filesystem::file_size(path, error);
    if (error) {
        VLOG_WARN(kLog, "the picture %s cannot be read: %s", path.c_str(), error.message().c_str());
        return;
    }
    // Allows refuses a pair already saved on this connection, as well as any save past the file or
    // byte budget.
    if (!saves_.Allows(id, name, bytes)) {
        VLOG_INFO_LIMITED(kLog, "the picture is not saved again, nor past what one connection may save");
        return;
    }
    // The save is recorded only when the copy succeeded, so a failed copy uses none of the budget.
    if (cache_.SaveCopy(path, name))
        saves_.Record(id, name, bytes);
    else
        VLOG_WARN(kLog, "the picture was not saved");
}

bool PictureRequests::ReceiveUpload(int fd, const std::string& path, uint64_t size) {
    // O_TRUNC overwrites what the path held before, and O_NOFOLLOW makes the open fail when the
    // last component is a symbolic link. Mode 0600 leaves the file to its owner alone.
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        VLOG_ERROR(kLog, "the upload cannot be stored in %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    std::vector<uint8_t> chunk(kChunk);
    bool complete = true;
    // A size of 0 creates an empty file and returns true without receiving anything.
    for (uint64_t received = 0; received < size && complete;) {
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(kChunk, size - received));
        size_t n = 0;
        // A receive that brings no bytes counts as the end of the connection, just like an error
        // does.
        if (platform::ReceiveSome(fd, chunk.data(), wanted, n) != 0 || n == 0) {
            complete = false;
            break;
        }
        // WriteAll returns an errno-style code, which is passed straight to strerror.
        if (const int error = platform::WriteAll(file, chunk.data(), n); error != 0) {
            VLOG_ERROR(kLog, "the upload cannot be written to %s: %s", path.c_str(), std::strerror(error));
            close(file);
            return false;
        }
        received += n;
    }
    close(file);
    if (!complete) VLOG_WARN(kLog, "an upload ended before its %llu bytes", static_cast<unsigned long long>(size));
    return complete;
}

}  // namespace vantric::projector

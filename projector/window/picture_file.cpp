/*
 * Loads one picture file. LoadPictureFile stats the path to tell a missing file from an unreadable
 * one, opens it and checks on the descriptor that it is a regular file, then maps it read-only. It
 * takes the turn from Exif unless one is given and reads the kind and size from the header. A JPEG
 * goes first to the scaled libjpeg decode; anything else, or a JPEG that fails, goes through
 * SDL_image within the pixel limit. MappedFile owns the mapping until the call returns.
 */
#include "projector/window/picture_file.h"

#include <SDL_image.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/log.h"
#include "common/exif/exif_orientation.h"
#include "common/picture/picture_size.h"
#include "projector/window/jpeg_picture.h"

namespace vantric::projector {
namespace {

constexpr char kLog[] = "projector";

class MappedFile {
public:
    MappedFile(int fd, size_t size) : size_(size) {
        // An empty file maps nothing and leaves data_ null, so it is reported unreadable.
        if (size == 0) return;
        void* at = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (at != MAP_FAILED) data_ = static_cast<const uint8_t*>(at);
    }
    ~MappedFile() {
        // Unmapped with the same length it was mapped with; a failed mapping is never unmapped.
        if (data_) munmap(const_cast<uint8_t*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Decodes the file only as the kind its size was read from: SDL_image's own guess can take it
// for another kind (an SVG text inside it) whose size nobody checked.
SDL_Surface* DecodeAs(PictureKind kind, SDL_RWops* stream) {
    // Only the decoder for the header's kind is used; a kind outside these cases yields null.
    switch (kind) {
        case PictureKind::Png: return IMG_LoadPNG_RW(stream);
        case PictureKind::Jpeg: return IMG_LoadJPG_RW(stream);
        case PictureKind::Gif: return IMG_LoadGIF_RW(stream);
        case PictureKind::Bmp: return IMG_LoadBMP_RW(stream);
        case PictureKind::Webp: return IMG_LoadWEBP_RW(stream);
        case PictureKind::Tiff: return IMG_LoadTIF_RW(stream);
    }
    return nullptr;
}

}  // namespace

PictureLoad LoadPictureFile(const std::string& path, Picture& picture, ScreenSize screen, std::optional<int> rotation) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        // Only a path that does not exist counts as Missing; every other stat failure is
        // Unreadable.
        if (errno == ENOENT || errno == ENOTDIR) return PictureLoad::Missing;
        VLOG_WARN(kLog, "picture %s: %s", path.c_str(), std::strerror(errno));
        return PictureLoad::Unreadable;
    }
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer before the regular-file check
    // below can refuse it.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        VLOG_WARN(kLog, "picture %s cannot be opened: %s", path.c_str(), std::strerror(errno));
        return PictureLoad::Unreadable;
    }
    // Checked on the open file: what the stat saw may have been replaced since.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        VLOG_WARN(kLog, "picture %s is not a regular file", path.c_str());
        close(fd);
        return PictureLoad::Unreadable;
    }
    const MappedFile file(fd, static_cast<size_t>(info.st_size));
    // A mapping stays valid after its descriptor is closed.
    close(fd);
    if (!file.data()) {
        VLOG_WARN(kLog, "picture %s cannot be read", path.c_str());
        return PictureLoad::Unreadable;
    }
    if (!rotation) {
        ExifInfo exif;
        // Exif that cannot be parsed means no turn.
        rotation = ParseExif(file.data(), file.size(), exif) == kExifOk ? ClockwiseRotationFor(exif.orientation) : 0;
    }
    const std::optional<PictureDimensions> size = ReadPictureSize(std::span(file.data(), file.size()));
    if (!size) {
        VLOG_WARN(kLog, "picture %s is of no kind the projector shows", path.c_str());
        return PictureLoad::Unreadable;
    }
    SurfacePtr surface;
    // Any data starting as a JPEG tries libjpeg first, whatever the header's kind. That decode
    // scales itself down, so the pixel limit below applies only to the fallback.
    if (LooksLikeJpeg(file.data(), file.size())) surface = DecodeJpeg(file.data(), file.size(), *rotation, screen);
    if (!surface) {
        // A 60-megapixel PNG is refused here. A 60-megapixel JPEG decodes at half size above and
        // never reaches this check, unless libjpeg failed.
        if (size->pixels() > kMaxPicturePixels) {
            VLOG_WARN(kLog, "picture %s of %ux%u is larger than %llu pixels: it is not shown", path.c_str(),
                      size->width, size->height, static_cast<unsigned long long>(kMaxPicturePixels));
            return PictureLoad::Unreadable;
        }
        // SDL_RWFromConstMem takes an int size, so a file over INT32_MAX bytes is read only as far
        // as that length.
        SDL_RWops* stream = SDL_RWFromConstMem(file.data(), static_cast<int>(std::min<size_t>(file.size(), INT32_MAX)));
        surface.reset(stream ? DecodeAs(size->kind, stream) : nullptr);
        // The decoders leave the stream open, so it is closed here.
        if (stream) SDL_RWclose(stream);
    }
    if (!surface) {
        VLOG_WARN(kLog, "picture %s cannot be decoded: %s", path.c_str(), IMG_GetError());
        return PictureLoad::Unreadable;
    }
    picture.surface = std::move(surface);
    picture.rotation = *rotation;
    return PictureLoad::Loaded;
}

}  // namespace vantric::projector

#include "projector/window/jpeg_picture.h"

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>

#include "base/log.h"
#include "projector/window/fit_rule.h"

namespace vantric::projector {
namespace {

constexpr char kLog[] = "projector";
// What libjpeg may allocate for one picture.
constexpr long kMaxJpegMemory = 512L * 1024 * 1024;

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back.
struct JumpingErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf back{};
};

void JumpBack(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    VLOG_WARN(kLog, "the JPEG cannot be decoded: %s", text);
    std::longjmp(reinterpret_cast<JumpingErrors*>(info->err)->back, 1);
}

// Warnings of damaged data are not worth a line per picture.
void Quiet(j_common_ptr, int) {}

int CeilDiv(int value, int divisor) { return (value + divisor - 1) / divisor; }

// Decodes into `surface`, made here; false after a libjpeg error (the surface may be set
// and is freed by the caller). Only plain values live in this frame, since an error jumps
// back into it.
bool Decode(const uint8_t* data, size_t size, int rotation, ScreenSize screen, SDL_Surface*& surface) {
    jpeg_decompress_struct info{};
    JumpingErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JumpBack;
    errors.manager.emit_message = Quiet;
    if (setjmp(errors.back) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    // A progressive picture keeps all its coefficients while it decodes: beyond this libjpeg
    // fails cleanly instead of taking the memory.
    info.mem->max_memory_to_use = kMaxJpegMemory;
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(JpegScaleDenominator(
        static_cast<int>(info.image_width), static_cast<int>(info.image_height), rotation, screen));
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_calc_output_dimensions(&info);
    if (static_cast<uint64_t>(info.output_width) * info.output_height > kMaxPicturePixels) {
        VLOG_WARN(kLog, "a %ux%u JPEG is too large even at an eighth of its size", info.image_width, info.image_height);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    surface = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(info.output_width),
                                             static_cast<int>(info.output_height), 32, SDL_PIXELFORMAT_RGB888);
    if (!surface) {
        VLOG_WARN(kLog, "no surface for a %ux%u picture: %s", info.output_width, info.output_height, SDL_GetError());
        jpeg_destroy_decompress(&info);
        return false;
    }
    auto* pixels = static_cast<uint8_t*>(surface->pixels);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + static_cast<size_t>(info.output_scanline) * surface->pitch;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

int JpegScaleDenominator(int pictureWidth, int pictureHeight, int rotation, ScreenSize screen) {
    // The least reduction that keeps the picture within the pixel limit.
    int least = 8;
    for (int denominator : {1, 2, 4}) {
        if (static_cast<uint64_t>(CeilDiv(pictureWidth, denominator)) * CeilDiv(pictureHeight, denominator) <=
            kMaxPicturePixels) {
            least = denominator;
            break;
        }
    }
    const FitRect box = FitPicture(pictureWidth, pictureHeight, rotation, screen.width, screen.height);
    if (box.width <= 0 || box.height <= 0) return least;
    for (int denominator : {8, 4, 2}) {
        if (denominator < least) break;
        if (CeilDiv(pictureWidth, denominator) >= box.width && CeilDiv(pictureHeight, denominator) >= box.height)
            return denominator;
    }
    return least;
}

bool LooksLikeJpeg(const uint8_t* data, size_t size) {
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

SurfacePtr DecodeJpeg(const uint8_t* data, size_t size, int rotation, ScreenSize screen) {
    SDL_Surface* surface = nullptr;
    const bool decoded = Decode(data, size, rotation, screen, surface);
    SurfacePtr owned(surface);
    if (!decoded) owned.reset();
    return owned;
}

}  // namespace vantric::projector

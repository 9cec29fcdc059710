// The x264 exports: one encoder per process, guarded so that init, encode and release may
// come from different threads.
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "band_converter.h"
#include "h264_encoder.h"
#include "mediapack/mediapack.h"
#include "x264_settings.h"

// Each export must match its header's function-pointer type, or the build fails.
static_assert(std::is_same_v<decltype(&X264Init), X264InitFn>);
static_assert(std::is_same_v<decltype(&X264Encode), X264EncodeFn>);
static_assert(std::is_same_v<decltype(&X264EncodeVFlip), X264EncodeVFlipFn>);
static_assert(std::is_same_v<decltype(&X264EncodeChanged), X264EncodeChangedFn>);
static_assert(std::is_same_v<decltype(&X264Release), X264ReleaseFn>);
static_assert(std::is_same_v<decltype(&X264SetFrameRate), X264SetFrameRateFn>);
static_assert(std::is_same_v<decltype(&X264SetBitrate), X264SetBitrateFn>);

namespace {

// Guards g_encoder and g_frame_rate; every export that reads or writes either one takes it.
std::mutex g_mutex;
// Null while no encoder runs; every encode then reports length 0.
std::unique_ptr<mediapack::H264Encoder> g_encoder;
// Only X264Init reads this, so a new rate applies from the next init on.
int g_frame_rate = mediapack::kDefaultFrameRate;

// Shared by X264Encode and X264EncodeVFlip; a null out_length returns before locking.
void EncodeLocked(const uint8_t* frame, int stride, bool bottom_up, uint8_t* out, uint32_t* out_length) {
    if (!out_length) return;
    std::lock_guard lock(g_mutex);
    *out_length = g_encoder ? g_encoder->Encode(frame, stride, bottom_up, out) : 0;
}

}  // namespace

extern "C" {

int X264Init(int pixel_format, int source_width, int source_height, int out_width, int out_height, int bitrate) {
    std::lock_guard lock(g_mutex);
    // The old encoder is destroyed before the new one is built, so no two exist at once; if Create
    // fails, g_encoder stays null.
    g_encoder.reset();
    g_encoder = mediapack::H264Encoder::Create(pixel_format, source_width, source_height, out_width, out_height,
                                               bitrate, g_frame_rate);
    return g_encoder ? 0 : -1;
}

void X264SetFrameRate(int frames_per_second) {
    // Checked before locking because it touches no shared state; a rate outside 1 to kMaxFrameRate
    // is dropped silently.
    if (frames_per_second < 1 || frames_per_second > mediapack::kMaxFrameRate) return;
    std::lock_guard lock(g_mutex);
    g_frame_rate = frames_per_second;
}

int X264SetBitrate(int bitrate) {
    std::lock_guard lock(g_mutex);
    // Returns -1 both without an encoder and when the encoder turns the bitrate down.
    return g_encoder && g_encoder->SetBitrate(bitrate) ? 0 : -1;
}

// flags is not read.
void X264Encode(const uint8_t* frame, int stride, uint8_t* out, uint32_t* out_length, int flags) {
    EncodeLocked(frame, stride, false, out, out_length);
}

void X264EncodeVFlip(const uint8_t* frame, int stride, uint8_t* out, uint32_t* out_length) {
    EncodeLocked(frame, stride, true, out, out_length);
}

void X264EncodeChanged(const uint8_t* frame, int stride, const int32_t* rows, int range_count, uint8_t* out,
                       uint32_t* out_length) {
    if (!out_length) return;
    // The pairs are copied before locking: range_count 2 reads rows[0] to rows[3] as {rows[0],
    // rows[1]} and {rows[2], rows[3]}. With range_count 0 the list stays empty, and EncodeChanged
    // receives it empty.
    std::vector<mediapack::RowRange> changed;
    if (range_count > 0 && rows) {
        changed.reserve(static_cast<std::size_t>(range_count));
        for (int range = 0; range < range_count; ++range) changed.push_back({rows[2 * range], rows[2 * range + 1]});
    }
    // A negative count, or a positive count with null rows, falls back to a full Encode of the
    // frame.
    std::lock_guard lock(g_mutex);
    // Ranges that cannot be read are taken as a change of the whole frame.
    *out_length = !g_encoder ? 0
                  : range_count < 0 || (range_count > 0 && !rows)
                      ? g_encoder->Encode(frame, stride, false, out)
                      : g_encoder->EncodeChanged(frame, stride, changed, out);
}

// Later encodes report length 0 until the next X264Init; the frame rate set earlier is kept.
void X264Release(void) {
    std::lock_guard lock(g_mutex);
    g_encoder.reset();
}

}  // extern "C"

/*
 * Runs one x264 encoder fed from packed BGR or BGRA frames. Create checks the format and sizes and
 * opens x264 with an I420 picture that this object owns. It then picks a converter: a
 * BandConverter that writes straight into that picture when source and output sizes match,
 * otherwise a swscale context whose output frame borrows the picture's planes. Encode converts a
 * whole frame and EncodePicture hands the picture to x264 and copies the unit out. EncodeChanged
 * reuses the previous conversion and redoes only the changed strips, which converted_whole_ allows
 * only after a successful top-down conversion. SetBitrate reconfigures the open encoder between
 * frames.
 */
#include "h264_encoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "band_converter.h"
#include "base/log.h"
#include "mediapack/mediapack.h"
#include "x264_settings.h"

namespace mediapack {
namespace {

// Frames handed to the converter borrow memory that the caller or x264 owns.
void KeepMemory(void*, uint8_t*) {}

// The buffer's free callback does nothing, so dropping the reference never frees memory that the
// caller or x264 owns.
AVBufferRef* BorrowBuffer(const uint8_t* data, std::size_t size) {
    return av_buffer_create(const_cast<uint8_t*>(data), size, KeepMemory, nullptr, AV_BUFFER_FLAG_READONLY);
}

// Scaled frames go through swscale on one thread per core, at most 8.
int ConverterThreadCount() { return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8); }

// Same-size frames: x264's threads wait while the picture is converted, so the encoding thread
// and a helper per other core, up to 8 threads in all, share the conversion.
int StripThreadCount() { return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8); }

// Any failed option or init frees the context and returns null, so the caller checks a single
// pointer.
SwsContext* CreateConverter(AVPixelFormat format, int source_width, int source_height, int out_width, int out_height) {
    SwsContext* converter = sws_alloc_context();
    if (!converter) return nullptr;
    bool set = av_opt_set_int(converter, "srcw", source_width, 0) >= 0 &&
               av_opt_set_int(converter, "srch", source_height, 0) >= 0 &&
               av_opt_set_int(converter, "src_format", format, 0) >= 0 &&
               av_opt_set_int(converter, "dstw", out_width, 0) >= 0 &&
               av_opt_set_int(converter, "dsth", out_height, 0) >= 0 &&
               av_opt_set_int(converter, "dst_format", AV_PIX_FMT_YUV420P, 0) >= 0 &&
               av_opt_set_int(converter, "sws_flags", SWS_BILINEAR, 0) >= 0 &&
               av_opt_set_int(converter, "threads", ConverterThreadCount(), 0) >= 0;
    if (!set || sws_init_context(converter, nullptr, nullptr) < 0) {
        sws_freeContext(converter);
        return nullptr;
    }
    return converter;
}

}  // namespace

std::unique_ptr<H264Encoder> H264Encoder::Create(int pixel_format, int source_width, int source_height, int out_width,
                                                 int out_height, int bitrate, int frame_rate) {
    AVPixelFormat format;
    int bytes_per_pixel;
    if (pixel_format == MEDIAPACK_PIXEL_BGR24) {
        format = AV_PIX_FMT_BGR24;
        bytes_per_pixel = 3;
    } else if (pixel_format == MEDIAPACK_PIXEL_BGRA) {
        format = AV_PIX_FMT_BGRA;
        bytes_per_pixel = 4;
    } else {
        VLOG_ERROR("mediapack", "x264: pixel format %d is neither 3 (BGR24) nor 28 (BGRA)", pixel_format);
        return nullptr;
    }
    // 4:2:0 needs even sizes.
    out_width &= ~1;
    // Clearing the low bit rounds down: 1281x721 becomes 1280x720, and a size of 1 becomes 0 and
    // is refused below.
    out_height &= ~1;
    if (source_width <= 0 || source_height <= 0 || out_width <= 0 || out_height <= 0) {
        VLOG_ERROR("mediapack", "x264: sizes %dx%d -> %dx%d are not usable", source_width, source_height, out_width,
                   out_height);
        return nullptr;
    }

    std::unique_ptr<H264Encoder> self(new (std::nothrow) H264Encoder());
    if (!self) {
        VLOG_ERROR("mediapack", "x264: no memory for the encoder");
        return nullptr;
    }
    self->source_width_ = source_width;
    self->source_height_ = source_height;
    self->bytes_per_pixel_ = bytes_per_pixel;
    self->capacity_ = mediapack_x264_unit_capacity(out_width, out_height);
    // Stored floored for SetBitrate, which compares later requests against it; x264 itself gets
    // bitrate as given below.
    self->stream_bitrate_ = std::max(bitrate, kMinBitrate);

    x264_param_t param;
    if (!ApplyStreamSettings(&param, out_width, out_height, bitrate, frame_rate, EncoderThreadCount())) {
        VLOG_ERROR("mediapack", "x264: the low-latency preset is unknown");
        return nullptr;
    }
    // From here on every failure returns through self, whose destructor frees what was set up so
    // far; picture_allocated_ tells it that the picture exists.
    if (x264_picture_alloc(&self->picture_, X264_CSP_I420, out_width, out_height) < 0) {
        VLOG_ERROR("mediapack", "x264: no memory for a %dx%d picture", out_width, out_height);
        return nullptr;
    }
    self->picture_allocated_ = true;
    self->encoder_ = x264_encoder_open(&param);
    if (!self->encoder_) {
        VLOG_ERROR("mediapack", "x264: the encoder refused %dx%d at %d kbit/s", out_width, out_height,
                   param.rc.i_bitrate);
        return nullptr;
    }
    // Equal sizes need no scaling, so the swscale context and both frames are never made and stay
    // null.
    if (source_width == out_width && source_height == out_height) {
        self->band_converter_ =
            std::make_unique<BandConverter>(bytes_per_pixel, out_width, out_height, StripThreadCount());
        return self;
    }
    self->converter_ = CreateConverter(format, source_width, source_height, out_width, out_height);
    self->source_ = av_frame_alloc();
    self->converted_ = av_frame_alloc();
    if (!self->converter_ || !self->source_ || !self->converted_) {
        VLOG_ERROR("mediapack", "x264: cannot convert %dx%d to %dx%d", source_width, source_height, out_width,
                   out_height);
        return nullptr;
    }
    self->source_->format = format;
    self->source_->width = source_width;
    self->source_->height = source_height;

    // The output frame points at the x264 picture's planes, so swscale writes the I420 result
    // where x264 reads it.
    AVFrame* converted = self->converted_;
    const x264_image_t& image = self->picture_.img;
    converted->format = AV_PIX_FMT_YUV420P;
    converted->width = out_width;
    converted->height = out_height;
    for (int plane = 0; plane < 3; ++plane) {
        converted->data[plane] = image.plane[plane];
        converted->linesize[plane] = image.i_stride[plane];
    }
    // x264 allocates the three planes as one block starting at plane 0.
    std::size_t planes_size = static_cast<std::size_t>(image.plane[2] - image.plane[0]) +
                              static_cast<std::size_t>(image.i_stride[2]) * (out_height / 2);
    // With buf[0] set, sws_scale_frame uses these planes rather than allocating its own; the
    // buffer only borrows them, so freeing the frame leaves x264's picture intact.
    converted->buf[0] = BorrowBuffer(image.plane[0], planes_size);
    if (!converted->buf[0]) {
        VLOG_ERROR("mediapack", "x264: no memory for the converter");
        return nullptr;
    }
    return self;
}

H264Encoder::~H264Encoder() {
    if (encoder_) x264_encoder_close(encoder_);
    if (picture_allocated_) x264_picture_clean(&picture_);
    // sws_freeContext and av_frame_free accept null, so a half-built encoder is torn down by the
    // same code as a complete one.
    sws_freeContext(converter_);
    av_frame_free(&source_);
    av_frame_free(&converted_);
}

bool H264Encoder::ConvertScaled(const uint8_t* frame, int stride, bool bottom_up) {
    const std::size_t stride_bytes = static_cast<std::size_t>(stride);
    // The reference covers stride times height bytes and lives only for this call.
    source_->buf[0] = BorrowBuffer(frame, stride_bytes * source_height_);
    if (!source_->buf[0]) {
        VLOG_ERROR("mediapack", "x264: no memory for a frame reference");
        return false;
    }
    // A bottom-up image is read from its last row upwards.
    source_->data[0] = const_cast<uint8_t*>(bottom_up ? frame + stride_bytes * (source_height_ - 1) : frame);
    // For a 720-row bottom-up frame with a stride of 5120, data[0] is frame + 5120 * 719 and each
    // row step goes back 5120 bytes.
    source_->linesize[0] = bottom_up ? -stride : stride;
    int converted = sws_scale_frame(converter_, converted_, source_);
    // The reference is dropped before the result is checked, so a failed conversion leaves none
    // behind.
    av_buffer_unref(&source_->buf[0]);
    if (converted < 0) {
        VLOG_ERROR("mediapack", "x264: colour conversion failed (%d)", converted);
        return false;
    }
    return true;
}

bool H264Encoder::ConvertInBands(const uint8_t* frame, int stride, bool bottom_up) {
    const x264_image_t& image = picture_.img;
    const I420Planes planes{image.plane[0],    image.i_stride[0], image.plane[1],
                            image.i_stride[1], image.plane[2],    image.i_stride[2]};
    // A bottom-up image is read from its last row upwards.
    const uint8_t* first_row = bottom_up ? frame + static_cast<std::size_t>(stride) * (source_height_ - 1) : frame;
    // The band converter takes the same negative step for a bottom-up image.
    if (!band_converter_->Convert(first_row, bottom_up ? -stride : stride, planes)) {
        VLOG_ERROR("mediapack", "x264: colour conversion failed");
        return false;
    }
    return true;
}

bool H264Encoder::SetBitrate(int bitrate) {
    x264_param_t param;
    x264_encoder_parameters(encoder_, &param);
    // The floor is applied before comparing, so a request below kMinBitrate on a stream created at
    // the floor does not count as lowered.
    const bool lowered = std::max(bitrate, kMinBitrate) < stream_bitrate_;
    ApplyBitrate(&param, bitrate, lowered ? kLoweredBufferMs : kStreamBufferMs);
    // Below the stream's own rate a busy screen drives the encoder to its coarsest quantisers,
    // where a flat area's new colour takes several frames to build up; trellis quantisation
    // keeps the coefficients that carry it, so it mostly shows in the first frame.
    param.analyse.i_trellis = lowered ? 1 : 0;
    // The parameters come from the running encoder, so only what ApplyBitrate sets and the trellis
    // flag differ from the current ones.
    const int result = x264_encoder_reconfig(encoder_, &param);
    if (result < 0) {
        VLOG_ERROR("mediapack", "x264: the bitrate %d kbit/s was refused (%d)", param.rc.i_bitrate, result);
        return false;
    }
    return true;
}

bool H264Encoder::StrideHoldsARow(int stride) {
    // The row size is computed in 64 bits so a large width cannot overflow; 1920 BGRA pixels need
    // a stride of at least 7680.
    if (stride > 0 && stride >= static_cast<int64_t>(source_width_) * bytes_per_pixel_) return true;
    // Logged once per encoder, so a stride that stays wrong does not flood the log.
    if (!reported_stride_) {
        VLOG_ERROR("mediapack", "x264: stride %d does not hold a row of %d pixels", stride, source_width_);
        reported_stride_ = true;
    }
    return false;
}

uint32_t H264Encoder::Encode(const uint8_t* frame, int stride, bool bottom_up, uint8_t* out) {
    if (!frame || !out || !StrideHoldsARow(stride)) return 0;
    const bool converted =
        band_converter_ ? ConvertInBands(frame, stride, bottom_up) : ConvertScaled(frame, stride, bottom_up);
    // Changed rows are counted from the top, so only a top-down conversion can be kept for them.
    converted_whole_ = converted && !bottom_up;
    if (!converted) return 0;
    return EncodePicture(out);
}

uint32_t H264Encoder::EncodeChanged(const uint8_t* frame, int stride, std::span<const RowRange> changed, uint8_t* out) {
    // The scaled path converts only whole frames, so changed rows there, or a picture that cannot
    // be reused, lead to a full top-down Encode.
    if (!converted_whole_ || (!band_converter_ && !changed.empty())) return Encode(frame, stride, false, out);
    if (!frame || !out || !StrideHoldsARow(stride)) return 0;
    // When changed is empty, no conversion happens and the previous picture is encoded again under
    // a new pts.
    if (band_converter_ && !changed.empty()) {
        const x264_image_t& image = picture_.img;
        const I420Planes planes{image.plane[0],    image.i_stride[0], image.plane[1],
                                image.i_stride[1], image.plane[2],    image.i_stride[2]};
        // A failure may leave the picture partly updated, so the flag turns false and the next
        // call converts the frame whole.
        converted_whole_ = band_converter_->ConvertRows(frame, stride, planes, changed);
        if (!converted_whole_) {
            VLOG_ERROR("mediapack", "x264: colour conversion failed");
            return 0;
        }
    }
    return EncodePicture(out);
}

uint32_t H264Encoder::EncodePicture(uint8_t* out) {
    // The pts grows by one for each picture handed to x264, repeats of an unchanged picture
    // included.
    picture_.i_pts = next_pts_++;
    // Every frame leaves the frame type to x264.
    picture_.i_type = X264_TYPE_AUTO;
    x264_nal_t* nals = nullptr;
    int nal_count = 0;
    x264_picture_t encoded;
    int size = x264_encoder_encode(encoder_, &nals, &nal_count, &picture_, &encoded);
    if (size < 0) {
        VLOG_ERROR("mediapack", "x264: encoding failed (%d)", size);
        return 0;
    }
    // x264 gave no unit for this call, which is reported as 0, the same as an error.
    if (size == 0) return 0;
    // A unit larger than out can hold is dropped rather than cut short; the warning is logged only
    // once.
    if (static_cast<uint32_t>(size) > capacity_) {
        if (!reported_oversize_) {
            VLOG_WARN("mediapack", "x264: dropped a unit of %d bytes (capacity %u)", size, capacity_);
            reported_oversize_ = true;
        }
        return 0;
    }
    // x264 lays the payloads of one frame out back to back.
    std::memcpy(out, nals[0].p_payload, static_cast<std::size_t>(size));
    return static_cast<uint32_t>(size);
}

}  // namespace mediapack

#include "x264_settings.h"

#include <algorithm>
#include <thread>

namespace mediapack {

int EncoderThreadCount() { return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4); }

void ApplyBitrate(x264_param_t* param, int bitrate, int bufferMs) {
    const int kbps = std::max(bitrate, kMinBitrate) / 1000;
    param->rc.i_bitrate = kbps;
    param->rc.i_vbv_max_bitrate = kbps;
    param->rc.i_vbv_buffer_size = std::max(1, static_cast<int>(static_cast<int64_t>(kbps) * bufferMs / 1000));
}

bool ApplyStreamSettings(x264_param_t* param, int width, int height, int bitrate, int frameRate, int threads) {
    if (x264_param_default_preset(param, "ultrafast", "zerolatency") < 0) return false;
    param->i_log_level = X264_LOG_ERROR;
    param->i_threads = threads;
    param->b_sliced_threads = 1;
    param->i_width = width;
    param->i_height = height;
    param->i_csp = X264_CSP_I420;
    param->i_fps_num = frameRate;
    param->i_fps_den = 1;
    param->i_timebase_num = 1;
    param->i_timebase_den = frameRate;
    param->i_keyint_max = kKeyFrameSeconds * frameRate;
    param->i_bframe = 0;
    param->b_repeat_headers = 1;
    param->b_annexb = 1;
    // The converter writes limited-range BT.601; say so, so that viewers do not guess.
    param->vui.b_fullrange = 0;
    param->vui.i_colorprim = 6;
    param->vui.i_transfer = 6;
    param->vui.i_colmatrix = 6;
    param->rc.i_rc_method = X264_RC_ABR;
    param->rc.i_qp_min = kMinQuantiser;
    ApplyBitrate(param, bitrate, kStreamBufferMs);
    // No two-pass stats files: x264 copies their default names when it opens and, when it
    // refuses the settings, never frees the copies.
    param->rc.psz_stat_out = nullptr;
    param->rc.psz_stat_in = nullptr;
    return true;
}

}  // namespace mediapack

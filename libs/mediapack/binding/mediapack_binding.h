// The one way programs and tests reach libmediapack.so: the library loaded from a folder and
// its exports resolved by name. A caller names the groups of exports it cannot do without;
// binding fails when the library or one of those exports is missing, and says which.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mediapack/mediapack.h"
#include "platform/process/library_binding.h"

namespace vantric {

// Every export of the library; null where the library lacks it.
struct MediapackApi {
    OpusDecoderInitFn opusDecoderInit = nullptr;
    OpusDecodeFn opusDecode = nullptr;
    OpusDecoderReleaseFn opusDecoderRelease = nullptr;
    OpusEncoderInitFn opusEncoderInit = nullptr;
    OpusEncodeFn opusEncode = nullptr;
    OpusEncoderReleaseFn opusEncoderRelease = nullptr;
    AdpcmCreateContextFn adpcmCreateContext = nullptr;
    AdpcmEncodeBlockFn adpcmEncodeBlock = nullptr;
    AdpcmFreeContextFn adpcmFreeContext = nullptr;
    AdpcmDecodeBlockFn adpcmDecodeBlock = nullptr;
    X264InitFn x264Init = nullptr;
    X264EncodeFn x264Encode = nullptr;
    X264EncodeVFlipFn x264EncodeVFlip = nullptr;
    X264EncodeChangedFn x264EncodeChanged = nullptr;
    X264ReleaseFn x264Release = nullptr;
    X264SetFrameRateFn x264SetFrameRate = nullptr;
    X264SetBitrateFn x264SetBitrate = nullptr;
    HWEncoderInitFn hwEncoderInit = nullptr;
    HWEncderReleaseFn hwEncoderRelease = nullptr;
};

// Exports a caller needs together: Opus (the six Opus exports), Adpcm (the four adpcm_
// exports), X264 (X264Init, X264Encode, X264Release; X264EncodeVFlip, X264EncodeChanged,
// X264SetFrameRate and X264SetBitrate are optional) and HardwareEncoder (HWEncoderInit, HWEncderRelease).
enum class MediapackPart { Opus, Adpcm, X264, HardwareEncoder };

using MediapackBinding = platform::LibraryBinding<MediapackApi>;

// Loads libmediapack.so from `folder` (empty: the program's own folder) and resolves every
// export. nullopt (logged) when the library is missing or lacks an export of a required
// part; `missing`, when given, then names the library file or the export.
std::optional<MediapackBinding> BindMediapack(std::string_view folder, const std::vector<MediapackPart>& required,
                                              std::string* missing = nullptr);

}  // namespace vantric

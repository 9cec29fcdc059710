// Picture decoding that a quitting projector does not wait for. The decoders (libtiff,
// libpng, libjpeg, libwebp) cannot be interrupted, and a picture within the size bound may
// still take seconds: so each picture is decoded on a thread of its own ("picture-decode")
// while the caller waits for it or for a stop, whichever comes first. A decode left behind
// by a stop runs to its end alone, or ends with the process, and its picture is dropped.
// One decode runs at a time in the process: the next one starts only after the one left
// behind, so abandoned decodes never add up in memory.
//
// Threads: each call starts one detached "picture-decode" thread; the caller's thread waits.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "projector/window/picture_file.h"

namespace vantric::projector {

// Runs `decode` on its own thread, one at a time; true once it has run, false when `stop`
// was requested first (`decode` may then still run, and owns whatever it uses; after a stop
// none is started) or no thread could start.
bool DecodeUnlessStopped(std::function<void()> decode, std::stop_token stop);

// LoadPictureFile on a decode thread; nullopt when `stop` came first (nothing is shown then).
std::optional<PictureLoad> LoadPictureFileUnlessStopped(const std::string& path, Picture& picture, ScreenSize screen,
                                                        std::optional<int> rotation, std::stop_token stop);

}  // namespace vantric::projector

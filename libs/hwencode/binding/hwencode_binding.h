// The one way programs and tests reach libhwencode.so: the library loaded from a folder and
// its exports resolved by name. Both exports are optional here: binding fails only when the
// library cannot be loaded, and the caller never starts a stream it could not stop. The
// loader logs the missing library or export.
#pragma once

#include <optional>
#include <string_view>

#include "hwencode/hwencode.h"
#include "platform/process/library_binding.h"

namespace vantric {

// The exports as bound; null where the library lacks one.
struct HwencodeApi {
    CameraStreamStartFn cameraStreamStart = nullptr;
    CameraStreamStopFn cameraStreamStop = nullptr;
};

using HwencodeBinding = platform::LibraryBinding<HwencodeApi>;

// Loads libhwencode.so from `folder` (empty: the program's own folder) and resolves both
// exports; nullopt when the library cannot be loaded.
std::optional<HwencodeBinding> BindHwencode(std::string_view folder);

}  // namespace vantric

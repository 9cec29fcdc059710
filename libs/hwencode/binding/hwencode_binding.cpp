/*
 * Resolves the library's two camera-stream exports by name, each marked optional, so a missing
 * export leaves its pointer null instead of failing the binding.
 */
#include "libs/hwencode/binding/hwencode_binding.h"

namespace vantric {

std::optional<HwencodeBinding> BindHwencode(std::string_view folder) {
    return platform::BindLibrary<HwencodeApi>(folder, "hwencode", [](platform::ExportResolver& r, HwencodeApi& a) {
        constexpr auto kOptional = platform::ExportNeed::Optional;
        r.Resolve("CameraStreamStart", a.cameraStreamStart, kOptional);
        r.Resolve("CameraStreamStop", a.cameraStreamStop, kOptional);
    });
}

}  // namespace vantric

// The pointer for the screen stream's cursor publisher: shape changes (XFixes cursor
// notify), the current image (XFixes cursor image, ARGB) and the position, on a connection
// of the watcher's own (one thread uses it).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/x11_connection.h"

namespace vantric::platform::x11 {

struct CursorImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t hotspotX = 0;
    uint32_t hotspotY = 0;
    std::vector<uint32_t> argb;  // premultiplied, row by row
    std::string name;            // the cursor's name when it was given one, else empty
};

struct PointerPosition {
    int32_t x = 0;
    int32_t y = 0;

    bool operator==(const PointerPosition&) const = default;
};

enum class CursorWake { ShapeChanged, WakeFd, Timeout, Failed };

class CursorWatch {
public:
    static std::unique_ptr<CursorWatch> Open(std::string_view displayName, std::string& error);
    ~CursorWatch() = default;
    CursorWatch(const CursorWatch&) = delete;
    CursorWatch& operator=(const CursorWatch&) = delete;

    // Waits up to timeoutMs (-1: no limit) for a shape change, or for wakeFd (when >= 0) to
    // become readable.
    CursorWake Wait(int timeoutMs, int wakeFd);
    std::optional<CursorImage> CurrentImage();
    std::optional<PointerPosition> Position();

private:
    CursorWatch() = default;

    std::unique_ptr<X11Connection> connection_;
    int fixesEventBase_ = 0;
};

}  // namespace vantric::platform::x11

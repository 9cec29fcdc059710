// Copies of one rectangle of the X screen for the screen stream, on a connection of the
// grabber's own (one capture thread uses it). MIT-SHM when the server offers it, else plain
// XGetImage. With XDamage, WaitForChange sleeps until something inside the rectangle was
// drawn, so an unchanged screen costs no copy and no encode.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/monitors.h"
#include "platform/x11/x11_connection.h"

namespace vantric::platform::x11 {

enum class ScreenChange {
    Damaged,        // the rectangle changed (or damage cannot be watched)
    Timeout,        // nothing changed within the time-out
    LayoutChanged,  // the screen or its monitors changed: open a new grabber
    Failed,         // the connection broke
};

class ScreenGrabber {
public:
    // A grabber for monitor `monitorIndex` in RandR order (the first one when the index is
    // out of range). Null with `error` filled when the display cannot be used.
    static std::unique_ptr<ScreenGrabber> Open(std::string_view displayName, int32_t monitorIndex, std::string& error);
    ~ScreenGrabber();
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    const X11Monitor& monitor() const { return monitor_; }
    int width() const { return monitor_.right - monitor_.left; }
    int height() const { return monitor_.bottom - monitor_.top; }
    bool usesSharedMemory() const { return shm_ != nullptr; }
    bool watchesDamage() const { return damage_ != 0; }

    // Waits up to timeoutMs for drawing inside the rectangle and takes the damage.
    ScreenChange WaitForChange(int timeoutMs);
    // Copies the rectangle; afterwards pixels() holds it top-down as 32-bit BGRX rows of
    // stride() bytes. Only the bands of kBandRows rows that hold damage taken since the last
    // copy are copied again, the whole rectangle the first time and without damage watching.
    // False when the copy failed (for example the screen shrank); the next copy is whole.
    bool Grab();
    const uint8_t* pixels() const { return pixels_; }
    int stride() const { return stride_; }
    // The rows the last Grab copied: pairs (first row, row past the last) counted from the
    // rectangle's top, in order.
    std::span<const int32_t> copiedRows() const { return copiedRows_; }

    // Rows in a band, as many as the encoder converts at a time.
    static constexpr int kBandRows = 16;

private:
    struct Shm;
    ScreenGrabber() = default;
    bool SetUpSharedMemory();
    // Handles every queued event; sets the flags it finds.
    void DrainEvents(bool& damaged, bool& layoutChanged);
    // Takes the damage; true when some of it lies inside the rectangle, whose bands it marks.
    bool TakeDamage();
    // Copies rows [top, bottom) into the image the last whole copy filled.
    bool CopyRows(int top, int bottom);
    bool CopyWhole();

    std::unique_ptr<X11Connection> connection_;
    X11Monitor monitor_;
    std::unique_ptr<Shm> shm_;
    unsigned long damage_ = 0;
    int damageEventBase_ = 0;
    int randrEventBase_ = -1;
    void* plainImage_ = nullptr;  // the last XGetImage result without MIT-SHM
    const uint8_t* pixels_ = nullptr;
    int stride_ = 0;
    // Set once pixels() holds the whole rectangle; then only damaged bands are copied.
    bool copiedWhole_ = false;
    std::vector<bool> damagedBands_;
    std::vector<int32_t> copiedRows_;
};

}  // namespace vantric::platform::x11

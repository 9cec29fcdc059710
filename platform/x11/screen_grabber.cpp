/*
 * Captures one monitor's rectangle of the root window into a 32-bit image and tracks which rows
 * need copying again. Open connects, picks the monitor, checks the depth, prepares MIT-SHM when
 * possible and subscribes to XDamage and RandR screen changes. WaitForChange drains those events
 * and turns damage into marked bands of kBandRows rows. Grab then copies either the whole
 * rectangle or only runs of marked bands into the same image. pixels_ and stride_ point into the
 * shared image or the last XGetImage result.
 */
#include "platform/x11/screen_grabber.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace vantric::platform::x11 {

// The destructor detaches the segment only when attached is set.
struct ScreenGrabber::Shm {
    XShmSegmentInfo info{};
    XImage* image = nullptr;
    bool attached = false;
};

namespace {

Display* Dpy(const std::unique_ptr<X11Connection>& connection) { return connection->display(); }

bool Intersects(const XRectangle& r, const X11Monitor& m) {
    // Uses the monitor's exclusive edges, so damage ending exactly at its left edge lies outside.
    return r.x < m.right && r.x + r.width > m.left && r.y < m.bottom && r.y + r.height > m.top;
}

}  // namespace

std::unique_ptr<ScreenGrabber> ScreenGrabber::Open(std::string_view displayName, int32_t monitorIndex,
                                                   std::string& error) {
    std::unique_ptr<ScreenGrabber> grabber(new ScreenGrabber());
    grabber->connection_ = X11Connection::Open(displayName, error);
    if (!grabber->connection_) return nullptr;
    const std::vector<X11Monitor> monitors = ListMonitors(*grabber->connection_);
    if (monitors.empty()) {
        error = "the screen lists no monitor";
        return nullptr;
    }
    // A negative or too large index falls back to the first monitor instead of failing.
    const size_t index = monitorIndex >= 0 && static_cast<size_t>(monitorIndex) < monitors.size()
                             ? static_cast<size_t>(monitorIndex)
                             : 0;
    grabber->monitor_ = monitors[index];
    if (grabber->width() <= 0 || grabber->height() <= 0) {
        error = "the monitor has no area";
        return nullptr;
    }
    Display* display = Dpy(grabber->connection_);
    // Copies come as 32-bit pixels only from a 24- or 32-bit screen.
    const int depth = DefaultDepth(display, DefaultScreen(display));
    if (depth != 24 && depth != 32) {
        error = "the screen's depth of " + std::to_string(depth) + " bits is not supported (24 or 32 are)";
        return nullptr;
    }
    const Window root = DefaultRootWindow(display);
    // When setup fails shm_ is dropped and copies use XGetImage.
    if (XShmQueryExtension(display) && !grabber->SetUpSharedMemory()) grabber->shm_.reset();

    int damageError = 0;
    int fixesEvent = 0;
    int fixesError = 0;
    if (XDamageQueryExtension(display, &grabber->damageEventBase_, &damageError) &&
        XFixesQueryExtension(display, &fixesEvent, &fixesError)) {
        grabber->damage_ = XDamageCreate(display, root, XDamageReportNonEmpty);
    }
    int randrError = 0;
    if (XRRQueryExtension(display, &grabber->randrEventBase_, &randrError)) {
        XRRSelectInput(display, root, RRScreenChangeNotifyMask);
    } else {
        // -1 keeps DrainEvents from matching event types against a missing RandR base.
        grabber->randrEventBase_ = -1;
    }
    XSync(display, False);
    return grabber;
}

bool ScreenGrabber::SetUpSharedMemory() {
    Display* display = Dpy(connection_);
    const int screen = DefaultScreen(display);
    shm_ = std::make_unique<Shm>();
    shm_->image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                  nullptr, &shm_->info, width(), height());
    // Only 32 bits per pixel is kept, as pixels() promises 32-bit rows.
    if (!shm_->image || shm_->image->bits_per_pixel != 32) return false;
    const size_t bytes = static_cast<size_t>(shm_->image->bytes_per_line) * shm_->image->height;
    shm_->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm_->info.shmid < 0) return false;
    shm_->info.shmaddr = static_cast<char*>(shmat(shm_->info.shmid, nullptr, 0));
    // Removed at once: the segment lives while this process and the server have it attached.
    shmctl(shm_->info.shmid, IPC_RMID, nullptr);
    // shmat reports failure as (char*)-1; nulling it keeps the destructor from calling shmdt on
    // it.
    if (shm_->info.shmaddr == reinterpret_cast<char*>(-1)) {
        shm_->info.shmaddr = nullptr;
        return false;
    }
    shm_->image->data = shm_->info.shmaddr;
    shm_->info.readOnly = False;
    X11ErrorTrap trap(display);
    XShmAttach(display, &shm_->info);
    shm_->attached = trap.Finish() == 0;
    return shm_->attached;
}

ScreenGrabber::~ScreenGrabber() {
    if (!connection_) return;
    Display* display = Dpy(connection_);
    if (damage_) XDamageDestroy(display, damage_);
    if (shm_) {
        // The sync makes the server let go of the segment before this process detaches it;
        // clearing data keeps XDestroyImage from freeing shared memory.
        if (shm_->attached) XShmDetach(display, &shm_->info);
        XSync(display, False);
        if (shm_->image) {
            shm_->image->data = nullptr;
            XDestroyImage(shm_->image);
        }
        if (shm_->info.shmaddr) shmdt(shm_->info.shmaddr);
    }
    if (plainImage_) XDestroyImage(static_cast<XImage*>(plainImage_));
}

void ScreenGrabber::DrainEvents(bool& damaged, bool& layoutChanged) {
    Display* display = Dpy(connection_);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // Other events are read and dropped so the queue never grows.
        if (damage_ && event.type == damageEventBase_ + XDamageNotify) {
            damaged = true;
        } else if (randrEventBase_ >= 0 && event.type == randrEventBase_ + RRScreenChangeNotify) {
            // Updates Xlib's cached screen size after the change.
            XRRUpdateConfiguration(&event);
            layoutChanged = true;
        }
    }
}

bool ScreenGrabber::TakeDamage() {
    Display* display = Dpy(connection_);
    const XserverRegion region = XFixesCreateRegion(display, nullptr, 0);
    // Moves all accumulated damage into region and empties the damage object, so new drawing
    // notifies again.
    XDamageSubtract(display, damage_, None, region);
    int count = 0;
    XRectangle* rects = XFixesFetchRegion(display, region, &count);
    // One flag per band, rounded up: 1080 rows give (1080 + 15) / 16 = 68 bands. resize keeps
    // flags not yet grabbed.
    damagedBands_.resize(static_cast<size_t>((height() + kBandRows - 1) / kBandRows));
    bool inside = false;
    for (int i = 0; i < count; ++i) {
        if (!Intersects(rects[i], monitor_)) continue;
        inside = true;
        // Rows are clipped to the monitor and made relative to its top. Example: y 1070, height 20
        // on a 1080-row monitor at top 0 covers rows 1070-1080, so bands 66 through 1079 / 16 =
        // 67.
        const int top = std::max<int>(rects[i].y, monitor_.top) - monitor_.top;
        const int bottom = std::min<int>(rects[i].y + rects[i].height, monitor_.bottom) - monitor_.top;
        for (int band = top / kBandRows; band <= (bottom - 1) / kBandRows; ++band)
            damagedBands_[static_cast<size_t>(band)] = true;
    }
    if (rects) XFree(rects);
    XFixesDestroyRegion(display, region);
    return inside;
}

ScreenChange ScreenGrabber::WaitForChange(int timeoutMs) {
    // Without damage watching every call reports a change at once.
    if (!damage_) return ScreenChange::Damaged;
    Display* display = Dpy(connection_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        bool damaged = false;
        bool layoutChanged = false;
        DrainEvents(damaged, layoutChanged);
        if (layoutChanged) return ScreenChange::LayoutChanged;
        if (damaged && TakeDamage()) return ScreenChange::Damaged;
        // Damage wholly outside the rectangle is taken and ignored, and events are read again
        // without sleeping.
        if (damaged) continue;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return ScreenChange::Timeout;
        // Sleeps on the connection's socket until the server sends something or the deadline
        // passes; EINTR only restarts the loop.
        pollfd poller{ConnectionNumber(display), POLLIN, 0};
        const int ready = poll(&poller, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return ScreenChange::Failed;
        if (ready > 0 && (poller.revents & (POLLERR | POLLHUP))) return ScreenChange::Failed;
    }
}

bool ScreenGrabber::Grab() {
    copiedRows_.clear();
    // A whole copy is made the first time, after a failed copy, and always without damage
    // watching; it clears every band flag.
    if (!copiedWhole_ || !damage_) {
        copiedWhole_ = CopyWhole();
        damagedBands_.assign(damagedBands_.size(), false);
        if (copiedWhole_) copiedRows_ = {0, height()};
        return copiedWhole_;
    }
    const int bands = static_cast<int>(damagedBands_.size());
    for (int band = 0; band < bands;) {
        if (!damagedBands_[static_cast<size_t>(band)]) {
            ++band;
            continue;
        }
        const int first = band;
        // Adjacent marked bands merge into one copy: bands 3, 4 and 7 give rows 48-80 and 112-128.
        while (band < bands && damagedBands_[static_cast<size_t>(band)])
            damagedBands_[static_cast<size_t>(band++)] = false;
        const int top = first * kBandRows;
        // The last band may hold fewer than kBandRows rows.
        const int bottom = std::min(band * kBandRows, height());
        if (!CopyRows(top, bottom)) {
            // A failed band makes the next Grab copy the whole rectangle.
            copiedWhole_ = false;
            copiedRows_.clear();
            return false;
        }
        copiedRows_.push_back(top);
        copiedRows_.push_back(bottom);
    }
    return true;
}

bool ScreenGrabber::CopyRows(int top, int bottom) {
    Display* display = Dpy(connection_);
    const Window root = DefaultRootWindow(display);
    X11ErrorTrap trap(display);
    if (shm_) {
        // The server writes the image's rows at the offset of its data within the segment: a
        // band is an image as wide as the rectangle whose data starts at the band's first row.
        XImage* image = shm_->image;
        const int fullHeight = image->height;
        // Example: stride 7680 and top 32 start the data 245760 bytes into the segment. The height
        // and data are restored afterwards for the whole copies that follow.
        image->data = shm_->info.shmaddr + static_cast<size_t>(image->bytes_per_line) * top;
        image->height = bottom - top;
        const Bool ok = XShmGetImage(display, root, image, monitor_.left, monitor_.top + top, AllPlanes);
        image->data = shm_->info.shmaddr;
        image->height = fullHeight;
        return trap.Finish() == 0 && ok;
    }
    XImage* image = static_cast<XImage*>(plainImage_);
    // Writes into the image of the last whole copy at row top, so pixels_ and stride_ stay valid.
    XImage* copied = XGetSubImage(display, root, monitor_.left, monitor_.top + top, static_cast<unsigned>(width()),
                                  static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap, image, 0, top);
    return trap.Finish() == 0 && copied != nullptr;
}

bool ScreenGrabber::CopyWhole() {
    Display* display = Dpy(connection_);
    const Window root = DefaultRootWindow(display);
    X11ErrorTrap trap(display);
    if (shm_) {
        const Bool ok = XShmGetImage(display, root, shm_->image, monitor_.left, monitor_.top, AllPlanes);
        if (trap.Finish() != 0 || !ok) return false;
        pixels_ = reinterpret_cast<const uint8_t*>(shm_->image->data);
        stride_ = shm_->image->bytes_per_line;
        return true;
    }
    XImage* image = XGetImage(display, root, monitor_.left, monitor_.top, width(), height(), AllPlanes, ZPixmap);
    if (trap.Finish() != 0 || !image) {
        if (image) XDestroyImage(image);
        return false;
    }
    if (image->bits_per_pixel != 32) {
        XDestroyImage(image);
        return false;
    }
    // The previous image is freed only once the new one is accepted, so a failed copy leaves
    // pixels_ pointing at valid data.
    if (plainImage_) XDestroyImage(static_cast<XImage*>(plainImage_));
    plainImage_ = image;
    pixels_ = reinterpret_cast<const uint8_t*>(image->data);
    stride_ = image->bytes_per_line;
    return true;
}

}  // namespace vantric::platform::x11

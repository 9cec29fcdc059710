/*
 * Manages virtual Xbox 360 pads on an XUSB bus. PlugXboxPad finds a free serial, learns its user
 * index and starts a thread that waits for the game's rumble notifications. Reports are routed to
 * a pad by that user index. Removal takes pads off the list under the lock, then unplugs them and
 * joins their threads outside it. The destructor waits for any asynchronous plugging before
 * unplugging everything, so a plug run cannot add pads during teardown.
 */
#include "service/core/pads/xbox_pads.h"

#include <chrono>

#include "base/log.h"
#include "platform/sync/named_thread.h"

namespace vantric::service {
namespace {

constexpr const char* kLog = "pads";
constexpr uint32_t kLastSerial = 65535;
// A bus that keeps failing a notification request is asked again after a pause, and given
// up on after this many failures in a row.
constexpr auto kNotificationRetryPause = std::chrono::milliseconds(100);
constexpr int kNotificationFailuresAllowed = 50;

}  // namespace

XboxPads::XboxPads(std::shared_ptr<platform::VirtualXusbBus> bus, PadRumbleHook rumble)
    : bus_(std::move(bus)), rumble_(std::move(rumble)) {}

XboxPads::~XboxPads() {
    WaitForPlugging();
    UnplugAllXboxPads();
}

int XboxPads::PlugXboxPad() {
    if (!bus_) return 1;
    auto pad = std::make_unique<Pad>();
    platform::BusResult plugged = platform::BusResult::InUse;
    // Serials are tried from 1 upward only while the bus answers InUse. Any other answer ends the
    // search, so an error on serial 1 is not followed by a try on serial 2.
    for (uint32_t serial = 1; serial <= kLastSerial && plugged == platform::BusResult::InUse; ++serial) {
        plugged = bus_->Plug(serial);
        if (plugged == platform::BusResult::Ok) pad->serial = serial;
    }
    // This covers both a bus error and every serial up to 65535 being in use.
    if (plugged != platform::BusResult::Ok) return 2;
    const std::optional<uint32_t> userIndex = bus_->UserIndex(pad->serial);
    if (!userIndex) {
        bus_->Unplug(pad->serial);
        return 3;
    }
    pad->userIndex = *userIndex;
    const uint32_t serial = pad->serial;
    // The thread captures only the serial, never the Pad, which Free destroys only after joining
    // the thread.
    pad->notifier = platform::StartThread("pad-notify", [this, serial] { NotificationThread(serial); });
    std::lock_guard guard(lock_);
    // The pad is listed last, so a pad that failed a step above is never visible to reports or
    // removal.
    pads_.push_back(std::move(pad));
    return 0;
}

void XboxPads::PlugXboxPadsAsync(int count) {
    plugger_.Start("pad-plug", [this, count] {
        for (int i = 0; i < count; ++i) {
            const int result = PlugXboxPad();
            if (result != 0) VLOG_WARN(kLog, "an Xbox 360 pad was not plugged in (%d)", result);
        }
    });
}

void XboxPads::WaitForPlugging() { plugger_.Wait(); }

void XboxPads::NotificationThread(uint32_t serial) {
    int failures = 0;
    for (;;) {
        const platform::BusNotification n = bus_->WaitNotification(serial);
        // Aborted or NotPlugged follows Free's unplug, which comes before the join, so the thread
        // ends here.
        if (n.result == platform::BusResult::Aborted || n.result == platform::BusResult::NotPlugged) return;
        if (n.result != platform::BusResult::Ok) {
            // Fifty failures in a row, 100 ms apart, give up after about five seconds; any success
            // resets the count.
            if (++failures >= kNotificationFailuresAllowed) {
                VLOG_WARN(kLog, "rumble of pad %u is no longer followed", serial);
                return;
            }
            std::this_thread::sleep_for(kNotificationRetryPause);
            continue;
        }
        failures = 0;
        if (rumble_) rumble_(n.ledNumber, n.smallMotor, n.largeMotor);
    }
}

int XboxPads::SendXboxPadReport(std::span<const uint8_t> report) {
    if (report.empty()) return -1;
    uint32_t serial = 0;
    {
        std::lock_guard guard(lock_);
        // With a single pad, every report goes to it whatever its index byte. With more pads, the
        // first byte must equal a pad's user index.
        if (pads_.size() == 1) {
            serial = pads_.front()->serial;
        } else {
            for (const auto& pad : pads_)
                if (pad->userIndex == report[0]) {
                    serial = pad->serial;
                    break;
                }
        }
    }
    // PlugXboxPad never assigns serial 0, so it marks "no match".
    if (serial == 0) return -1;
    // A matched but malformed report is dropped with 0. A valid one hands the bus the 12 bytes
    // that follow the index and zero bytes.
    if (report.size() != kXboxPadReportSize || report[1] != 0) return 0;
    bus_->Submit(serial, report.subspan(2));
    return 0;
}

void XboxPads::Free(std::unique_ptr<Pad> pad) {
    if (bus_->Unplug(pad->serial) != platform::BusResult::Ok)
        VLOG_WARN(kLog, "the bus did not unplug pad %u", pad->serial);
    // Unplugging first makes the pending WaitNotification return, which lets the join finish.
    if (pad->notifier.joinable()) pad->notifier.join();
}

void XboxPads::RemoveXboxPads(int count) {
    std::list<std::unique_ptr<Pad>> removed;
    {
        std::lock_guard guard(lock_);
        for (int i = 0; i < count && !pads_.empty(); ++i) {
            removed.push_back(std::move(pads_.front()));
            pads_.pop_front();
        }
    }
    for (auto& pad : removed) Free(std::move(pad));
    std::lock_guard guard(lock_);
    // Removal can shift the user indices, so every remaining pad asks the bus again; a pad with no
    // answer gets 0.
    for (auto& pad : pads_) pad->userIndex = bus_->UserIndex(pad->serial).value_or(0);
}

void XboxPads::UnplugAllXboxPads() {
    std::list<std::unique_ptr<Pad>> removed;
    {
        std::lock_guard guard(lock_);
        removed.swap(pads_);
    }
    for (auto& pad : removed) Free(std::move(pad));
}

size_t XboxPads::Count() {
    std::lock_guard guard(lock_);
    return pads_.size();
}

}  // namespace vantric::service

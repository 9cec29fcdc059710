/*
 * Runs a virtual Xbox 360 bus over a PadBackend. Each serial maps to a Target holding its user
 * index, the backend device and a shared Mailbox, where the device's rumble sink stores the latest
 * request. Plug reserves the serial and index under the table lock, makes the device without
 * holding it, then fills the slot or removes it. Submit parses reports and forwards them, and
 * WaitNotification blocks on the mailbox until a request arrives or the mailbox is closed.
 */
#include "platform/pads/xusb_bus.h"

#include <set>
#include <string>

#include "base/log.h"

namespace vantric::platform {

XusbBus::XusbBus(std::shared_ptr<PadBackend> backend) : backend_(std::move(backend)) {}

XusbBus::~XusbBus() {
    // The targets are moved out under the lock and each mailbox is closed, so waiters return
    // Aborted. The devices are destroyed with the local map, outside the table lock.
    std::map<uint32_t, Target> targets;
    {
        std::lock_guard guard(lock_);
        targets.swap(targets_);
    }
    for (auto& [serial, target] : targets) {
        std::lock_guard guard(target.mailbox->lock);
        target.mailbox->closed = true;
        target.mailbox->changed.notify_all();
    }
}

BusResult XusbBus::Plug(uint32_t serial) {
    uint32_t userIndex = 0;
    auto mailbox = std::make_shared<Mailbox>();
    {
        std::lock_guard guard(lock_);
        if (targets_.count(serial)) return BusResult::InUse;
        std::set<uint32_t> used;
        for (const auto& [s, target] : targets_) used.insert(target.userIndex);
        while (used.count(userIndex)) ++userIndex;
        // Held with no device yet, so the serial and the index stay taken while it is made.
        targets_[serial] = Target{userIndex, nullptr, mailbox};
    }
    // The sink holds only a weak reference, so a rumble that arrives after no Target or waiter
    // holds the mailbox is dropped.
    std::weak_ptr<Mailbox> weak = mailbox;
    std::string error;
    std::unique_ptr<XboxPadDevice> device = backend_->CreateXboxPad(
        userIndex,
        [weak](PadRumble rumble) {
            if (const auto box = weak.lock()) {
                std::lock_guard guard(box->lock);
                // Overwrites any request not yet read, so the latest one wins.
                box->pending = rumble;
                box->changed.notify_all();
            }
        },
        error);
    std::lock_guard guard(lock_);
    if (!device) {
        VLOG_WARN("pads", "no Xbox 360 pad for serial %u: %s", serial, error.c_str());
        // Frees the reserved serial and index.
        targets_.erase(serial);
        return BusResult::Failed;
    }
    targets_[serial].device = std::move(device);
    return BusResult::Ok;
}

BusResult XusbBus::Unplug(uint32_t serial) {
    Target target;
    {
        std::lock_guard guard(lock_);
        const auto found = targets_.find(serial);
        // A target still being made counts as not plugged, so Unplug leaves it to Plug.
        if (found == targets_.end() || !found->second.device) return BusResult::NotPlugged;
        target = std::move(found->second);
        targets_.erase(found);
    }
    {
        std::lock_guard guard(target.mailbox->lock);
        target.mailbox->closed = true;
        target.mailbox->changed.notify_all();
    }
    // The device is destroyed outside the table lock; for uinput pads this joins the feedback
    // thread.
    target.device.reset();
    return BusResult::Ok;
}

std::optional<uint32_t> XusbBus::UserIndex(uint32_t serial) {
    std::lock_guard guard(lock_);
    const auto found = targets_.find(serial);
    if (found == targets_.end() || !found->second.device) return std::nullopt;
    return found->second.userIndex;
}

BusResult XusbBus::Submit(uint32_t serial, std::span<const uint8_t> bytes) {
    const std::optional<XusbReport> report = ParseXusbReport(bytes);
    if (!report) return BusResult::Failed;
    std::lock_guard guard(lock_);
    const auto found = targets_.find(serial);
    if (found == targets_.end() || !found->second.device) return BusResult::NotPlugged;
    return found->second.device->Submit(*report) ? BusResult::Ok : BusResult::Failed;
}

BusNotification XusbBus::WaitNotification(uint32_t serial) {
    std::shared_ptr<Mailbox> mailbox;
    uint32_t userIndex = 0;
    {
        std::lock_guard guard(lock_);
        const auto found = targets_.find(serial);
        // Unlike Unplug and Submit, this waits on a target that is still being made.
        if (found == targets_.end()) return {BusResult::NotPlugged};
        mailbox = found->second.mailbox;
        userIndex = found->second.userIndex;
    }
    std::unique_lock guard(mailbox->lock);
    // closed is checked first, so an unplug wins over a request that has not been read.
    mailbox->changed.wait(guard, [&] { return mailbox->closed || mailbox->pending; });
    if (mailbox->closed) return {BusResult::Aborted};
    const PadRumble rumble = *mailbox->pending;
    mailbox->pending.reset();
    // The user index is narrowed to 8 bits and returned as the LED number.
    return {BusResult::Ok, rumble.large, rumble.small, static_cast<uint8_t>(userIndex)};
}

}  // namespace vantric::platform

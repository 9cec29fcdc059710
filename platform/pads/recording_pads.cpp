/*
 * Keeps in-process records for virtual pads instead of making real devices. The backend and every
 * device it hands out share one State through shared_ptr, so the records outlive whichever of them
 * goes first, and all access goes through State's mutex. Creating a pad registers its entry, each
 * Submit or Update appends to that entry's history, and destroying the device erases the entry, so
 * the query methods list only pads present now. Tests read the histories back and send rumble
 * through the sink stored at creation.
 */
#include "platform/pads/recording_pads.h"

namespace vantric::platform {

// Held by the backend and by each device it made; the ordered maps give ascending listings by
// index or number.
struct RecordingPadBackend::State {
    struct XboxPad {
        RumbleSink rumble;
        std::vector<XusbReport> reports;
    };
    struct Joystick {
        std::vector<uint8_t> descriptor;
        std::vector<JoystickPosition> positions;
    };
    mutable std::mutex lock;
    std::map<uint32_t, XboxPad> xboxPads;
    std::map<uint8_t, Joystick> joysticks;
};

namespace {

class RecordingXboxPad : public XboxPadDevice {
public:
    RecordingXboxPad(std::shared_ptr<RecordingPadBackend::State> state, uint32_t userIndex)
        : state_(std::move(state)), userIndex_(userIndex) {}
    // Erasing by key drops the recorded reports and frees the index, so a later CreateXboxPad on
    // it succeeds again.
    ~RecordingXboxPad() override {
        std::lock_guard guard(state_->lock);
        state_->xboxPads.erase(userIndex_);
    }
    bool Submit(const XusbReport& report) override {
        std::lock_guard guard(state_->lock);
        // operator[] finds the entry CreateXboxPad made, because only this device's destructor
        // removes it.
        state_->xboxPads[userIndex_].reports.push_back(report);
        return true;
    }

private:
    std::shared_ptr<RecordingPadBackend::State> state_;
    uint32_t userIndex_;
};

class RecordingJoystick : public JoystickDevice {
public:
    RecordingJoystick(std::shared_ptr<RecordingPadBackend::State> state, uint8_t number)
        : state_(std::move(state)), number_(number) {}
    ~RecordingJoystick() override {
        std::lock_guard guard(state_->lock);
        state_->joysticks.erase(number_);
    }
    bool Update(const JoystickPosition& position) override {
        std::lock_guard guard(state_->lock);
        state_->joysticks[number_].positions.push_back(position);
        return true;
    }

private:
    std::shared_ptr<RecordingPadBackend::State> state_;
    uint8_t number_;
};

}  // namespace

RecordingPadBackend::RecordingPadBackend() : state_(std::make_shared<State>()) {}

std::unique_ptr<XboxPadDevice> RecordingPadBackend::CreateXboxPad(uint32_t userIndex, RumbleSink rumble,
                                                                  std::string& error) {
    std::lock_guard guard(state_->lock);
    // One live device per index is allowed, because each device's destructor erases the entry by
    // key and would otherwise remove another device's records.
    if (state_->xboxPads.count(userIndex)) {
        error = "pad number " + std::to_string(userIndex) + " exists";
        return nullptr;
    }
    // The entry and its sink exist before the device is returned, so InjectRumble finds the pad at
    // once.
    state_->xboxPads[userIndex].rumble = std::move(rumble);
    return std::make_unique<RecordingXboxPad>(state_, userIndex);
}

std::unique_ptr<JoystickDevice> RecordingPadBackend::CreateJoystick(uint8_t number, std::span<const uint8_t> descriptor,
                                                                    std::string& error) {
    std::lock_guard guard(state_->lock);
    if (state_->joysticks.count(number)) {
        error = "joystick " + std::to_string(number) + " exists";
        return nullptr;
    }
    // The descriptor is copied, so the caller's span need not outlive this call.
    state_->joysticks[number].descriptor.assign(descriptor.begin(), descriptor.end());
    return std::make_unique<RecordingJoystick>(state_, number);
}

std::vector<uint32_t> RecordingPadBackend::XboxPads() const {
    std::lock_guard guard(state_->lock);
    std::vector<uint32_t> pads;
    for (const auto& [index, pad] : state_->xboxPads) pads.push_back(index);
    return pads;
}

std::vector<XusbReport> RecordingPadBackend::XboxReports(uint32_t userIndex) const {
    std::lock_guard guard(state_->lock);
    const auto pad = state_->xboxPads.find(userIndex);
    // Returns a copy, which stays valid after the lock is released; an unknown index gives an
    // empty list.
    return pad == state_->xboxPads.end() ? std::vector<XusbReport>{} : pad->second.reports;
}

bool RecordingPadBackend::InjectRumble(uint32_t userIndex, PadRumble rumble) {
    // The sink is copied under the lock and called after it is released, so a sink that calls back
    // into this backend does not deadlock on the non-recursive mutex. A pad whose sink is empty
    // still returns true.
    RumbleSink sink;
    {
        std::lock_guard guard(state_->lock);
        const auto pad = state_->xboxPads.find(userIndex);
        if (pad == state_->xboxPads.end()) return false;
        sink = pad->second.rumble;
    }
    if (sink) sink(rumble);
    return true;
}

std::vector<uint8_t> RecordingPadBackend::Joysticks() const {
    std::lock_guard guard(state_->lock);
    std::vector<uint8_t> numbers;
    for (const auto& [number, joystick] : state_->joysticks) numbers.push_back(number);
    return numbers;
}

std::vector<uint8_t> RecordingPadBackend::JoystickDescriptor(uint8_t number) const {
    std::lock_guard guard(state_->lock);
    const auto joystick = state_->joysticks.find(number);
    return joystick == state_->joysticks.end() ? std::vector<uint8_t>{} : joystick->second.descriptor;
}

std::vector<JoystickPosition> RecordingPadBackend::JoystickPositions(uint8_t number) const {
    std::lock_guard guard(state_->lock);
    const auto joystick = state_->joysticks.find(number);
    return joystick == state_->joysticks.end() ? std::vector<JoystickPosition>{} : joystick->second.positions;
}

}  // namespace vantric::platform

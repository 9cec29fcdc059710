#include "capture/touch/touch_injector.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "libs/tapinject/binding/tapinject_binding.h"
#include "platform/sync/named_thread.h"

namespace vantric::capture {
namespace {

constexpr const char* kLog = "touch";

static_assert(kTouchContactSize == TAP_CONTACT_SIZE && kPenSampleSize == TAP_PEN_SAMPLE_SIZE &&
              kMaxTouchContacts == TAP_MAX_CONTACTS);

// One-slot mailbox between pipe workers and an injector thread. It lives as long as the
// TouchInjector, so a writer can never block on or write into a freed mailbox.
template <size_t Size>
class Mailbox {
public:
    // Waits until the slot is free (or `stop`), then fills it. False when stopped.
    bool Put(std::span<const uint8_t> bytes, const std::atomic<bool>& stop) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return !full_ || stop.load(); });
        if (stop.load()) return false;
        std::memcpy(slot_.data(), bytes.data(), std::min(bytes.size(), Size));
        length_ = std::min(bytes.size(), Size);
        full_ = true;
        changed_.notify_all();
        return true;
    }

    // Waits for a filled slot and hands its bytes to `use` with the slot still held, so the
    // next writer waits until the injection took it. False once `stop` is set.
    template <typename Use>
    bool Take(const std::atomic<bool>& stop, Use&& use) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return full_ || stop.load(); });
        if (stop.load()) return false;
        use(std::span<const uint8_t>(slot_.data(), length_));
        full_ = false;
        changed_.notify_all();
        return true;
    }

    void Wake() {
        std::lock_guard guard(lock_);
        changed_.notify_all();
    }

    void Empty() {
        std::lock_guard guard(lock_);
        full_ = false;
        length_ = 0;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::array<uint8_t, Size> slot_{};
    size_t length_ = 0;
    bool full_ = false;
};

TapRect ToTapRect(const ScreenRect& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

struct TouchInjector::State {
    explicit State(TouchInjectorOptions o) : options(std::move(o)) {}

    TouchInjectorOptions options;

    // Set while no injectors run (also before the first start): writers drop their input.
    std::atomic<bool> stop{true};
    Mailbox<1 + kMaxTouchContacts * kTouchContactSize> touchMailbox;
    Mailbox<kPenSampleSize> penMailbox;

    // Guards the binding; no library and every export null while unloaded.
    std::mutex libraryLock;
    TapinjectBinding tapinject;

    // Start, Stop and the teardown's join are serialised by this lock; the teardown thread
    // itself never takes it, so joining it under the lock cannot deadlock.
    std::mutex controlLock;
    std::thread touchThread;
    std::thread penThread;
    std::atomic<bool> touchAlive{false};
    std::atomic<bool> penAlive{false};
    std::thread teardownThread;
    std::atomic<bool> teardownUnderWay{false};

    void TouchInjectThread();
    void StylusInjectThread();
    // An injector that cannot run ends both: the shared stop releases the writers of either
    // mailbox. Its alive flag is cleared first, so a Start() that still saw it alive set
    // `stop` false before this sets it again.
    void StopWriters() {
        stop = true;
        touchMailbox.Wake();
        penMailbox.Wake();
    }
    void Teardown();
    void JoinTeardown() {
        if (teardownThread.joinable()) teardownThread.join();
    }
};

void TouchInjector::State::TouchInjectThread() {
    InitTouchProc* init = nullptr;
    SendTapInjectProc* send = nullptr;
    DisposeTouchProc* dispose = nullptr;
    {
        std::lock_guard guard(libraryLock);
        init = tapinject.api.initTouch;
        send = tapinject.api.sendTapInject;
        dispose = tapinject.api.disposeTouch;
    }
    if (!init || !send || !dispose) {
        VLOG_WARN(kLog, "touch injection is not available");
        touchAlive = false;
        StopWriters();
        return;
    }
    init(kMaxTouchContacts);
    while (touchMailbox.Take(stop, [&](std::span<const uint8_t> frame) { send(frame[0], frame.data() + 1); })) {
    }
    stop = true;
    dispose();
    touchAlive = false;
}

void TouchInjector::State::StylusInjectThread() {
    InitStylusProc* init = nullptr;
    SendStylusInputProc* send = nullptr;
    DisposeStylusProc* dispose = nullptr;
    {
        std::lock_guard guard(libraryLock);
        init = tapinject.api.initStylus;
        send = tapinject.api.sendStylusInput;
        dispose = tapinject.api.disposeStylus;
    }
    if (!init || !send || !dispose) {
        VLOG_WARN(kLog, "pen injection is not available");
        penAlive = false;
        StopWriters();
        return;
    }
    init();
    while (penMailbox.Take(stop, [&](std::span<const uint8_t> sample) { send(sample.data()); })) {
    }
    stop = true;
    dispose();
    penAlive = false;
}

void TouchInjector::State::Teardown() {
    stop = true;
    touchMailbox.Wake();
    penMailbox.Wake();
    if (touchThread.joinable()) touchThread.join();
    if (penThread.joinable()) penThread.join();
    touchMailbox.Empty();
    penMailbox.Empty();
    {
        std::lock_guard guard(libraryLock);
        tapinject = {};
    }
    teardownUnderWay = false;
}

TouchInjector::TouchInjector(TouchInjectorOptions options) : state_(std::make_unique<State>(std::move(options))) {}

TouchInjector::~TouchInjector() {
    std::lock_guard control(state_->controlLock);
    state_->JoinTeardown();
    state_->Teardown();
}

void TouchInjector::Start() {
    State& s = *state_;
    std::lock_guard control(s.controlLock);
    // A teardown under way would otherwise unload the library under the new injectors.
    s.JoinTeardown();
    s.stop = false;

    bool loadedNow = false;
    {
        std::lock_guard guard(s.libraryLock);
        if (!s.tapinject.library) {
            if (std::optional<TapinjectBinding> bound = BindTapinject(s.options.libraryFolder)) {
                s.tapinject = std::move(*bound);
                loadedNow = true;
            }
        }
    }
    if (loadedNow && s.options.currentLayout) {
        if (std::optional<VirtualScreenLayout> layout = s.options.currentLayout()) UpdateVirtualScreen(*layout);
    }

    if (!s.touchAlive) {
        if (s.touchThread.joinable()) s.touchThread.join();
        s.touchAlive = true;
        s.touchThread = platform::StartThread("touch inject", [&s] { s.TouchInjectThread(); });
        if (!s.touchThread.joinable()) {
            s.touchAlive = false;
            s.StopWriters();
        }
    }
    if (!s.penAlive) {
        if (s.penThread.joinable()) s.penThread.join();
        s.penAlive = true;
        s.penThread = platform::StartThread("pen inject", [&s] { s.StylusInjectThread(); });
        if (!s.penThread.joinable()) {
            s.penAlive = false;
            s.StopWriters();
        }
    }
}

void TouchInjector::Stop() {
    State& s = *state_;
    std::lock_guard control(s.controlLock);
    if (!s.touchAlive || s.teardownUnderWay) return;
    s.JoinTeardown();  // the last teardown has ended; collect its thread
    s.teardownUnderWay = true;
    s.teardownThread = platform::StartThread("touch teardown", [&s] { s.Teardown(); });
    // Without a thread of its own the teardown runs here.
    if (!s.teardownThread.joinable()) s.Teardown();
}

void TouchInjector::SubmitTouch(std::span<const uint8_t> payload) {
    if (payload.empty()) return;
    const uint8_t count = payload[0];
    if (count > kMaxTouchContacts || payload.size() < 1 + size_t{count} * kTouchContactSize) return;
    if (state_->stop) return;
    state_->touchMailbox.Put(payload.first(1 + size_t{count} * kTouchContactSize), state_->stop);
}

void TouchInjector::SubmitStylus(std::span<const uint8_t> payload) {
    if (payload.size() < kPenSampleSize || state_->stop) return;
    state_->penMailbox.Put(payload.first(kPenSampleSize), state_->stop);
}

void TouchInjector::UpdateVirtualScreen(const VirtualScreenLayout& layout) {
    std::lock_guard guard(state_->libraryLock);
    UpdateVirtualScreenProc* update = state_->tapinject.api.updateVirtualScreen;
    if (!update) return;
    const TapRect unionRect = ToTapRect(layout.unionRect);
    const TapRect selected = ToTapRect(layout.selected);
    update(&unionRect, &selected);
}

bool TouchInjector::IsLibraryLoaded() const {
    std::lock_guard guard(state_->libraryLock);
    return state_->tapinject.library != nullptr;
}

void TouchInjector::WaitForTeardown() {
    std::lock_guard control(state_->controlLock);
    state_->JoinTeardown();
}

}  // namespace vantric::capture

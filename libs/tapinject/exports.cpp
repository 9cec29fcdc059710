// The C exports. One injector state per process; every export takes its lock, so the touch
// and pen threads of the helper may call at once.
#include <array>
#include <mutex>

#include "tap_backend.h"
#include "tap_formats.h"
#include "tapinject/tapinject.h"

namespace vantric::tapinject {
namespace {

struct Injector {
    std::mutex lock;
    std::unique_ptr<TapBackend> backend;
    TapRect virtualScreen{};
    TapRect captureMonitor{};

    TapBackend& Backend() {
        if (!backend) backend = MakeTapBackend();
        return *backend;
    }
    TapRect Area() const { return InputArea(virtualScreen, captureMonitor); }
};

Injector& State() {
    static Injector injector;
    return injector;
}

}  // namespace
}  // namespace vantric::tapinject

using vantric::tapinject::State;

extern "C" {

void UpdateVirtualScreen(const TapRect* virtualScreen, const TapRect* captureMonitor) {
    auto& s = State();
    std::lock_guard guard(s.lock);
    s.virtualScreen = virtualScreen ? *virtualScreen : TapRect{};
    s.captureMonitor = captureMonitor ? *captureMonitor : TapRect{};
    s.Backend().Screen(s.virtualScreen, s.captureMonitor);
}

void InitTouch(int maxContacts) {
    auto& s = State();
    std::lock_guard guard(s.lock);
    s.Backend().TouchInit(maxContacts);
}

void SendTapInject(uint8_t count, const uint8_t* contacts) {
    if (count > TAP_MAX_CONTACTS || (count > 0 && !contacts)) return;
    auto& s = State();
    std::lock_guard guard(s.lock);
    const auto points = vantric::tapinject::DecodeContacts(
        count, std::span<const uint8_t>(contacts, size_t{count} * TAP_CONTACT_SIZE), s.Area());
    s.Backend().TouchFrame(points);
}

void DisposeTouch(void) {
    auto& s = State();
    std::lock_guard guard(s.lock);
    s.Backend().TouchDispose();
}

void InitStylus(void) {
    auto& s = State();
    std::lock_guard guard(s.lock);
    s.Backend().PenInit();
}

void SendStylusInput(const uint8_t* sample) {
    if (!sample) return;
    auto& s = State();
    std::lock_guard guard(s.lock);
    s.Backend().PenSample(vantric::tapinject::DecodePenSample(
        std::span<const uint8_t, TAP_PEN_SAMPLE_SIZE>(sample, TAP_PEN_SAMPLE_SIZE), s.Area()));
}

void DisposeStylus(void) {
    auto& s = State();
    std::lock_guard guard(s.lock);
    s.Backend().PenDispose();
}

}  // extern "C"

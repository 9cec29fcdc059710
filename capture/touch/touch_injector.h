// Touch and pen injection inside the capture helper. The request handler hands the
// TouchContacts and StylusSample payloads to this class; two injector threads take them from
// one-slot mailboxes and pass them to libtapinject.so, so a pipe worker never waits for an
// injection to finish (only until the injector took the previous frame).
//
// Ownership and shutdown: the mailboxes live as long as the TouchInjector object, so a writer
// never touches freed memory; Stop() runs the teardown on its own thread and Start() first
// joins a teardown still under way, so a quick stop/start never unloads the library under
// new injector threads. The destructor stops and joins everything.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/protocol/capture_op.h"

namespace vantric::capture {

// A rectangle in virtual-screen pixels (right and bottom exclusive), the RECT of the
// library's UpdateVirtualScreen export.
struct ScreenRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool operator==(const ScreenRect&) const = default;
};

// The virtual-screen union and the capture monitor's rectangle (all zeros when the
// requested monitor index matches no monitor).
struct VirtualScreenLayout {
    ScreenRect unionRect;
    ScreenRect selected;
};

struct TouchInjectorOptions {
    // Folder of libtapinject.so; empty means the program's own folder.
    std::string libraryFolder;
    // Builds the monitor list for the last requested monitor index. Called by Start() after
    // loading the library. Returning nullopt skips the UpdateVirtualScreen call.
    std::function<std::optional<VirtualScreenLayout>()> currentLayout;
};

class TouchInjector {
public:
    explicit TouchInjector(TouchInjectorOptions options);
    ~TouchInjector();
    TouchInjector(const TouchInjector&) = delete;
    TouchInjector& operator=(const TouchInjector&) = delete;

    // CaptureOp::StartTouchStylus: loads the library when it is not loaded (and tells it the
    // current layout), then starts each injector thread that is not running. A start while
    // running changes nothing.
    void Start();

    // CaptureOp::StopTouchStylus: starts the teardown when the touch injector runs and no
    // teardown is under way; returns at once.
    void Stop();

    // CaptureOp::TouchContacts payload: u8 count, then count x 16 contact bytes. Ignored when
    // the count is above 20, the payload is shorter than the count needs, or the injectors
    // are stopped. Blocks until the touch injector took the previous frame.
    void SubmitTouch(std::span<const uint8_t> payload);

    // CaptureOp::StylusSample payload: one 36-byte sample (longer payloads use the first 36
    // bytes; shorter ones are ignored). Ignored when the injectors are stopped.
    void SubmitStylus(std::span<const uint8_t> payload);

    // The monitor list was rebuilt (CaptureOp::StartCapture, CaptureOp::ListMonitors): passes
    // the rectangles to the library when it is loaded.
    void UpdateVirtualScreen(const VirtualScreenLayout& layout);

    // True between a successful load and the end of the teardown.
    bool IsLibraryLoaded() const;

    // Waits for a teardown under way (tests and orderly process exit).
    void WaitForTeardown();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vantric::capture

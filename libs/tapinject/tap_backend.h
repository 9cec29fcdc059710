// Where touch and pen injection goes: uinput devices, the recording file when the tests ask
// for it, or nowhere.
#pragma once

#include <memory>
#include <span>

#include "platform/uinput/input_event_encoder.h"
#include "tapinject/tapinject.h"

namespace vantric::tapinject {

class TapBackend {
public:
    virtual ~TapBackend() = default;
    virtual void Screen(const TapRect& virtualScreen, const TapRect& captureMonitor) = 0;
    virtual void TouchInit(int maxContacts) = 0;
    virtual void TouchFrame(std::span<const platform::TouchPoint> points) = 0;
    virtual void TouchDispose() = 0;
    virtual void PenInit() = 0;
    virtual void PenSample(const platform::PenState& state) = 0;
    virtual void PenDispose() = 0;
};

// The environment setting with which tests ask for the recording back end.
inline constexpr char kRecordSetting[] = "QUOREL_TAPINJECT_RECORD";

// uinput when /dev/uinput can be written; else the recording back end when kRecordSetting is
// "1"; else a back end that drops everything (logged once).
std::unique_ptr<TapBackend> MakeTapBackend();
std::unique_ptr<TapBackend> MakeRecordingBackend();
std::unique_ptr<TapBackend> MakeDroppingBackend();
// Null when /dev/uinput cannot be written.
std::unique_ptr<TapBackend> MakeUinputBackend();

}  // namespace vantric::tapinject

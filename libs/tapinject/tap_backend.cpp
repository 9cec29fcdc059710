// The choice of back end, and the one that drops what it gets when injection is impossible.
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "platform/uinput/uinput_device.h"
#include "tap_backend.h"

namespace vantric::tapinject {
namespace {

class DroppingBackend final : public TapBackend {
public:
    void Screen(const TapRect&, const TapRect&) override {}
    void TouchInit(int) override {}
    void TouchFrame(std::span<const platform::TouchPoint>) override {}
    void TouchDispose() override {}
    void PenInit() override {}
    void PenSample(const platform::PenState&) override {}
    void PenDispose() override {}
};

}  // namespace

std::unique_ptr<TapBackend> MakeDroppingBackend() { return std::make_unique<DroppingBackend>(); }

std::unique_ptr<TapBackend> MakeTapBackend() {
    if (std::unique_ptr<TapBackend> uinput = MakeUinputBackend()) return uinput;
    const char* record = std::getenv(kRecordSetting);
    if (record && std::strcmp(record, "1") == 0) return MakeRecordingBackend();
    VLOG_WARN("tapinject", "touch and pen input are not available: %s cannot be opened by this user",
              platform::kUinputPath);
    return MakeDroppingBackend();
}

}  // namespace vantric::tapinject

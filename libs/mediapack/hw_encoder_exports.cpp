// The hardware-encoder exports. This platform has no hardware video encoder, so the encoder
// never starts; callers then take their software path.
#include <type_traits>

#include "base/log.h"
#include "mediapack/mediapack.h"

static_assert(std::is_same_v<decltype(&HWEncoderInit), HWEncoderInitFn>);
static_assert(std::is_same_v<decltype(&HWEncderRelease), HWEncderReleaseFn>);

namespace {
constexpr int kNoHardwareEncoder = -1;
}

extern "C" {

int HWEncoderInit(int codec, void* device, int width, int height, int frame_rate, int parameter, int64_t bitrate,
                  EncoderFrameProvider provider, EncodedUnitSink sink) {
    VLOG_INFO("mediapack", "no hardware %s encoder on this platform", codec == 0 ? "H.264" : "HEVC");
    return kNoHardwareEncoder;
}

void HWEncderRelease(void) {}

}  // extern "C"

// The capture helper's request handler against arbitrary records from the service: every
// CaptureOp with any payload, over three monitors (one left of and above the origin) and a
// capture session that only keeps its rectangle. There is no display, so input, clipboard
// and the presentation and touch libraries are absent, as in a helper that found none.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/log.h"
#include "capture/capture_helper.h"
#include "common/pipe/pipe_message.h"
#include "fuzz/private_folder.h"

using namespace vantric;
using namespace vantric::capture;

namespace {

class RectSession : public CaptureSession {
public:
    explicit RectSession(ScreenRect rect) : rect_(rect) {}
    void Stop() override {}
    void Pause() override {}
    void Resume() override {}
    ScreenRect CaptureRect() const override { return rect_; }
    uint32_t LimitBitrate(uint32_t) override { return 0; }

private:
    ScreenRect rect_;
};

CaptureHelper& Helper() {
    static CaptureHelper* helper = [] {
        SetLogLevel(LogLevel::Off);
        SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
        CaptureHelperParts parts;
        parts.libraryFolder = fuzz::PrivateFolder("fuzz-capture-request");  // empty: no libraries
        parts.listMonitors = [] {
            return std::vector<platform::x11::X11Monitor>{
                {"left", -1280, -200, 0, 824, false, true},
                {"main", 0, 0, 1920, 1080, true, true},
                {"right", 1920, 0, 4480, 1440, false, true},
            };
        };
        parts.startSession = [](const CaptureOptionsBytes&, const VirtualScreenLayout& layout) {
            return std::make_unique<RectSession>(layout.selected);
        };
        return new CaptureHelper(std::move(parts));
    }();
    return *helper;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CaptureHelper& helper = Helper();
    if (size > MaxPipeMessageSize()) return 0;
    const std::vector<uint8_t> request(data, data + size);
    // One reply buffer, cleared after use, as the pipe worker keeps it.
    static std::vector<uint8_t> reply(MaxPipeMessageSize());
    uint32_t replyLength = 0;
    bool emptyReply = false;
    helper.HandleRequest(request, reply, replyLength, emptyReply, 1);  // all from one connection
    if (replyLength > reply.size() || (emptyReply && replyLength != 0)) std::abort();
    std::fill_n(reply.begin(), replyLength, 0);
    return 0;
}

// Phone input through the real path: datagrams of the phone protocol are dispatched to sinks
// that hand keyboard, mouse and pointer reports and typed text to the service's input part,
// whose synthesizer builds the input records for the capture helper (none runs, so the
// channel drops them as it does while the helper restarts).
#include <cstddef>
#include <cstdint>

#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "fuzz/phone_dispatch_support.h"
#include "platform/net/ipv4.h"
#include "service/core/input/input_service.h"
#include "service/core/phone/phone_message_ring.h"

using namespace vantric;
using namespace vantric::service;

namespace {

class InputSinks : public TouchingSinks {
public:
    explicit InputSinks(InputService& input) : input_(input) {}
    void KeyboardReport(std::span<const uint8_t> p) override { input_.SynthesizeInput(ReportKind::Keyboard, p); }
    void MouseReport(std::span<const uint8_t> p) override { input_.SynthesizeInput(ReportKind::Mouse, p); }
    void PointerControl(std::span<const uint8_t> p) override { input_.HandlePointerControl(p); }
    void SendTextInput(std::u16string_view text) override { input_.SendTextInput(text); }

private:
    InputService& input_;
};

PhoneDispatcher& InputDispatcher() {
    static PhoneDispatcher* const dispatcher = [] {
        SetLogLevel(LogLevel::Off);
        SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
        static PipeEndpoint pipe(kServicePipe, u"fuzz_no_helper");
        InputContext context;
        context.pipe = &pipe;
        static InputService input(context);
        input.OpenInputDevices();
        static InputSinks sinks(input);
        static std::atomic<bool> on{true};
        PhoneDispatchTargets t;
        t.sinks = &sinks;
        t.trafficEnabled = &on;
        return new PhoneDispatcher(std::move(t));
    }();
    return *dispatcher;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PhoneDispatcher& dispatcher = InputDispatcher();
    PhoneMessageRing ring;
    platform::Ipv4Address source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(0x7F000002);
    ring.Push(TransportKind::Udp, &source, data, static_cast<uint32_t>(size), nullptr);
    PhoneRingEntry entry;
    while (ring.Pop(entry)) dispatcher.Dispatch(entry, false);
    return 0;
}

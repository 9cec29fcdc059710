// Wheel steps from a phone (mouse report, pointer wheels) and a viewer (peer mouse report)
// through the input service and the real capture helper under Xvfb: every step is one X
// scroll click (buttons 4 up, 5 down, 6 left, 7 right).
#include <gtest/gtest.h>

#include <X11/X.h>
#include <signal.h>

#include <algorithm>
#include <thread>

#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "service/core/input/input_service.h"
#include "tests/support/program_process.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/event_window.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::service {
namespace {

using test::RecordedEvent;

// Each source is one way a wheel step enters the service; Send turns it into the matching call and
// byte layout.
enum class Source { PhoneReport, ViewerReport, PointerVertical, PointerHorizontal };

struct WheelStep {
    Source source;
    // Signed: negative steps scroll down or left. Send keeps the bits when it narrows to a byte,
    // so -1 arrives as 255 and -2 as 254.
    int8_t steps;
};

struct WheelCase {
    const char* name;
    // All steps are sent in this order, and then a single marker click follows them.
    std::vector<WheelStep> input;
    std::vector<unsigned> clicks;  // the scroll buttons pressed, in order
};

class WheelClicksTest : public testing::Test {
protected:
    // The helper must serve its pipe before the service is built, because the service gets the
    // endpoint at construction and opens its devices at once. A helper that does not answer within
    // ten seconds fails the test here.
    void SetUp() override {
        SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
        test::SharedXvfbDisplay();
        helper_ = std::make_unique<test::ProgramProcess>(QUOREL_CAPTURE_EXE, std::vector<std::string>{});
        ASSERT_TRUE(
            vantric::test::WaitUntil([&] { return endpoint_.AcquireConnection(kCaptureServerPipe, false) != nullptr; },
                                     std::chrono::seconds(10)))
            << "the helper does not serve its pipe";
        InputContext context;
        context.pipe = &endpoint_;
        service_ = std::make_unique<InputService>(context);
        service_->OpenInputDevices();
    }
    // The service is released first, while the helper still serves the pipe. The helper is then
    // sent SIGTERM and must exit with status 0 within ten seconds.
    void TearDown() override {
        service_.reset();
        helper_->Kill(SIGTERM);
        EXPECT_EQ(helper_->WaitForExit(std::chrono::seconds(10)), 0);
    }

    // The phone report carries the wheel in its fourth byte and the viewer report (channel 1) in
    // its fifth. Pointer control puts the steps after tag 3 for vertical and tag 2 for horizontal.
    // In the cases below, horizontal +1 gives button 7 and -1 gives button 6.
    void Send(const WheelStep& step) {
        const auto steps = static_cast<uint8_t>(step.steps);
        switch (step.source) {
            case Source::PhoneReport: service_->SynthesizeInput(ReportKind::Mouse, Bytes{0, 0, 0, steps}); break;
            case Source::ViewerReport: service_->HandleInputChannelMessage(1, Bytes{0, 0, 0, 0, steps}); break;
            case Source::PointerVertical: service_->HandlePointerControl(Bytes{3, steps}); break;
            case Source::PointerHorizontal: service_->HandlePointerControl(Bytes{2, steps}); break;
        }
    }
    // A left click after the steps: once its release arrived, so did every scroll before it.
    void SendMarker() {
        // Button byte 1 presses the left button and the all-zero report releases it, which gives
        // the ButtonRelease of button 1 that the test waits for.
        service_->SynthesizeInput(ReportKind::Mouse, Bytes{1, 0, 0, 0});
        service_->SynthesizeInput(ReportKind::Mouse, Bytes{0, 0, 0, 0});
    }

    using Bytes = std::vector<uint8_t>;
    // Declared before service_, so it is built before, and destroyed after, the service that holds
    // a pointer to it.
    PipeEndpoint endpoint_{kServicePipe, kCaptureServerPipe};
    std::unique_ptr<test::ProgramProcess> helper_;
    std::unique_ptr<InputService> service_;
};

TEST_F(WheelClicksTest, EveryWheelStepIsOneScrollClick) {
    const WheelCase cases[] = {
        {"phone +1", {{Source::PhoneReport, 1}}, {4}},
        {"phone -1", {{Source::PhoneReport, -1}}, {5}},
        {"phone +1 then -1", {{Source::PhoneReport, 1}, {Source::PhoneReport, -1}}, {4, 5}},
        {"phone +3", {{Source::PhoneReport, 3}}, {4, 4, 4}},
        {"viewer +1", {{Source::ViewerReport, 1}}, {4}},
        {"viewer -1 then +1", {{Source::ViewerReport, -1}, {Source::ViewerReport, 1}}, {5, 4}},
        {"viewer +3", {{Source::ViewerReport, 3}}, {4, 4, 4}},
        {"pointer wheel +1", {{Source::PointerVertical, 1}}, {4}},
        {"pointer wheel -2", {{Source::PointerVertical, -2}}, {5, 5}},
        {"horizontal +1 then -1", {{Source::PointerHorizontal, 1}, {Source::PointerHorizontal, -1}}, {7, 6}},
    };
    // One window over the whole Xvfb screen records the events of every case.
    test::EventWindow window(0, 0, test::kXvfbWidth, test::kXvfbHeight);
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without clearing, the previous case's clicks and its marker would still be in the list.
        window.Clear();
        for (const WheelStep& step : c.input) Send(step);
        SendMarker();
        ASSERT_TRUE(window.WaitFor([](const std::vector<RecordedEvent>& events) {
            return std::any_of(events.begin(), events.end(),
                               [](const RecordedEvent& e) { return e.type == ButtonRelease && e.button == 1; });
        }));
        // Only presses of buttons 4 to 7 count. Their releases and the marker's button 1 are
        // skipped, so "phone +3" yields {4, 4, 4} rather than seven events.
        std::vector<unsigned> clicks;
        for (const RecordedEvent& e : window.Events())
            if (e.type == ButtonPress && e.button >= 4 && e.button <= 7) clicks.push_back(e.button);
        EXPECT_EQ(clicks, c.clicks);
    }
}

}  // namespace
}  // namespace vantric::service

// Phone keyboard latency on a private Xvfb: from a KeyboardReport datagram leaving this
// process to the KeyPress at a test window, through the real QuorelService and the
// QuorelCapture it starts; the baseline is a direct XTest key press from this process,
// measured to the same window in the same run. Median and p99 of both and their difference.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/screen/bench_stats.h"
#include "tests/support/running_service.h"
#include "tests/support/x11/event_window.h"
#include "tests/support/x11/xvfb_display.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vantric::test::RecordedEvent;

constexpr uint8_t kKeyboardReport = 3;
constexpr uint8_t kUsageA = 0x04;
constexpr uint16_t kAppStarted = 20;
constexpr int kSamples = 200;

bool Has(const std::vector<RecordedEvent>& events, int type) {
    return std::any_of(events.begin(), events.end(),
                       [&](const RecordedEvent& e) { return e.type == type && e.keysym == XK_a; });
}

// Presses and releases "a" `kSamples` times through `press`/`release`; the press latencies (ms).
std::vector<double> Measure(vantric::test::EventWindow& window, const std::function<void()>& press,
                            const std::function<void()>& release) {
    std::vector<double> latencies;
    for (int i = 0; i < kSamples; ++i) {
        window.Clear();
        const auto start = Clock::now();
        press();
        if (!window.WaitFor([](const auto& events) { return Has(events, KeyPress); }, 2s)) {
            throw std::runtime_error("a key press never arrived");
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        release();
        if (!window.WaitFor([](const auto& events) { return Has(events, KeyRelease); }, 2s)) {
            throw std::runtime_error("a key release never arrived");
        }
        std::this_thread::sleep_for(5ms);
    }
    return latencies;
}

void Row(const char* name, const vantric::bench::Summary& s) {
    std::printf("  %-34s median %6.3f ms  p99 %6.3f ms  mean %6.3f ms  (n=%zu)\n", name, s.median, s.p99, s.mean,
                s.count);
}

}  // namespace

int main() {
    try {
        if (vantric::test::SharedXvfbDisplay().empty()) throw std::runtime_error("Xvfb did not start");
        vantric::test::EventWindow window(0, 0, vantric::test::kXvfbWidth, vantric::test::kXvfbHeight);
        vantric::test::RunningService service;
        if (!service.WaitUntilReady(20s)) throw std::runtime_error("the service or its capture helper did not come up");
        // The desktop app announces itself: phone traffic is taken from now on.
        service.Request(kAppStarted, {}, 300);

        const std::vector<uint8_t> pressReport = {kKeyboardReport, 0, 0, kUsageA, 0, 0, 0, 0, 0};
        const std::vector<uint8_t> releaseReport = {kKeyboardReport, 0, 0, 0, 0, 0, 0, 0, 0};
        const auto sendPress = [&] { service.SendPhoneDatagram(pressReport); };
        const auto sendRelease = [&] { service.SendPhoneDatagram(releaseReport); };
        // The first reports may meet a helper pipe that has only just come up.
        for (int attempt = 0; attempt < 10; ++attempt) {
            window.Clear();
            sendPress();
            sendRelease();
            if (window.WaitFor([](const auto& events) { return Has(events, KeyRelease); }, 1s)) break;
        }

        Display* display = XOpenDisplay(nullptr);
        if (!display) throw std::runtime_error("cannot open the X display");
        const KeyCode keycode = XKeysymToKeycode(display, XK_a);
        const auto xtest = [&](bool down) {
            XTestFakeKeyEvent(display, keycode, down ? True : False, CurrentTime);
            XFlush(display);
        };

        // Alternate the two paths in blocks so both see the same machine state.
        std::vector<double> phone;
        std::vector<double> direct;
        for (int block = 0; block < 2; ++block) {
            auto d = Measure(
                window, [&] { xtest(true); }, [&] { xtest(false); });
            direct.insert(direct.end(), d.begin(), d.end());
            auto p = Measure(window, sendPress, sendRelease);
            phone.insert(phone.end(), p.begin(), p.end());
        }
        XCloseDisplay(display);

        const auto phoneSummary = vantric::bench::Summarise(phone);
        const auto directSummary = vantric::bench::Summarise(direct);
        std::printf("Key press latency to the X test window:\n");
        Row("phone datagram (service + helper)", phoneSummary);
        Row("direct XTest call (baseline)", directSummary);
        std::printf("  overhead: median %.3f ms (goal < 0.3 ms), p99 %.3f ms\n",
                    phoneSummary.median - directSummary.median, phoneSummary.p99 - directSummary.p99);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "input_latency_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}

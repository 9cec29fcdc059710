// Phone input end to end: datagrams on the real service's phone port reach an X window
// through the input service, the capture input channel and the real capture helper.
// gtest comes before the X headers, whose macros it would trip over.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/utf16.h"
#include "common/protocol/service_op.h"
#include "service/core/input/text_chunk_assembler.h"
#include "service/core/phone/phone_protocol.h"
#include "tests/support/running_service.h"
#include "tests/support/x11/event_window.h"
#include "tests/support/x11/x_test_client.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Events = std::vector<RecordedEvent>;

constexpr uint8_t kMouseReport = static_cast<uint8_t>(service::PhoneMsg::MouseReport);
constexpr uint8_t kKeyboardReport = static_cast<uint8_t>(service::PhoneMsg::KeyboardReport);
constexpr uint8_t kTextInputChunk = static_cast<uint8_t>(service::PhoneMsg::TextInputChunk);
constexpr uint8_t kUsageA = 0x04;

bool Has(const Events& events, int type, KeySym keysym) {
    return std::any_of(events.begin(), events.end(),
                       [&](const RecordedEvent& e) { return e.type == type && e.keysym == keysym; });
}

class PhoneInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(SharedXvfbDisplay().empty());
        window_ = std::make_unique<EventWindow>(0, 0, kXvfbWidth, kXvfbHeight);
        service_ = std::make_unique<RunningService>();
        ASSERT_TRUE(service_->WaitUntilReady(20s)) << "the service or its capture helper did not come up";
        // The desktop app announces itself: phone traffic is taken from now on.
        service_->Request(static_cast<uint16_t>(ServiceOp::AppStarted), {}, 300);
    }
    void TearDown() override {
        service_.reset();
        window_.reset();
    }

    // Sends the datagrams (again, while nothing arrived: the helper's pipe may only just
    // have come up) until the window's events satisfy `done`.
    bool SendUntil(const std::vector<Bytes>& datagrams, const std::function<bool(const Events&)>& done) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            for (const Bytes& d : datagrams) {
                if (!service_->SendPhoneDatagram(d)) return false;
            }
            if (window_->WaitFor(done, 2s)) return true;
        }
        return false;
    }

    std::unique_ptr<EventWindow> window_;
    std::unique_ptr<RunningService> service_;
};

TEST_F(PhoneInputTest, KeyboardReportPressesAndReleasesTheKey) {
    const Bytes press = {kKeyboardReport, 0, 0, kUsageA, 0, 0, 0, 0, 0};
    const Bytes release = {kKeyboardReport, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(SendUntil({press, release}, [](const Events& events) {
        return Has(events, KeyPress, XK_a) && Has(events, KeyRelease, XK_a);
    }));
    const Events events = window_->Events();
    const auto down = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.type == KeyPress; });
    const auto up = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.type == KeyRelease; });
    ASSERT_NE(down, events.end());
    EXPECT_EQ(down->keysym, static_cast<KeySym>(XK_a));
    EXPECT_LT(down - events.begin(), up - events.begin());
}

TEST_F(PhoneInputTest, MouseReportMovesThePointer) {
    const auto [startX, startY] = window_->PointerPosition();
    // buttons, dx, dy, wheel
    const Bytes move = {kMouseReport, 0, 20, 10, 0};
    ASSERT_TRUE(SendUntil({move}, [](const Events& events) {
        return std::any_of(events.begin(), events.end(), [](const auto& e) { return e.type == MotionNotify; });
    }));
    const Events events = window_->Events();
    const auto motion =
        std::find_if(events.rbegin(), events.rend(), [](const auto& e) { return e.type == MotionNotify; });
    ASSERT_NE(motion, events.rend());
    EXPECT_GT(motion->rootX, startX);
    EXPECT_GT(motion->rootY, startY);
    EXPECT_EQ(window_->PointerPosition(), std::make_pair(motion->rootX, motion->rootY));
}

TEST_F(PhoneInputTest, TextInChunksIsPastedWhole) {
    std::u16string text;
    while (text.size() * 2 <= service::kTextChunkDataSize) text += u"héllo 你好 ";
    const std::string expected = Utf16ToUtf8(text);

    Bytes bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    // Each chunk: u32 big-endian (text bytes + 2), two unused bytes, at most 1017 text bytes.
    std::vector<Bytes> chunks;
    const uint32_t total = static_cast<uint32_t>(bytes.size()) + 2;
    for (size_t at = 0; at < bytes.size(); at += service::kTextChunkDataSize) {
        Bytes chunk = {kTextInputChunk,
                       static_cast<uint8_t>(total >> 24),
                       static_cast<uint8_t>(total >> 16),
                       static_cast<uint8_t>(total >> 8),
                       static_cast<uint8_t>(total),
                       0,
                       0};
        const size_t n = std::min(service::kTextChunkDataSize, bytes.size() - at);
        chunk.insert(chunk.end(), bytes.begin() + at, bytes.begin() + at + n);
        chunks.push_back(std::move(chunk));
    }
    ASSERT_EQ(chunks.size(), 2u);

    // The text goes onto the clipboard and is pasted with Ctrl+V.
    ASSERT_TRUE(SendUntil(chunks, [](const Events& events) {
        return Has(events, KeyPress, XK_Control_L) && Has(events, KeyPress, XK_v) && Has(events, KeyRelease, XK_v) &&
               Has(events, KeyRelease, XK_Control_L);
    }));
    EXPECT_EQ(ReadSelection("CLIPBOARD", "UTF8_STRING"), expected);
}

}  // namespace
}  // namespace vantric::test

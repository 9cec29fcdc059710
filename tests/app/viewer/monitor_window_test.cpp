// The overlay's monitor window through the real session and link over the recording
// channel: a click on a virtual monitor's remove glyph removes that monitor and does not
// press the monitor's button under it.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "app/viewer/viewer_session.h"
#include "base/byte_io.h"
#include "common/peer/session_messages.h"
#include "tests/app/viewer/overlay_harness.h"
#include "tests/app/viewer/recording_link.h"
#include "tests/app/viewer/test_viewer_app.h"
#include "tests/support/wait_until.h"

namespace vantric::viewer {
namespace {

using test::Bytes;
using namespace std::chrono_literals;

Bytes MonitorList(std::initializer_list<MonitorRecord> records) {
    Bytes out{1, 5, static_cast<uint8_t>(records.size())};
    ByteWriter w(out);
    for (const MonitorRecord& m : records)
        for (uint32_t v : {m.index, m.isVirtual, static_cast<uint32_t>(m.left), static_cast<uint32_t>(m.top),
                           static_cast<uint32_t>(m.right), static_cast<uint32_t>(m.bottom)})
            w.U32Be(v);
    return out;
}

// A session whose link reached the host over the recording channel, its channel open.
class MonitorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_.ipv4 = htonl(INADDR_LOOPBACK);
        const uint32_t peers = link_.peers();
        session_ = std::make_unique<ViewerSession>(app_, &host_, nullptr, link_.options());
        session_->StartSignalling();
        ASSERT_TRUE(link_.Settle(peers, true));
    }

    test::TestViewerApp app_;
    LanHostRecord host_;
    test::RecordingLink link_;
    std::unique_ptr<ViewerSession> session_;
};

TEST_F(MonitorWindowTest, TheRemoveGlyphRemovesItsMonitorOnlyAndLeavesTheCurrentOneForMonitorZero) {
    const MonitorRecord real{0, 0, 0, 0, 1920, 1080};
    const MonitorRecord current{1, 1, 1920, 0, 3200, 1080};
    const MonitorRecord other{2, 1, 3200, 0, 4480, 1080};
    ASSERT_TRUE(link_.Deliver(MonitorList({real, current, other})));
    ASSERT_TRUE(link_.Deliver({1, 6, 1}));
    ASSERT_TRUE(vantric::test::WaitUntil([&] { return session_->currentMonitor() == current; }));

    session_->monitorWindowOpen = true;
    test::OverlayHarness overlay(*session_, OverlayTexts::From(app_));
    overlay.Frame();
    overlay.Frame();
    ImGuiWindow* layout = overlay.WindowNamed("/layout_");
    ASSERT_NE(layout, nullptr);
    // Where the overlay puts each monitor: the desktop fitted into the 500 x 300 area less a
    // 50-pixel margin, centred; the glyph is 30 x 30 at the button's top right, 3 inside.
    const DesktopRect desktop = session_->desktop();
    const float fit = std::min(400.0f / static_cast<float>(desktop.right - desktop.left),
                               200.0f / static_cast<float>(desktop.bottom - desktop.top));
    const float offsetX = 50 + (400 - static_cast<float>(desktop.right - desktop.left) * fit) / 2;
    const float offsetY = 50 + (200 - static_cast<float>(desktop.bottom - desktop.top) * fit) / 2;
    const auto glyphCentre = [&](const MonitorRecord& m) {
        const float right = layout->Pos.x + offsetX + static_cast<float>(m.right - desktop.left) * fit;
        const float top = layout->Pos.y + offsetY + static_cast<float>(m.top - desktop.top) * fit;
        return ImVec2(right - 33 + 15, top + 3 + 15);
    };

    struct Case {
        const char* name;
        MonitorRecord monitor;
        std::vector<Bytes> sent;
    };
    const Case cases[] = {
        {"another virtual monitor", other, {{0, 0x0A, 1}}},
        {"the current virtual monitor", current, {{0, 0x0A, 1}, {1, 5, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link_.ClearSent();
        const ImVec2 at = glyphCentre(c.monitor);
        overlay.Click(at.x, at.y);
        EXPECT_EQ(link_.Sent(), c.sent);
    }
}

// The host answers an added virtual monitor with its monitors: without a new virtual one the
// add was refused, and the monitor window says so until the next try.
TEST_F(MonitorWindowTest, ARefusedVirtualMonitorIsToldInTheMonitorWindow) {
    const MonitorRecord real{0, 0, 0, 0, 1920, 1080};
    const MonitorRecord added{1, 1, 1920, 0, 3200, 1080};
    ASSERT_TRUE(link_.Deliver(MonitorList({real})));
    ASSERT_TRUE(vantric::test::WaitUntil([&] { return session_->monitors().size() == 1; }));
    session_->monitorWindowOpen = true;
    test::OverlayHarness overlay(*session_, OverlayTexts::From(app_));
    const auto contentHeight = [&] {
        overlay.Frame();
        overlay.Frame();
        ImGuiWindow* window = overlay.WindowNamed("###monitors");
        return window ? window->ContentSize.y : 0.0f;
    };
    const float plain = contentHeight();
    ASSERT_GT(plain, 0.0f);

    struct Case {
        const char* name;
        Bytes answer;  // 04 05 and the host's monitors after the try
        bool refused;
        size_t monitors;
    };
    Bytes refusedWithList = MonitorList({real});
    refusedWithList[0] = 4;
    Bytes addedList = MonitorList({real, added});
    addedList[0] = 4;
    const Case cases[] = {
        {"no list", {4, 5}, true, 1},
        {"the same monitors", refusedWithList, true, 1},
        {"one virtual monitor more", addedList, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session_->AddVirtualMonitor();
        ASSERT_TRUE(link_.Deliver(c.answer));
        ASSERT_TRUE(vantric::test::WaitUntil([&] { return session_->monitors().size() == c.monitors; }));
        ASSERT_TRUE(vantric::test::WaitUntil([&] { return session_->virtualMonitorRefused == c.refused; }));
        EXPECT_EQ(contentHeight() > plain, c.refused) << "the refusal's line";
    }
}

}  // namespace
}  // namespace vantric::viewer

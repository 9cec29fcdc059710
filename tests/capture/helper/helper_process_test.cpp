// The real QuorelCapture program under Xvfb, driven through its pipe as the service would.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <signal.h>

#include "base/byte_io.h"
#include "base/utf16.h"
#include "common/input/input_record.h"
#include "common/protocol/capture_op.h"
#include "tests/capture/helper/capture_client.h"
#include "tests/support/program_process.h"
#include "tests/support/x11/event_window.h"
#include "tests/support/x11/x_test_client.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

// Each test starts its own helper under the shared Xvfb and keeps one pipe connection to it.
// TearDown then ends the helper with SIGTERM and expects exit code 0.
class HelperProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shared display has to be up before the helper starts, because the helper ends with
        // an error when it finds no usable desktop, as UnusableDesktopEndsWithAnError shows.
        SharedXvfbDisplay();
        helper_ = std::make_unique<ProgramProcess>(QUOREL_CAPTURE_EXE, std::vector<std::string>{});
        // Connect keeps retrying for up to ten seconds by default, since the pipe need not be
        // served yet right after the program starts.
        auto client = CaptureClient::Connect();
        ASSERT_TRUE(client) << "the helper does not serve its pipe";
        client_.emplace(std::move(*client));
    }
    void TearDown() override {
        // The pipe connection is closed first, so the helper has no client attached when SIGTERM
        // arrives.
        client_.reset();
        if (helper_) {
            helper_->Kill(SIGTERM);
            EXPECT_EQ(helper_->WaitForExit(std::chrono::seconds(10)), 0);
        }
    }

    std::unique_ptr<ProgramProcess> helper_;
    std::optional<CaptureClient> client_;
};

TEST_F(HelperProcessTest, ReplyTableAnswersOnlyWhereItSays) {
    // The probe byte, unknown types, short payloads and the no-reply operations.
    ASSERT_TRUE(client_->SendRaw(std::vector<uint8_t>{0xFF}));
    // kCaptureOpLast + 1 is the first type past the known operations; 0xFFFF below is unknown too
    // and also carries a payload.
    ASSERT_TRUE(client_->Send(static_cast<uint16_t>(kCaptureOpLast + 1)));
    ASSERT_TRUE(client_->Send(uint16_t{0xFFFF}, std::vector<uint8_t>{1, 2}));
    // 79 bytes is one short of the 80-byte StartCapture sent further down, which gets no reply
    // either.
    ASSERT_TRUE(client_->Send(CaptureOp::StartCapture, std::vector<uint8_t>(79)));
    ASSERT_TRUE(client_->Send(CaptureOp::PresentationOpen, std::vector<uint8_t>(2)));  // shorter than its field
    ASSERT_TRUE(client_->Send(CaptureOp::PresentationRun, std::vector<uint8_t>(8)));
    ASSERT_TRUE(client_->Send(CaptureOp::PresentationExitRun));
    ASSERT_TRUE(client_->Send(CaptureOp::PresentationSelectSlide, std::vector<uint8_t>(8)));
    ASSERT_TRUE(client_->Send(CaptureOp::MoveCursor, std::vector<uint8_t>{0, 0, 0, 0}));
    ASSERT_TRUE(client_->Send(CaptureOp::PauseCapture));
    ASSERT_TRUE(client_->Send(CaptureOp::ResumeCapture));
    ASSERT_TRUE(client_->Send(CaptureOp::TouchContacts, std::vector<uint8_t>{0}));
    ASSERT_TRUE(client_->Send(CaptureOp::StylusSample, std::vector<uint8_t>(36)));
    ASSERT_TRUE(client_->Send(CaptureOp::StartCapture, std::vector<uint8_t>(80)));
    ASSERT_TRUE(client_->Send(CaptureOp::PresentationClose));
    ASSERT_TRUE(client_->Send(CaptureOp::InjectInput, std::vector<uint8_t>(39)));
    // Three bytes is one short of the four-byte limit that
    // ABitrateLimitWithoutAStreamAnswersThatNothingIsEncoded gets an answer for.
    ASSERT_TRUE(client_->Send(CaptureOp::LimitEncoderBitrate, std::vector<uint8_t>(3)));
    EXPECT_TRUE(client_->NothingAnsweredBefore());
    // StopCapture answers 1 also without a session, twice in a row.
    EXPECT_TRUE(client_->NothingAnsweredBefore());
}

TEST_F(HelperProcessTest, ABitrateLimitWithoutAStreamAnswersThatNothingIsEncoded) {
    ASSERT_TRUE(client_->Send(CaptureOp::LimitEncoderBitrate, std::vector<uint8_t>{0x40, 0x42, 0x0F, 0x00}));
    // With no running stream, the full four-byte limit is answered with four zero bytes. The same
    // operation with three bytes got no answer at all in the reply-table test.
    const auto reply = client_->Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (std::vector<uint8_t>{0, 0, 0, 0}));
}

// Two rounds show that the queries stay empty both before and after a PresentationOpen, and that
// PresentationOpen can be sent again.
TEST_F(HelperProcessTest, PresentationQueriesAnswerEmptyWithoutAPresentation) {
    const std::vector<uint8_t> slideArgs(16);
    const std::vector<uint8_t> selector{0};
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(client_->Send(CaptureOp::PresentationGetTitles));
        // Read must return an engaged optional holding zero bytes, which is an empty reply; a
        // closed connection would give nullopt and fail the comparison.
        EXPECT_EQ(client_->Read(), std::vector<uint8_t>{});
        ASSERT_TRUE(client_->Send(CaptureOp::PresentationGetSlideImage, slideArgs));
        EXPECT_EQ(client_->Read(), std::vector<uint8_t>{});
        ASSERT_TRUE(client_->Send(CaptureOp::PresentationGetDetail, selector));
        EXPECT_EQ(client_->Read(), std::vector<uint8_t>{});
        // Bind the library that lies beside the program; it sees no presentation window
        // here, so it has no slide to render.
        std::vector<uint8_t> folder(kPresentationFolderFieldSize);
        // The field starts as kPresentationFolderFieldSize zero bytes and the UTF-16LE path is
        // copied to its start, so everything after the path stays zero.
        const auto path = Utf16LeBytes(u"/tmp");
        std::copy(path.begin(), path.end(), folder.begin());
        ASSERT_TRUE(client_->Send(CaptureOp::PresentationOpen, folder));
        // Open answers a single 1 each round, yet the next round's queries still come back empty.
        EXPECT_EQ(client_->Read(), std::vector<uint8_t>{1});
    }
    ASSERT_TRUE(client_->Send(CaptureOp::PresentationClose));
    // PresentationClose sends no reply; the StopCapture check proves that.
    EXPECT_TRUE(client_->NothingAnsweredBefore());
}

TEST_F(HelperProcessTest, ClipboardTextSetThroughThePipeIsReadByAnotherClient) {
    // Each text, one with accented, CJK and surrogate-pair characters and one empty, goes out as
    // UTF-16LE. Each must be answered with 1 and then read back as UTF-8 by a separate X client.
    for (const std::string& text : {std::string("héllo 你好 😀"), std::string()}) {
        ASSERT_TRUE(client_->Send(CaptureOp::SetClipboardText, Utf16LeBytes(Utf8ToUtf16(text))));
        EXPECT_EQ(client_->Read(), std::vector<uint8_t>{1});
        EXPECT_EQ(ReadSelection("CLIPBOARD", "UTF8_STRING"), text);
    }
}

TEST_F(HelperProcessTest, ListMonitorsFollowsTheRandrLayout) {
    // The virtual monitor already lies right of A at x 1920, so no payload (empty, 0 or 1) moves
    // it, and all three replies must be equal.
    ASSERT_TRUE(DefineMonitors({{"A", 0, 0, 1920, 1080, true}, {kVirtualDisplayName, 1920, 0, 1280, 720, false}}));
    for (const auto& payload : {std::vector<uint8_t>{}, std::vector<uint8_t>{0}, std::vector<uint8_t>{1}}) {
        ASSERT_TRUE(client_->Send(CaptureOp::ListMonitors, payload));
        const auto reply = client_->Read();
        ASSERT_TRUE(reply);
        // 49 bytes is one count byte plus two records of six 4-byte big-endian fields: 1 + 2 × 24.
        ASSERT_EQ(reply->size(), 49u);
        ByteReader in(reply->data(), reply->size());
        EXPECT_EQ(in.U8(), 2);
        // The virtual record's right edge is 3200 = 1920 + 1280. The first two fields are 0,0 for
        // A and 1,1 for the virtual monitor.
        const int32_t expected[2][6] = {{0, 0, 0, 0, 1920, 1080}, {1, 1, 1920, 0, 3200, 720}};
        for (const auto& record : expected) {
            for (const int32_t field : record) EXPECT_EQ(in.I32Be(), field);
        }
    }
    DeleteMonitors({"A", kVirtualDisplayName});
}

TEST_F(HelperProcessTest, ExtendMovesAClonedVirtualMonitorRightOfTheOthers) {
    ASSERT_TRUE(DefineMonitors({{"A", 0, 0, 1920, 1080, true}, {kVirtualDisplayName, 0, 0, 1280, 720, false}}));
    ASSERT_TRUE(client_->Send(CaptureOp::ListMonitors, std::vector<uint8_t>{0}));
    auto reply = client_->Read();
    ASSERT_TRUE(reply && reply->size() == 49u);
    // Offset 33 is 1 + 24 + 8, the third field (left edge) of the second record. With payload 0
    // the virtual monitor keeps left 0 and still overlaps A.
    EXPECT_EQ(ByteReader(reply->data() + 33, 4).I32Be(), 0);  // still cloned without the flag
    ASSERT_TRUE(client_->Send(CaptureOp::ListMonitors, std::vector<uint8_t>{1}));
    reply = client_->Read();
    ASSERT_TRUE(reply && reply->size() == 49u);
    // With payload 1 the same offset holds all four edges: the monitor now starts at A's right
    // edge, 1920, and keeps its 1280 × 720 size.
    ByteReader in(reply->data() + 33, 16);
    const int32_t left = in.I32Be(), top = in.I32Be(), right = in.I32Be(), bottom = in.I32Be();
    EXPECT_EQ(left, 1920);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(right, 3200);
    EXPECT_EQ(bottom, 720);
    DeleteMonitors({"A", kVirtualDisplayName});
}

TEST_F(HelperProcessTest, ExtendRemovesAVirtualMonitorThatTheScreenCannotMakeRoomFor) {
    // Wider than any X screen can grow beside the real monitor.
    ASSERT_TRUE(DefineMonitors({{"A", 0, 0, 1920, 1080, true}, {kVirtualDisplayName, 0, 0, 32000, 720, false}}));
    ASSERT_TRUE(client_->Send(CaptureOp::ListMonitors, std::vector<uint8_t>{1}));
    const auto reply = client_->Read();
    ASSERT_TRUE(reply);
    // 25 bytes is the count byte plus a single 24-byte record, so the virtual monitor that could
    // not be placed is left out of the reply instead of staying cloned.
    ASSERT_EQ(reply->size(), 25u) << "only the real monitor is left";
    ByteReader in(reply->data(), reply->size());
    EXPECT_EQ(in.U8(), 1);
    for (const int32_t field : {0, 0, 0, 0, 1920, 1080}) EXPECT_EQ(in.I32Be(), field);
    DeleteMonitors({"A", kVirtualDisplayName});
}

TEST_F(HelperProcessTest, InputFramesReachTheDesktop) {
    // The window covers the whole Xvfb screen, so it receives both the injected key events and the
    // pointer motion.
    EventWindow window(0, 0, kXvfbWidth, kXvfbHeight);
    const auto keyRecord = [](uint16_t scan, uint32_t flags) {
        const auto bytes = input::EncodeInputRecord(input::MakeKeyboardInput(0, scan, flags));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    // Whole frames, as the service's input channel writes them.
    ASSERT_TRUE(client_->SendWholeFrame(CaptureOp::InjectInput, keyRecord(0x1E, input::kKeyEventScanCode)));
    ASSERT_TRUE(client_->SendWholeFrame(CaptureOp::InjectInput,
                                        keyRecord(0x1E, input::kKeyEventScanCode | input::kKeyEventKeyUp)));
    std::vector<uint8_t> position(8);
    // The absolute position is two big-endian 32-bit values. 32768 and 16384 are half and a
    // quarter of the range, which the checks below expect at 1920,270 on this display.
    ByteWriter(position.data(), position.size()).U32Be(32768);
    ByteWriter(position.data() + 4, 4).U32Be(16384);
    ASSERT_TRUE(client_->SendWholeFrame(CaptureOp::MoveMouseAbsolute, position));
    // Waiting for both the key release and the motion at 1920,270 makes sure all three frames have
    // reached the server before the events are inspected.
    ASSERT_TRUE(window.WaitFor([](const auto& events) {
        return std::any_of(events.begin(), events.end(), [](const auto& e) { return e.type == KeyRelease; }) &&
               std::any_of(events.begin(), events.end(),
                           [](const auto& e) { return e.type == MotionNotify && e.rootX == 1920 && e.rootY == 270; });
    }));
    const auto events = window.Events();
    const auto press = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.type == KeyPress; });
    ASSERT_NE(press, events.end());
    EXPECT_EQ(press->keysym, static_cast<KeySym>(XK_a));
    EXPECT_EQ(window.PointerPosition(), std::make_pair(1920, 270));
    // Input frames are never answered; the StopCapture check at the end proves it.
    EXPECT_TRUE(client_->NothingAnsweredBefore());
}

// An environment the helper must refuse to run in, with a label for failure messages and the
// variables to override.
struct UnusableDesktop {
    const char* what;
    std::map<std::string, std::string> env;
};

TEST(HelperProcessStart, UnusableDesktopEndsWithAnError) {
    SharedXvfbDisplay();
    // The shared display is running, so each case differs from a working start only by its
    // environment overrides.
    const UnusableDesktop cases[] = {
        {"no display", {{"DISPLAY", ""}}},
        {"wayland", {{"WAYLAND_DISPLAY", "wayland-0"}}},
        {"wayland session", {{"XDG_SESSION_TYPE", "wayland"}}},
        {"display that does not answer", {{"DISPLAY", ":999"}}},
    };
    for (const auto& c : cases) {
        ProgramProcess helper(QUOREL_CAPTURE_EXE, {}, c.env);
        // Every case must end by itself with exit code 2 within ten seconds.
        EXPECT_EQ(helper.WaitForExit(std::chrono::seconds(10)), 2) << c.what;
    }
}

}  // namespace
}  // namespace vantric::test

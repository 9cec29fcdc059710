// The session's handling of the host's messages, seen in its state and in what it asks of
// the desktop app, hostile ones included (cursor pictures bounded by their PNG header before
// anything decodes them, monitor rectangles far out of range left out before any
// arithmetic). Its link has no data-channel library here, so nothing goes out.
#include "app/viewer/viewer_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "base/byte_io.h"
#include "common/peer/session_messages.h"
#include "common/peer/stream_config.h"
#include "tests/app/viewer/overlay_harness.h"
#include "tests/app/viewer/test_viewer_app.h"

namespace vantric::viewer {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

class ViewerSessionTest : public ::testing::Test {
protected:
    ViewerSessionTest() {
        host_.ipv4 = htonl(INADDR_LOOPBACK);
        ClientOptions options;
        options.libraryFolder = "/nonexistent-folder";
        // With this folder the link finds no data-channel library, so tests drive the session only
        // through OnPeerMessage and its public calls.
        session_ = std::make_unique<ViewerSession>(app_, &host_, nullptr, options);
    }
    // A whole host message: type byte first.
    void Receive(const Bytes& message) {
        // The first byte becomes the message type and the rest becomes its payload. An empty
        // message would read past the end.
        session_->OnPeerMessage(message[0], std::span<const uint8_t>(message).subspan(1));
    }
    bool Asked(ServiceOp op) {
        // True when any recorded request to the app used `op`.
        for (const auto& [asked, payload] : app_.requests())
            if (asked == op) return true;
        return false;
    }

    test::TestViewerApp app_;
    LanHostRecord host_;
    std::unique_ptr<ViewerSession> session_;
};

TEST_F(ViewerSessionTest, SignInMethodsOpenThePasswordPromptOrSendTheAccountCredential) {
    struct Case {
        const char* name;
        Bytes methods;
        bool signedIn;
        bool prompt;
        bool credential;
    };
    // Each case gives the methods the host offers after the {9, 1} header, together with whether
    // the app reports being signed in. From these it gives whether the prompt opens and whether
    // the account credential is asked for.
    const Case cases[] = {
        {"password only", {9, 1, 0}, false, true, false},
        {"account only, signed out", {9, 1, 1}, false, false, false},
        {"both, signed in", {9, 1, 1, 0}, true, false, true},
        {"both, signed out", {9, 1, 1, 0}, false, true, false},
        {"no methods", {9, 1}, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestViewerApp app;
        app.signedIn = c.signedIn;
        ClientOptions options;
        options.libraryFolder = "/nonexistent-folder";
        {
            // The inner scope destroys the session before the app's requests are read.
            ViewerSession session(app, &host_, nullptr, options);
            session.OnPeerMessage(c.methods[0], std::span<const uint8_t>(c.methods).subspan(1));
            EXPECT_EQ(session.passwordPrompt.load(), c.prompt);
        }
        bool asked = false;
        // The credential counts as asked for if any request used GetCredential.
        for (const auto& [op, payload] : app.requests()) asked |= op == ServiceOp::GetCredential;
        EXPECT_EQ(asked, c.credential);
    }
}

TEST_F(ViewerSessionTest, AWrongPasswordShowsTheErrorUntilTheSignInIsAccepted) {
    Receive({9, 1, 0});
    Receive(BuildSignInStatus(SignInStatus::WrongPassword));
    EXPECT_TRUE(session_->passwordPrompt);
    EXPECT_TRUE(session_->wrongPassword);
    Receive(BuildSignInStatus(SignInStatus::AwaitingConfirmation));
    // The error stays while the host awaits confirmation. Only Accepted clears it, which also
    // closes the prompt and marks the field to be cleared.
    EXPECT_TRUE(session_->wrongPassword);
    Receive(BuildSignInStatus(SignInStatus::Accepted));
    EXPECT_FALSE(session_->passwordPrompt);
    EXPECT_FALSE(session_->wrongPassword);
    EXPECT_TRUE(session_->clearPassword);
    EXPECT_TRUE(session_->signedIn);
}

TEST_F(ViewerSessionTest, ThePasswordGoesToTheServiceForItsDigest) {
    // Writes straight into the session's buffer, as the overlay's field would.
    std::strcpy(session_->passwordBuffer(), "typed secret");
    // Without this answer the hash request would fail.
    app_.Answer(ServiceOp::HashSha256, Bytes(32, 0xAB));
    session_->SubmitPassword();
    const auto requests = app_.requests();
    ASSERT_FALSE(requests.empty());
    // The last request is the digest request, and its payload is the typed text as plain bytes.
    EXPECT_EQ(requests.back().first, ServiceOp::HashSha256);
    EXPECT_EQ(std::string(requests.back().second.begin(), requests.back().second.end()), "typed secret");
}

Bytes Monitors(uint8_t subtypeCategory, uint8_t subtype, std::initializer_list<MonitorRecord> records) {
    // Three header bytes, with the record count in one byte, then six big-endian 32-bit values per
    // record. Negative coordinates are cast to uint32 and sent as their two's-complement bits. Two
    // records make 3 + 2 × 24 = 51 bytes.
    Bytes out{subtypeCategory, subtype, static_cast<uint8_t>(records.size())};
    ByteWriter w(out);
    for (const MonitorRecord& m : records) {
        for (uint32_t v : {m.index, m.isVirtual, static_cast<uint32_t>(m.left), static_cast<uint32_t>(m.top),
                           static_cast<uint32_t>(m.right), static_cast<uint32_t>(m.bottom)})
            w.U32Be(v);
    }
    return out;
}

TEST_F(ViewerSessionTest, MonitorListsAndSwitchesKeepTheCurrentMonitor) {
    const MonitorRecord first{0, 0, 0, 0, 1920, 1080};
    const MonitorRecord second{1, 1, 1920, 0, 3200, 720};
    Receive(Monitors(1, 5, {first, second}));
    EXPECT_EQ(session_->monitors().size(), 2u);
    // The desktop is the union of the monitors: left and top are 0, right is max(1920, 3200) =
    // 3200, and bottom is max(1080, 720) = 1080.
    EXPECT_EQ(session_->desktop(), (DesktopRect{0, 0, 3200, 1080}));
    // Selects the monitor whose record has index 1.
    Receive({1, 6, 1});
    EXPECT_EQ(session_->currentMonitor(), second);
    // A display change: the current monitor's record is refreshed from the new list.
    const MonitorRecord moved{1, 1, 1920, 0, 3840, 1080};
    // Sent under a different category and subtype. The current monitor keeps index 1 but takes the
    // new rectangle.
    Receive(Monitors(4, 0x0B, {first, moved}));
    EXPECT_EQ(session_->currentMonitor(), moved);
    // An unknown index changes nothing.
    Receive({1, 6, 7});
    EXPECT_EQ(session_->currentMonitor(), moved);
    // Asking for the monitor already shown returns false. Asking for another returns true.
    EXPECT_FALSE(session_->RequestMonitor(1)) << "the current monitor is not asked for again";
    EXPECT_TRUE(session_->RequestMonitor(0));
}

TEST_F(ViewerSessionTest, TheStreamStartEndsTheWaitAndTheHostsStopEndsTheSession) {
    Receive(Monitors(1, 5, {{0, 0, 0, 0, 800, 600}, {2, 0, 800, 0, 1600, 600}}));
    Receive({1, 0});  // too short: nothing
    EXPECT_TRUE(session_->waiting);
    // The byte selects by the record's own index: 2 is the second record, not a third one.
    Receive({1, 0, 2, 0});
    EXPECT_FALSE(session_->waiting);
    EXPECT_EQ(session_->currentMonitor().index, 2u);
    EXPECT_FALSE(session_->quitRequested);
    Receive({1, 3});
    EXPECT_TRUE(session_->quitRequested);
    session_->End();
    // A second End must leave the session ended without failing.
    session_->End();
    EXPECT_TRUE(session_->ended);
}

TEST_F(ViewerSessionTest, CursorRecordsAndRumbleBecomeRequestsForTheWindow) {
    // A cursor record as one whole media packet: sequence, indicator 0, record.
    Bytes packet{13, 0, 1, 0};
    // Byte 3 of the record is 0 here. CursorMessage sets it to 1 for a visible cursor, so this
    // record hides the cursor.
    const Bytes hiddenIbeam{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0x01};
    packet.insert(packet.end(), hiddenIbeam.begin(), hiddenIbeam.end());
    Receive(packet);
    EXPECT_TRUE(session_->cursorHidden);
    const std::optional<CursorRequest> cursor = session_->TakeCursorRequest();
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->systemId, 32513u);
    // A request is handed out once. A second Take finds none.
    EXPECT_FALSE(session_->TakeCursorRequest());

    Receive({4, 1, 2, 0x80, 0xFF});
    const std::optional<RumbleRequest> rumble = session_->TakeRumbleRequest();
    ASSERT_TRUE(rumble);
    EXPECT_EQ(rumble->pad, 2);
    // Each rumble byte becomes a 16-bit value with the byte in both halves: 0x80 gives 0x8080 =
    // 32896, and 0xFF gives 0xFFFF = 65535. The pad comes from the third byte.
    EXPECT_EQ(rumble->high, 32896);
    EXPECT_EQ(rumble->low, 65535);
    Receive({4, 1, 2});  // short: nothing
    EXPECT_FALSE(session_->TakeRumbleRequest());
}

// The start of a PNG: signature and an IHDR chunk of that size (the rest is not needed to
// read the size).
Bytes PngHeader(uint32_t width, uint32_t height) {
    // The 8-byte PNG signature is followed by the IHDR chunk's length 13 and its type. Then come
    // width and height as big-endian values, bit depth 8, colour type 6, three zero bytes and four
    // zero CRC bytes, 33 bytes in all.
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    ByteWriter w(out);
    w.U32Be(width);
    w.U32Be(height);
    out.insert(out.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return out;
}

// A cursor message: one whole media packet holding a visible picture cursor record.
Bytes CursorMessage(const Bytes& image) {
    // A 24-byte record comes before the picture, and only byte 3, the visibility, is set.
    Bytes record(24, 0);
    record[3] = 1;  // visible
    record.insert(record.end(), image.begin(), image.end());
    Bytes message{13, 0, 1, 0};
    message.insert(message.end(), record.begin(), record.end());
    return message;
}

TEST_F(ViewerSessionTest, CursorPicturesAreTakenOnlyWhenTheirPngHeaderNamesAtMost256x256) {
    struct Case {
        const char* name;
        Bytes image;
        bool taken;
    };
    Bytes notPng = PngHeader(32, 32);
    // Byte 1 is the 'P' of the signature.
    notPng[1] = 'J';
    Bytes wrongChunk = PngHeader(32, 32);
    // Byte 12 is the 'I' of "IHDR".
    wrongChunk[12] = 'X';
    Bytes cut = PngHeader(32, 32);
    // Twenty bytes keep the width but cut off the height.
    cut.resize(20);
    // The limit includes 256 in each direction. A zero width and a width of 0xFFFFFFFF are refused
    // as well.
    const Case cases[] = {
        {"32x32", PngHeader(32, 32), true},
        {"256x256", PngHeader(256, 256), true},
        {"8000x8000", PngHeader(8000, 8000), false},
        {"257 wide", PngHeader(257, 16), false},
        {"257 high", PngHeader(16, 257), false},
        {"no pixels", PngHeader(0, 16), false},
        {"4 billion wide", PngHeader(0xFFFFFFFF, 1), false},
        {"not a PNG", notPng, false},
        {"no IHDR first", wrongChunk, false},
        {"cut inside the header", cut, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receive(CursorMessage(c.image));
        const std::optional<CursorRequest> request = session_->TakeCursorRequest();
        EXPECT_EQ(request.has_value(), c.taken);
        if (request) {
            // A picture that is taken is passed on whole and unchanged.
            EXPECT_EQ(request->png, c.image);
        }
        EXPECT_FALSE(session_->cursorHidden) << "the visibility is still taken";
    }
}

TEST_F(ViewerSessionTest, MonitorRectanglesFarOutOfRangeAreLeftOutBeforeAnyArithmetic) {
    const int32_t kMin = INT32_MIN;
    const int32_t kMax = INT32_MAX;
    Receive(Monitors(1, 5,
                     {{0, 1, 0, 0, 1920, 1080},            // kept
                      {1, 1, kMin, kMin, kMax, kMax},      // the whole range
                      {2, 1, kMax - 10, 0, kMax, 100},     // at the far right
                      {3, 1, -100, kMin, 100, kMin + 10},  // at the top
                      {4, 1, 100, 100, 50, 200},           // inverted
                      {5, 1, 1920, 0, 3200, 720}}));       // kept
    const std::vector<MonitorRecord> monitors = session_->monitors();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].index, 0u);
    EXPECT_EQ(monitors[1].index, 5u);
    // Only the two kept records enter the union: 0 to 3200 across and 0 to 1080 down.
    EXPECT_EQ(session_->desktop(), (DesktopRect{0, 0, 3200, 1080}));

    // The monitor window and the pointer mapping work on what was kept.
    Receive({1, 6, 5});
    // Opening the monitor window and drawing two frames draws the list of kept monitors.
    session_->monitorWindowOpen = true;
    test::OverlayHarness overlay(*session_, OverlayTexts::From(app_));
    overlay.Frame();
    overlay.Frame();
    // Maps the centre of a 100×100 view onto the kept monitor 5 that was just selected.
    EXPECT_TRUE(MapPointer(50, 50, {0, 0, 100, 100}, session_->currentMonitor(), session_->desktop()));
}

TEST(ViewerStreamRequestTest, ThePictureSizeFollowsTheSetting) {
    const std::pair<std::u16string, std::pair<uint32_t, uint32_t>> cases[] = {
        {u"2160p", {3840, 2160}}, {u"1440p", {2560, 1440}}, {u"720p", {1280, 720}},
        {u"1080p", {1920, 1080}}, {u"", {1920, 1080}},      {u"foo", {1920, 1080}}};
    for (const auto& [effect, size] : cases) {
        // The monitor index 3 passes through into the config. Frame rate, cursor options and codec
        // have the same values in every case.
        const Bytes request = BuildViewerStreamRequest(effect, 3);
        ASSERT_EQ(request.size(), kStreamConfigSize);
        const std::optional<StreamConfig> config = ParseStreamConfig(request);
        ASSERT_TRUE(config);
        EXPECT_EQ(config->requestedWidth, size.first);
        EXPECT_EQ(config->requestedHeight, size.second);
        EXPECT_EQ(config->monitorIndex, 3);
        EXPECT_EQ(config->frameRate, 60);
        EXPECT_EQ(config->standardCursorIds, 1);
        EXPECT_EQ(config->cursorMoveUpdates, 0);
        EXPECT_EQ(config->encoderCodec, 0);
    }
}

}  // namespace
}  // namespace vantric::viewer

// How a session ends as the user sees it, through the real session and link over the
// recording channel and the real overlay drawn without a window: the host's refusals and a
// channel that never opened each show their popup, and its Close button ends the session.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <thread>

#include "app/viewer/viewer_session.h"
#include "common/peer/session_messages.h"
#include "tests/app/viewer/overlay_harness.h"
#include "tests/app/viewer/recording_link.h"
#include "tests/app/viewer/test_viewer_app.h"
#include "tests/support/wait_until.h"

namespace vantric::viewer {
namespace {

using vantric::test::WaitUntil;

using test::Bytes;
using namespace std::chrono_literals;

// Matches the message that Connect waits for on an opened channel: at least two bytes, the first 4
// and the second 2.
bool IsHello(const Bytes& m) { return m.size() >= 2 && m[0] == 4 && m[1] == 2; }

class SessionOutcomesTest : public ::testing::Test {
protected:
    SessionOutcomesTest() {
        host_.ipv4 = htonl(INADDR_LOOPBACK);
        host_.hostId = std::string(32, 'C');
    }
    // A session whose link reached the host and whose channel opened (or not).
    std::unique_ptr<ViewerSession> Connect(bool open) {
        // The peer count is read before the session exists, so Settle can wait for the peer this
        // session adds, then open its channel or leave it unopened as `open` asks.
        const uint32_t peers = link_.peers();
        auto session = std::make_unique<ViewerSession>(app_, &host_, nullptr, link_.options());
        session->StartSignalling();
        EXPECT_TRUE(link_.Settle(peers, open));
        if (open) {
            // A hello means the session is running on the channel, so a test's first delivered
            // message reaches a session that has started; a negative index means none came within
            // 20 seconds.
            EXPECT_GE(link_.WaitSent(IsHello, 20s), 0) << "no hello on the opened channel";
        }
        return session;
    }
    // A session on an opened channel whose host asked for the password.
    std::unique_ptr<ViewerSession> ConnectAskedForPassword() {
        std::unique_ptr<ViewerSession> session = Connect(true);
        // A sign-in methods message offering the password alone, as in the "password only" case of
        // viewer_session_test.
        EXPECT_TRUE(link_.Deliver({9, 1, 0}));
        EXPECT_TRUE(WaitUntil([&] { return session->passwordPrompt.load(); })) << "no password prompt";
        return session;
    }
    // Clicks the Close button at the bottom left of the popup on top; the actions.
    OverlayActions ClickClose(test::OverlayHarness& overlay) {
        ImGuiWindow* popup = overlay.WindowNamed(overlay.TopPopup());
        // With no popup on top there is nothing to click, and the empty actions come back, so a
        // later `quit` check fails instead of clicking at random.
        if (!popup) return {};
        const ImGuiStyle& style = ImGui::GetStyle();
        // The button is as tall as ImGui's frame height, the font size plus the frame padding
        // above and below. The click lands 60 pixels right of the left padding, inside the first
        // button, and half a button above the bottom padding, at its vertical centre.
        const float buttonHeight = ImGui::GetFontSize() + style.FramePadding.y * 2;
        return overlay.Click(popup->Pos.x + style.WindowPadding.x + 60,
                             popup->Pos.y + popup->Size.y - style.WindowPadding.y - buttonHeight / 2);
    }

    test::TestViewerApp app_;
    LanHostRecord host_;
    test::RecordingLink link_;
};

TEST_F(SessionOutcomesTest, EachRefusalAndAFailedChannelShowTheirPopupWhoseCloseEndsTheSession) {
    struct Case {
        const char* name;
        bool open;     // the channel opens
        Bytes status;  // the host's answer, when the channel opened
        const char* title;
        const char* text;
    };
    // Every case shares the title and differs only in the detail text. The last case delivers no
    // status because its channel never opens.
    const Case cases[] = {
        {"refused", true, BuildSignInStatus(SignInStatus::Refused), "IDS_CONNECT_FAILED", "IDS_CONNECT_REFUSED"},
        {"rejected by the host's user", true, BuildSignInStatus(SignInStatus::RejectedByUser), "IDS_CONNECT_FAILED",
         "IDS_CONNECT_REJECTED"},
        {"credential refused", true, BuildSignInStatus(SignInStatus::CredentialRefused), "IDS_CONNECT_FAILED",
         "IDS_CREDENTIAL_REFUSED"},
        {"easy access off", true, BuildSignInStatus(SignInStatus::EasyAccessOff), "IDS_CONNECT_FAILED",
         "IDS_EASY_ACCESS_OFF"},
        {"channel never opened", false, {}, "IDS_CONNECT_FAILED", "IDS_CHECK_CONNECTION"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ViewerSession> session = Connect(c.open);
        if (!c.status.empty()) {
            ASSERT_TRUE(link_.Deliver(c.status));
        }
        // Waits for whichever ending this case leads to: a refusal code, a failed connection or a
        // lost peer.
        ASSERT_TRUE(WaitUntil([&] { return session->refusal != 0 || session->connectFailed || session->peerLost; }));
        EXPECT_FALSE(session->ShowsSpinner());
        test::OverlayHarness overlay(*session, OverlayTexts::From(app_));
        overlay.Frame();
        // The popup is read after a second frame, so one opened while the first frame was drawn is
        // already in place.
        overlay.Frame();
        // TestViewerApp returns each text key unchanged, so the keys themselves appear. ImGui
        // shows the part before "###" as the title and takes the window's id from the part after
        // it, giving for example "IDS_CONNECT_FAILED###IDS_CONNECT_REFUSED".
        EXPECT_EQ(overlay.TopPopup(), std::string(c.title) + "###" + c.text);
        // Cleared so that the stop looked for below must have been sent after the Close click.
        link_.ClearSent();
        EXPECT_TRUE(ClickClose(overlay).quit) << "Close ends the session";
        EXPECT_TRUE(session->ended);
        // A channel that never opened cannot carry anything, so only the opened cases wait for {1,
        // 1}.
        if (c.open) {
            EXPECT_GE(link_.WaitSent([](const Bytes& m) { return m == Bytes{1, 1}; }, 1s), 0) << "the stream's stop";
        }
    }
}

TEST_F(SessionOutcomesTest, AwaitingConfirmationKeepsTheSpinnerAndALostChannelSaysTheSessionEnded) {
    std::unique_ptr<ViewerSession> session = Connect(true);
    ASSERT_TRUE(link_.Deliver(BuildSignInStatus(SignInStatus::AwaitingConfirmation)));
    // AwaitingConfirmation alone does not sign in. The session is signed in only after Accepted,
    // and it keeps its spinner until a stream starts.
    ASSERT_TRUE(link_.Deliver(BuildSignInStatus(SignInStatus::Accepted)));
    ASSERT_TRUE(WaitUntil([&] { return session->signedIn.load(); }));
    EXPECT_EQ(session->refusal, 0);
    EXPECT_TRUE(session->ShowsSpinner()) << "waiting for the stream";
    // Reports a closed peer straight to the session instead of through the link.
    session->OnPeerState(kRtcPeerClosed);
    test::OverlayHarness overlay(*session, OverlayTexts::From(app_));
    overlay.Frame();
    overlay.Frame();
    EXPECT_EQ(overlay.TopPopup(), "IDS_DISCONNECTED###IDS_DISCONNECT_DETAIL");
}

TEST_F(SessionOutcomesTest, AfterAWrongPasswordTheFieldKeepsTheKeyboardForTheNextTry) {
    // Without an answer, TestViewerApp returns nothing for the hash request. Thirty-two bytes is
    // the size of a SHA-256 digest.
    app_.Answer(ServiceOp::HashSha256, Bytes(32, 0xAB));
    std::unique_ptr<ViewerSession> session = ConnectAskedForPassword();
    ASSERT_TRUE(session->passwordPrompt);
    test::OverlayHarness overlay(*session, OverlayTexts::From(app_));
    overlay.Frame();
    overlay.Frame();
    EXPECT_TRUE(overlay.TypingInField()) << "the field has the keyboard when the popup opens";
    // Cleared so the password message found next was sent for this submission.
    link_.ClearSent();
    overlay.TypeAndEnter("wrong1");
    // The password message has more than two bytes, the first 4 and the second 1.
    ASSERT_GE(link_.WaitSent([](const Bytes& m) { return m.size() > 2 && m[0] == 4 && m[1] == 1; }, 5s), 0)
        << "no password sent";
    ASSERT_TRUE(link_.Deliver(BuildSignInStatus(SignInStatus::WrongPassword)));
    ASSERT_TRUE(WaitUntil([&] { return session->wrongPassword.load(); }));
    overlay.Frame();
    overlay.Frame();
    // The second TypeAndEnter below relies on the field still having the keyboard.
    EXPECT_TRUE(overlay.TypingInField()) << "the field lost the keyboard after the submission";
    EXPECT_EQ(overlay.TopPopup(), "IDS_PASSWORD_REQUIRED###password");
    overlay.TypeAndEnter("pass1234");
    // Each submission asks the service for the digest of what the field held.
    std::vector<std::string> digested;
    // requests() returns a copy taken under the app's lock, so iterating it needs no lock.
    for (const auto& [op, payload] : app_.requests())
        if (op == ServiceOp::HashSha256) digested.emplace_back(payload.begin(), payload.end());
    EXPECT_EQ(digested, (std::vector<std::string>{"wrong1", "pass1234"})) << "the second try was appended";
}

TEST_F(SessionOutcomesTest, AHostGoneWhileThePasswordIsAskedShowsTheDisconnectedPopupWhoseCloseEnds) {
    std::unique_ptr<ViewerSession> session = ConnectAskedForPassword();
    ASSERT_TRUE(session->passwordPrompt);
    test::OverlayHarness overlay(*session, OverlayTexts::From(app_));
    overlay.Frame();
    overlay.Frame();
    ASSERT_EQ(overlay.TopPopup(), "IDS_PASSWORD_REQUIRED###password");
    // Closing the link loses the peer while the password popup is still open.
    link_.Close();
    ASSERT_TRUE(WaitUntil([&] { return session->peerLost.load(); }));
    // Two modal popups would close each other every frame: the ending one must stay on top.
    for (int frame = 0; frame < 4; ++frame) {
        // Checked on four frames, so a popup that changed places on alternate frames would be
        // caught.
        overlay.Frame();
        EXPECT_EQ(overlay.TopPopup(), "IDS_DISCONNECTED###IDS_DISCONNECT_DETAIL") << "frame " << frame;
    }
    EXPECT_TRUE(ClickClose(overlay).quit) << "Close ends the session";
    EXPECT_TRUE(session->ended);
}

// A sign-in status the viewer does not know ends the wait with the generic refusal.
TEST_F(SessionOutcomesTest, AnUnknownSignInStatusEndsWithTheGenericRefusal) {
    // Each value gets a fresh session from the same link; Connect reads the link's peer count
    // again each time.
    for (const uint8_t status : {3, 7, 9, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(status));
        std::unique_ptr<ViewerSession> session = Connect(true);
        // A hand-built sign-in status message that carries the unknown byte.
        ASSERT_TRUE(link_.Deliver({9, 0, status}));
        ASSERT_TRUE(WaitUntil([&] { return session->refusal != 0; }));
        EXPECT_FALSE(session->ShowsSpinner());
        test::OverlayHarness overlay(*session, OverlayTexts::From(app_));
        overlay.Frame();
        overlay.Frame();
        EXPECT_EQ(overlay.TopPopup(), "IDS_CONNECT_FAILED###IDS_CONNECT_REFUSED");
        EXPECT_TRUE(ClickClose(overlay).quit);
    }
}

}  // namespace
}  // namespace vantric::viewer

// Peers signing in over a real data channel on loopback.

#include <cstring>
#include <string>

#include "base/byte_io.h"
#include "base/utf16.h"
#include "common/media/packet_reassembler.h"
#include "common/peer/emulator_messages.h"
#include "common/peer/session_messages.h"
#include "common/peer/stream_config.h"
#include "common/protocol/app_msg.h"
#include "peer_link_fixture.h"
#include "service/remote/peers/sign_in_throttle.h"
#include "tests/support/viewer/password_digest.h"

namespace vantric::service::test {
namespace {

using vantric::test::PasswordDigest;

// The host replies these tests wait for; the tests only compare them whole, after a right
// password, a wrong one and a hello that needs a password.
const Bytes kAccepted = {9, 0, 1, 0, 0, 0, 40};
const Bytes kWrongPassword = {9, 0, 5};
const Bytes kPasswordNeeded = {9, 1, 0};

// Password tests share a setup: a set password and a hello that must draw the password request
// before any digest is sent.
class PasswordTest : public PeerLinkTest {
protected:
    void UsePassword(const char* password) {
        SetSettings([password](SettingsRecord& s) {
            s.core.Connectivity = ConnectivityMode::NeedPassword;
            // The whole field is zeroed first so no earlier password is left behind the new one,
            // and strncpy then copies at most one byte less than the field, so the last byte stays
            // zero and ends the text.
            std::memset(s.core.szPsw, 0, sizeof s.core.szPsw);
            std::strncpy(s.core.szPsw, password, sizeof s.core.szPsw - 1);
        });
    }
    void Hello() {
        SendFromViewer(BuildHello(0, u"Viewer"));
        ASSERT_TRUE(WaitHostMessage(kPasswordNeeded));
    }
};

// A wrong digest costs one attempt without ending the link, and the right one later in the same
// connection still signs in.
TEST_F(PasswordTest, WrongThenRightPasswordGrantsTheRequestedAccess) {
    UsePassword("secret");
    ASSERT_TRUE(ConnectViewer());
    Hello();
    // Before sign-in the screen start is dropped; the session answers still come.
    const auto start = BuildStreamConfig({});
    // Sent before sign-in, this stream start must not reach the screen: the check on
    // screen().running at the end depends on it being dropped.
    SendFromViewer(Bytes(start.begin(), start.end()));
    SendFromViewer(BuildPassword(PasswordDigest("wrong")));
    ASSERT_TRUE(WaitHostMessage(kWrongPassword));
    SendFromViewer(BuildPassword(PasswordDigest("secret")));
    ASSERT_TRUE(WaitHostMessage(kAccepted));
    AppMessage connected;
    ASSERT_TRUE(WaitAppMessage(static_cast<uint16_t>(AppMsg::ClientConnected), &connected));
    // The size is checked before the name is read, so FieldText reads at most 256 characters
    // inside the payload.
    ASSERT_EQ(connected.payload.size(), kClientConnectedPayloadSize);
    EXPECT_EQ(FieldText(reinterpret_cast<const char16_t*>(connected.payload.data()), 256), u"Viewer");
    EXPECT_EQ(GrantedAccess(hostPeerId()), 0);
    // The screen state is shared with the service's threads, so running is read under its mutex.
    std::lock_guard guard(screen().mutex);
    EXPECT_FALSE(screen().running);
}

// Each of the kMaxWrongPasswords guesses still gets its own wrong-password answer before the host
// frees the peer.
TEST_F(PasswordTest, FifthWrongPasswordDisconnects) {
    UsePassword("secret");
    ASSERT_TRUE(ConnectViewer());
    Hello();
    for (int i = 0; i < PeerSignIn::kMaxWrongPasswords; ++i) {
        SendFromViewer(BuildPassword(PasswordDigest("guess" + std::to_string(i))));
        ASSERT_TRUE(WaitHostMessage(kWrongPassword)) << i;
    }
    EXPECT_TRUE(WaitHostPeerFreed());
}

// The wrong attempts are booked with the throttle, not the connection, so they still count after
// the viewer disconnects and comes back.
TEST_F(PasswordTest, WrongPasswordsCountAcrossConnectionsAndDelayTheLaterChecks) {
    UsePassword("secret");
    ASSERT_TRUE(ConnectViewer());
    Hello();
    for (int i = 0; i < SignInThrottle::kFreeAttempts; ++i) {
        SendFromViewer(BuildPassword(PasswordDigest("guess" + std::to_string(i))));
        ASSERT_TRUE(WaitHostMessage(kWrongPassword)) << i;
    }
    DisconnectViewer();

    // The same viewer again: its next attempt is the last one checked at once; the one after
    // waits the first delay and the right password then waits twice that.
    ASSERT_TRUE(ConnectViewer());
    Hello();
    SendFromViewer(BuildPassword(PasswordDigest("guess again")));
    ASSERT_TRUE(WaitHostMessage(kWrongPassword));
    // Timing starts just before the delayed attempt: it waits one kFirstDelay and the right
    // password twice that, about 3 delays in all, so at least 2 must have passed; the 20 s waits
    // leave room for both.
    const auto start = std::chrono::steady_clock::now();
    SendFromViewer(BuildPassword(PasswordDigest("and again")));
    ASSERT_TRUE(WaitHostMessage(kWrongPassword, std::chrono::seconds(20)));
    SendFromViewer(BuildPassword(PasswordDigest("secret")));
    ASSERT_TRUE(WaitHostMessage(kAccepted, std::chrono::seconds(20)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2 * SignInThrottle::kFirstDelay);
}

// With no password set, an empty digest is refused rather than matched, and the peer keeps the
// same access value that the user's refusal leaves.
TEST_F(PasswordTest, NoPasswordSetRefusesEvenTheEmptyDigest) {
    UsePassword("");
    ASSERT_TRUE(ConnectViewer());
    Hello();
    SendFromViewer(BuildPassword(PasswordDigest("")));
    ASSERT_TRUE(WaitHostMessage(kWrongPassword));
    EXPECT_EQ(GrantedAccess(hostPeerId()), 3);
}

TEST_F(PasswordTest, DigestOfAnotherLengthIsWrong) {
    UsePassword("secret");
    ASSERT_TRUE(ConnectViewer());
    Hello();
    // One byte short of the right digest: the length alone makes it wrong, and it draws the
    // ordinary wrong-password answer.
    Bytes shortDigest = PasswordDigest("secret");
    shortDigest.pop_back();
    SendFromViewer(BuildPassword(shortDigest));
    ASSERT_TRUE(WaitHostMessage(kWrongPassword));
}

// With confirmation needed, the hello is answered at once, the desktop app is asked, and only the
// user's yes sends the accepted reply.
TEST_F(PeerLinkTest, ConfirmationByTheUserThenTheStreamStarts) {
    SetSettings([](SettingsRecord& s) { s.core.Connectivity = ConnectivityMode::NeedConfirm; });
    ASSERT_TRUE(ConnectViewer());
    SendFromViewer(BuildHello(1, u"Laptop"));
    ASSERT_TRUE(WaitHostMessage({9, 0, 0}));
    AppMessage confirm;
    ASSERT_TRUE(WaitAppMessage(static_cast<uint16_t>(AppMsg::ConfirmConnection), &confirm));
    ASSERT_EQ(confirm.payload.size(), sizeof(ClientRecord));
    ClientRecord record;
    // The record is copied out of the payload rather than read in place, since the payload bytes
    // need not be aligned for ClientRecord.
    std::memcpy(&record, confirm.payload.data(), sizeof record);
    EXPECT_EQ(record.clientId, hostPeerId());
    EXPECT_EQ(FieldText(record.name), u"Laptop");

    host().AnswerConnection(hostPeerId(), true);
    ASSERT_TRUE(WaitHostMessage(kAccepted));
    EXPECT_EQ(GrantedAccess(hostPeerId()), 1);
    // A second answer finds nothing pending.
    EXPECT_FALSE(host().TakePendingConfirmation(hostPeerId()));

    // The monitor index set here appears in the host's reply: the default config in
    // DisconnectMidStreamStopsAndFreesEverything draws {1, 0, 0, 0}, this one {1, 0, 2, 0}.
    StreamConfig config;
    config.monitorIndex = 2;
    const auto start = BuildStreamConfig(config);
    SendFromViewer(Bytes(start.begin(), start.end()));
    ASSERT_TRUE(WaitHostMessage({1, 0, 2, 0}));
    // A view-only peer's input is dropped; its next screen request is still answered.
    SendFromViewer({0, 0, 1, 2, 3, 4});
    // Host replies are awaited in order, so this answer shows that the input before it drew no
    // reply and did not end the link.
    SendFromViewer({1, 5, 0});
    ASSERT_TRUE(WaitHostMessage({1, 6, 0}));
}

TEST_F(PeerLinkTest, RefusalByTheUser) {
    SetSettings([](SettingsRecord& s) { s.core.Connectivity = ConnectivityMode::NeedConfirm; });
    ASSERT_TRUE(ConnectViewer());
    SendFromViewer(BuildHello(0, u"Stranger"));
    ASSERT_TRUE(WaitHostMessage({9, 0, 0}));
    ASSERT_TRUE(WaitAppMessage(static_cast<uint16_t>(AppMsg::ConfirmConnection)));
    host().AnswerConnection(hostPeerId(), false);
    ASSERT_TRUE(WaitHostMessage({9, 0, 4}));
    EXPECT_EQ(GrantedAccess(hostPeerId()), 3);
}

// A party the user is asked about that leaves first: the desktop app is told it left, by
// its client id, and a late answer finds nobody waiting.
TEST_F(PeerLinkTest, APartyThatLeavesBeforeTheAnswerIsWithdrawn) {
    SetSettings([](SettingsRecord& s) { s.core.Connectivity = ConnectivityMode::NeedConfirm; });
    ASSERT_TRUE(ConnectViewer());
    SendFromViewer(BuildHello(1, u"Leaving"));
    ASSERT_TRUE(WaitAppMessage(static_cast<uint16_t>(AppMsg::ConfirmConnection)));
    DisconnectViewer();
    AppMessage left;
    ASSERT_TRUE(WaitAppMessage(static_cast<uint16_t>(AppMsg::PartyLeft), &left));
    ASSERT_EQ(left.payload.size(), sizeof(uint64_t));
    // The payload is the peer's id as a little-endian 64-bit value, exactly eight bytes as
    // asserted above.
    EXPECT_EQ(ByteReader(left.payload.data(), left.payload.size()).U64Le(), hostPeerId());
    // Once the party has left, AnswerConnection finds nothing pending and returns false.
    EXPECT_FALSE(host().AnswerConnection(hostPeerId(), true));
}

TEST_F(PeerLinkTest, OnlyAListedRomOfAListedEmulatorIsLaunched) {
    SetSettings([](SettingsRecord& s) { s.core.Connectivity = ConnectivityMode::AllowAny; });
    ASSERT_TRUE(ConnectViewer());
    SendFromViewer(BuildHello(0, u"Viewer"));
    ASSERT_TRUE(WaitHostMessage(kAccepted));
    const Bytes launched = {16, 2, 0};
    const Bytes failed = {16, 2, 1};
    // A ROM path climbing out of the listed folder and an unlisted program both fail, and
    // LaunchedRoms then shows neither reached the launcher.
    SendFromViewer(BuildEmulatorLaunch(kEmulatorExe, u"../../home/user/.ssh/id_rsa"));
    ASSERT_TRUE(WaitHostMessage(failed));
    SendFromViewer(BuildEmulatorLaunch(u"/bin/sh", u"game.rom"));
    ASSERT_TRUE(WaitHostMessage(failed));
    SendFromViewer(BuildEmulatorLaunch(kEmulatorExe, u"game.rom"));
    ASSERT_TRUE(WaitHostMessage(launched));
    EXPECT_EQ(LaunchedRoms(), (std::vector<std::u16string>{u"game.rom"}));
}

TEST_F(PeerLinkTest, APeerListsTheEmulatorsWithTheirRoms) {
    SetSettings([](SettingsRecord& s) { s.core.Connectivity = ConnectivityMode::AllowAny; });
    ASSERT_TRUE(ConnectViewer());
    SendFromViewer(BuildHello(0, u"Viewer"));
    ASSERT_TRUE(WaitHostMessage(kAccepted));
    SendFromViewer({7, 0});
    const std::optional<Bytes> packet = NextHostMessage();
    ASSERT_TRUE(packet);
    ASSERT_GE(packet->size(), 3u);
    ASSERT_EQ((*packet)[0], 16);
    ASSERT_EQ((*packet)[1], 0);
    PacketReassembler reassembler;
    const uint8_t* unit = nullptr;
    // The two header bytes are skipped and the rest must form a whole unit on its own; a split
    // list would not return kUnitReady here.
    size_t unitLength = 0;
    ASSERT_EQ(reassembler.Push(packet->data() + 2, packet->size() - 2, unit, unitLength),
              PacketReassembler::kUnitReady);
    const auto list = ParseEmulatorList(std::span(unit, unitLength));
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (std::vector<EmulatorListEntry>{{kEmulatorExe, u"Emu", {u"game.rom"}}}));
}

TEST_F(PeerLinkTest, DisconnectMidStreamStopsAndFreesEverything) {
    SetSettings([](SettingsRecord& s) { s.core.Connectivity = ConnectivityMode::AllowAny; });
    ASSERT_TRUE(ConnectViewer());
    SendFromViewer(BuildHello(0, u"Viewer"));
    ASSERT_TRUE(WaitHostMessage(kAccepted));
    const auto start = BuildStreamConfig({});
    SendFromViewer(Bytes(start.begin(), start.end()));
    ASSERT_TRUE(WaitHostMessage({1, 0, 0, 0}));
    // A virtual camera is created; the app's reply carries the eight bytes that follow {3, 5}.
    SendFromViewer(PrefixedText({3, 2}, R"({"name":"Phone cam","width":640,"height":480})"));
    ASSERT_TRUE(WaitHostMessage({3, 5, 0x0A, 0x0B, 0x0C, 0x0D, 1, 2, 3, 4}));
    SendFromViewer({3, 4});
    const std::string list = R"([{"handle":723685415114113796,"height":480,"name":"Phone cam","width":640}])"
                             "\n";
    Bytes expectedList = {3, 8};
    expectedList.insert(expectedList.end(), list.begin(), list.end());
    // The camera list reports the handle as a JSON number with a trailing newline.
    ASSERT_TRUE(WaitHostMessage(expectedList));

    viewer_->Stop();
    ASSERT_TRUE(viewer_->WaitStopped(std::chrono::seconds(5)));
    AppMessage destroyed;
    ASSERT_TRUE(
        WaitAppMessage(static_cast<uint16_t>(AppMsg::DestroyVirtualCamera), &destroyed, std::chrono::seconds(15)));
    // The destroy message carries the same eight bytes that came after {3, 5} when the camera was
    // created, in reverse order.
    EXPECT_EQ(destroyed.payload, (Bytes{4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A}));
    EXPECT_TRUE(WaitHostPeerFreed());
    std::unique_lock lock(screen().mutex);
    // The predicate is checked under the screen mutex, so a stop that happened before the wait
    // still counts; lostCalls then shows the loss was reported once only.
    EXPECT_TRUE(screen().changed.wait_for(lock, std::chrono::seconds(5), [this] { return !screen().running; }));
    EXPECT_EQ(screen().lostCalls, 1);
}

}  // namespace
}  // namespace vantric::service::test

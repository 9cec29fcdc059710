// A LAN viewer's sign-in under every Connectivity value, in the allow list or not, for the
// message sequences a viewer may send: the host's exact answers and the access it grants.

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "common/peer/session_messages.h"
#include "common/protocol/app_msg.h"
#include "peer_link_fixture.h"
#include "tests/support/viewer/password_digest.h"

namespace vantric::service::test {
namespace {

using vantric::test::PasswordDigest;

// Stored as the host's password in every case. Digested by PasswordDigest, it is sent by the
// RightPassword and PasswordThenUserSaysNo sequences, so those two always offer the correct
// password.
constexpr char kLanPassword[] = "lan-secret";
// Access asked for in every hello, and the grant expected whenever the host admits the viewer.
constexpr uint8_t kFull = 0;
// The access GrantedAccess must report whenever the host does not admit the viewer, including
// while it still awaits the user.
constexpr uint8_t kRefused = 3;

// What the host does with a hello.
enum class Decision { Accept, AskUser, OfferPassword, Refuse };

// What the viewer sends after its hello for Full access.
enum class Sequence { Hello, RightPassword, Credential, PasswordThenUserSaysNo };

// Host answers as raw data-channel messages; WaitHostMessage compares them byte for byte, so any
// change to the host's encoding shows here.
const Bytes kAccepted = {9, 0, 1, 0, 0, 0, 40};
const Bytes kAwaiting = {9, 0, 0};
const Bytes kMethods = {9, 1, 0};
const Bytes kRefusedAnswer = {9, 0, 2};
const Bytes kRejectedByUser = {9, 0, 4};

// Precondition: connectivity is 0 to 7, as AllCases produces; a larger value indexes past the
// table. Example: Connectivity 6 with a listed viewer reads kTable[6][1], Accept; unlisted, it
// reads kTable[6][0], OfferPassword.
Decision DecisionFor(uint8_t connectivity, bool listed) {
    // Rows: Connectivity 0-7; columns: not listed, listed.
    static constexpr Decision kTable[8][2] = {
        {Decision::Accept, Decision::Accept},                // 0 allow any
        {Decision::AskUser, Decision::AskUser},              // 1 need confirmation
        {Decision::OfferPassword, Decision::OfferPassword},  // 2 need password
        {Decision::Refuse, Decision::Refuse},                // 3 block all
        {Decision::Refuse, Decision::Accept},                // 4 allow list only
        {Decision::AskUser, Decision::Accept},               // 5 allow list, else confirmation
        {Decision::OfferPassword, Decision::Accept},         // 6 allow list, else password
        {Decision::Refuse, Decision::Refuse},                // 7 unknown: as block all
    };
    return kTable[connectivity][listed ? 1 : 0];
}

struct Outcome {
    std::vector<Bytes> answers;
    uint8_t access;
};

// Answers are listed in the order the host sends them: the first follows the hello, the second the
// viewer's follow-up, the third the user's refusal. Example: OfferPassword with
// PasswordThenUserSaysNo gives {kMethods, kAccepted} and kFull, because the right password already
// admitted the viewer and the later refusal changes nothing.
Outcome OutcomeFor(Decision decision, Sequence sequence) {
    switch (decision) {
        case Decision::Accept:  // later sign-in messages and answers change nothing
            return {{kAccepted}, kFull};
        case Decision::AskUser:
            switch (sequence) {
                case Sequence::Hello: return {{kAwaiting}, kRefused};
                case Sequence::RightPassword:
                // While the host awaits the user, a password or credential only brings another
                // kAwaiting.
                case Sequence::Credential: return {{kAwaiting, kAwaiting}, kRefused};
                case Sequence::PasswordThenUserSaysNo: return {{kAwaiting, kAwaiting, kRejectedByUser}, kRefused};
            }
            break;
        case Decision::OfferPassword:
            switch (sequence) {
                case Sequence::Hello: return {{kMethods}, kRefused};
                case Sequence::RightPassword:
                case Sequence::PasswordThenUserSaysNo: return {{kMethods, kAccepted}, kFull};
                case Sequence::Credential: return {{kMethods, kRefusedAnswer}, kRefused};
            }
            break;
        case Decision::Refuse:
            // A refused viewer that keeps sending gets one more refusal for its follow-up.
            if (sequence == Sequence::Hello) return {{kRefusedAnswer}, kRefused};
            return {{kRefusedAnswer, kRefusedAnswer}, kRefused};
    }
    return {};
}

struct Case {
    uint8_t connectivity;
    bool listed;
    Sequence sequence;
};

// Indexed by the Sequence value, so its order must follow the enum's.
const char* const kSequenceNames[] = {"Hello", "RightPassword", "Credential", "PasswordThenUserSaysNo"};

// The gtest printer hook for Case, used to show the parameter of a failing case.
void PrintTo(const Case& c, std::ostream* out) {
    *out << "Connectivity " << int{c.connectivity} << (c.listed ? ", listed, " : ", not listed, ")
         << kSequenceNames[static_cast<int>(c.sequence)];
}

// 8 connectivity values × 2 list states × 4 sequences = 64 cases.
std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (uint8_t connectivity = 0; connectivity <= 7; ++connectivity)
        for (bool listed : {false, true})
            for (Sequence sequence :
                 {Sequence::Hello, Sequence::RightPassword, Sequence::Credential, Sequence::PasswordThenUserSaysNo})
                cases.push_back({connectivity, listed, sequence});
    return cases;
}

// Example: Connectivity 5, listed, Hello gives Connectivity5ListedHello; to_string takes the
// uint8_t as a number, not as a character.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return "Connectivity" + std::to_string(info.param.connectivity) + (info.param.listed ? "Listed" : "NotListed") +
           kSequenceNames[static_cast<int>(info.param.sequence)];
}

class ConnectivityTest : public PeerLinkTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ConnectivityTest, AnswersAndGrantedAccess) {
    const Case c = GetParam();
    // The viewer's peer id on the host, fresh for each test, so an allow-list entry from an
    // earlier case never matches it.
    const uint64_t clientId = hostPeerId();
    SetSettings([&](SettingsRecord& s) {
        s.core.Connectivity = static_cast<ConnectivityMode>(c.connectivity);
        s.core.bGrantEasyAccess = 1;
        // Clearing first and copying at most size-1 bytes leaves the password null-terminated,
        // whatever the buffer held before.
        std::memset(s.core.szPsw, 0, sizeof s.core.szPsw);
        std::strncpy(s.core.szPsw, kLanPassword, sizeof s.core.szPsw - 1);
        s.allowList.clear();
        if (c.listed) s.allowList.push_back(ClientRecord{clientId, u"Listed"});
    });
    const Decision decision = DecisionFor(c.connectivity, c.listed);
    const Outcome expected = OutcomeFor(decision, c.sequence);

    ASSERT_TRUE(ConnectViewer());
    SendFromViewer(BuildHello(kFull, u"Viewer"));
    size_t next = 0;
    ASSERT_TRUE(WaitHostMessage(expected.answers[next++]));
    switch (c.sequence) {
        case Sequence::Hello: break;
        case Sequence::RightPassword:
        case Sequence::PasswordThenUserSaysNo: SendFromViewer(BuildPassword(PasswordDigest(kLanPassword))); break;
        case Sequence::Credential: SendFromViewer(BuildAccountCredential(kAccountId, 1, "123456")); break;
    }
    // Accept expects one answer only: the follow-up gets none, which ExpectNoMoreHostMessages then
    // checks.
    if (next < expected.answers.size()) {
        ASSERT_TRUE(WaitHostMessage(expected.answers[next++]));
    }
    if (c.sequence == Sequence::PasswordThenUserSaysNo) {
        // The user's refusal is given through the host itself, after the password was sent and
        // answered.
        host().AnswerConnection(clientId, false);
        if (next < expected.answers.size()) {
            ASSERT_TRUE(WaitHostMessage(expected.answers[next++]));
        }
    }
    ExpectNoMoreHostMessages();
    EXPECT_EQ(GrantedAccess(clientId), expected.access);
    // A zero wait is enough because ExpectNoMoreHostMessages has already paused 500 ms. The
    // desktop app must have been asked to confirm exactly when the decision is AskUser.
    EXPECT_EQ(WaitAppMessage(static_cast<uint16_t>(AppMsg::ConfirmConnection), nullptr, std::chrono::milliseconds(0)),
              decision == Decision::AskUser);
}

INSTANTIATE_TEST_SUITE_P(LanSignIn, ConnectivityTest, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace vantric::service::test

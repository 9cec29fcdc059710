/*
 * Checks three parts of the signalling layer. The first is the JSON text a SignalMessage encodes
 * to and decodes from, including splitting a long session description into numbered parts that
 * each fit kMaxSignalText. The second is the SignalSession, which numbers queued messages, resends
 * them on a timer until they are acknowledged, and hands received ones on once and in order. The
 * third is an Engine's logging when broken texts arrive. Session tests pass explicit time points
 * built from SignalSession::Clock::now(), so resend timing is traced without sleeping. Replies
 * from a receiving session are decoded and fed back to the sending one to close the
 * acknowledgement loop.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/log_limit.h"
#include "engine.h"
#include "signal_message.h"
#include "signal_session.h"

namespace vantric::channel {
namespace {

// One message per type, each setting the fields its type carries: parts for an offer, mline and
// candidate text for a candidate, and an ack number for an ack.
TEST(SignalMessage, RoundTripsEveryType) {
    SignalMessage offer;
    offer.type = SignalType::Offer;
    offer.sid = "00ff00ff00ff00ff";
    offer.seq = 7;
    offer.sdp = "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\n";
    offer.part = 1;
    offer.parts = 3;
    SignalMessage candidate;
    candidate.type = SignalType::Candidate;
    candidate.sid = "a";
    candidate.seq = 9;
    candidate.mline = 0;
    candidate.candidate = "candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host";
    SignalMessage ack;
    ack.type = SignalType::Ack;
    ack.sid = "a";
    ack.ack = 4;
    for (const SignalMessage& message : {offer, candidate, ack}) {
        const std::string text = EncodeSignal(message);
        // The encoded text is a JSON object, so it must start with a brace.
        ASSERT_EQ(text.front(), '{');
        auto decoded = DecodeSignal(text);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(decoded->type, message.type);
        EXPECT_EQ(decoded->sid, message.sid);
        // An ack carries no sequence number, so it decodes as 0 whatever seq held before encoding.
        EXPECT_EQ(decoded->seq, message.type == SignalType::Ack ? 0u : message.seq);
        EXPECT_EQ(decoded->ack, message.ack);
        EXPECT_EQ(decoded->sdp, message.sdp);
        EXPECT_EQ(decoded->part, message.part);
        EXPECT_EQ(decoded->parts, message.parts);
        EXPECT_EQ(decoded->candidate, message.candidate);
    }
}

TEST(SignalMessage, RejectsMalformedTexts) {
    // In order: empty, not JSON, a JSON array rather than an object, an offer with no parts, a
    // part not below parts, a negative seq, a candidate whose cand is a number, an ack with an
    // empty sid, an unknown type, and deep nesting inside the ack field.
    const char* cases[] = {
        "",
        "not json",
        "[1,2]",
        R"({"t":"offer","sid":"a","seq":0,"sdp":"x","part":0})",            // no parts
        R"({"t":"offer","sid":"a","seq":0,"sdp":"x","part":2,"parts":2})",  // part out of range
        R"({"t":"offer","sid":"a","seq":-1,"sdp":"x","part":0,"parts":1})",
        R"({"t":"cand","sid":"a","seq":0,"mline":0,"cand":5})",
        R"({"t":"ack","sid":"","ack":1})",
        R"({"t":"bye","sid":"a","seq":0})",
        R"({"t":"ack","sid":"a","ack":{"a":{"a":{"a":{"a":{"a":{"a":{"a":{"a":{}}}}}}}}}})",
    };
    for (const char* text : cases) EXPECT_FALSE(DecodeSignal(text)) << text;
    // A text made only of whitespace is refused as well.
    EXPECT_FALSE(DecodeSignal(std::string(1024, ' ')));
}

TEST(SignalMessage, SplitsLongDescriptionsIntoTextsThatFit) {
    std::string sdp;
    // Quotes and CR LF pairs each take two characters once escaped in JSON, so the encoded parts
    // are longer than their raw SDP. The check below is on the encoded size.
    for (int i = 0; sdp.size() < 3000; ++i) sdp += "a=x-line-" + std::to_string(i) + ":\"quoted\"\r\n";
    const auto parts = SplitDescription(SignalType::Answer, "0123456789abcdef", sdp);
    ASSERT_GT(parts.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        SignalMessage message = parts[i];
        // UINT32_MAX is the widest sequence number, so each part fits whatever number the session
        // later gives it.
        message.seq = UINT32_MAX;
        EXPECT_LE(EncodeSignal(message).size(), kMaxSignalText);
        EXPECT_EQ(message.part, i);
        EXPECT_EQ(message.parts, parts.size());
        joined += message.sdp;
    }
    EXPECT_EQ(joined, sdp);
    // A short description stays one part.
    EXPECT_EQ(SplitDescription(SignalType::Offer, "s", "v=0\r\n").size(), 1u);
}

// Candidate messages whose text is c0, c1 and so on, with every other field left at its default.
std::vector<SignalMessage> Candidates(int count) {
    std::vector<SignalMessage> messages(count);
    for (int i = 0; i < count; ++i) {
        messages[i].type = SignalType::Candidate;
        messages[i].candidate = "c" + std::to_string(i);
    }
    return messages;
}

TEST(SignalSession, ResendsUntilAcknowledgedThenGivesUp) {
    using namespace std::chrono_literals;
    // A 100 ms resend interval. The last argument is false here, and unlike the next test every
    // unacknowledged message is resent.
    SignalSession session("s", 100ms, 3, false);
    const auto start = SignalSession::Clock::now();
    ASSERT_EQ(session.Queue(Candidates(2), start).size(), 2u);
    bool expired = false;
    // Resends fall between one and one and a half intervals after the last send.
    EXPECT_TRUE(session.DueForResend(start + 99ms, &expired).empty());
    // At 150 ms both queued messages fall inside the resend window and are sent again.
    EXPECT_EQ(session.DueForResend(start + 150ms, &expired).size(), 2u);

    SignalMessage ack;
    ack.type = SignalType::Ack;
    ack.sid = "s";
    ack.ack = 0;
    // Acknowledging seq 0 leaves only the second message, which is resent at 300 ms. By 450 ms,
    // after sends at 0, 150 and 300 ms, the session reports expiry instead.
    session.Receive(ack);
    EXPECT_EQ(session.DueForResend(start + 300ms, &expired).size(), 1u);
    EXPECT_FALSE(expired);
    session.DueForResend(start + 450ms, &expired);
    EXPECT_TRUE(expired);
}

TEST(SignalSession, OpeningSideResendsOnlyTheOpeningMessageUntilItIsAcknowledged) {
    using namespace std::chrono_literals;
    // With the last argument true, only the first message is resent while it is unacknowledged,
    // although the first Queue still returns all three.
    SignalSession session("s", 100ms, 3, true);
    const auto start = SignalSession::Clock::now();
    const std::vector<std::string> texts = session.Queue(Candidates(3), start);
    ASSERT_EQ(texts.size(), 3u);  // the first send goes out whole
    bool expired = false;
    EXPECT_EQ(session.DueForResend(start + 150ms, &expired), std::vector<std::string>{texts[0]});

    SignalMessage ack;
    ack.type = SignalType::Ack;
    ack.sid = "s";
    ack.ack = 0;
    session.Receive(ack);
    // The others were held back and are due at once.
    EXPECT_EQ(session.DueForResend(start + 150ms, &expired), (std::vector<std::string>{texts[1], texts[2]}));
    EXPECT_FALSE(expired);
}

TEST(SignalSession, HandsOnOnceInOrderAndAcknowledgesRepeats) {
    using namespace std::chrono_literals;
    SignalSession sender("s", 100ms, 3, false);
    std::vector<std::string> texts = sender.Queue(Candidates(3), SignalSession::Clock::now());
    SignalSession receiver("s", 100ms, 3, false);

    // texts[2] has seq 2. It is acknowledged but held, since seq 0 and 1 have not come yet.
    auto received = receiver.Receive(*DecodeSignal(texts[2]));  // ahead of a gap
    EXPECT_EQ(received.replies.size(), 1u);
    EXPECT_TRUE(received.inOrder.empty());
    received = receiver.Receive(*DecodeSignal(texts[0]));
    ASSERT_EQ(received.inOrder.size(), 1u);
    received = receiver.Receive(*DecodeSignal(texts[0]));  // repeat: acknowledged, not handed on
    EXPECT_EQ(received.replies.size(), 1u);
    EXPECT_TRUE(received.inOrder.empty());
    // Seq 1 fills the gap, so it and the held seq 2 are handed on together in sequence order.
    received = receiver.Receive(*DecodeSignal(texts[1]));
    ASSERT_EQ(received.inOrder.size(), 2u);
    EXPECT_EQ(received.inOrder[0].candidate, "c1");
    EXPECT_EQ(received.inOrder[1].candidate, "c2");

    for (const std::string& reply : received.replies) sender.Receive(*DecodeSignal(reply));
    EXPECT_TRUE(sender.HasUnacknowledged());  // 0 and 2 were acknowledged to nobody here
}

// Signalling texts come from outside (any LAN host can send them): a flood of broken ones
// writes a bounded number of log lines.
TEST(SignalMessage, AFloodOfBrokenTextsLogsABoundedNumberOfLines) {
    std::string error;
    // Starts an engine from empty arguments; error receives the reason if the start fails.
    const std::shared_ptr<Engine> engine = Engine::Start({}, {}, &error);
    ASSERT_TRUE(engine) << error;
    ::testing::internal::CaptureStderr();
    // Each broken text is refused with -1, giving 1000 refusals against a cap of
    // LogRateLimit::kBurst log lines.
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(engine->MessageFromPeer(1, 1, "not a signalling object"), -1);
    const std::string log = ::testing::internal::GetCapturedStderr();
    // The engine stops after the capture has ended, so shutdown output is not among the counted
    // lines.
    engine->Stop();
    EXPECT_TRUE(engine->WaitStopped(std::chrono::seconds(10)));
    size_t lines = 0;
    // Searching on from one past each hit counts every occurrence of the phrase.
    for (size_t at = log.find("signalling text dropped"); at != std::string::npos;
         at = log.find("signalling text dropped", at + 1))
        ++lines;
    // At least one line shows that the drops are logged at all; at most kBurst shows that the rest
    // are held back.
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, LogRateLimit::kBurst);
}

}  // namespace
}  // namespace vantric::channel

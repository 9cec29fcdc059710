// Reliable signalling over a lossy datagram route: every message carries a seq, is
// acknowledged by the other side and resent until acknowledged or out of tries; incoming
// messages are handed on once each, in seq order.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "signal_message.h"

namespace vantric::channel {

class SignalSession {
public:
    using Clock = std::chrono::steady_clock;

    // `opensSession`: this side's first message is what makes the session on the other
    // side (the calling side); until it is acknowledged, the other side keeps nothing else.
    SignalSession(std::string sid, Clock::duration resendInterval, int maxSends, bool opensSession);

    const std::string& sid() const { return sid_; }

    // Numbers and keeps the messages; returns their texts, to be sent now.
    std::vector<std::string> Queue(std::vector<SignalMessage> messages, Clock::time_point now);

    struct Received {
        std::vector<std::string> replies;    // acknowledgement texts to send back
        std::vector<SignalMessage> inOrder;  // messages now due, in seq order
    };
    // Takes a message of this session.
    Received Receive(SignalMessage message);

    // Texts due again now. `expired` becomes true when a message used up its sends. While
    // the message that opens the session is unacknowledged, it alone goes again.
    std::vector<std::string> DueForResend(Clock::time_point now, bool* expired);
    // Forgets what is unacknowledged (the link is up; nothing more is needed).
    void StopResending() { outgoing_.clear(); }
    bool HasUnacknowledged() const { return !outgoing_.empty(); }

private:
    struct Pending {
        std::string text;
        Clock::time_point due;
        int sends = 0;
    };

    // The next send time: the interval plus up to half of it at random, so that resends of
    // several messages do not fall into a fixed pattern with a lossy route.
    Clock::time_point NextDue(Clock::time_point now);

    std::string sid_;
    Clock::duration resendInterval_;
    int maxSends_;
    bool opensSession_;
    uint32_t nextSendSeq_ = 0;
    std::map<uint32_t, Pending> outgoing_;
    uint32_t nextReceiveSeq_ = 0;
    std::map<uint32_t, SignalMessage> early_;  // received ahead of a gap
    std::minstd_rand random_;
};

}  // namespace vantric::channel

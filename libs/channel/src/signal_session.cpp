#include "signal_session.h"

#include <algorithm>

namespace vantric::channel {
namespace {
// How far ahead of the next expected seq a message is kept; beyond it, it is dropped
// unacknowledged and comes again.
constexpr uint32_t kReceiveWindow = 256;
}  // namespace

SignalSession::SignalSession(std::string sid, Clock::duration resendInterval, int maxSends)
    : sid_(std::move(sid)),
      resendInterval_(resendInterval),
      maxSends_(maxSends),
      random_(std::random_device{}()) {}

SignalSession::Clock::time_point SignalSession::NextDue(Clock::time_point now) {
    const auto spread = std::max<Clock::rep>(1, resendInterval_.count() / 2);
    return now + resendInterval_ + Clock::duration(random_() % spread);
}

std::vector<std::string> SignalSession::Queue(std::vector<SignalMessage> messages,
                                              Clock::time_point now) {
    std::vector<std::string> texts;
    for (SignalMessage& message : messages) {
        message.sid = sid_;
        message.seq = nextSendSeq_++;
        std::string text = EncodeSignal(message);
        outgoing_[message.seq] = Pending{text, NextDue(now), 1};
        texts.push_back(std::move(text));
    }
    return texts;
}

SignalSession::Received SignalSession::Receive(SignalMessage message) {
    Received result;
    if (message.type == SignalType::Ack) {
        outgoing_.erase(message.ack);
        return result;
    }
    const uint32_t seq = message.seq;
    if (seq >= nextReceiveSeq_ + kReceiveWindow) return result;
    SignalMessage ack;
    ack.type = SignalType::Ack;
    ack.sid = sid_;
    ack.ack = seq;
    result.replies.push_back(EncodeSignal(ack));
    if (seq < nextReceiveSeq_) return result;  // a repeat of one already handed on
    early_.emplace(seq, std::move(message));
    for (auto it = early_.find(nextReceiveSeq_); it != early_.end();
         it = early_.find(nextReceiveSeq_)) {
        result.inOrder.push_back(std::move(it->second));
        early_.erase(it);
        ++nextReceiveSeq_;
    }
    return result;
}

std::vector<std::string> SignalSession::DueForResend(Clock::time_point now, bool* expired) {
    std::vector<std::string> texts;
    for (auto& [seq, pending] : outgoing_) {
        if (now < pending.due) continue;
        if (pending.sends >= maxSends_) {
            *expired = true;
            continue;
        }
        pending.due = NextDue(now);
        ++pending.sends;
        texts.push_back(pending.text);
    }
    return texts;
}

}  // namespace vantric::channel

#include "signal_session.h"

#include <algorithm>
#include <iterator>

namespace vantric::channel {
namespace {
// How far ahead of the next expected seq a message is kept; beyond it, it is dropped
// unacknowledged and comes again.
constexpr uint32_t kReceiveWindow = 256;
}  // namespace

SignalSession::SignalSession(std::string sid, Clock::duration resendInterval, int maxSends, bool opensSession)
    : sid_(std::move(sid)),
      resendInterval_(resendInterval),
      maxSends_(maxSends),
      opensSession_(opensSession),
      random_(std::random_device{}()) {}

SignalSession::Clock::time_point SignalSession::NextDue(Clock::time_point now) {
    const auto spread = std::max<Clock::rep>(1, resendInterval_.count() / 2);
    return now + resendInterval_ + Clock::duration(random_() % spread);
}

std::vector<std::string> SignalSession::Queue(std::vector<SignalMessage> messages, Clock::time_point now) {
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
    for (auto it = early_.find(nextReceiveSeq_); it != early_.end(); it = early_.find(nextReceiveSeq_)) {
        result.inOrder.push_back(std::move(it->second));
        early_.erase(it);
        ++nextReceiveSeq_;
    }
    return result;
}

std::vector<std::string> SignalSession::DueForResend(Clock::time_point now, bool* expired) {
    std::vector<std::string> texts;
    // The other side drops everything after the opening message unacknowledged until it has
    // that message. Resending the rest meanwhile is wasted, and worse, it takes turns with
    // the opening message on the route: a route that loses every other text then loses the
    // opening message every time.
    auto end = outgoing_.end();
    if (opensSession_ && !outgoing_.empty() && outgoing_.begin()->first == 0) {
        end = std::next(outgoing_.begin());
    }
    for (auto it = outgoing_.begin(); it != end; ++it) {
        Pending& pending = it->second;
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

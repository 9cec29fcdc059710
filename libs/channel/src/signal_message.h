// The signalling texts two engines exchange: one compact JSON object each, at most
// kMaxSignalText bytes, so that one fits a LAN datagram. A session description longer than
// that travels as numbered parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantric::channel {

inline constexpr size_t kMaxSignalText = 1023;

enum class SignalType { Offer, Answer, Candidate, Ack };

struct SignalMessage {
    SignalType type = SignalType::Ack;
    std::string sid;        // the session, chosen by the calling side
    uint32_t seq = 0;       // position in the sender's stream (not for Ack)
    uint32_t ack = 0;       // Ack: the seq acknowledged
    std::string sdp;        // Offer/Answer: this part of the description
    uint32_t part = 0;      // Offer/Answer: index of this part
    uint32_t parts = 1;     // Offer/Answer: number of parts
    uint32_t mline = 0;     // Candidate
    std::string candidate;  // Candidate: "candidate:..."
};

std::string EncodeSignal(const SignalMessage& message);
// The message, or nullopt when the text is not a well-formed signalling object.
std::optional<SignalMessage> DecodeSignal(std::string_view text);

// Cuts a description into Offer or Answer messages (seq left 0) whose texts fit
// kMaxSignalText whatever seq they get.
std::vector<SignalMessage> SplitDescription(SignalType type, const std::string& sid, std::string_view sdp);

}  // namespace vantric::channel

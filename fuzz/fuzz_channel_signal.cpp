// The data-channel library's signalling texts from a remote peer, one per line: each is
// decoded, those of the first session go through that session's acknowledgement and
// ordering, and an offer whose parts all arrived in order is put together and read for its
// certificate fingerprint, as the engine does. The whole input is also read as an ICE
// server list text.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fingerprint.h"
#include "ice_servers.h"
#include "signal_message.h"
#include "signal_session.h"

using namespace vantric::channel;

namespace {

void CheckDecoded(const SignalMessage& message) {
    if (message.sid.empty() || message.sid.size() > 32) std::abort();
    if (message.parts == 0 || message.part >= message.parts) std::abort();
}

// The remote description assembled from its parts, in order.
struct Description {
    std::string sdp;
    uint32_t parts = 0;
    bool complete = false;
    bool broken = false;

    void Add(const SignalMessage& message) {
        if (complete || broken) return;
        if (message.part != parts) {
            broken = true;
            return;
        }
        sdp += message.sdp;
        complete = ++parts == message.parts;
    }
};

void SplitAgain(const std::string& sdp) {
    const auto messages = SplitDescription(SignalType::Answer, "s", sdp);
    size_t total = 0;
    for (const SignalMessage& message : messages) {
        if (EncodeSignal(message).size() > kMaxSignalText) std::abort();
        total += message.sdp.size();
    }
    if (!messages.empty() && total != sdp.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    ParseIceServerConfig(input);

    std::optional<SignalSession> session;
    Description description;
    for (std::string_view rest = input; !rest.empty();) {
        const size_t end = rest.find('\n');
        const std::string_view text = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);

        std::optional<SignalMessage> message = DecodeSignal(text);
        if (!message) continue;
        CheckDecoded(*message);
        if (!session) session.emplace(message->sid, std::chrono::milliseconds(100), 3, false);
        if (message->sid != session->sid()) continue;
        SignalSession::Received received = session->Receive(std::move(*message));
        for (const std::string& reply : received.replies) {
            const std::optional<SignalMessage> ack = DecodeSignal(reply);
            if (!ack || ack->type != SignalType::Ack) std::abort();
        }
        for (const SignalMessage& due : received.inOrder) {
            if (due.type == SignalType::Offer || due.type == SignalType::Answer) description.Add(due);
        }
    }
    if (description.complete) {
        Sha256FingerprintOfSdp(description.sdp);
        SplitAgain(description.sdp);
    }
    return 0;
}

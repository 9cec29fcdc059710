// Projector (category 5), emulator (category 7) and program-start (category 8) messages.
#include <algorithm>

#include "base/byte_io.h"
#include "common/media/packet_fragmenter.h"
#include "common/peer/emulator_messages.h"
#include "common/peer/host_replies.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/app_msg.h"
#include "service/remote/peers/remote_peer_session.h"

namespace vantric::service {
namespace {

// The largest media packet one emulator-list message carries.
constexpr uint32_t kMaxEmulatorPacket = kMaxPeerMessageSize - 1;
// Sent when the desktop app gives no answer to a program start (a failure value).
constexpr uint32_t kNoProgramResult = 0;

// Carries the channel and peer id through the fragmenter's void* context into
// SendEmulatorListPacket.
struct EmulatorListSink {
    PeerChannel* channel;
    uint64_t peerId;
};

// One media packet of the emulator list, in its own message to the peer.
int SendEmulatorListPacket(const uint8_t* packet, uint32_t length, void* target) {
    const auto& sink = *static_cast<const EmulatorListSink*>(target);
    // Returns -2 for a packet too large for one message, -1 when the channel send fails, and 0
    // otherwise.
    if (length > kMaxEmulatorPacket) return -2;
    const std::vector<uint8_t> out = BuildEmulatorListPacket(std::span(packet, length));
    return sink.channel->Send(sink.peerId, out) == 0 ? 0 : -1;
}

}  // namespace

void RemotePeerSession::Projector(std::span<const uint8_t> message) {
    switch (static_cast<PeerProjectorMsg>(message[1])) {
        case PeerProjectorMsg::Open:
            // Open gets the session's ended event along with the peer id; whatever it returns goes
            // back as the projector reply.
            Send(BuildProjectorReply(host_.projector_.Open(session_.peerId, session_.ended)));
            return;
        // The PlayerOp payload after the two header bytes is passed on with no reply.
        case PeerProjectorMsg::PlayerOp: host_.projector_.Relay(message.subspan(2)); return;
        case PeerProjectorMsg::Close:
            if (!host_.projector_.Close()) Send(BuildProjectorReply(ProjectorReply::Closed));
            return;
    }
}

void RemotePeerSession::Emulators(std::span<const uint8_t> message) {
    EmulatorRegistry& registry = *context().emulators;
    switch (static_cast<PeerEmulatorMsg>(message[1])) {
        case PeerEmulatorMsg::List: {
            std::optional<std::vector<EmulatorListEntry>> emulators = registry.List();
            // A failed registry listing is reported as a failure rather than sent as an empty
            // list.
            if (!emulators) {
                Send(BuildEmulatorListFailed());
                return;
            }
            // Each entry gets its ROM names before the whole list is serialised.
            for (EmulatorListEntry& e : *emulators) e.roms = registry.Roms(e.exePath);
            const std::vector<uint8_t> list = BuildEmulatorList(*emulators);
            EmulatorListSink sink{context().channel, session_.peerId};
            // The serialised list may exceed one peer message, so the fragmenter splits it and
            // calls SendEmulatorListPacket once per piece with the sink as context.
            PacketFragmenter fragmenter(&SendEmulatorListPacket, &sink);
            fragmenter.Send(list.data(), list.size());
            return;
        }
        case PeerEmulatorMsg::Launch: {
            // The launch target is checked against a fresh registry listing. A parse failure, an
            // unknown executable or an unlisted ROM all leave launched false and send result 1; 0
            // means the registry reported a launch.
            const std::optional<EmulatorLaunchMsg> launch = ParseEmulatorLaunch(message);
            bool launched = false;
            if (launch) {
                const std::optional<std::vector<EmulatorListEntry>> emulators = registry.List();
                if (emulators)
                    for (const EmulatorListEntry& e : *emulators) {
                        if (e.exePath != launch->exePath) continue;
                        // Only a ROM the list offers: the name comes from the peer and must not
                        // reach the launcher as an arbitrary path.
                        const std::vector<std::u16string> roms = registry.Roms(e.exePath);
                        if (std::find(roms.begin(), roms.end(), launch->romName) != roms.end())
                            launched = registry.Launch(e.exePath, launch->romName);
                        // Stops at the first entry with that path, whether or not its ROM matched.
                        break;
                    }
            }
            Send(BuildEmulatorLaunchResult(launched ? 0 : 1));
            return;
        }
    }
}

void RemotePeerSession::RunProgram(std::span<const uint8_t> message) {
    // Other subtypes of this category are ignored without a reply.
    if (message[1] != kRunProgramSubtype) return;
    const std::span<const uint8_t> request = message.subspan(2);
    uint8_t reply[4] = {};
    uint32_t replyLength = 0;
    uint32_t result = kNoProgramResult;
    // The app's answer is used only when the pipe send succeeds and exactly four bytes come back;
    // any other outcome sends kNoProgramResult.
    if (context().pipe &&
        context().pipe->Send(kAppPipe, static_cast<uint16_t>(AppMsg::ShellExecute), request.data(),
                             static_cast<uint32_t>(request.size()), reply, sizeof reply, replyLength) == 0 &&
        replyLength == sizeof reply)
        result = ByteReader(reply, sizeof reply).U32Le();
    Send(BuildRunProgramResult(result));
}

}  // namespace vantric::service

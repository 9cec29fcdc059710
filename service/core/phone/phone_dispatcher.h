// Acts on the phone messages taken from the ring: answers keep-alives and discovery itself,
// hands input, pads, sound, text, shell, files and sessions to the parts that do them, and
// registers LAN viewers. Phones are not authenticated: what changes the machine or reaches
// the desktop (shell and power actions, programs, opened files and folders, the projector,
// the process manager, file and presentation sessions) is done only for an address that
// said hello, and what reaches the desktop app is rate-limited per sender. Runs on the dispatch thread only, and never
// waits: what may wait goes to the phone jobs or the sessions' own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "common/settings/settings_record.h"
#include "service/core/input/text_chunk_assembler.h"
#include "service/core/phone/known_phones.h"
#include "service/core/phone/phone_message_ring.h"
#include "service/core/phone/sender_rate_limit.h"

namespace vantric {
class PipeEndpoint;
}

namespace vantric::service {

class CNetwork;
class CWifiNetwork_UDP;
class LanPeerHolder;
class PhoneJobs;
class PhoneMessageSinks;
class PhoneSessions;

struct PhoneDispatchTargets {
    std::function<SettingsRecord()> readSettings;
    PipeEndpoint* pipe = nullptr;
    PhoneMessageSinks* sinks = nullptr;  // required
    CWifiNetwork_UDP* udp = nullptr;
    CNetwork* bluetooth = nullptr;
    // Clears the Bluetooth connected flag; true when it was set.
    std::function<bool()> takeBluetoothConnected;
    LanPeerHolder* lanPeers = nullptr;
    // The phones that said hello (over UDP or TCP) are recorded here.
    KnownPhones* knownPhones = nullptr;
    PhoneSessions* sessions = nullptr;
    std::function<int(uint64_t clientId, uint64_t peerId, const char* text, uint32_t length)> rtcMessageFromPeer;
    std::function<std::string()> hardwareId;
    // Starts the one-shot file receiver for a phone at this IPv4 address (0: any).
    std::function<void(uint32_t phoneIpv4)> startFileReceive;
    const std::atomic<bool>* trafficEnabled = nullptr;
    // Whether the desktop user may open that local path (OpenOnPc, ShowInExplorer); unset
    // asks IsOpenableLocalPath with this process's rights.
    std::function<bool(const std::string& localPath)> openableByUser;
    // Where work that may wait is done (the joystick tool, a gamepad setup); null does it
    // on the calling thread.
    PhoneJobs* jobs = nullptr;
};

class PhoneDispatcher {
public:
    explicit PhoneDispatcher(PhoneDispatchTargets targets);

    // One message from the ring; wokenByBluetooth tells which event woke the thread.
    void Dispatch(const PhoneRingEntry& entry, bool wokenByBluetooth);

private:
    // Sends an answer by the route of kind (the slot's own connection for TCP).
    void Answer(TransportKind kind, const PhoneRingEntry& entry, const void* data, uint32_t length);
    void AnswerByte(TransportKind kind, const PhoneRingEntry& entry, uint8_t byte);
    // SessionReady, SendFile's Ack: through the phone UDP transport to the phone that asked
    // (TCP phones: their connection).
    void AnswerThroughUdp(const PhoneRingEntry& entry, uint8_t byte);
    // The same route taken now, for an answer sent later from another thread.
    std::function<void(uint8_t)> LaterAnswerThroughUdp(const PhoneRingEntry& entry);

    // The sender's IPv4 address (network order; 0 for the Bluetooth link).
    static uint32_t SenderIpv4(const PhoneRingEntry& entry);
    // True when the sender said hello (or is the paired Bluetooth phone); a refusal is
    // logged once per sender, `what` naming what was asked.
    bool SaidHello(const PhoneRingEntry& entry, const char* what);
    void HostInfoQuery(const PhoneRingEntry& entry, std::span<const uint8_t> payload);
    void Hello(const PhoneRingEntry& entry, std::span<const uint8_t> payload, bool peerHello);
    void Signal(const PhoneRingEntry& entry, std::span<const uint8_t> payload);
    void GamepadState(std::span<const uint8_t> payload);
    void AppText(std::span<const uint8_t> payload, bool acked);
    void PathMessage(std::span<const uint8_t> payload, bool showInExplorer);
    // True when the sender may send one more request that reaches the desktop app or starts
    // a program; a refusal is logged (rate-limited).
    bool AllowAppBound(const PhoneRingEntry& entry);
    void Disconnect(const PhoneRingEntry& entry);
    void OpenSession(const PhoneRingEntry& entry, std::span<const uint8_t> payload, bool presentation);
    void AudioControl(const PhoneRingEntry& entry, std::span<const uint8_t> payload, bool wokenByBluetooth);

    // Hands work that may wait to the jobs; the dispatcher never waits for it. False when
    // the jobs dropped it (too many wait).
    bool Later(std::function<void()> job);

    PhoneDispatchTargets t_;
    // A joystick configuration for a phone's hello waits in the jobs: more hellos add none.
    std::atomic<bool> vjoyWaiting_{false};
    TextChunkAssembler text_;
    KnownPhones refusedSenders_;  // the senders whose refusal was logged, the latest few
    SenderRateLimit appBound_;
};

}  // namespace vantric::service

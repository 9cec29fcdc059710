/*
 * Runs the pad-data server over one UDP socket. The constructor binds the socket and starts
 * ReceiveThread, which passes each IPv4 datagram to HandleRequest. HandleRequest parses it with
 * ParseDsuRequest, then answers version and port-info requests or records the sender as a slot's
 * subscriber. PushPadReport, called from other threads, stores a report in its slot and sends a
 * pad-data reply to that slot's subscriber. slots_ and each Slot's fields are only touched under
 * lock_, and the destructor's stop flag and socket shutdown end the receive thread before the
 * socket is closed.
 */
#include "service/core/dsu/dsu_server.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/byte_io.h"
#include "base/log.h"
#include "platform/net/ipv4.h"
#include "platform/sync/named_thread.h"

namespace vantric::service {
namespace {

constexpr const char* kLog = "dsu";
constexpr size_t kReceiveBufferSize = 1464;
constexpr size_t kMaxSlots = 4;
constexpr uint8_t kStateConnected = 2;
constexpr uint8_t kModelFullGyro = 2;
constexpr uint8_t kConnectionUsb = 1;
constexpr size_t kBatteryOffset = 10;
constexpr size_t kActiveOffset = 11;
// Slot info, the u32 packet counter and the pad bytes: 12 + 4 + 64 = 80 bytes, which with the
// 20-byte reply overhead makes exactly the 100 bytes kDsuMaxReply allows.
constexpr size_t kPadDataPayload = kDsuSlotInfoSize + 4 + kDsuPadBytes;

uint32_t DrawServerId() {
    uint32_t id = 0;
    // When getrandom fails or yields fewer than four bytes, only an error is logged and the id is
    // returned as it stands.
    if (getrandom(&id, sizeof id, 0) != sizeof id) VLOG_ERROR(kLog, "no random bytes for the server id");
    return id;
}

}  // namespace

DsuServer::DsuServer(const std::string& address, uint16_t port, platform::Store macStore)
    : macStore_(std::move(macStore)), serverId_(DrawServerId()) {
    // An empty address binds every IPv4 interface.
    platform::SocketResult opened = platform::OpenUdpSocket(address.empty() ? "0.0.0.0" : address, port);
    if (opened.error != 0) {
        VLOG_ERROR(kLog, "cannot bind UDP port %u: %s; the pad-data server cannot be reached", port,
                   std::strerror(opened.error));
        // A failed bind leaves socket_ invalid, port_ 0 and no receive thread; Send then drops
        // every packet.
        return;
    }
    socket_ = std::move(opened.socket);
    // Read back from the socket, so a requested port of 0 reports the port actually chosen.
    port_ = platform::BoundPort(socket_.fd());
    receiver_ = platform::StartThread("dsu-receive", [this] { ReceiveThread(); });
    VLOG_INFO(kLog, "pad-data server on UDP port %u", port_);
}

DsuServer::~DsuServer() {
    // The flag is set first so that the receive woken by Shutdown sees it and leaves the loop; the
    // socket is closed only after the join, so the thread is not left receiving on a closed
    // descriptor.
    stop_.store(true);
    if (socket_.valid()) socket_.Shutdown();
    if (receiver_.joinable()) receiver_.join();
    socket_.Close();
}

void DsuServer::ReceiveThread() {
    std::vector<uint8_t> buffer(kReceiveBufferSize);
    while (!stop_.load()) {
        platform::Ipv4Address source{};
        size_t got = 0;
        const int error = platform::ReceiveDatagram(socket_.fd(), buffer.data(), buffer.size(), got, source);
        // Checked again after the blocking receive, which returns when the destructor shuts the
        // socket down.
        if (stop_.load()) break;
        // An empty datagram, a shut-down socket or a passing error (an unreachable subscriber's
        // ICMP answer) must not end the server.
        if (error == ESHUTDOWN) continue;
        if (error != 0) {
            // A short pause keeps a repeating error from spinning the thread.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // Only IPv4 senders are answered.
        if (got == 0 || source.sin_family != AF_INET) continue;
        HandleRequest(source, std::span<const uint8_t>(buffer.data(), std::min(got, buffer.size())));
    }
}

int DsuServer::AddSlots(uint8_t highest) {
    std::lock_guard guard(lock_);
    // Refused when four slots already exist or highest names a slot that is already there. For
    // example, with 1 slot, AddSlots(2) appends slots 1 and 2, while AddSlots(0) returns -1.
    if (slots_.size() >= kMaxSlots || slots_.size() > highest) return -1;
    while (slots_.size() <= highest) {
        // The addresses of the existing slots, read back from info bytes 4..9, so that SlotMac can
        // avoid handing them out again.
        std::vector<DsuMac> taken;
        for (const Slot& s : slots_)
            taken.push_back({s.info[4], s.info[5], s.info[6], s.info[7], s.info[8], s.info[9]});
        Slot slot;
        const uint8_t number = static_cast<uint8_t>(slots_.size());
        const DsuMac mac = SlotMac(macStore_, number, taken);
        // Info layout: slot number, state, model, connection type, the 6 MAC bytes, battery, and
        // at kActiveOffset the byte written as 1.
        ByteWriter w(slot.info.data(), slot.info.size());
        w.U8(number);
        w.U8(kStateConnected);
        w.U8(kModelFullGyro);
        w.U8(kConnectionUsb);
        w.Bytes(mac.data(), mac.size());
        w.U8(0);  // battery, until the first report
        w.U8(1);
        slots_.push_back(slot);
    }
    return 0;
}

size_t DsuServer::RemoveLastSlot() {
    std::lock_guard guard(lock_);
    if (!slots_.empty()) slots_.pop_back();
    return slots_.size();
}

size_t DsuServer::SlotCount() const {
    std::lock_guard guard(lock_);
    return slots_.size();
}

// Slot n lives at index n; callers hold lock_.
DsuServer::Slot* DsuServer::FindSlot(uint8_t number) { return number < slots_.size() ? &slots_[number] : nullptr; }

int DsuServer::PushPadReport(std::span<const uint8_t> report) {
    // The length is checked before locking: report[0] is the slot, report[1] the battery and the
    // remaining 64 bytes the pad state.
    if (report.size() != kDsuPadReportSize) return -2;
    std::lock_guard guard(lock_);
    Slot* slot = FindSlot(report[0]);
    if (!slot) return -3;
    // A report for a slot without a subscriber returns here, before its battery or pad bytes are
    // stored.
    if (!slot->subscriber) return -4;
    slot->info[kBatteryOffset] = report[1];
    std::copy(report.begin() + 2, report.end(), slot->pad.begin());
    std::array<uint8_t, kPadDataPayload> payload{};
    ByteWriter w(payload.data(), payload.size());
    w.Bytes(slot->info.data(), slot->info.size());
    w.U32Le(slot->counter);
    w.Bytes(slot->pad.data(), slot->pad.size());
    // Sets the active byte in the payload copy; port-info answers clear the same byte.
    payload[kActiveOffset] = 1;
    std::array<uint8_t, kDsuMaxReply> packet{};
    const int length = BuildDsuReply(serverId_, DsuMsg::PadData, payload, packet);
    // Sent while lock_ is still held, so the subscriber and counter cannot change between building
    // the packet and sending it.
    Send(*slot->subscriber, std::span<const uint8_t>(packet.data(), static_cast<size_t>(length)));
    // Counts the pad-data packets sent for this slot; it wraps as a uint32_t.
    ++slot->counter;
    return 0;
}

DsuRequestResult DsuServer::HandleRequest(const sockaddr_in& source, std::span<const uint8_t> packet) {
    DsuRequest request;
    const DsuRequestResult parsed = ParseDsuRequest(packet, request);
    // On bad magic, version, length or CRC the result is returned and nothing is sent.
    if (parsed != DsuRequestResult::Handled) return parsed;
    switch (static_cast<DsuMsg>(request.type)) {
        case DsuMsg::Version: {
            std::array<uint8_t, 2> payload{};
            ByteWriter(payload.data(), payload.size()).U16Le(kDsuProtocolVersion);
            std::array<uint8_t, kDsuMaxReply> reply{};
            const int length = BuildDsuReply(serverId_, DsuMsg::Version, payload, reply);
            Send(source, std::span<const uint8_t>(reply.data(), static_cast<size_t>(length)));
            return DsuRequestResult::Handled;
        }
        case DsuMsg::PortInfo: {
            ByteReader r(request.payload);
            // Port-info payload: an i32 count from 0 to 4, then that many slot-number bytes.
            const int32_t count = r.I32Le();
            if (!r.ok()) return DsuRequestResult::Truncated;
            if (count < 0 || count > kDsuMaxPortRequests) return DsuRequestResult::TooManyPorts;
            const std::span<const uint8_t> slotBytes = r.Bytes(static_cast<size_t>(count));
            if (!r.ok()) return DsuRequestResult::Truncated;
            AnswerPortInfo(source, slotBytes);
            return DsuRequestResult::Handled;
        }
        case DsuMsg::PadData: {
            ByteReader r(request.payload);
            // Pad-data payload: one flag byte, ignored, then the slot number.
            r.Skip(1);  // registration flags
            const uint8_t number = r.U8();
            if (!r.ok()) return DsuRequestResult::Truncated;
            if (number > kDsuHighestSlot) return DsuRequestResult::SlotOutOfRange;
            std::lock_guard guard(lock_);
            Slot* slot = FindSlot(number);
            if (!slot) return DsuRequestResult::NoSuchSlot;
            // A new subscription replaces the previous one, so each slot streams only to its
            // latest requester.
            slot->subscriber = source;
            return DsuRequestResult::Handled;
        }
    }
    // Any other message type gets no answer.
    return DsuRequestResult::Handled;
}

void DsuServer::AnswerPortInfo(const sockaddr_in& source, std::span<const uint8_t> slotBytes) {
    // One answer per slot that exists, however often the request names it: a request from
    // a forged source then brings that source no more than the pads there are.
    std::array<bool, kDsuHighestSlot + 1> answered{};
    // For example, a request naming slots 1, 1, 7, 0 answers slot 1 once and slot 0 if it exists,
    // while 7 is above kDsuHighestSlot and skipped.
    for (uint8_t number : slotBytes) {
        if (number > kDsuHighestSlot || answered[number]) continue;
        answered[number] = true;
        std::array<uint8_t, kDsuSlotInfoSize> info{};
        {
            std::lock_guard guard(lock_);
            const Slot* slot = FindSlot(number);
            if (!slot) continue;
            // The info is copied under the lock, and the reply is built and sent outside it.
            info = slot->info;
        }
        // Port-info answers report the active byte as 0.
        info[kActiveOffset] = 0;
        std::array<uint8_t, kDsuMaxReply> reply{};
        const int length = BuildDsuReply(serverId_, DsuMsg::PortInfo, info, reply);
        Send(source, std::span<const uint8_t>(reply.data(), static_cast<size_t>(length)));
    }
}

void DsuServer::Send(const sockaddr_in& to, std::span<const uint8_t> packet) {
    // Without a bound socket every packet is dropped silently; send errors are only logged at
    // debug level.
    if (!socket_.valid()) return;
    if (const int error = platform::SendDatagram(socket_.fd(), packet.data(), packet.size(), to); error != 0)
        VLOG_DEBUG(kLog, "a reply was not sent: %s", std::strerror(error));
}

}  // namespace vantric::service

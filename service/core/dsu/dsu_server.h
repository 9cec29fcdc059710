// The DSU pad-data server: one UDP socket, a receive thread that answers version and
// port-information requests and takes pad-data subscriptions, and the slots whose pad
// reports are streamed to their subscriber.
//
// Threads: owns the receive thread, started by the constructor and joined by the
// destructor (stop flag, then shutdown() wakes the pending receive). PushPadReport and the
// slot changes come from the phone dispatcher, peer threads and the gamepad-setup command;
// the slot list, slot contents and subscribers are guarded by one lock, held while pad data
// is sent.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/ipv4.h"
#include "platform/net/socket_handle.h"
#include "platform/store/store.h"
#include "service/core/dsu/dsu_packet.h"
#include "service/core/dsu/slot_mac.h"

namespace vantric::service {

class DsuServer {
public:
    // Binds address:port (port 0: any free port). When the bind fails the server is kept
    // without a receive thread: slots and reports still work, nobody can subscribe.
    DsuServer(const std::string& address, uint16_t port, platform::Store macStore);
    ~DsuServer();
    DsuServer(const DsuServer&) = delete;
    DsuServer& operator=(const DsuServer&) = delete;

    // While fewer than four slots exist, appends slots until highest + 1 exist.
    // 0 when slots were added, -1 otherwise.
    int AddSlots(uint8_t highest);
    // Removes the last slot with its subscriber; the number of slots left.
    size_t RemoveLastSlot();
    size_t SlotCount() const;

    // A 66-byte report: 0 sent, -2 wrong length, -3 no such slot, -4 no subscriber.
    int PushPadReport(std::span<const uint8_t> report);
    // One datagram from source.
    DsuRequestResult HandleRequest(const sockaddr_in& source, std::span<const uint8_t> packet);

    // The bound port, 0 when the bind failed.
    uint16_t port() const { return port_; }
    uint32_t serverId() const { return serverId_; }

private:
    struct Slot {
        std::array<uint8_t, kDsuSlotInfoSize> info{};
        uint32_t counter = 0;
        std::array<uint8_t, kDsuPadBytes> pad{};
        std::optional<sockaddr_in> subscriber;
    };

    void ReceiveThread();
    void AnswerPortInfo(const sockaddr_in& source, std::span<const uint8_t> slotBytes);
    void Send(const sockaddr_in& to, std::span<const uint8_t> packet);
    Slot* FindSlot(uint8_t number);

    platform::Store macStore_;
    platform::SocketHandle socket_;
    uint16_t port_ = 0;
    uint32_t serverId_ = 0;
    std::atomic<bool> stop_{false};
    std::thread receiver_;

    mutable std::mutex lock_;
    std::vector<Slot> slots_;  // slot n at index n
};

}  // namespace vantric::service

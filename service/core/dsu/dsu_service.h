// The process's one DSU server, made by the first gamepad-setup request for a DSU slot and
// destroyed when its last slot goes or the last client leaves.
//
// Threads: owns none; callers from any thread. The server pointer is guarded by one lock;
// a caller works on its own reference, so a server being destroyed is only freed (its
// receive thread joined) once no call is using it, and never under the lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "platform/store/store.h"
#include "service/core/dsu/dsu_server.h"

namespace vantric::service {

class DsuService {
public:
    // The server binds address:port when made; slot MACs live in store.
    DsuService(std::string address, uint16_t port, platform::Store store);

    // Makes the server on first use, then slots up to highest (see DsuServer::AddSlots).
    // 0 when slots were added, -1 otherwise.
    int EnsureDsuSlots(uint8_t highest);
    // Removes the last `count` slots; the server goes with its last slot.
    void RemoveSlots(int count);
    void DestroyDsuServer();

    // 0 sent, -1 no server, else DsuServer::PushPadReport's result.
    int PushPadReport(std::span<const uint8_t> report);
    // Slots of the server, 0 when there is none.
    size_t SlotCount();
    // The server's bound port, 0 without a server or a bound socket.
    uint16_t Port();

private:
    std::shared_ptr<DsuServer> Current();

    const std::string address_;
    const uint16_t port_;
    platform::Store store_;
    std::mutex lock_;
    std::shared_ptr<DsuServer> server_;
};

}  // namespace vantric::service

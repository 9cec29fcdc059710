/*
 * Holds the shared pointer to the process's DsuServer, creating it in EnsureDsuSlots and dropping
 * it in RemoveSlots or DestroyDsuServer. Calls that only use the server copy the pointer through
 * Current and run without lock_.
 */
#include "service/core/dsu/dsu_service.h"

namespace vantric::service {

DsuService::DsuService(std::string address, uint16_t port, platform::Store store)
    : address_(std::move(address)), port_(port), store_(std::move(store)) {}

std::shared_ptr<DsuServer> DsuService::Current() {
    std::lock_guard guard(lock_);
    return server_;
}

int DsuService::EnsureDsuSlots(uint8_t highest) {
    std::lock_guard guard(lock_);
    // The server binds its socket and starts its receive thread here, under lock_.
    if (!server_) server_ = std::make_shared<DsuServer>(address_, port_, store_);
    return server_->AddSlots(highest);
}

void DsuService::RemoveSlots(int count) {
    std::shared_ptr<DsuServer> gone;
    {
        std::lock_guard guard(lock_);
        if (!server_) return;
        size_t left = server_->SlotCount();
        for (int i = 0; i < count && left > 0; ++i) left = server_->RemoveLastSlot();
        // The pointer leaves server_ under the lock, but gone is destroyed after the block, so the
        // server's destructor runs without lock_.
        if (left == 0) gone = std::move(server_);
    }
}

void DsuService::DestroyDsuServer() {
    std::shared_ptr<DsuServer> gone;
    std::lock_guard guard(lock_);
    // gone is declared before guard, so lock_ is released before gone destroys the server.
    gone = std::move(server_);
}

int DsuService::PushPadReport(std::span<const uint8_t> report) {
    const std::shared_ptr<DsuServer> server = Current();
    return server ? server->PushPadReport(report) : -1;
}

size_t DsuService::SlotCount() {
    const std::shared_ptr<DsuServer> server = Current();
    return server ? server->SlotCount() : 0;
}

uint16_t DsuService::Port() {
    const std::shared_ptr<DsuServer> server = Current();
    return server ? server->port() : 0;
}

}  // namespace vantric::service

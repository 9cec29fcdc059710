/*
 * Keeps one process-wide registry: the live Clients, the bound library with its start state and
 * peer event, and the two locks. The library's four callbacks take the client lock, and they
 * either route by peer id through FindClient or go straight to the peer's inbox. AddClient binds
 * the library for the first Client. UnbindWhenUnused hands the library out once the list is empty,
 * and Unbinding::Finish later stops it outside the client lock.
 */
#include "app/viewer/client_registry.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "app/viewer/client.h"
#include "app/viewer/peer_inbox.h"
#include "base/log.h"
#include "libs/channel/binding/channel_binding.h"

namespace vantric::viewer {
namespace {

struct Registry {
    std::recursive_mutex lock;
    std::mutex bindingLock;
    std::vector<Client*> clients;
    std::optional<ChannelBinding> binding;
    bool started = false;
    std::optional<platform::Event> rtcEvent;  // set by the library when a peer comes or goes
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // used by library threads until the process ends
    return *registry;
}

int OnRtcSendSignal(RtcPeer* peer, const char* text, uint32_t length) {
    std::lock_guard guard(ClientLock());
    // A text for a peer that no Client owns is dropped; the library still gets 0.
    if (Client* client = FindClient(peer->peerId)) client->SendSignal(std::string_view(text, length));
    return 0;
}

int OnRtcData(RtcPeer* peer, const uint8_t* bytes, uint32_t length) {
    std::lock_guard guard(ClientLock());
    // Data goes to the peer's inbox without a Client lookup. Data for a peer without an inbox is
    // dropped.
    if (auto* inbox = static_cast<std::shared_ptr<PeerInbox>*>(peer->messageQueue)) (*inbox)->Push(bytes, length);
    return 0;
}

void OnRtcPeerState(RtcPeer* peer, int state) {
    std::lock_guard guard(ClientLock());
    if (Client* client = FindClient(peer->peerId)) client->OnPeerState(peer, state);
}

// The peer's inbox lives as long as the peer and, through its own reference, the reader.
int OnRtcPeerAlloc(RtcPeer* peer, int create) {
    std::lock_guard guard(ClientLock());
    if (create) {
        // A heap shared_ptr sits in the peer's opaque slot so the reader can take its own
        // reference. Releasing the peer deletes only this holder.
        peer->messageQueue = new std::shared_ptr<PeerInbox>(std::make_shared<PeerInbox>());
    } else {
        delete static_cast<std::shared_ptr<PeerInbox>*>(peer->messageQueue);
        peer->messageQueue = nullptr;
    }
    return 0;
}

}  // namespace

std::recursive_mutex& ClientLock() { return TheRegistry().lock; }

std::mutex& BindingLock() { return TheRegistry().bindingLock; }

const ChannelApi* AddClient(Client* client, const std::string& libraryFolder) {
    Registry& r = TheRegistry();
    if (r.clients.empty()) {
        // Only the first Client binds, and later ones get the same outcome. After a failed bind,
        // nothing is retried until every Client has gone.
        r.binding = BindChannel(libraryFolder);
        if (r.binding && r.binding->api.createCallerPeer) {
            // The event is made once per binding, and its descriptor is handed to init.
            if (!r.rtcEvent) r.rtcEvent.emplace(false, false);
            r.started =
                r.binding->api.init(OnRtcSendSignal, OnRtcData, OnRtcPeerState, OnRtcPeerAlloc, r.rtcEvent->fd()) == 0;
            if (!r.started) VLOG_ERROR("viewer link", "the data-channel library does not start");
        } else if (r.binding) {
            VLOG_ERROR("viewer link", "the data-channel library cannot create calling peers");
        }
    }
    r.clients.push_back(client);
    // Null for every Client while the library is not started.
    return r.started ? &r.binding->api : nullptr;
}

void RemoveClient(Client* client) { std::erase(TheRegistry().clients, client); }

Unbinding UnbindWhenUnused() {
    Registry& r = TheRegistry();
    Unbinding unbinding;
    if (!r.clients.empty()) return unbinding;
    // Moved out so the library can be stopped later without the client lock. The resets below are
    // needed because a moved-from optional stays engaged.
    unbinding.binding = std::move(r.binding);
    unbinding.started = r.started;
    unbinding.rtcEvent = std::move(r.rtcEvent);
    r.binding.reset();
    r.started = false;
    r.rtcEvent.reset();
    return unbinding;
}

void Unbinding::Finish() {
    // cleanup runs only for a library whose init succeeded.
    if (started) binding->api.cleanup();
    started = false;
    binding.reset();
    rtcEvent.reset();
}

Client* FindClient(uint64_t peerId) {
    // A Client without a peer has id 0, so 0 never matches.
    if (peerId == 0) return nullptr;
    for (Client* client : TheRegistry().clients)
        if (client->peerId() == peerId) return client;
    return nullptr;
}

void OnViewerPeerLost(uint64_t peerId) {
    std::lock_guard guard(ClientLock());
    // A peer whose Client has left the registry is ignored.
    if (Client* client = FindClient(peerId)) client->OnPeerLost();
}

}  // namespace vantric::viewer

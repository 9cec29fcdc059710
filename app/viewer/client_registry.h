// The process-wide side of the viewer's links: libchannel.so bound while any Client lives,
// the list of live Clients the library's callbacks look peers up in, and the lock those
// callbacks, CreateClient and DestroyClient hold.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "libs/channel/binding/channel_binding.h"
#include "platform/sync/event.h"

namespace vantric::viewer {

class Client;

// Re-entrant: a callback may come in while its thread holds the lock already.
std::recursive_mutex& ClientLock();
// Taken before the client lock by CreateClient and DestroyClient and never by the library's
// callbacks: the library is stopped under this lock alone, as its stop runs callbacks that
// take the client lock.
std::mutex& BindingLock();

// The library as taken out of use by the last Client; Finish stops and unbinds it.
struct Unbinding {
    std::optional<ChannelBinding> binding;
    bool started = false;
    std::optional<platform::Event> rtcEvent;
    // Under BindingLock, without the client lock. Returns once the library no longer uses
    // the event, which is closed then.
    void Finish();
};

// Under ClientLock. Adds the client; binds and starts the library when it is the first.
// Returns the bound exports, or null when the library or a required export is missing or
// the library does not start.
const ChannelApi* AddClient(Client* client, const std::string& libraryFolder);
// Under ClientLock. Takes the client out of the list.
void RemoveClient(Client* client);
// Under BindingLock and ClientLock. With no client left, takes the library out of use.
Unbinding UnbindWhenUnused();
// Under ClientLock. The live Client whose peer is peerId, or null.
Client* FindClient(uint64_t peerId);
// The connection-lost callback registered for each connected peer: its Client reports the
// peer as gone.
void OnViewerPeerLost(uint64_t peerId);

}  // namespace vantric::viewer

// The process-wide side of the viewer's links: libchannel.so bound while any Client lives,
// the list of live Clients the library's callbacks look peers up in, and the lock those
// callbacks, CreateClient and DestroyClient hold.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace vantric {
struct ChannelApi;
}

namespace vantric::viewer {

class Client;

// Re-entrant: a callback may come in while its thread holds the lock already.
std::recursive_mutex& ClientLock();

// Under ClientLock. Adds the client; binds and starts the library when it is the first.
// Returns the bound exports, or null when the library or a required export is missing or
// the library does not start.
const ChannelApi* AddClient(Client* client, const std::string& libraryFolder);
// Under ClientLock. Takes the client out of the list.
void RemoveClient(Client* client);
// Under ClientLock. With no client left, stops and unbinds the library.
void UnbindWhenUnused();
// Under ClientLock. The live Client whose peer is peerId, or null.
Client* FindClient(uint64_t peerId);

}  // namespace vantric::viewer

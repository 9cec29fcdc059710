// The phone's TCP listener: accepts connections, keeps at most 5, and reads
// PhoneStreamFrames from each into the ring on its own thread; a frame of no bytes ends its
// connection. An address keeps at most 2: its newest connection replaces its own oldest. A
// new connection pushes out the oldest one that has sent no message yet; when every one has,
// it waits as a sixth until its own first message pushes out the one whose last message is
// the oldest, among those that have not carried a phone's messages after its hello unless
// it carries them itself (else it goes itself). So connections that only connect, and
// strangers however busy, never push out a phone in use (a vanished phone's connection ends
// by its keep-alive). Running out of descriptors pauses the accepts; it never ends them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "service/core/phone/phone_message_ring.h"
#include "service/core/phone/wifi_network_tcp.h"

namespace vantric::service {

class TcpPhoneListener {
public:
    static constexpr size_t kMaxConnections = 5;
    static constexpr size_t kMaxConnectionsPerAddress = 2;

    // onMessage runs after a message went into an empty ring (sets the phone-data event);
    // isKnownPhone tells whether an IPv4 address (network order) said hello.
    TcpPhoneListener(CWifiNetwork_TCP& transport, PhoneMessageRing& ring, std::function<void()> onMessage,
                     std::function<bool(uint32_t)> isKnownPhone);
    ~TcpPhoneListener();
    TcpPhoneListener(const TcpPhoneListener&) = delete;
    TcpPhoneListener& operator=(const TcpPhoneListener&) = delete;

    void Start();
    // Wakes the accept and every connection, and waits for all their threads.
    void Stop();
    size_t ConnectionCount() const;

private:
    struct Link {
        std::shared_ptr<PhoneStream> stream;
        bool sentMessage = false;   // under lock_
        bool carriesPhone = false;  // under lock_: a message came after its address said hello
        std::atomic<int64_t> lastMessageMs{0};
    };

    void AcceptThread();
    void ClientThread(std::shared_ptr<Link> link);
    // Under lock_: shuts down and forgets the oldest connection that has sent no message.
    void EvictSilentLocked();
    // Under lock_: shuts down and forgets the oldest connections of address beyond
    // kMaxConnectionsPerAddress - 1, making room for a new one.
    void EvictOwnOldestLocked(uint32_t address);
    void EvictLocked(const std::shared_ptr<Link>& link);
    // A message was read on the link: marks it as a phone's once its address said hello.
    void MessageRead(const std::shared_ptr<Link>& link);
    // The link's first message: with a sixth connection listed, the one whose last message
    // is the oldest is shut down and forgotten.
    void FirstMessage(const std::shared_ptr<Link>& link);

    CWifiNetwork_TCP& transport_;
    PhoneMessageRing& ring_;
    std::function<void()> onMessage_;
    std::function<bool(uint32_t)> isKnownPhone_;
    std::thread accept_;
    mutable std::mutex lock_;
    std::condition_variable clientsDone_;
    std::deque<std::shared_ptr<Link>> connections_;
    size_t runningClients_ = 0;
    bool stopping_ = false;
};

}  // namespace vantric::service

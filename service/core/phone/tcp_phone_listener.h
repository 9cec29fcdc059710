// The phone's TCP listener: accepts connections, keeps at most 5, and reads
// PhoneStreamFrames from each into the ring on its own thread; a frame of no bytes ends its
// connection. A new connection pushes out the oldest one that has sent no message yet; when
// every one has, it waits as a sixth until its own first message pushes out the one whose
// last message is the oldest. So connections that only connect never push out a phone in
// use (a vanished phone's connection ends by its keep-alive). Running out of descriptors
// pauses the accepts; it never ends them.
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

    // onMessage runs after a message went into an empty ring (sets the phone-data event).
    TcpPhoneListener(CWifiNetwork_TCP& transport, PhoneMessageRing& ring, std::function<void()> onMessage);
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
        bool sentMessage = false;  // under lock_
        std::atomic<int64_t> lastMessageMs{0};
    };

    void AcceptThread();
    void ClientThread(std::shared_ptr<Link> link);
    // Under lock_: shuts down and forgets the oldest connection that has sent no message.
    void EvictSilentLocked();
    // The link's first message: with a sixth connection listed, the one whose last message
    // is the oldest is shut down and forgotten.
    void FirstMessage(const std::shared_ptr<Link>& link);

    CWifiNetwork_TCP& transport_;
    PhoneMessageRing& ring_;
    std::function<void()> onMessage_;
    std::thread accept_;
    mutable std::mutex lock_;
    std::condition_variable clientsDone_;
    std::deque<std::shared_ptr<Link>> connections_;
    size_t runningClients_ = 0;
    bool stopping_ = false;
};

}  // namespace vantric::service

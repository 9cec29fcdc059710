// The phone's TCP listener: accepts connections, keeps at most 5 (a sixth pushes out the
// oldest), and reads PhoneStreamFrames from each into the ring on its own thread.
#pragma once

#include <condition_variable>
#include <cstddef>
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
    void AcceptThread();
    void ClientThread(std::shared_ptr<PhoneStream> stream);

    CWifiNetwork_TCP& transport_;
    PhoneMessageRing& ring_;
    std::function<void()> onMessage_;
    std::thread accept_;
    mutable std::mutex lock_;
    std::condition_variable clientsDone_;
    std::deque<std::shared_ptr<PhoneStream>> connections_;
    size_t runningClients_ = 0;
    bool stopping_ = false;
};

}  // namespace vantric::service

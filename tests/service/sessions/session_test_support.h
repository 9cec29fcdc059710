// The phone link's session piece with the real session host behind it, a phone on
// loopback, and the input the sessions pass on.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "service/core/phone/phone_message_ring.h"
#include "service/core/phone/phone_sessions.h"
#include "service/core/phone/stream_network.h"
#include "service/core/sessions/phone_session_host.h"
#include "tests/service/files/files_test_support.h"
#include "tests/support/phone/phone_link_fixture.h"
#include "tests/support/wait_until.h"

namespace vantric::test {

// Records input like RecordingSinks and starts sessions on the real host.
class SessionSinks : public RecordingSinks {
public:
    bool StartTcpSession(const service::PhoneSessionRequest& request) override {
        return host->StartTcpSession(request);
    }
    bool StartBluetoothSession(const service::PhoneSessionRequest& request) override {
        return host->StartBluetoothSession(request);
    }
    void EndPhoneSessions() override { host->EndPhoneSessions(); }
    void TypeCharacter(char16_t c) override {
        std::lock_guard lock(typedLock_);
        typed_.push_back(c);
        typedChanged_.notify_all();
    }
    // The characters typed once at least n arrived (or after 5 s).
    std::u16string WaitTyped(size_t n) {
        std::unique_lock lock(typedLock_);
        typedChanged_.wait_for(lock, std::chrono::seconds(5), [&] { return typed_.size() >= n; });
        return typed_;
    }

    service::PhoneSessionHost* host = nullptr;

private:
    std::mutex typedLock_;
    std::condition_variable typedChanged_;
    std::u16string typed_;
};

// The phone's Bluetooth link, with a socket pair standing in for the RFCOMM connection (no
// radio here): the link's frame reader fills the ring from the service's end and answers go
// back on it; the phone writes frames on `phone` and reads the raw answers there.
struct BluetoothStandIn {
    BluetoothStandIn();

    platform::SocketHandle phone;
    std::shared_ptr<service::PhoneStream> stream;
    std::unique_ptr<service::PhoneStreamNetwork> transport;
    service::PhoneMessageRing ring;
    platform::Event dispatcherData{false, false};
    platform::Event sessionData{true, false};
};

class SessionFixture {
public:
    // pipe: the capture helper's side for presentations (may be null for file sessions).
    explicit SessionFixture(PipeEndpoint* pipe = nullptr);
    ~SessionFixture();

    // Opens a session for the phone at 127.0.0.2 and connects it; an invalid handle when
    // either failed.
    platform::SocketHandle OpenAndConnect(bool presentation, uint32_t width = 0, const std::string& from = "127.0.0.2");
    // Waits until the session's teardown finished.
    bool WaitClosed(int timeoutMs = 10000);
    // Opens a session on the Bluetooth link and waits until it takes the link's messages.
    bool OpenBluetooth(bool presentation, uint32_t width = 0);
    // Waits until the Bluetooth session's teardown finished (the link's messages go to the
    // dispatcher again).
    bool WaitBluetoothClosed(int timeoutMs = 10000);

    SessionSinks sinks;
    TestFilesHost files;
    uint16_t port = 0;
    std::unique_ptr<service::PhoneSessionHost> host;
    BluetoothStandIn bluetooth;
    std::unique_ptr<service::PhoneSessions> sessions;

private:
    std::thread bluetoothReader_;
};

uint32_t Ipv4Of(const std::string& address);

}  // namespace vantric::test

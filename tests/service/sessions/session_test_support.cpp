/*
 * Sets up a real phone session host behind recording sinks, TCP sessions on a free loopback port,
 * and a Bluetooth link made from a socket pair whose frames a reader thread pushes into the ring.
 * The helpers open sessions through the sessions object, then poll its open-state flags until
 * setup or teardown has finished. Because the sinks forward session starts to the host, the
 * constructor builds the host before the sessions object. The destructor shuts the stream first,
 * so the reader thread can return before the sessions and host are destroyed.
 */
#include "tests/service/sessions/session_test_support.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <thread>

#include "service/core/phone/bluetooth_link.h"
#include "tests/support/loopback_ports.h"

namespace vantric::test {

uint32_t Ipv4Of(const std::string& address) {
    in_addr a{};
    inet_pton(AF_INET, address.c_str(), &a);
    return a.s_addr;
}

BluetoothStandIn::BluetoothStandIn() {
    int ends[2] = {-1, -1};
    // The first end becomes the service's stream and the second the phone's handle, so bytes the
    // test writes on phone arrive as link frames.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) ADD_FAILURE() << "no socket pair";
    stream = std::make_shared<service::PhoneStream>(platform::SocketHandle(ends[0]));
    phone = platform::SocketHandle(ends[1]);
    transport = std::make_unique<service::PhoneStreamNetwork>(stream, service::TransportKind::Bluetooth);
}

SessionFixture::SessionFixture(PipeEndpoint* pipe) {
    files.user = UnprivilegedUser();
    port = FreePort();
    service::PhoneSessionParts parts;
    parts.input = &sinks;
    parts.files = &files;
    parts.pipe = pipe;
    parts.acceptTimeoutMs = 10000;
    host = std::make_unique<service::PhoneSessionHost>(parts);
    // The sinks pass each session start to this host, so it must be set before the sessions object
    // can start one.
    sinks.host = host.get();
    sessions = std::make_unique<service::PhoneSessions>(sinks, "127.0.0.1", port, bluetooth.transport.get(),
                                                        &bluetooth.ring, &bluetooth.sessionData);
    // The link's client thread: frames into the ring, then the link's end to the sessions.
    bluetoothReader_ = std::thread([this] {
        service::BluetoothLinkTargets targets;
        targets.ring = &bluetooth.ring;
        targets.dataEvent = &bluetooth.dispatcherData;
        targets.sessionDataEvent = &bluetooth.sessionData;
        // Asked for each frame, so frames go to the session only while a Bluetooth session takes
        // data.
        targets.sessionTakesData = [this] { return sessions->BluetoothSessionTakesData(); };
        service::ReadBluetoothFrames(bluetooth.stream, targets);
        // ReadBluetoothFrames returns once the link ends, and telling the sessions then lets a
        // running Bluetooth session end with it.
        bluetooth.stream->Shutdown();
        sessions->BluetoothLinkEnded();
    });
}

SessionFixture::~SessionFixture() {
    // Unblocks the reader thread's frame loop, so that the join can return.
    bluetooth.stream->Shutdown();
    bluetoothReader_.join();
    sessions->Stop();
    sessions.reset();
    host.reset();
}

platform::SocketHandle SessionFixture::OpenAndConnect(bool presentation, uint32_t width, const std::string& from) {
    // The phone connects only after OpenTcp succeeded, so a session is already waiting for it.
    if (!sessions->OpenTcp(presentation, width, Ipv4Of("127.0.0.2"))) return {};
    return ConnectFrom(from, port);
}

bool SessionFixture::WaitClosed(int timeoutMs) {
    return WaitUntil([this] { return !sessions->tcpSessionOpen(); }, std::chrono::milliseconds(timeoutMs));
}

bool SessionFixture::OpenBluetooth(bool presentation, uint32_t width) {
    // Both must hold: the open call succeeds and the session takes the link's data within 10 s.
    return sessions->OpenBluetooth(presentation, width) &&
           WaitUntil([this] { return sessions->BluetoothSessionTakesData(); }, std::chrono::milliseconds(10000));
}

bool SessionFixture::WaitBluetoothClosed(int timeoutMs) {
    return WaitUntil([this] { return !sessions->bluetoothSessionOpen(); }, std::chrono::milliseconds(timeoutMs));
}

}  // namespace vantric::test

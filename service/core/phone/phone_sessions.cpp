#include "service/core/phone/phone_sessions.h"

#include <cstring>

#include "base/log.h"
#include "platform/sync/named_thread.h"
#include "platform/sync/wait_any.h"
#include "service/core/phone/network.h"

namespace vantric::service {

PhoneSessions::PhoneSessions(PhoneMessageSinks& sinks, std::string bindAddress, uint16_t sessionPort,
                             CNetwork* bluetooth, PhoneMessageRing* ring, platform::Event* bluetoothSessionEvent)
    : sinks_(sinks),
      bindAddress_(std::move(bindAddress)),
      sessionPort_(sessionPort),
      bluetooth_(bluetooth),
      ring_(ring),
      bluetoothSessionEvent_(bluetoothSessionEvent) {}

PhoneSessions::~PhoneSessions() { Stop(); }

void PhoneSessions::EnsureTeardownLocked() {
    if (teardown_.joinable()) {
        if (!teardownDone_) return;
        teardown_.join();  // it finished: it only set the flag under the lock we hold
    }
    teardownDone_ = false;
    done_.Reset();
    teardown_ = platform::StartThread("phone teardown", [this] { TeardownThread(); });
}

void PhoneSessions::EndTcpSessionAndWait() {
    std::thread ending;
    {
        std::lock_guard lock(lock_);
        if (!tcpSession_) return;
        done_.Set();
        ending = std::move(teardown_);
    }
    if (ending.joinable()) ending.join();
}

bool PhoneSessions::OpenTcp(bool presentation, uint32_t slideWidth, uint32_t phoneIpv4) {
    std::lock_guard opening(openLock_);
    // A phone asks again only once it gave its old connection up (its app restarted, it came
    // back to the network): the session there, whether waiting, serving, of the other kind or
    // ending, makes way, and the listener is opened afresh for the kind asked for.
    EndTcpSessionAndWait();
    std::lock_guard lock(lock_);
    int error = 0;
    tcpTransport_ = CWifiNetwork_TCP::Open(bindAddress_, sessionPort_, 1, error);
    if (!tcpTransport_) {
        VLOG_WARN("phone", "the session port %u cannot be used: %s", sessionPort_, std::strerror(error));
        return false;
    }
    PhoneSessionRequest request;
    request.presentation = presentation;
    request.slideWidth = slideWidth;
    request.transport = tcpTransport_.get();
    request.doneEvent = &done_;
    request.phoneIpv4 = phoneIpv4;
    if (!sinks_.StartTcpSession(request)) {
        tcpTransport_.reset();
        return false;
    }
    tcpSession_ = true;
    EnsureTeardownLocked();
    return true;
}

bool PhoneSessions::OpenBluetooth(bool presentation, uint32_t slideWidth) {
    std::lock_guard opening(openLock_);
    std::lock_guard lock(lock_);
    if (bluetoothSession_) return true;
    if (!bluetooth_) return false;
    PhoneSessionRequest request;
    request.presentation = presentation;
    request.slideWidth = slideWidth;
    request.transport = bluetooth_;
    request.doneEvent = &done_;
    request.ring = ring_;
    request.dataEvent = bluetoothSessionEvent_;
    request.takesData = &takesData_;
    takesData_.store(false);
    if (!sinks_.StartBluetoothSession(request)) return false;
    bluetoothSession_ = true;
    EnsureTeardownLocked();
    return true;
}

bool PhoneSessions::BluetoothSessionTakesData() const {
    std::lock_guard lock(lock_);
    return bluetoothSession_ && takesData_.load();
}

void PhoneSessions::BluetoothLinkEnded() {
    std::lock_guard lock(lock_);
    if (bluetoothSession_) done_.Set();
}

bool PhoneSessions::tcpSessionOpen() const {
    std::lock_guard lock(lock_);
    return tcpSession_;
}

bool PhoneSessions::bluetoothSessionOpen() const {
    std::lock_guard lock(lock_);
    return bluetoothSession_;
}

void PhoneSessions::TeardownThread() {
    const int woke = platform::WaitAny({done_, stop_}, -1);
    if (woke < 0) VLOG_ERROR("phone", "waiting for the end of the phone sessions failed");
    {
        std::lock_guard lock(lock_);
        if (tcpTransport_) tcpTransport_->Close();
    }
    sinks_.EndPhoneSessions();
    std::lock_guard lock(lock_);
    tcpTransport_.reset();
    tcpSession_ = false;
    bluetoothSession_ = false;
    takesData_.store(false);
    teardownDone_ = true;
}

void PhoneSessions::Stop() {
    std::lock_guard opening(openLock_);
    std::thread finished;
    {
        std::lock_guard lock(lock_);
        stop_.Set();
        finished = std::move(teardown_);
    }
    if (finished.joinable()) finished.join();
    std::lock_guard lock(lock_);
    tcpTransport_.reset();
    stop_.Reset();
}

}  // namespace vantric::service

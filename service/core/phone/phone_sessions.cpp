/*
 * Runs the phone's sessions from one sessions thread. RequestTcp queues up to kMaxWaitingRequests
 * TCP requests and sets requested_; the thread takes them in order, ends any open TCP session,
 * opens the request's listener and answers the request. OpenBluetooth starts the Bluetooth session
 * on the caller's thread but still starts the sessions thread. A session sets done_ when it is
 * over, which wakes the thread to end both sessions. Stop sets stop_ and joins the thread, which
 * ends the sessions and refuses the requests still queued.
 */
#include "service/core/phone/phone_sessions.h"

#include <cstring>
#include <future>

#include "base/log.h"
#include "base/log_limit.h"
#include "platform/net/ipv4.h"
#include "platform/sync/named_thread.h"
#include "platform/sync/wait_any.h"
#include "service/core/phone/network.h"

namespace vantric::service {

// bluetooth may be null, and OpenBluetooth then always returns false.
PhoneSessions::PhoneSessions(PhoneMessageSinks& sinks, std::string bindAddress, uint16_t sessionPort,
                             CNetwork* bluetooth, PhoneMessageRing* ring, platform::Event* bluetoothSessionEvent)
    : sinks_(sinks),
      bindAddress_(std::move(bindAddress)),
      sessionPort_(sessionPort),
      bluetooth_(bluetooth),
      ring_(ring),
      bluetoothSessionEvent_(bluetoothSessionEvent) {}

PhoneSessions::~PhoneSessions() { Stop(); }

// A joinable thread_ counts as running. False when StartThread gives back no joinable thread, and
// the caller then refuses.
bool PhoneSessions::EnsureThreadLocked() {
    if (thread_.joinable()) return true;
    thread_ = platform::StartThread("phone sessions", [this] { SessionsThread(); });
    return thread_.joinable();
}

void PhoneSessions::RequestTcp(bool presentation, uint32_t slideWidth, uint32_t phoneIpv4, TcpAnswer answer) {
    bool refused = false;
    {
        std::lock_guard lock(lock_);
        // Another phone's command keeps running: only its own phone (or its end) stops it.
        if (tcpSession_ && tcpPhone_ != phoneIpv4 && busy_.load()) {
            VLOG_INFO_LIMITED("phone", "a session for %s was refused: the session of %s is busy",
                              platform::Ipv4Text(phoneIpv4).c_str(), platform::Ipv4Text(tcpPhone_).c_str());
            refused = true;
        } else if (stopping_ || requests_.size() >= kMaxWaitingRequests || !EnsureThreadLocked()) {
            refused = true;
        } else {
            requests_.push_back(TcpRequest{presentation, slideWidth, phoneIpv4, std::move(answer)});
            requested_.Set();
        }
    }
    // The refusal is answered after lock_ is released. answer is moved only in the queued branch,
    // so it is intact here.
    if (refused && answer) answer(false);
}

bool PhoneSessions::OpenTcp(bool presentation, uint32_t slideWidth, uint32_t phoneIpv4) {
    // The promise is shared so the copyable answer can own it. Called on the sessions thread, this
    // would wait for itself.
    auto outcome = std::make_shared<std::promise<bool>>();
    std::future<bool> open = outcome->get_future();
    RequestTcp(presentation, slideWidth, phoneIpv4, [outcome](bool opened) { outcome->set_value(opened); });
    // Blocks until an answer comes: at once for a refusal, else from the sessions thread, which
    // answers every request it swaps out and refuses the rest when it stops.
    return open.get();
}

bool PhoneSessions::OpenTcpSession(const TcpRequest& r) {
    std::lock_guard lock(lock_);
    // A Stop in progress refuses the request even after it was queued.
    if (stopping_) return false;
    int error = 0;
    tcpTransport_ = CWifiNetwork_TCP::Open(bindAddress_, sessionPort_, 1, error);
    if (!tcpTransport_) {
        VLOG_WARN("phone", "the session port %u cannot be used: %s", sessionPort_, std::strerror(error));
        return false;
    }
    // The session gets pointers to the transport, done_ and busy_, all owned here. The transport
    // lives until EndSessions or Stop resets it.
    PhoneSessionRequest request;
    request.presentation = r.presentation;
    request.slideWidth = r.slideWidth;
    request.transport = tcpTransport_.get();
    request.doneEvent = &done_;
    request.phoneIpv4 = r.phoneIpv4;
    request.busy = &busy_;
    if (!sinks_.StartTcpSession(request)) {
        // Without a session, the listener is closed again so the port is free for the next
        // request.
        tcpTransport_.reset();
        return false;
    }
    tcpSession_ = true;
    // RequestTcp compares tcpPhone_ with a newcomer's address while busy_ is set.
    tcpPhone_ = r.phoneIpv4;
    return true;
}

bool PhoneSessions::OpenBluetooth(bool presentation, uint32_t slideWidth) {
    std::lock_guard lock(lock_);
    if (bluetoothSession_) return true;
    if (!bluetooth_ || stopping_ || !EnsureThreadLocked()) return false;
    PhoneSessionRequest request;
    request.presentation = presentation;
    request.slideWidth = slideWidth;
    request.transport = bluetooth_;
    request.doneEvent = &done_;
    request.ring = ring_;
    request.dataEvent = bluetoothSessionEvent_;
    request.takesData = &takesData_;
    // Cleared before the session starts, so BluetoothSessionTakesData stays false until the
    // session itself sets the flag.
    takesData_.store(false);
    if (!sinks_.StartBluetoothSession(request)) return false;
    bluetoothSession_ = true;
    return true;
}

bool PhoneSessions::BluetoothSessionTakesData() const {
    std::lock_guard lock(lock_);
    return bluetoothSession_ && takesData_.load();
}

void PhoneSessions::BluetoothLinkEnded() {
    std::lock_guard lock(lock_);
    // done_ wakes the sessions thread, which ends the TCP session too.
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

void PhoneSessions::EndSessions() {
    {
        std::lock_guard lock(lock_);
        // Closing the transport first wakes a session that is blocked on it. EndPhoneSessions then
        // runs with lock_ released.
        if (tcpTransport_) tcpTransport_->Close();
    }
    sinks_.EndPhoneSessions();
    std::lock_guard lock(lock_);
    tcpTransport_.reset();
    tcpSession_ = false;
    tcpPhone_ = 0;
    bluetoothSession_ = false;
    takesData_.store(false);
    busy_.store(false);
    // Reset so that the next session's end wakes the thread again.
    done_.Reset();
}

void PhoneSessions::SessionsThread() {
    for (;;) {
        // Index 0 is done_, 1 is requested_ and 2 is stop_. A negative result is a failed wait,
        // which ends the loop just like stop_.
        const int woke = platform::WaitAny({done_, requested_, stop_}, -1);
        if (woke < 0) VLOG_ERROR("phone", "waiting for the phone sessions failed");
        if (woke == 0) EndSessions();
        if (woke == 1) {
            std::deque<TcpRequest> requests;
            {
                std::lock_guard lock(lock_);
                // The queue is swapped out and requested_ is reset under one lock, so a request
                // queued afterwards sets it again and is not missed.
                requests.swap(requests_);
                requested_.Reset();
            }
            // A phone asks again only once it gave its old connection up (its app restarted,
            // it came back to the network): the session there, whether waiting, serving, of
            // the other kind or ending, makes way, and the listener is opened afresh for the
            // kind asked for.
            for (const TcpRequest& request : requests) {
                // A Bluetooth session alone does not trigger this, but when a TCP session is open,
                // EndSessions ends the Bluetooth one as well.
                if (tcpSessionOpen()) EndSessions();
                const bool open = OpenTcpSession(request);
                if (request.answer) request.answer(open);
            }
        }
        if (woke == 2 || woke < 0) break;
    }
    EndSessions();
    std::deque<TcpRequest> refused;
    {
        std::lock_guard lock(lock_);
        refused.swap(requests_);
    }
    for (const TcpRequest& request : refused)
        if (request.answer) request.answer(false);
}

// The thread is moved out under lock_ and joined without holding it, because the thread takes
// lock_ while ending.
void PhoneSessions::Stop() {
    std::thread finished;
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
        stop_.Set();
        finished = std::move(thread_);
    }
    if (finished.joinable()) finished.join();
    // With thread_ emptied and stopping_ cleared, a later request or OpenBluetooth starts a new
    // thread.
    std::lock_guard lock(lock_);
    tcpTransport_.reset();
    stopping_ = false;
    stop_.Reset();
}

}  // namespace vantric::service

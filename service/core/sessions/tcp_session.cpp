/*
 * Serves one phone session over a TCP transport. Start launches an accept thread, plus a
 * file-browser thread for a file session. The accept thread waits for the requesting phone. It
 * then either pushes received blocks into ring_ and sets data_ for the browser thread, which
 * passes entries to the file commands, or it runs a presentation loop that handles each block
 * itself. Stop raises stopping_, sets stop_, closes the transport and the ring to unblock both
 * threads, then joins them.
 */
#include "service/core/sessions/tcp_session.h"

#include "base/log.h"
#include "platform/sync/named_thread.h"
#include "platform/sync/wait_any.h"
#include "service/core/files/file_user.h"
#include "service/core/files/files_host.h"
#include "service/core/files/phone_file_commands.h"
#include "service/core/phone/wifi_network_tcp.h"
#include "service/core/presentation/presentation_commands.h"

namespace vantric::service {
namespace {

constexpr uint32_t kFileReceiveBytes = kPhoneMessageLimit;
constexpr uint32_t kPresentationReceiveBytes = 256;

// Marks the session busy while one command of the phone runs.
class BusyWhile {
public:
    // Sets the flag when built and clears it when destroyed, including on early returns; a null
    // pointer is allowed and ignored.
    explicit BusyWhile(std::atomic<bool>* busy) : busy_(busy) {
        if (busy_) busy_->store(true);
    }
    ~BusyWhile() {
        if (busy_) busy_->store(false);
    }
    BusyWhile(const BusyWhile&) = delete;
    BusyWhile& operator=(const BusyWhile&) = delete;

private:
    std::atomic<bool>* const busy_;
};

}  // namespace

TcpSession::TcpSession(const PhoneSessionRequest& request, const PhoneSessionParts& parts)
    : request_(request), parts_(parts), transport_(dynamic_cast<CWifiNetwork_TCP*>(request.transport)) {}

TcpSession::~TcpSession() { Stop(); }

bool TcpSession::Start() {
    if (!transport_ || !request_.doneEvent || !parts_.input || !parts_.files) return false;
    accept_ = platform::StartThread("tcp session", [this] { AcceptThread(); });
    if (!accept_.joinable()) return false;
    if (!request_.presentation) {
        browser_ = platform::StartThread("file browser", [this] { FileBrowserThread(); });
        if (!browser_.joinable()) {
            // The accept thread is already running, so Stop closes the transport to end it before
            // returning false.
            Stop();
            return false;
        }
    }
    return true;
}

void TcpSession::Stop() {
    // Raised before Close so that the accept failure Close causes is not logged as a warning.
    stopping_.store(true);
    stop_.Set();
    if (transport_) transport_->Close();
    ring_.Close();
    if (accept_.joinable()) accept_.join();
    if (browser_.joinable()) browser_.join();
}

void TcpSession::AcceptThread() {
    // Nonzero means an error or no matching connection within acceptTimeoutMs (30000 by default);
    // the done event tells the owner to stop the session.
    if (transport_->AcceptFrom(request_.phoneIpv4, parts_.acceptTimeoutMs) != 0) {
        if (!stopping_.load()) VLOG_WARN("phone", "the phone did not connect to its session");
        request_.doneEvent->Set();
        return;
    }
    if (request_.presentation) {
        PresentationLoop();
    } else {
        ReceiveLoop();
    }
}

void TcpSession::ReceiveLoop() {
    uint8_t buffer[kFileReceiveBytes];
    for (;;) {
        uint32_t received = 0;
        // An error or a zero-byte receive, where the phone closed the connection, ends the loop.
        if (transport_->Receive(buffer, sizeof buffer, received, nullptr) != 0 || received == 0) break;
        // Each receive becomes one ring entry of at most kFileReceiveBytes.
        ring_.Push(TransportKind::Tcp, nullptr, buffer, received, nullptr);
        data_.Set();
    }
    request_.doneEvent->Set();
}

void TcpSession::FileBrowserThread() {
    PhoneFileCommands commands(*transport_, *parts_.input, *parts_.files, parts_.mountTable);
    for (;;) {
        // Index 0 is data_. A stop ends the thread without setting the done event.
        if (platform::WaitAny({data_, stop_}, -1) != 0) return;
        data_.Reset();
        PhoneRingEntry entry;
        while (ring_.Pop(entry)) {
            if (entry.slot.length == 0) break;
            const BusyWhile busy(request_.busy);
            // A refused command sets the done event and ends this thread.
            if (!commands.Handle(std::span<const uint8_t>(entry.slot.message, entry.slot.length))) {
                request_.doneEvent->Set();
                return;
            }
        }
    }
}

void TcpSession::PresentationLoop() {
    FileUser user([files = parts_.files] { return files->DesktopUser(); });
    PresentationChannel channel(*parts_.pipe);
    channel.Acquire();
    PresentationCommands commands(*transport_, channel, *parts_.input, user, request_.slideWidth);
    commands.Open(parts_.files->KnownFolders());
    uint8_t buffer[kPresentationReceiveBytes];
    for (;;) {
        uint32_t received = 0;
        if (transport_->Receive(buffer, sizeof buffer, received, nullptr) != 0 || received == 0) break;
        // A TCP session ends when the phone disconnects (not on Close), or when an answer
        // could not be sent whole.
        const BusyWhile busy(request_.busy);
        // The session ends only when a command fails and its answer also could not be sent; other
        // failed commands keep it going.
        if (!commands.Handle(std::span<const uint8_t>(buffer, received)) && commands.answerFailed()) break;
    }
    // The done event is set before the presentation is closed.
    request_.doneEvent->Set();
    commands.Close();
}

}  // namespace vantric::service

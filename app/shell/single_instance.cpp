/*
 * Decides the desktop app's role through a lock file in the runtime folder and a local message
 * socket beside it. Claim takes the lock. The first instance then runs ServeShowUp's accept loop
 * on its own thread, while a later start calls AskFirst and, after a Yields answer, waits in
 * ClaimWhenFree. A message is one kind byte followed by at most 255 bytes of display name, and the
 * answer is one byte. StopServing, which the destructor also runs, shuts the listener so the
 * accept loop ends before the join.
 */
#include "app/shell/single_instance.h"

#include <chrono>

#include "base/log.h"
#include "platform/ipc/message_socket.h"
#include "platform/sync/named_thread.h"

namespace vantric::app {
namespace {

constexpr char kLockName[] = "/vantric.lock";
constexpr char kShowUpName[] = "/vantric-showup";
constexpr int kShowUpConnectWaitMs = 2000;
// A later start's message: one of these bytes, then its display's name.
constexpr uint8_t kShowUpByte = 1;
constexpr uint8_t kStartedByte = 2;
constexpr size_t kMaxDisplayName = 255;
// The first instance's answer.
constexpr uint8_t kStaysByte = 1;
constexpr uint8_t kYieldsByte = 2;
// A pause after a failed accept, so that a persistent error does not spin the loop.
constexpr std::chrono::milliseconds kAcceptRetryPause{100};
// The interval between lock attempts while the first instance is still ending.
constexpr std::chrono::milliseconds kClaimRetryPause{50};

}  // namespace

SingleInstance::SingleInstance(std::string folder) : folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() { StopServing(); }

void SingleInstance::StopServing() {
    // Shutdown must come before the join: it makes a blocked Accept return Stopped so the thread
    // can finish.
    listener_.Shutdown();
    if (thread_.joinable()) thread_.join();
    listener_.Close();
}

SingleInstance::Role SingleInstance::Claim() {
    switch (lock_.TryTake(folder_ + kLockName)) {
        case platform::InstanceLock::Result::Taken: return Role::First;
        case platform::InstanceLock::Result::Busy: return Role::Second;
        case platform::InstanceLock::Result::Failed: break;
    }
    // A Failed lock result, or any value outside the switch, ends as Role::Failed.
    return Role::Failed;
}

bool SingleInstance::ServeShowUp(std::string display, std::function<void()> onShowUp,
                                 std::function<void(const std::string& display)> onYield) {
    std::string error;
    // Only this user (and root) may ask.
    if (!platform::MessageListener::CreateAt(folder_ + kShowUpName, std::make_shared<platform::PeerUidFilter>(),
                                             listener_, error, 16)) {
        VLOG_ERROR("instance", "cannot serve the show-up socket: %s", error.c_str());
        return false;
    }
    // The lambda takes ownership of the display and both callbacks, so they outlive this call.
    thread_ = platform::StartThread(
        "show up", [this, display = std::move(display), onShowUp = std::move(onShowUp), onYield = std::move(onYield)] {
            for (;;) {
                platform::AcceptResult client = listener_.Accept();
                if (client.status == platform::AcceptStatus::Stopped) return;
                // After an error the loop pauses, and any status other than Ok goes back to
                // Accept.
                if (client.status == platform::AcceptStatus::Error) std::this_thread::sleep_for(kAcceptRetryPause);
                if (client.status != platform::AcceptStatus::Ok) continue;
                uint8_t message[1 + kMaxDisplayName];
                // Bounds the read, so a client that connects and sends nothing holds the loop for
                // at most two seconds.
                client.socket.SetTimeout(kShowUpConnectWaitMs);
                const platform::ReadResult read = client.socket.Read(message, sizeof message);
                // A failed read, or one without even the kind byte, is dropped with no answer.
                if (read.status != platform::ReadStatus::Ok || read.length < 1) continue;
                // The rest of the message is the other start's display, at most 255 bytes since
                // the buffer holds 256.
                const std::string other(reinterpret_cast<const char*>(message + 1), read.length - 1);
                // An empty display name counts as the same display, so such a start is answered
                // Stays.
                if (!other.empty() && other != display) {
                    client.socket.Write(&kYieldsByte, 1);
                    onYield(other);
                    // After yielding, the loop ends and this instance serves no further starts.
                    return;
                }
                client.socket.Write(&kStaysByte, 1);
                // Only the show-up kind byte triggers onShowUp; a started byte gets Stays without
                // it.
                if (message[0] == kShowUpByte) onShowUp();
            }
        });
    return thread_.joinable();
}

SingleInstance::Answer SingleInstance::AskFirst(const std::string& display, bool showUp) const {
    platform::OpenResult opened = platform::MessageSocket::OpenPath(folder_ + kShowUpName, kShowUpConnectWaitMs);
    if (opened.status != platform::OpenStatus::Ok) {
        VLOG_WARN("instance", "the running instance did not answer on its show-up socket");
        return Answer::Unreachable;
    }
    std::string message(1, static_cast<char>(showUp ? kShowUpByte : kStartedByte));
    // Longer display names are cut to 255 bytes so the message fits the listener's buffer.
    message += display.substr(0, kMaxDisplayName);
    uint8_t answer = 0;
    opened.socket.SetTimeout(kShowUpConnectWaitMs);
    if (!opened.socket.Write(message.data(), message.size())) return Answer::Unreachable;
    const platform::ReadResult read = opened.socket.Read(&answer, 1);
    if (read.status != platform::ReadStatus::Ok || read.length != 1) {
        VLOG_WARN("instance", "the running instance did not answer on its show-up socket");
        return Answer::Unreachable;
    }
    // Any answer byte other than the yields byte counts as Stays.
    return answer == kYieldsByte ? Answer::Yields : Answer::Stays;
}

SingleInstance::Role SingleInstance::ClaimWhenFree(int waitMs) {
    // For example, waitMs 3000 allows about 60 attempts, 50 ms apart, before Second is returned.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const Role role = Claim();
        // First and Failed return at once; only Second is tried again.
        if (role != Role::Second || std::chrono::steady_clock::now() >= deadline) return role;
        std::this_thread::sleep_for(kClaimRetryPause);
    }
}

}  // namespace vantric::app

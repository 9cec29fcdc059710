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
constexpr uint8_t kShowUpByte = 1;
constexpr std::chrono::milliseconds kAcceptRetryPause{100};

}  // namespace

SingleInstance::SingleInstance(std::string folder) : folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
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
    return Role::Failed;
}

bool SingleInstance::ServeShowUp(std::function<void()> onShowUp) {
    std::string error;
    // Only this user (and root) may ask.
    if (!platform::MessageListener::CreateAt(folder_ + kShowUpName, std::make_shared<platform::PeerUidFilter>(),
                                             listener_, error, 16)) {
        VLOG_ERROR("instance", "cannot serve the show-up socket: %s", error.c_str());
        return false;
    }
    thread_ = platform::StartThread("show up", [this, onShowUp = std::move(onShowUp)] {
        for (;;) {
            platform::AcceptResult client = listener_.Accept();
            if (client.status == platform::AcceptStatus::Stopped) return;
            if (client.status == platform::AcceptStatus::Error) std::this_thread::sleep_for(kAcceptRetryPause);
            if (client.status != platform::AcceptStatus::Ok) continue;
            uint8_t byte = 0;
            client.socket.SetTimeout(kShowUpConnectWaitMs);
            const platform::ReadResult read = client.socket.Read(&byte, 1);
            if (read.status == platform::ReadStatus::Ok && read.length == 1 && byte == kShowUpByte) onShowUp();
        }
    });
    return thread_.joinable();
}

bool SingleInstance::AskFirstToShowUp() const {
    platform::OpenResult opened = platform::MessageSocket::OpenPath(folder_ + kShowUpName, kShowUpConnectWaitMs);
    if (opened.status != platform::OpenStatus::Ok) {
        VLOG_WARN("instance", "the running instance did not answer on its show-up socket");
        return false;
    }
    return opened.socket.Write(&kShowUpByte, 1);
}

}  // namespace vantric::app

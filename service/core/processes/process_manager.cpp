#include "service/core/processes/process_manager.h"

#include <cerrno>
#include <utility>

#include "base/byte_io.h"
#include "base/log.h"
#include "base/log_limit.h"
#include "base/runtime_config.h"
#include "base/utf16.h"
#include "platform/net/ipv4.h"
#include "platform/sync/named_thread.h"

namespace vantric::service {
namespace {

constexpr int kBacklog = 1;
constexpr uint8_t kEnded = 0;
constexpr uint8_t kNotEnded = 1;
constexpr uint8_t kListFailed = 1;

bool ReadExact(int fd, void* buffer, size_t length) { return platform::ReceiveAll(fd, buffer, length) == 0; }

}  // namespace

ProcessManagerConfig ProcessManagerConfig::FromConfig(std::function<std::optional<uid_t>()> sessionUid,
                                                      std::function<bool(uint32_t)> isKnownPhone) {
    ProcessManagerConfig config;
    config.bindAddress = RuntimeConfig::Get().bindAddress;
    config.port = RuntimeConfig::Get().ports.processManager;
    config.sessionUid = std::move(sessionUid);
    config.isKnownPhone = std::move(isKnownPhone);
    return config;
}

ProcessManager::ProcessManager(ProcessManagerConfig config) : config_(std::move(config)) {}

ProcessManager::~ProcessManager() { Stop(); }

bool ProcessManager::Start() {
    std::lock_guard guard(lock_);
    if (run_ && run_->listening.load()) return true;
    EndRun();
    int error = 0;
    auto transport = CWifiNetwork_TCP::Open(config_.bindAddress, config_.port, kBacklog, error);
    if (!transport) return false;
    run_ = std::make_unique<Run>();
    run_->transport = std::move(transport);
    Run& run = *run_;
    run.acceptThread = platform::StartThread("process accept", [this, &run] { AcceptThread(run); });
    if (!run.acceptThread.joinable()) {
        run_.reset();
        return false;
    }
    return true;
}

void ProcessManager::Stop() {
    std::lock_guard guard(lock_);
    EndRun();
}

uint16_t ProcessManager::Port() const {
    std::lock_guard guard(lock_);
    return run_ && run_->listening.load() ? run_->transport->port() : 0;
}

void ProcessManager::EndRun() {
    if (!run_) return;
    run_->transport->Close();
    if (run_->acceptThread.joinable()) run_->acceptThread.join();
    run_.reset();
}

void ProcessManager::AcceptThread(Run& run) {
    for (;;) {
        platform::Ipv4Address peer{};
        platform::SocketResult accepted = run.transport->AcceptRaw(&peer);
        if (accepted.error) break;  // the listener was closed
        const uint32_t address = peer.sin_addr.s_addr;
        if (!config_.isKnownPhone || !config_.isKnownPhone(address)) {
            VLOG_WARN_LIMITED("processes", "refused a connection from %s, which has not said hello",
                              platform::Ipv4Text(address).c_str());
            continue;  // closed with `accepted`
        }
        auto stream = std::make_shared<PhoneStream>(std::move(accepted.socket), address);
        if (!run.served.Replace(stream, "process client", [this, &run, stream] { Serve(run, stream); })) break;
    }
    run.listening.store(false);
    run.served.Replace(nullptr, nullptr, {});
}

void ProcessManager::Serve(Run& run, const std::shared_ptr<PhoneStream>& stream) {
    const int fd = stream->fd();
    ProcessList list(config_.applicationFolders);
    uint8_t command = 0;
    while (ReadExact(fd, &command, 1)) {
        if (command == static_cast<uint8_t>(ProcessManagerMsg::List)) {
            const std::optional<uid_t> owner = config_.sessionUid ? config_.sessionUid() : std::nullopt;
            if (!owner) {
                VLOG_INFO("processes", "no desktop session: the process list is refused");
                stream->Send(&kListFailed, 1);
                continue;
            }
            list.Build(*owner);
            const std::vector<uint8_t> answer = list.EncodeAnswer();
            stream->Send(answer.data(), static_cast<uint32_t>(answer.size()));
        } else if (command == static_cast<uint8_t>(ProcessManagerMsg::Terminate)) {
            uint8_t fields[8];
            if (!ReadExact(fd, fields, sizeof fields)) break;
            ByteReader r(fields, sizeof fields);
            const uint32_t pid = r.U32Be();
            const uint32_t byteCount = r.U32Be();
            if (byteCount > kMaxProcessTextBytes) {
                VLOG_WARN("processes", "a process name of %u bytes; the client is closed", byteCount);
                break;
            }
            std::vector<uint8_t> nameBytes(byteCount);
            if (!ReadExact(fd, nameBytes.data(), nameBytes.size())) break;
            const std::string name = Utf16ToUtf8(Utf16FromLe(nameBytes));
            const std::optional<uid_t> owner = config_.sessionUid ? config_.sessionUid() : std::nullopt;
            const bool ended = owner && list.Terminate(pid, name, *owner);
            const uint8_t answer = ended ? kEnded : kNotEnded;
            stream->Send(&answer, 1);
        }
    }
    // The client left by itself (it was not replaced): the listener closes, so the port stays
    // shut until the next start.
    run.served.WhileCurrent(stream, [&run] {
        run.listening.store(false);
        run.transport->Close();
    });
}

}  // namespace vantric::service

/*
 * Runs the process manager's TCP listener. Each Start allocates a Run holding the listener, an
 * accept thread and the served client. All of these are torn down by EndRun under lock_. The
 * accept thread admits only known phones and hands each connection to ServedPhone, which replaces
 * any earlier client. The client thread serves commands with its own ProcessList. When that client
 * leaves while still current, it closes the listener, and the accept loop then ends.
 */
#include "service/core/processes/process_manager.h"

#include <utility>

#include "base/log.h"
#include "base/log_limit.h"
#include "base/runtime_config.h"
#include "platform/net/ipv4.h"
#include "platform/sync/named_thread.h"
#include "service/core/processes/process_commands.h"

namespace vantric::service {
namespace {

constexpr int kBacklog = 1;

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
    // A run whose listener has already closed is ended and joined before a new listener opens.
    if (run_ && run_->listening.load()) return true;
    EndRun();
    int error = 0;
    auto transport = CWifiNetwork_TCP::Open(config_.bindAddress, config_.port, kBacklog, error);
    if (!transport) return false;
    run_ = std::make_unique<Run>();
    run_->transport = std::move(transport);
    Run& run = *run_;
    // The thread keeps a reference to the heap-allocated Run. That reference stays valid because
    // EndRun joins the thread before freeing it.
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
    // Closing the listener first makes AcceptRaw fail, so the accept thread leaves its loop and
    // the join can return.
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
        // If Replace fails, accepting stops and the listener is marked closed.
        if (!run.served.Replace(stream, "process client", [this, &run, stream] { Serve(run, stream); })) break;
    }
    run.listening.store(false);
    // The served client is cleared before the accept thread returns, so joining the accept thread
    // also covers the client.
    run.served.Replace(nullptr, nullptr, {});
}

void ProcessManager::Serve(Run& run, const std::shared_ptr<PhoneStream>& stream) {
    // Each client gets a fresh list, so processor values and terminable pids start over with every
    // connection.
    ProcessList list(config_.applicationFolders);
    PhoneCommandStream client(*stream);
    ServeProcessCommands(client, list, config_.sessionUid);
    // The client left by itself (it was not replaced): the listener closes, so the port stays
    // shut until the next start.
    run.served.WhileCurrent(stream, [&run] {
        run.listening.store(false);
        run.transport->Close();
    });
}

}  // namespace vantric::service

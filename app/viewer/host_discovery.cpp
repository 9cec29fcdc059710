/*
 * Runs one host search as two threads: a LAN sweep over this machine's subnets on a UDP socket,
 * and a single request for the account's cloud host list. Start, Stop and the destructor serialize
 * on control_, while the running flags and the OnDone target are shared with the threads under
 * state_. Each thread calls Ended when it finishes. The thread that finds the other already ended
 * calls OnDone on the latest requester. The helpers fetch this PC's ids from the service to build
 * the query and to leave this PC out of the results.
 */
#include "app/viewer/host_discovery.h"

#include <cstring>

#include "app/viewer/cloud_host_list.h"
#include "app/viewer/viewer_app.h"
#include "base/log.h"
#include "base/runtime_config.h"
#include "common/peer/discovery_messages.h"
#include "platform/net/ipv4.h"
#include "platform/sync/named_thread.h"

namespace vantric::viewer {
namespace {

constexpr const char* kLog = "host search";
constexpr uint32_t kClientIdSize = 8;
constexpr uint32_t kHardwareIdSize = 32;
// The capacity, in bytes, asked of the service for the host list answer.
constexpr uint32_t kHostListCapacity = 102400;
// This PC's connection id in the service's connection record.
constexpr uint32_t kConnectionRecordSize = 2904;
constexpr size_t kConnectionIdOffset = 4;
constexpr size_t kConnectionIdSize = 12;

// The query carries this PC's client id as the service keeps it; zeros when it is unknown.
std::vector<uint8_t> HostInfoQueryOf(ViewerApp& app) {
    HostInfoQuery query{.kind = kViewerRouteKind};
    const auto id = app.RequestService(ServiceOp::GetClientHwid, {}, kClientIdSize);
    if (id && id->size() == kClientIdSize) {
        // Assembled little-endian by running from the last byte down, so bytes 01 02 00 ... give
        // 0x0201.
        for (int i = kClientIdSize - 1; i >= 0; --i) query.clientId = (query.clientId << 8) | (*id)[i];
    } else {
        VLOG_WARN(kLog, "the service gave no client id; the hosts are asked without one");
    }
    return BuildHostInfoQuery(query);
}

std::string OwnHostId(ViewerApp& app) {
    const auto id = app.RequestService(ServiceOp::GetHardwareId, {}, kHardwareIdSize);
    // A missing answer or one that is not exactly 32 bytes gives an empty id.
    if (!id || id->size() != kHardwareIdSize) return {};
    return std::string(id->begin(), id->end());
}

std::string OwnConnectionId(ViewerApp& app) {
    const auto record = app.RequestService(ServiceOp::GetConnectionInfo, {}, kConnectionRecordSize);
    if (!record || record->size() < kConnectionIdOffset + kConnectionIdSize) return {};
    const char* id = reinterpret_cast<const char*>(record->data() + kConnectionIdOffset);
    // The id ends at the first NUL within the 12 bytes. A 12-byte id without a NUL is taken whole.
    return std::string(id, strnlen(id, kConnectionIdSize));
}

}  // namespace

HostDiscovery::HostDiscovery(ViewerApp& app, std::function<void()> searchStopped, HostDiscoveryOptions options)
    : app_(app), searchStopped_(std::move(searchStopped)), options_(std::move(options)) {}

HostDiscovery::~HostDiscovery() {
    // Holding control_ keeps the destructor from running alongside Start or Stop. The join may
    // wait for the service's answer.
    std::lock_guard control(control_);
    EndSweep();
    if (cloudList_.joinable()) cloudList_.join();
}

int HostDiscovery::Start(HostFindings& findings) {
    std::lock_guard control(control_);
    bool sweepRuns;
    bool cloudListRuns;
    {
        std::lock_guard state(state_);
        sweepRuns = sweepRunning_;
        cloudListRuns = cloudListRunning_;
        // Set even while a search runs, so the next OnDone goes to this requester.
        done_ = &findings;
    }
    int result = 0;
    if (!sweepRuns) {
        // Joins a finished sweep thread and closes its socket before a new one is opened. stop_ is
        // reset only after that join.
        EndSweep();  // a sweep that ended on its own
        stop_ = false;
        platform::SocketResult opened = platform::OpenUdpSocket("", 0);
        if (opened.error != 0) {
            VLOG_WARN(kLog, "no socket for the LAN search: %s", strerror(opened.error));
            result = -1;
        } else {
            // The sweep reaches each subnet's broadcast address too.
            if (const int error = platform::EnableBroadcast(opened.socket.fd()))
                VLOG_WARN(kLog, "broadcast addresses cannot be asked: %s", strerror(error));
            socket_ = std::move(opened.socket);
            {
                std::lock_guard state(state_);
                // Set before the thread starts; if the sweep ended before the flag was set, the
                // flag would stay true and OnDone would never come.
                sweepRunning_ = true;
            }
            sweep_ = platform::StartThread("host sweep", [this, f = &findings] { Sweep(f); });
            // The thread could not start, so the flag and the socket are undone.
            if (!sweep_.joinable()) {
                std::lock_guard state(state_);
                sweepRunning_ = false;
                socket_.Close();
                result = -1;
            }
        }
    }
    // The running request's Ended will deliver OnDone to done_, which is now this requester.
    if (cloudListRuns) return result;
    // A finished thread must be joined before a new one is assigned to it. Assigning over a
    // joinable std::thread terminates the program.
    if (cloudList_.joinable()) cloudList_.join();
    {
        std::lock_guard state(state_);
        cloudListRunning_ = true;
    }
    cloudList_ = platform::StartThread("cloud hosts", [this, f = &findings] { ListCloudHosts(f); });
    // When no thread starts, Ended marks the list ended at once, and OnDone follows only if no
    // sweep runs.
    if (!cloudList_.joinable()) Ended(cloudListRunning_, sweepRunning_);
    return result;
}

void HostDiscovery::Stop() {
    {
        std::lock_guard control(control_);
        EndSweep();
    }
    // Called outside control_, and also when no search ran.
    if (searchStopped_) searchStopped_();
}

void HostDiscovery::EndSweep() {
    // stop_ is set before Shutdown, so the woken sweep sees it. The socket is closed only after
    // the join, while no thread uses its descriptor.
    stop_ = true;
    socket_.Shutdown();
    if (sweep_.joinable()) sweep_.join();
    socket_.Close();
}

void HostDiscovery::Sweep(HostFindings* findings) {
    LanSweep sweep;
    sweep.socket = socket_.fd();
    sweep.port = options_.port != 0 ? options_.port : RuntimeConfig::Get().ports.phone;
    sweep.query = HostInfoQueryOf(app_);
    sweep.prefixes = options_.prefixes ? options_.prefixes() : LocalIpv4Prefixes();
    sweep.ownHostId = OwnHostId(app_);
    sweep.timing = options_.timing;
    // Each found host goes straight to the findings on the sweep thread.
    RunLanSweep(sweep, stop_, [findings](const LanHostRecord& host) { findings->OnLanHost(host); });
    Ended(sweepRunning_, cloudListRunning_);
}

void HostDiscovery::ListCloudHosts(HostFindings* findings) {
    const std::string ownId = OwnConnectionId(app_);
    const auto answer = app_.RequestService(ServiceOp::ListCloudHosts, {}, kHostListCapacity);
    // One byte is the service's failure answer: nobody signed in, or the cloud request failed.
    if (answer && answer->size() >= 2) {
        auto hosts =
            ReadCloudHostList(std::string_view(reinterpret_cast<const char*>(answer->data()), answer->size()), ownId);
        if (hosts)
            findings->OnCloudList(std::move(*hosts));
        else
            VLOG_WARN(kLog, "the account's host list is not a JSON array");
    }
    Ended(cloudListRunning_, sweepRunning_);
}

void HostDiscovery::Ended(bool& running, const bool& other) {
    HostFindings* done = nullptr;
    {
        std::lock_guard state(state_);
        running = false;
        // If the sweep ends while the list request runs, it sends nothing. The list thread then
        // sees sweepRunning_ false and reports. OnDone is called outside state_.
        if (!other) done = done_;
    }
    if (done) done->OnDone();
}

}  // namespace vantric::viewer

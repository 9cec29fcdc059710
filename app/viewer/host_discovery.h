// The host search of the desktop app: hosts on the LAN (every address of this machine's
// subnets asked for its HostInfo on the phone port) and the hosts of the signed-in account
// (ServiceOp ListCloudHosts). One search runs at a time per process; its findings go to the
// requester's HostFindings.
//
// Threads: the sweep thread runs the LAN part until Stop; the account-list thread makes one
// request and ends. Start and Stop may come from any thread (the Computers page, pipe
// workers) and run one at a time; Stop wakes the sweep with shutdown(), joins it and only
// then closes its socket. OnDone is called once per search, on whichever of the two threads
// ends last, so a search that is never stopped reports its end only after the stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/viewer/host_records.h"
#include "app/viewer/lan_host_sweep.h"
#include "app/viewer/sweep_addresses.h"
#include "platform/net/socket_handle.h"

namespace vantric::viewer {

class ViewerApp;

// Called on the search's threads; the findings guard their own state. None of them may call
// Start or Stop.
class HostFindings {
public:
    virtual ~HostFindings() = default;
    virtual void OnLanHost(const LanHostRecord& host) = 0;
    virtual void OnCloudList(std::vector<CloudHostRecord> hosts) = 0;
    virtual void OnDone() = 0;
};

struct HostDiscoveryOptions {
    uint16_t port = 0;  // the hosts' phone port; 0: this installation's
    SweepTiming timing;
    // The prefixes to sweep, taken once per search; empty: this machine's.
    std::function<std::vector<Ipv4Prefix>()> prefixes;
};

class HostDiscovery {
public:
    // app: the service's answers (client id, this PC's ids, the hosts list). searchStopped
    // tells the UI program that the search stopped (UiAppMsg HostSearchDone).
    HostDiscovery(ViewerApp& app, std::function<void()> searchStopped, HostDiscoveryOptions options = {});
    // Ends the sweep and waits for the account-list request; tells nobody.
    ~HostDiscovery();
    HostDiscovery(const HostDiscovery&) = delete;
    HostDiscovery& operator=(const HostDiscovery&) = delete;

    // Starts the sweep unless one runs (its findings stay the first requester's) and the
    // account list unless that request still runs; OnDone goes to this requester. 0, or -1
    // when no sweep could start (the account list still runs). `findings` must outlive the
    // search's threads.
    int Start(HostFindings& findings);
    // Stops the sweep, waits for its thread and tells the UI program, also when no search
    // ran. A running account-list request finishes on its own.
    void Stop();

private:
    void Sweep(HostFindings* findings);
    void ListCloudHosts(HostFindings* findings);
    // Marks one of the two threads ended; OnDone when the other ended too.
    void Ended(bool& running, const bool& other);
    void EndSweep();

    ViewerApp& app_;
    const std::function<void()> searchStopped_;
    const HostDiscoveryOptions options_;
    std::mutex control_;  // Start, Stop and the destructor, one at a time; held while joining
    // Owned by the holder of control_; the sweep thread only uses its descriptor.
    platform::SocketHandle socket_;
    std::thread sweep_;
    std::thread cloudList_;
    std::atomic<bool> stop_{false};
    std::mutex state_;  // guards the three fields below, shared with the threads
    bool sweepRunning_ = false;
    bool cloudListRunning_ = false;
    HostFindings* done_ = nullptr;
};

}  // namespace vantric::viewer

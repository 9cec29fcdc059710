// The remote-desktop viewer as the desktop app's message handler and pages reach it: viewer
// sessions to a LAN or cloud host, and the host search whose findings go to the UI program.
// The default methods answer as a build without a viewer does ("viewer not available").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantric::app {

// A host found on the LAN (LanHostInfo: "hwID", "name", "verCode", "addrLong").
struct LanHostTarget {
    std::string hostId;     // 32 upper-case hexadecimal digits
    std::u16string name;    // at most 255 characters
    uint32_t protocol = 0;  // the host's protocol number
    uint32_t address = 0;   // IPv4 address as one number, as LAN discovery reports it
};

// A host of the signed-in account (CloudHostInfo).
struct CloudHostTarget {
    std::string id;
    std::string emailVerifiedAt;
    std::string alias;
    std::string description;
    std::string os;
    std::string osVer;
    std::string clientVer;
    std::string syncedAt;
    std::string syncServer;
};

enum class ViewerStart {
    Started,
    AlreadyRunning,  // a session with the same target runs
    Unavailable,     // no viewer in this build, or it cannot start a session now
};

// Where a host search reports; called on the viewer's own threads.
class HostSearchReport {
public:
    virtual ~HostSearchReport() = default;
    virtual void LanHostFound(const LanHostTarget& host) = 0;
    virtual void CloudHostsFound(const std::vector<CloudHostTarget>& hosts) = 0;
    virtual void SearchDone() = 0;
};

class ViewerSessions {
public:
    virtual ~ViewerSessions() = default;
    // A session to the host unless one with the same target runs (LAN: same 32-character
    // host id; cloud: same id). Called on pipe worker threads and on the GUI thread.
    virtual ViewerStart StartLanSession(const LanHostTarget& host) { return ViewerStart::Unavailable; }
    virtual ViewerStart StartCloudSession(const CloudHostTarget& host) { return ViewerStart::Unavailable; }
    // Starts a search that reports to `report` (which outlives every search): 0 started,
    // -1 no LAN search could start.
    virtual int StartHostSearch(HostSearchReport& report) { return -1; }
    virtual void StopHostSearch() {}
};

}  // namespace vantric::app

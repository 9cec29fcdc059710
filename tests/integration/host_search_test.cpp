// The host search against real services: two QuorelService instances on the same phone
// port at 127.0.0.1 (the host) and 127.0.0.2 (the viewing PC, whose pipe the search asks).
// The host's answer is reported with its name, id and protocol; the viewing PC's own answer
// is not.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "app/viewer/host_discovery.h"
#include "app/viewer/service_viewer_app.h"
#include "base/runtime_config.h"
#include "base/utf16.h"
#include "common/peer/peer_protocol.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "platform/net/ipv4.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/running_service.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;

// Keeps, under one mutex, a count of LAN answers per host id and the latest record for each, and
// wakes any WaitFor caller on every answer; cloud lists and the end of the search are ignored.
class CountingFindings : public viewer::HostFindings {
public:
    void OnLanHost(const viewer::LanHostRecord& host) override {
        std::lock_guard guard(lock_);
        // Every report for an id adds one, so a host that answers each sweep is counted once per
        // sweep, while hosts_ keeps only its newest record.
        ++answers_[host.hostId];
        hosts_[host.hostId] = host;
        changed_.notify_all();
    }
    void OnCloudList(std::vector<viewer::CloudHostRecord>) override {}
    void OnDone() override {}

    // Waits until the host with this id answered `times` times.
    std::optional<viewer::LanHostRecord> WaitFor(const std::string& id, int times) {
        std::unique_lock guard(lock_);
        // The predicate reads answers_ through operator[], so an id that has not answered reads as
        // zero; after 30 s without enough answers the result is nullopt.
        if (!changed_.wait_for(guard, 30s, [&] { return answers_[id] >= times; })) return std::nullopt;
        return hosts_[id];
    }
    int Answers(const std::string& id) {
        std::lock_guard guard(lock_);
        // An id that never answered gives 0 here and is inserted into the map with that count.
        return answers_[id];
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::string, int> answers_;
    std::map<std::string, viewer::LanHostRecord> hosts_;
};

// The answer counts as an id only when it is exactly 32 bytes long; a missing or differently sized
// answer gives an empty string, which the test rejects.
std::string HardwareIdOf(RunningService& service) {
    const auto id = service.Request(static_cast<uint16_t>(ServiceOp::GetHardwareId));
    return id && id->size() == 32 ? std::string(id->begin(), id->end()) : std::string();
}

// Both services get the same settings and differ only in name, bind address and phone port, which
// reach them through their environment.
ServiceSetup ServiceOn(const std::u16string& name, const char* address, uint16_t port) {
    ServiceSetup setup;
    setup.settings = [name](SettingsRecord& s) {
        s.core.bAutoStartup = 1;  // phone traffic is served without a desktop app
        s.core.Visibility = VisibilityMode::Everyone;
        CopyToField(s.core.szHostName, name);
    };
    setup.environment["QUOREL_BIND_ADDRESS"] = address;
    setup.environment["QUOREL_PORT_PHONE"] = std::to_string(port);
    return setup;
}

TEST(HostSearchTest, TheServiceAnswersAndThisPcsOwnAnswerIsLeftOut) {
    // One port for both services: they differ only in address, so a search on this port can reach
    // each of them.
    const uint16_t port = FreePort();
    RunningService host(ServiceOn(u"Host on one", "127.0.0.1", port));
    ASSERT_TRUE(host.WaitUntilReady(30s));
    // The viewing PC's service serves this process's runtime folder, where its pipe is found.
    ServiceSetup viewingSetup = ServiceOn(u"Viewing PC", "127.0.0.2", port);
    // The viewing service uses this process's runtime folder, so the PipeEndpoint below connects
    // to it and not to the host.
    viewingSetup.runtimeDir = RuntimeConfig::Get().runtimeDir;
    RunningService viewing(std::move(viewingSetup));
    ASSERT_TRUE(viewing.WaitUntilReady(30s));
    const std::string hostId = HardwareIdOf(host);
    const std::string ownId = HardwareIdOf(viewing);
    ASSERT_FALSE(hostId.empty());
    ASSERT_FALSE(ownId.empty());
    ASSERT_NE(hostId, ownId);

    SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
    PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
    viewer::ServiceViewerApp app(pipe, false, [](std::string_view key) { return std::string(key); });
    viewer::HostDiscoveryOptions options;
    options.port = port;
    // Short sweeps of two 200 ms waits each, so two whole sweeps fit well inside the 30 s that
    // WaitFor allows.
    options.timing = {.receiveTimeoutMs = 200, .waitsPerSweep = 2};
    in_addr sweeper{};
    inet_pton(AF_INET, "127.0.0.3", &sweeper);
    options.prefixes = [sweeper] { return std::vector<viewer::Ipv4Prefix>{{sweeper.s_addr, 24}}; };
    viewer::HostDiscovery discovery(
        app, [] {}, options);
    CountingFindings findings;

    ASSERT_EQ(discovery.Start(findings), 0);
    // Two answers from the host show it answered in more than one sweep.
    const std::optional<viewer::LanHostRecord> found = findings.WaitFor(hostId, 2);
    // The search is stopped before any assertion can end the test, and before the viewing PC's
    // count is read, so no later sweep changes that count.
    discovery.Stop();
    ASSERT_TRUE(found) << "the host did not answer two sweeps";
    EXPECT_EQ(found->name, u"Host on one");
    EXPECT_EQ(found->protocolVersion, kHostProtocolVersion);
    EXPECT_EQ(platform::Ipv4Text(found->ipv4), "127.0.0.1");
    EXPECT_EQ(findings.Answers(ownId), 0) << "the viewing PC's own service answered and was reported";
}

}  // namespace
}  // namespace vantric::test

// The host search: which addresses a sweep probes, how answers and the account's host list
// are read, and the search itself against hosts on loopback (127.255.255.0/24, which holds
// the loopback broadcast address) with the service's answers given by the test.
#include "app/viewer/host_discovery.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "app/viewer/cloud_host_list.h"
#include "app/viewer/lan_host_sweep.h"
#include "app/viewer/sweep_addresses.h"
#include "common/peer/discovery_messages.h"
#include "common/peer/peer_protocol.h"
#include "platform/net/address_table.h"
#include "platform/net/ipv4.h"
#include "tests/app/viewer/host_responders.h"
#include "tests/app/viewer/test_viewer_app.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/thread_state.h"
#include "tests/support/wait_until.h"

namespace vantric::viewer {
namespace {

using vantric::test::WaitUntil;

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Parses dotted text into the address in network byte order, as s_addr holds it; the tests compare
// and send these values as they are.
uint32_t Address(const char* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

std::string Dotted(uint32_t address) { return platform::Ipv4Text(address); }

// The id the test service gives for this PC; a host answering with it is this PC's own service and
// is not reported.
const std::string kOwnId = "0123456789ABCDEF0123456789ABCDEF";
// Answered for GetClientHwid; these eight bytes follow 0x10 0x04 in every probe.
const Bytes kClientId{1, 2, 3, 4, 5, 6, 7, 8};
// A host name of the largest allowed length, which makes the longest HostInfo answer.
const std::u16string kLongName(kMaxHostNameUnits, u'n');

// An id of the hardware-id length, all one digit, so each host's id differs by its digit.
std::string HostId(char digit) { return std::string(kHardwareIdDigits, digit); }

// Records the findings; waits with a deadline.
class RecordingFindings : public HostFindings {
public:
    // Called from the search's own thread; each callback appends under the lock and wakes every
    // waiter.
    void OnLanHost(const LanHostRecord& host) override {
        std::lock_guard guard(lock_);
        lan_.push_back(host);
        changed_.notify_all();
    }
    void OnCloudList(std::vector<CloudHostRecord> hosts) override {
        std::lock_guard guard(lock_);
        lists_.push_back(std::move(hosts));
        changed_.notify_all();
    }
    void OnDone() override {
        std::lock_guard guard(lock_);
        ++done_;
        changed_.notify_all();
    }

    // The predicate runs under the lock, so it may read lan_, lists_ and done_ directly; the
    // result is false when the predicate still fails at the timeout.
    bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, timeout, ready);
    }
    // The hosts reported, by id (a host answers every sweep).
    std::map<std::string, LanHostRecord> HostsById() {
        std::lock_guard guard(lock_);
        std::map<std::string, LanHostRecord> hosts;
        // A later record with the same id replaces the earlier one.
        for (const LanHostRecord& h : lan_) hosts[h.hostId] = h;
        return hosts;
    }
    size_t lanCount() {
        std::lock_guard guard(lock_);
        return lan_.size();
    }
    std::vector<std::vector<CloudHostRecord>> lists() {
        std::lock_guard guard(lock_);
        return lists_;
    }
    int done() {
        std::lock_guard guard(lock_);
        return done_;
    }

    // Only for the predicates of WaitUntil, which run under the lock.
    std::vector<LanHostRecord> lan_;
    std::vector<std::vector<CloudHostRecord>> lists_;
    int done_ = 0;

private:
    std::mutex lock_;
    std::condition_variable changed_;
};

// A search with a test service that answers both id requests, a free port, short waits of 150 ms
// with two per sweep, and one /24 prefix on 127.255.255.x given in place of the local ones.
struct Fixture {
    viewer::test::TestViewerApp app;
    std::atomic<int> stopsTold{0};
    HostDiscoveryOptions options;

    Fixture() {
        app.Answer(ServiceOp::GetClientHwid, kClientId);
        app.Answer(ServiceOp::GetHardwareId, Bytes(kOwnId.begin(), kOwnId.end()));
        options.port = vantric::test::FreePort();
        options.timing = {.receiveTimeoutMs = 150, .waitsPerSweep = 2};
        options.prefixes = [] { return std::vector<Ipv4Prefix>{{Address("127.255.255.1"), 24}}; };
    }
    std::unique_ptr<HostDiscovery> Make() {
        // The stop callback only counts, so tests can check how many stops the UI program was told
        // of.
        return std::make_unique<HostDiscovery>(
            app, [this] { ++stopsTold; }, options);
    }
};

TEST(HostDiscoveryTest, SweepAddressesCoverTheSubnetUpTo256) {
    const struct {
        const char* name;
        const char* address;
        uint8_t length;
        size_t count;
        const char* first;
        const char* last;
        const char* skipped;  // the prefix's own address, when it lies in the range
    } cases[] = {
        {"/24", "192.168.1.20", 24, 255, "192.168.1.0", "192.168.1.255", "192.168.1.20"},
        {"/16: its highest 256 only", "10.1.2.3", 16, 256, "10.1.255.0", "10.1.255.255", nullptr},
        {"/16 from inside the range", "10.1.255.9", 16, 255, "10.1.255.0", "10.1.255.255", "10.1.255.9"},
        {"/31", "10.0.0.4", 31, 1, "10.0.0.5", "10.0.0.5", "10.0.0.4"},
        {"/32: only itself, which is skipped", "10.0.0.4", 32, 0, nullptr, nullptr, nullptr},
        {"/0: 256 addresses and the loop ends", "1.2.3.4", 0, 256, "255.255.255.0", "255.255.255.255", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> addresses = SweepAddresses({Address(c.address), c.length});
        ASSERT_EQ(addresses.size(), c.count);
        if (c.count == 0) continue;
        EXPECT_EQ(Dotted(addresses.front()), c.first);
        EXPECT_EQ(Dotted(addresses.back()), c.last);
        // Compared in host order, because the network-order values do not sort by address.
        for (size_t i = 1; i < addresses.size(); ++i) EXPECT_LT(ntohl(addresses[i - 1]), ntohl(addresses[i]));
        if (c.skipped) {
            EXPECT_EQ(std::count(addresses.begin(), addresses.end(), Address(c.skipped)), 0);
        }
    }
}

TEST(HostDiscoveryTest, LocalPrefixesCarryTheirLengthWithoutLoopback) {
    // The system's IPv4 address table; loopback must appear with its /8, up and marked as
    // loopback.
    const auto table = platform::Ipv4AddressTable();
    ASSERT_TRUE(table);
    const auto lo = std::find_if(table->begin(), table->end(),
                                 [](const platform::Ipv4Entry& e) { return e.address == Address("127.0.0.1"); });
    ASSERT_NE(lo, table->end());
    EXPECT_EQ(lo->prefixLength, 8);
    EXPECT_TRUE(lo->up);
    EXPECT_TRUE(lo->loopback);
    // LocalIpv4Prefixes leaves the loopback address out even though the table lists it.
    for (const Ipv4Prefix& prefix : LocalIpv4Prefixes()) EXPECT_NE(prefix.address, Address("127.0.0.1"));
}

TEST(HostDiscoveryTest, AnswersAreReadAsFarAsTheyGo) {
    const Bytes whole = BuildHostInfo(1, u"Study", HostId('A'));
    // Three bytes come before the name, and "Study", five UTF-16 units, takes ten; the cases cut
    // the datagram at offsets counted from there.
    const size_t afterName = 3 + 10;
    const struct {
        const char* name;
        Bytes datagram;
        bool read;
        uint32_t protocol;
        std::string id;
    } cases[] = {
        {"whole", whole, true, kHostProtocolVersion, HostId('A')},
        {"without the id", Bytes(whole.begin(), whole.begin() + afterName + 4), true, kHostProtocolVersion, ""},
        {"cut inside the id", Bytes(whole.begin(), whole.end() - 1), true, kHostProtocolVersion, ""},
        {"one byte after the name", Bytes(whole.begin(), whole.begin() + afterName + 1), true, 0, ""},
        {"nothing after the name", Bytes(whole.begin(), whole.begin() + afterName), false, 0, ""},
        {"another message", BuildSignal("x"), false, 0, ""},
        {"empty", {}, false, 0, ""},
    };
    // Traced: four bytes after the name give the protocol version, one byte gives a record with
    // version 0, and none gives no record; the id is read only when all of its bytes are there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The address comes from the caller, not from the datagram.
        const std::optional<LanHostRecord> host = ReadHostAnswer(c.datagram, Address("10.0.0.9"));
        ASSERT_EQ(host.has_value(), c.read);
        if (!host) continue;
        EXPECT_EQ(host->name, u"Study");
        EXPECT_EQ(host->protocolVersion, c.protocol);
        EXPECT_EQ(host->hostId, c.id);
        EXPECT_EQ(host->ipv4, Address("10.0.0.9"));
    }
}

TEST(HostDiscoveryTest, AccountListIsReadAsTextWithoutThisPc) {
    const struct {
        const char* name;
        const char* answer;
        bool array;
        std::vector<std::string> ids;
    } cases[] = {
        {"this PC left out", R"([{"host_id":"111222333"},{"host_id":"444"},{"host_id":"555"}])", true, {"444", "555"}},
        {"numbers and nulls as text", R"([{"host_id":444,"alias":null},{"host_id":1.5}])", true, {"444", "1.5"}},
        {"elements that are not objects left out", R"([7,"x",{"host_id":"9"}])", true, {"9"}},
        {"empty array", "[]", true, {}},
        {"an object", R"({"host_id":"1"})", false, {}},
        {"not JSON", "\xff", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "111222333" is this PC's connection id, so records with it are dropped; numbers become
        // their text and elements that are not objects are skipped.
        const auto hosts = ReadCloudHostList(c.answer, "111222333");
        ASSERT_EQ(hosts.has_value(), c.array);
        if (!hosts) continue;
        std::vector<std::string> ids;
        for (const CloudHostRecord& h : *hosts) ids.push_back(h.hostId);
        EXPECT_EQ(ids, c.ids);
    }

    // With an empty own id nothing is dropped, and each of the nine string fields is copied as
    // given.
    const auto all = ReadCloudHostList(
        R"([{"host_id":"7","email_verified_at":"e","alias":"Office","description":"d","os":"linux",)"
        R"("os_version":"12","client_version":"7.8.1","synced_at":"2026-01-02 03:04:05","sync_server":"s:443"}])",
        "");
    ASSERT_TRUE(all && all->size() == 1);
    const CloudHostRecord& h = all->front();
    EXPECT_EQ(
        std::vector<std::string>({h.hostId, h.emailVerifiedAt, h.alias, h.description, h.os, h.osVersion,
                                  h.clientVersion, h.syncedAt, h.syncServer}),
        std::vector<std::string>({"7", "e", "Office", "d", "linux", "12", "7.8.1", "2026-01-02 03:04:05", "s:443"}));
}

TEST(HostDiscoveryTest, FindsTheHostsOfTheSubnetAndKeepsSearching) {
    Fixture f;
    // Padded with zeros to 600 bytes, longer than any HostInfo; it must not be reported.
    Bytes padded = BuildHostInfo(0, u"padded", HostId('D'));
    padded.resize(600, 0);
    // Six responders on the swept /24: three ordinary hosts (one of them on the broadcast
    // address), this PC's own service, the padded answer, and the sweeping PC's own address.
    vantric::test::HostResponders hosts(
        f.options.port,
        {
            {"127.255.255.7", BuildHostInfo(1, u"Study", HostId('A'))},
            {"127.255.255.9", BuildHostInfo(1, kLongName, HostId('B'))},       // a 293-byte answer
            {"127.255.255.11", BuildHostInfo(1, kLongName, kOwnId)},           // this PC's own service
            {"127.255.255.255", BuildHostInfo(1, u"Broadcast", HostId('C'))},  // the subnet's broadcast address
            {"127.255.255.13", padded},                                        // longer than any HostInfo
            {"127.255.255.1", BuildHostInfo(1, u"Self", HostId('E'))},         // the sweeping PC's own address
        });
    ASSERT_TRUE(hosts.ok());
    RecordingFindings findings;
    auto discovery = f.Make();

    ASSERT_EQ(discovery->Start(findings), 0);
    // Every host twice, and every responder probed twice (each records on its own thread): the
    // search sweeps again after the quiet waits.
    ASSERT_TRUE(findings.WaitUntil([&] {
        std::map<std::string, int> seen;
        for (const LanHostRecord& h : findings.lan_) ++seen[h.hostId];
        bool everyOneProbedTwice = true;
        // Responders 0 to 4 are every probed address; responder 5 is the sweeper's own address and
        // is never probed.
        for (size_t i : {0, 1, 2, 3, 4}) everyOneProbedTwice = everyOneProbedTwice && hosts.Received(i).size() >= 2;
        return seen[HostId('A')] >= 2 && seen[HostId('B')] >= 2 && seen[HostId('C')] >= 2 && everyOneProbedTwice;
    }));
    // The search keeps sweeping until Stop, so OnDone has not come yet.
    EXPECT_EQ(findings.done(), 0) << "a search that was not stopped has not ended";
    discovery->Stop();

    std::map<std::string, LanHostRecord> found = findings.HostsById();
    // A, B and C only: kOwnId's answer and the 600-byte one are not among the hosts.
    EXPECT_EQ(found.size(), 3u) << "neither this PC's own answer nor a cut one is reported";
    EXPECT_EQ(found[HostId('A')].name, u"Study");
    EXPECT_EQ(Dotted(found[HostId('A')].ipv4), "127.255.255.7");
    EXPECT_EQ(found[HostId('A')].protocolVersion, kHostProtocolVersion);
    EXPECT_EQ(found[HostId('B')].name, kLongName);
    EXPECT_EQ(Dotted(found[HostId('B')].ipv4), "127.255.255.9");
    EXPECT_EQ(found[HostId('C')].name, u"Broadcast");

    // The first probe each host receives: 0x10 0x04, then kClientId.
    const Bytes query = {0x10, 0x04, 1, 2, 3, 4, 5, 6, 7, 8};
    for (size_t i : {0, 1, 2, 3, 4}) {
        const auto received = hosts.Received(i);
        ASSERT_GE(received.size(), 2u) << i;
        EXPECT_EQ(received.front(), query) << i;
    }
    EXPECT_TRUE(hosts.Received(5).empty()) << "the PC's own address is not probed";
    // One Stop, one stop told.
    EXPECT_EQ(f.stopsTold.load(), 1);
    // The account list failed; the end comes once the sweep stopped.
    EXPECT_TRUE(findings.WaitUntil([&] { return findings.done_ == 1; }));
    EXPECT_TRUE(findings.lists().empty());
}

TEST(HostDiscoveryTest, AProbeThatCannotBeSentSkipsOnlyItsAddress) {
    const uint16_t port = vantric::test::FreePort();
    vantric::test::HostResponders hosts(port, {{"127.0.0.7", BuildHostInfo(1, u"After", HostId('A'))}});
    ASSERT_TRUE(hosts.ok());
    // Without SO_BROADCAST the probe of 127.255.255.255 fails (EACCES), at the end of the
    // first prefix.
    platform::SocketResult socket = platform::OpenUdpSocket("", 0);
    ASSERT_EQ(socket.error, 0);
    LanSweep sweep;
    sweep.socket = socket.socket.fd();
    sweep.port = port;
    sweep.query = BuildHostInfoQuery({.kind = kViewerRouteKind});
    sweep.prefixes = {{Address("127.255.255.1"), 24}, {Address("127.0.0.1"), 24}};
    sweep.timing = {.receiveTimeoutMs = 100, .waitsPerSweep = 1};
    std::atomic<bool> stop{false};
    std::vector<LanHostRecord> found;
    // Sets stop after at most 200 × 50 ms, which is 10 s, so RunLanSweep returns even if nothing
    // is found; it ends early once the host is found.
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !stop.load(); ++i) std::this_thread::sleep_for(50ms);
        stop = true;
    });
    // The finding callback stops the sweep after the first host.
    RunLanSweep(sweep, stop, [&](const LanHostRecord& host) {
        found.push_back(host);
        stop = true;
    });
    watchdog.join();
    ASSERT_EQ(found.size(), 1u) << "the second prefix was swept";
    EXPECT_EQ(found[0].hostId, HostId('A'));
}

TEST(HostDiscoveryTest, ADeviceThatKeepsSendingToTheSearchDoesNotHoldItAtOneSweep) {
    const uint16_t port = vantric::test::FreePort();
    // An empty answer keeps the responder silent, so only the probes it receives count.
    vantric::test::HostResponders hosts(port, {{"127.0.0.7", {}}});  // silent: only its probes count
    ASSERT_TRUE(hosts.ok());
    platform::SocketResult socket = platform::OpenUdpSocket("127.0.0.1", 0);
    ASSERT_EQ(socket.error, 0);
    // A second socket sends the noise, so it reaches the sweep's socket as if from another device.
    platform::SocketResult junkSocket = platform::OpenUdpSocket("127.0.0.1", 0);
    ASSERT_EQ(junkSocket.error, 0);
    LanSweep sweep;
    sweep.socket = socket.socket.fd();
    sweep.port = port;
    sweep.query = BuildHostInfoQuery({.kind = kViewerRouteKind});
    sweep.prefixes = {{Address("127.0.0.1"), 24}};
    sweep.timing = {.receiveTimeoutMs = 300, .waitsPerSweep = 2};
    std::atomic<bool> stop{false};
    // Junk far more often than a wait lasts, until the test has seen its sweeps.
    std::thread junk([&] {
        platform::Ipv4Address to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(platform::BoundPort(sweep.socket));
        to.sin_addr.s_addr = Address("127.0.0.1");
        const uint8_t noise[] = {0x55, 1, 2, 3};
        // Four bytes every 2 ms to the sweep socket's own port, far more often than the 300 ms
        // wait.
        while (!stop.load()) {
            platform::SendDatagram(junkSocket.socket.fd(), noise, sizeof noise, to);
            std::this_thread::sleep_for(2ms);
        }
    });
    std::thread sweeper([&] { RunLanSweep(sweep, stop, [](const LanHostRecord&) {}); });
    // Three probes of the one address mean the sweep began three times, although datagrams kept
    // arriving during its waits.
    EXPECT_TRUE(WaitUntil([&] { return hosts.Received(0).size() >= 3; })) << "probes: " << hosts.Received(0).size();
    // Ends both the noise loop and the sweep; both threads are joined before the sockets close at
    // the end of the scope.
    stop = true;
    junk.join();
    sweeper.join();
}

TEST(HostDiscoveryTest, StopWakesTheSweepAndAlwaysTellsTheUiProgram) {
    Fixture f;
    // A 60 s receive timeout, so only a woken receive lets Stop return within the 20 s checked
    // below.
    f.options.timing = {.receiveTimeoutMs = 60000, .waitsPerSweep = 5};
    RecordingFindings findings;
    auto discovery = f.Make();

    // Stop with no search running still tells the UI program.
    discovery->Stop();
    EXPECT_EQ(f.stopsTold.load(), 1) << "also when no search ran";

    ASSERT_EQ(discovery->Start(findings), 0);
    // The sweep has asked the service for this PC's id and is about to wait for answers.
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& [op, payload] : f.app.requests())
            if (op == ServiceOp::GetHardwareId) return true;
        return false;
    }));
    std::string sweep;
    // Finds the sweep thread by its name, "host sweep", among this process's threads in /proc.
    ASSERT_TRUE(
        WaitUntil([&] { return !(sweep = vantric::test::ProcFolderOfThreadNamed(getpid(), "host sweep")).empty(); }));
    // Waits until that thread sits in recvfrom, so the Stop below meets a receive that is already
    // waiting.
    ASSERT_TRUE(vantric::test::WaitUntilInSyscall(sweep, SYS_recvfrom)) << "the sweep does not wait for answers";
    const auto before = std::chrono::steady_clock::now();
    discovery->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 20s) << "a waiting receive is woken";
    // Each Stop counts once, with or without a search.
    EXPECT_EQ(f.stopsTold.load(), 2);
    EXPECT_TRUE(findings.WaitUntil([&] { return findings.done_ == 1; }));
}

TEST(HostDiscoveryTest, AccountHostsComeOnceWithoutThisPc) {
    // The GetConnectionInfo answer: 2904 zero bytes with this PC's connection id copied in at
    // offset 4.
    Bytes connection(2904, 0);
    const std::string ownConnectionId = "111222333";
    std::copy(ownConnectionId.begin(), ownConnectionId.end(), connection.begin() + 4);
    const struct {
        const char* name;
        std::optional<std::string> answer;                // none: the request fails
        std::optional<std::vector<std::string>> aliases;  // none: no list is reported
    } cases[] = {
        {"a list", R"([{"host_id":"111222333","alias":"Me"},{"host_id":4,"alias":"Office"}])",
         std::vector<std::string>{"Office"}},
        {"an empty list", "[]", std::vector<std::string>{}},
        {"not an array", R"({"hosts":[]})", std::nullopt},
        {"the service's failure answer", "\xff", std::nullopt},
        {"no answer", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // A fresh fixture for each case answers the connection info; the account list is answered
        // only when the case has an answer.
        f.app.Answer(ServiceOp::GetConnectionInfo, connection);
        if (c.answer) f.app.Answer(ServiceOp::ListCloudHosts, Bytes(c.answer->begin(), c.answer->end()));
        // No prefixes, so no LAN sweep runs and only the account list can be reported.
        f.options.prefixes = [] { return std::vector<Ipv4Prefix>{}; };
        RecordingFindings findings;
        auto discovery = f.Make();
        ASSERT_EQ(discovery->Start(findings), 0);
        // The list is awaited before Stop, so Stop cannot end the search before the list arrives.
        if (c.aliases) {
            ASSERT_TRUE(findings.WaitUntil([&] { return !findings.lists_.empty(); }));
        }
        discovery->Stop();
        // Whatever the answer, OnDone comes once after Stop.
        ASSERT_TRUE(findings.WaitUntil([&] { return findings.done_ == 1; }));
        const auto lists = findings.lists();
        if (!c.aliases) {
            EXPECT_TRUE(lists.empty());
            continue;
        }
        ASSERT_EQ(lists.size(), 1u);
        std::vector<std::string> aliases;
        for (const CloudHostRecord& h : lists[0]) aliases.push_back(h.alias);
        // "Me" was this PC's own record; only "Office" remains, with its numeric id read as text.
        EXPECT_EQ(aliases, *c.aliases);
    }
}

TEST(HostDiscoveryTest, ASecondStartKeepsTheRunningSweepAndTakesTheEnd) {
    Fixture f;
    vantric::test::HostResponders hosts(f.options.port, {{"127.255.255.7", BuildHostInfo(1, u"Study", HostId('A'))}});
    ASSERT_TRUE(hosts.ok());
    RecordingFindings first;
    RecordingFindings second;
    auto discovery = f.Make();
    ASSERT_EQ(discovery->Start(first), 0);
    // The first search has reported the host before the second Start.
    ASSERT_TRUE(first.WaitUntil([&] { return !first.lan_.empty(); }));
    // A Start while a search runs succeeds without starting another search.
    ASSERT_EQ(discovery->Start(second), 0);
    // Another answer reaches the first findings, so the running sweep still reports to them.
    ASSERT_TRUE(first.WaitUntil([&] { return first.lan_.size() >= 2; })) << "the first requester keeps the sweep";
    discovery->Stop();
    // The end goes to the second findings, which saw no hosts; the first findings never get
    // OnDone.
    ASSERT_TRUE(second.WaitUntil([&] { return second.done_ == 1; }));
    EXPECT_EQ(second.lanCount(), 0u);
    EXPECT_EQ(first.done(), 0);
}

TEST(HostDiscoveryTest, StartAndStopFromSeveralThreads) {
    Fixture f;
    vantric::test::HostResponders hosts(f.options.port, {{"127.255.255.7", BuildHostInfo(1, u"Study", HostId('A'))}});
    ASSERT_TRUE(hosts.ok());
    RecordingFindings findings;
    auto discovery = f.Make();
    std::vector<std::thread> threads;
    // Four threads each start and stop 25 times, racing one another; Start's results are not
    // checked.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                discovery->Start(findings);
                discovery->Stop();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // 4 × 25 Stop calls, each told once whatever Start it met.
    EXPECT_EQ(f.stopsTold.load(), 100);
    // Still whole: a new search finds the host.
    const size_t before = findings.lanCount();
    ASSERT_EQ(discovery->Start(findings), 0);
    EXPECT_TRUE(findings.WaitUntil([&] { return findings.lan_.size() > before; }));
    discovery->Stop();
}

}  // namespace
}  // namespace vantric::viewer

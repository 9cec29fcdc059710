/*
 * Runs two engines that may use only relayed candidates against a coturn server started for each
 * test on a free loopback port. LocalTurnServer spawns turnserver with one long-term user and
 * keeps its log, pid file and database in a temporary directory. It waits until the log shows the
 * relay servers, and kills and reaps the process when it goes out of scope. Both engines receive
 * the same ICE server list through updateIce before the caller is created. With the right password
 * a full-size message crosses the link; with a wrong one the caller ends without opening.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "link_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/wait_until.h"

// The test's environment is passed on unchanged to the spawned server.
extern char** environ;

namespace vantric::channel::test {
namespace {

constexpr char kTurnUser[] = "viewer@example.org";
constexpr char kTurnPassword[] = "relay-secret";

// A coturn server on 127.0.0.1 with one long-term user, for the life of a test.
class LocalTurnServer {
public:
    // folder_ is declared before port_, so it exists before the body uses its path.
    LocalTurnServer() : port_(vantric::test::FreePort()) {
        const std::string dir = folder_.path();
        std::vector<std::string> args = {"turnserver",
                                         "-n",
                                         "--listening-ip=127.0.0.1",
                                         "--relay-ip=127.0.0.1",
                                         "--listening-port=" + std::to_string(port_),
                                         "--allow-loopback-peers",
                                         "--lt-cred-mech",
                                         std::string("--user=") + kTurnUser + ":" + kTurnPassword,
                                         "--realm=vantric.test",
                                         "--no-tls",
                                         "--no-dtls",
                                         "--no-cli",
                                         "--log-file=" + dir + "/turn.log",
                                         "--simple-log",
                                         "--pidfile=" + dir + "/turn.pid",
                                         "--db=" + dir + "/turndb"};
        std::vector<char*> argv;
        // argv points into args, which stays alive across posix_spawnp, and the list ends with a
        // null pointer as exec requires.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // Its own console output (besides the log file) is noise here.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's descriptors 1 and 2 are reopened on /dev/null.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // A failed spawn leaves pid_ at -1, so running() reports false and the destructor does
        // nothing.
        if (posix_spawnp(&pid_, "turnserver", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Ready once it logs its relay servers, within a bounded time.
        if (pid_ > 0) vantric::test::WaitUntil([&] { return Ready(); }, std::chrono::seconds(5));
    }
    ~LocalTurnServer() {
        if (pid_ <= 0) return;
        // SIGTERM asks the server to exit, and waitpid blocks until it has exited and reaps it.
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    bool running() const { return pid_ > 0 && Ready(); }
    uint16_t port() const { return port_; }

private:
    // Reads the whole log on each call, so a missing file gives empty text and false.
    bool Ready() const {
        std::ifstream log(folder_.path() + "/turn.log");
        std::stringstream text;
        text << log.rdbuf();
        return text.str().find("Total General servers") != std::string::npos;
    }

    vantric::test::TempDir folder_;
    uint16_t port_;
    pid_t pid_ = -1;
};

TEST_F(LinkTest, ConnectsThroughTurnAlone) {
    LocalTurnServer turn;
    ASSERT_TRUE(turn.running()) << "turnserver (coturn) did not start";
    EngineOptions options = LoopbackOptions();
    options.relayOnly = true;
    StartEngineSide(0, options);
    StartEngineSide(1, options);
    // A one-entry JSON list of ICE servers whose TURN url carries the server's port.
    const std::string ice = "[{\"credential\":\"" + std::string(kTurnPassword) +
                            "\",\"url\":\"turn:127.0.0.1:" + std::to_string(turn.port()) + "\",\"username\":\"" +
                            kTurnUser + "\"}]\n";
    ASSERT_EQ(api_[0].updateIce(ice), 0);
    ASSERT_EQ(api_[1].updateIce(ice), 0);
    const uint64_t callerId = api_[0].createCaller();
    ASSERT_TRUE(WaitOpen(0));
    ASSERT_TRUE(WaitOpen(1));
    // A message of the largest size, kRtcMaxMessageSize bytes of 0x5A, must arrive whole through
    // the relay.
    EXPECT_EQ(api_[0].send(callerId, std::vector<uint8_t>(kRtcMaxMessageSize, 0x5A)), 0);
    ASSERT_TRUE(WaitFor(1, [](SideRecord& r) { return r.messages.size() == 1; }));
    EXPECT_EQ(records_[1].messages[0], std::vector<uint8_t>(kRtcMaxMessageSize, 0x5A));
}

TEST_F(LinkTest, RelayOnlyWithAWrongTurnCredentialDoesNotOpen) {
    LocalTurnServer turn;
    ASSERT_TRUE(turn.running()) << "turnserver (coturn) did not start";
    EngineOptions options = LoopbackOptions();
    options.relayOnly = true;
    // A 3-second open timeout bounds how long the failing attempt lasts.
    options.openTimeout = std::chrono::milliseconds(3000);
    StartEngineSide(0, options);
    StartEngineSide(1, options);
    const std::string ice = "[{\"credential\":\"wrong\",\"url\":\"turn:127.0.0.1:" + std::to_string(turn.port()) +
                            "\",\"username\":\"" + kTurnUser + "\"}]\n";
    api_[0].updateIce(ice);
    api_[1].updateIce(ice);
    api_[0].createCaller();
    ASSERT_TRUE(WaitFor(0, [](SideRecord& r) { return !r.events.empty() && r.events.back() == "free"; }));
    // The caller is allocated, closed and freed without ever reporting open.
    EXPECT_EQ(records_[0].events, (std::vector<std::string>{"alloc", "closed", "free"}));
}

}  // namespace
}  // namespace vantric::channel::test

// The built QuorelService as a child process: start, ready notice, pipe, stop, quit and
// ready events, the library check and install/uninstall.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/process/user_identity.h"
#include "platform/sync/named_event.h"
#include "tests/service/spine/spine_support.h"

namespace vantric::test {
namespace {

namespace fs = std::filesystem;

// args: operation ("create", "set", "is_set"), event name. is_set exits 0 when the event is
// set within 2 s, 1 when not, 2 when it does not exist.
VANTRIC_CHILD_ROLE(named_event) {
    platform::SharedObjectAccess access;
    access.mode = 0666;
    if (args.at(0) == "is_set") {
        auto event = platform::NamedEvent::OpenExisting(args.at(1));
        if (!event) return 2;
        return event->Wait(2000) == platform::WaitStatus::Signalled ? 0 : 1;
    }
    auto event = platform::NamedEvent::CreateOrOpen(args.at(1), true, false, access);
    if (!event) return 3;
    if (args.at(0) == "set") event->Set();
    return 0;
}

class ServiceProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(runtime());
        fs::create_directories(data());
        fs::create_directories(exe());
    }
    std::string runtime() const { return root_.path() + "/run"; }
    std::string data() const { return root_.path() + "/data"; }
    std::string exe() const { return root_.path() + "/bin"; }
    std::string notify() const { return root_.path() + "/notify"; }
    std::string pipePath() const { return runtime() + "/pipe/quorel_pipe_service"; }

    // Runs an operation on a named event of the service's runtime folder in a child
    // process (this process's runtime folder is fixed at its first use).
    int EventOp(const char* op, const char* name) {
        ChildProcess child("named_event", {op, name}, {{"QUOREL_RUNTIME_DIR", runtime()}});
        return child.Wait();
    }

    TempDir root_;
};

TEST_F(ServiceProcessTest, ReadyOnlyWhenPipeAnswersAndSigtermFreesPorts) {
    PrepareExeFolder(exe(), SPINE_CHANNEL_LIB);
    NotifyListener listener(notify());
    ServiceProcess service(exe(), runtime(), data(), notify());
    ASSERT_TRUE(listener.WaitFor("READY=1", 10000));
    const auto reply = Request(runtime(), 16, {});
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, std::vector<uint8_t>{0});
    EXPECT_FALSE(PortIsFree(service.phonePort));

    service.Signal(SIGTERM);
    EXPECT_TRUE(listener.WaitFor("STOPPING=1", 5000));
    EXPECT_EQ(service.Wait(10000), 0);
    EXPECT_TRUE(PortIsFree(service.phonePort));
}

struct BrokenLibraryCase {
    const char* name;
    const char* library;  // copied as libchannel.so; null for none
};

class BrokenLibraryTest : public ServiceProcessTest, public ::testing::WithParamInterface<BrokenLibraryCase> {};

TEST_P(BrokenLibraryTest, EndsStoppedWithoutPipeOrReadyEvent) {
    PrepareExeFolder(exe(), GetParam().library);
    ASSERT_EQ(EventOp("create", "quorel_service_ready"), 0);
    NotifyListener listener(notify());
    ServiceProcess service(exe(), runtime(), data(), notify());
    EXPECT_TRUE(listener.WaitFor("STATUS=Stopped", 10000));
    EXPECT_NE(service.Wait(10000), 0);
    EXPECT_FALSE(fs::exists(pipePath()));
    EXPECT_EQ(EventOp("is_set", "quorel_service_ready"), 1);
}

INSTANTIATE_TEST_SUITE_P(Libraries, BrokenLibraryTest,
                         ::testing::Values(BrokenLibraryCase{"Absent", nullptr},
                                           BrokenLibraryCase{"LacksExport", SPINE_PARTIAL_CHANNEL_LIB}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceProcessTest, ReadyEventIsSetWhenItExistsAndNeverCreated) {
    PrepareExeFolder(exe(), SPINE_CHANNEL_LIB);
    {
        NotifyListener listener(notify());
        ServiceProcess service(exe(), runtime(), data(), notify());
        ASSERT_TRUE(listener.WaitFor("READY=1", 10000));
        EXPECT_EQ(EventOp("is_set", "quorel_service_ready"), 2);
        service.Signal(SIGTERM);
        EXPECT_EQ(service.Wait(10000), 0);
    }
    ASSERT_EQ(EventOp("create", "quorel_service_ready"), 0);
    NotifyListener listener(notify());
    ServiceProcess service(exe(), runtime(), data(), notify());
    ASSERT_TRUE(listener.WaitFor("READY=1", 10000));
    EXPECT_EQ(EventOp("is_set", "quorel_service_ready"), 0);
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Wait(10000), 0);
}

TEST_F(ServiceProcessTest, QuitEventEndsWithCodeOneButAStaleOneDoesNot) {
    PrepareExeFolder(exe(), SPINE_CHANNEL_LIB);
    ASSERT_EQ(EventOp("set", "quorel_need_quit"), 0);  // left set before the start
    NotifyListener listener(notify());
    const std::string log = root_.path() + "/service.log";
    ServiceProcess service(exe(), runtime(), data(), notify(), {}, {}, log);
    ASSERT_TRUE(listener.WaitFor("READY=1", 10000));
    EXPECT_EQ(service.Wait(500), -1);  // still running
    ASSERT_EQ(EventOp("set", "quorel_need_quit"), 0);
    // The service manager hears that the end is meant, and the log says who asked for it.
    EXPECT_TRUE(listener.WaitFor("STOPPING=1", 10000));
    EXPECT_EQ(service.Wait(10000), 1);
    std::stringstream text;
    text << std::ifstream(log).rdbuf();
    const std::string asker =
        "quit asked by user " + platform::UserNameOf(geteuid()) + " (uid " + std::to_string(geteuid()) + ", process ";
    EXPECT_NE(text.str().find(asker), std::string::npos) << text.str();
}

TEST_F(ServiceProcessTest, PhonePortInUseFailsTheStart) {
    PrepareExeFolder(exe(), SPINE_CHANNEL_LIB);
    NotifyListener listener(notify());
    // The port is taken before the service binds it (the child's port is chosen first).
    const uint16_t port = FreePort();
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ServiceProcess service(exe(), runtime(), data(), notify(), {}, {{"QUOREL_PORT_PHONE", std::to_string(port)}});
    const int code = service.Wait(10000);
    close(holder);
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1);
}

// Each verb says what happened and exits with 1 when it could not be done; none of them
// makes the data store.
TEST(ServiceInstallTest, InstallTwiceThenUninstallTwice) {
    TempDir units;
    TempDir data;
    const std::string store = data.path() + "/state";
    const std::string blocked = units.path() + "/file";
    std::ofstream(blocked) << "";
    struct Step {
        const char* verb;
        std::string unitDir;
        std::string output;
        int exitCode;
    };
    const std::vector<Step> steps = {
        {"INSTALL", units.path(), "Service installed successfully\n", 0},
        {"install", units.path(), "the service is installed already: a unit already exists in " + units.path() + "\n",
         1},
        {"install", blocked + "/units",
         "cannot install the service: the unit folder " + blocked +
             "/units cannot be made or written (Not a directory)\n",
         1},
        {"Uninstall", units.path(), "Service deleted successfully\n", 0},
        {"uninstall", units.path(), "the service is not installed: no unit in " + units.path() + "\n", 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.verb) + " in " + step.unitDir);
        const VerbRun run = RunVerb(step.verb, step.unitDir, store);
        EXPECT_EQ(run.output, step.output);
        EXPECT_EQ(run.exitCode, step.exitCode);
        EXPECT_FALSE(fs::exists(store)) << "no data store is made";
        if (std::string(step.verb) == "INSTALL") {
            std::ifstream unit(units.path() + "/QuorelService.service");
            std::string text((std::istreambuf_iterator<char>(unit)), {});
            EXPECT_NE(text.find("ExecStart=\"" + std::string(SPINE_SERVICE_EXE) + "\"\n"), std::string::npos);
            EXPECT_NE(text.find("RestartPreventExitStatus=1\n"), std::string::npos);
            // A system unit makes the folder of a session file at every start.
            if (geteuid() == 0) {
                EXPECT_NE(text.find("ConfigurationDirectory=quorel/session\n"), std::string::npos) << text;
            }
        }
    }
    EXPECT_FALSE(fs::exists(units.path() + "/QuorelService.service"));
}

}  // namespace
}  // namespace vantric::test

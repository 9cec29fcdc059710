// The installed layout end to end: the real QuorelService as root with a unit's environment
// (no display, no user folders), desktop users made for the test, an Xvfb display owned by
// the first of them, and the fallback session provider naming the session user through its
// session file. Runs only as root (as in CI).
// gtest comes before the X headers, whose macros it would trip over.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/runtime_config.h"
#include "common/protocol/service_op.h"
#include "service/core/phone/phone_protocol.h"
#include "tests/support/raw_pipe.h"
#include "tests/support/running_service.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/event_window.h"
#include "tests/support/x11/xvfb_display.h"

extern char** environ;

namespace vantric::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr uid_t kThirdUser = 65534;
constexpr int kServed = 0;
constexpr int kRefused = 1;

int RunCommand(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A user made with useradd for this test run only, removed again.
class ThrowawayUser {
public:
    explicit ThrowawayUser(const std::string& tag) : name_("qv" + std::to_string(getpid()) + tag) {
        if (RunCommand({"useradd", "--system", "--no-create-home", "--user-group", "--shell", "/usr/sbin/nologin",
                        name_}) != 0)
            return;
        if (const passwd* pw = getpwnam(name_.c_str())) {
            uid_ = pw->pw_uid;
            gid_ = pw->pw_gid;
        }
    }
    ~ThrowawayUser() {
        if (uid_ != 0) RunCommand({"userdel", name_});
    }
    ThrowawayUser(const ThrowawayUser&) = delete;
    ThrowawayUser& operator=(const ThrowawayUser&) = delete;

    bool made() const { return uid_ != 0; }
    const std::string& name() const { return name_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

private:
    std::string name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// Xvfb started as the given user, on a display number it picks itself.
class UserXvfb {
public:
    UserXvfb(uid_t uid, gid_t gid) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 3);
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        name_ = ReadDisplayFd(fds[0]);
    }
    ~UserXvfb() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    UserXvfb(const UserXvfb&) = delete;
    UserXvfb& operator=(const UserXvfb&) = delete;

    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// The session as the fallback provider reads it; replaced whole, as a session manager would.
void WriteSession(const std::string& path, const std::string& user, const std::string& display) {
    const std::string temporary = path + ".new";
    std::ofstream(temporary) << "USER=" << user << "\nDISPLAY=" << display << "\n";
    std::filesystem::rename(temporary, path);
}

uid_t ProcessUid(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) == 0) return static_cast<uid_t>(std::stoul(line.substr(4)));
    }
    return static_cast<uid_t>(-1);
}

// kServed when the service answered a request from this user, else kRefused.
int RequestAs(uid_t uid, const std::string& runtimeDir) {
    ChildProcess client("installed_pipe_client", {std::to_string(uid), runtimeDir + "/pipe/quorel_pipe_service"});
    return client.Wait();
}

bool Has(const std::vector<RecordedEvent>& events, int type, KeySym keysym) {
    return std::any_of(events.begin(), events.end(),
                       [&](const RecordedEvent& e) { return e.type == type && e.keysym == keysym; });
}

// The display a process was started on, from its environment.
std::string ProcessDisplay(pid_t pid) {
    std::ifstream environment("/proc/" + std::to_string(pid) + "/environ");
    for (std::string variable; std::getline(environment, variable, '\0');) {
        if (variable.rfind("DISPLAY=", 0) == 0) return variable.substr(8);
    }
    return {};
}

// The service's status notices (NOTIFY_SOCKET): READY=1 again at each session change.
class StatusNotices {
public:
    explicit StatusNotices(const std::string& path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << "bind " << path;
    }
    ~StatusNotices() { close(fd_); }
    StatusNotices(const StatusNotices&) = delete;
    StatusNotices& operator=(const StatusNotices&) = delete;

    const std::string& path() const { return path_; }
    // The READY=1 notices that arrive within the time-out.
    int CountReady(std::chrono::milliseconds timeout) {
        int count = 0;
        const auto deadline = Clock::now() + timeout;
        for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
            pollfd p{fd_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            if (poll(&p, 1, static_cast<int>(left.count())) != 1) break;
            char notice[512];
            const ssize_t n = recv(fd_, notice, sizeof notice, 0);
            if (n > 0 && std::string(notice, static_cast<size_t>(n)).find("READY=1") != std::string::npos) ++count;
        }
        return count;
    }

private:
    std::string path_;
    int fd_ = -1;
};

// Sends a key press and release until it reaches the window; true when it did.
bool TypeA(RunningService& service, EventWindow& window) {
    const uint8_t keyboard = static_cast<uint8_t>(service::PhoneMsg::KeyboardReport);
    const Bytes press = {keyboard, 0, 0, 0x04, 0, 0, 0, 0, 0};
    const Bytes release = {keyboard, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int attempt = 0; attempt < 10; ++attempt) {
        service.SendPhoneDatagram(press);
        service.SendPhoneDatagram(release);
        if (window.WaitFor(
                [](const auto& events) { return Has(events, KeyPress, XK_a) && Has(events, KeyRelease, XK_a); }, 2s))
            return true;
    }
    return false;
}

// A unit's environment (no display and no user folders of its own), naming the session by
// its file.
ServiceSetup InstalledSetup(const std::string& runtime, const std::string& sessionFile) {
    ServiceSetup setup;
    setup.runtimeDir = runtime;
    setup.environment = {{"DISPLAY", ""},        {"XAUTHORITY", ""}, {"XDG_RUNTIME_DIR", ""},
                         {"XDG_STATE_HOME", ""}, {"HOME", "/root"},  {"QUOREL_SESSION_FILE", sessionFile}};
    return setup;
}

TEST(InstalledService, ServesTheSessionUserAndFollowsTheSession) {
    if (geteuid() != 0) GTEST_SKIP() << "the installed layout runs the service as root";
    ThrowawayUser first("a");
    ThrowawayUser second("b");
    ASSERT_TRUE(first.made() && second.made()) << "useradd failed";
    UserXvfb display(first.uid(), first.gid());
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start as " << first.name();

    TempDir folders;
    ASSERT_EQ(chmod(folders.path().c_str(), 0755), 0);
    const std::string runtime = folders.path() + "/run";
    ASSERT_EQ(mkdir(runtime.c_str(), 0755), 0);
    const std::string sessionFile = folders.path() + "/session";
    WriteSession(sessionFile, first.name(), display.name());

    RunningService service(InstalledSetup(runtime, sessionFile));
    ASSERT_TRUE(service.WaitUntilReady(40s, UserRuntimeDir(runtime, 0, first.uid())))
        << "the service or the session user's capture helper did not come up";

    // The helper runs as the session user, in that user's folder.
    std::vector<pid_t> helpers = service.Helpers();
    ASSERT_EQ(helpers.size(), 1u);
    EXPECT_EQ(ProcessUid(helpers[0]), first.uid());
    struct stat info {};
    ASSERT_EQ(stat(UserRuntimeDir(runtime, 0, first.uid()).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, first.uid());
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The quit event belongs to the session user alone.
    ASSERT_EQ(stat((runtime + "/shm/quorel_need_quit").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, first.uid());
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A phone's key reaches a window on the user's display.
    EventWindow window(0, 0, 640, 480, display.name());
    service.Request(static_cast<uint16_t>(ServiceOp::AppStarted), {}, 300);
    EXPECT_TRUE(TypeA(service, window)) << "the key did not reach the user's display";

    // The pipe serves the session user and refuses anyone else.
    EXPECT_EQ(RequestAs(first.uid(), runtime), kServed);
    EXPECT_EQ(RequestAs(kThirdUser, runtime), kRefused);
    EXPECT_EQ(RequestAs(second.uid(), runtime), kRefused);

    // Another user takes the session: served from now on, the first user no longer.
    WriteSession(sessionFile, second.name(), display.name());
    EXPECT_TRUE(WaitUntil([&] { return RequestAs(second.uid(), runtime) == kServed; }, 30s));
    EXPECT_EQ(RequestAs(first.uid(), runtime), kRefused);
    EXPECT_TRUE(WaitUntil(
        [&] {
            helpers = service.Helpers();
            return helpers.size() == 1 && ProcessUid(helpers[0]) == second.uid();
        },
        30s))
        << "the helper was not started again as the new session user";
    ASSERT_EQ(stat((runtime + "/shm/quorel_need_quit").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, second.uid());
}

// The same user moves to another display: the helper follows at once and the phone's keys
// reach the new display. Files written beside the session file change nothing.
TEST(InstalledService, FollowsTheSameUserToAnotherDisplay) {
    if (geteuid() != 0) GTEST_SKIP() << "the installed layout runs the service as root";
    ThrowawayUser user("m");
    ASSERT_TRUE(user.made()) << "useradd failed";
    UserXvfb first(user.uid(), user.gid());
    UserXvfb second(user.uid(), user.gid());
    ASSERT_FALSE(first.name().empty() || second.name().empty()) << "Xvfb did not start as " << user.name();

    TempDir folders;
    ASSERT_EQ(chmod(folders.path().c_str(), 0755), 0);
    const std::string runtime = folders.path() + "/run";
    ASSERT_EQ(mkdir(runtime.c_str(), 0755), 0);
    const std::string sessionFolder = folders.path() + "/session";
    ASSERT_EQ(mkdir(sessionFolder.c_str(), 0755), 0);
    const std::string sessionFile = sessionFolder + "/current";
    WriteSession(sessionFile, user.name(), first.name());
    StatusNotices notices(folders.path() + "/notify");

    ServiceSetup setup = InstalledSetup(runtime, sessionFile);
    setup.environment["NOTIFY_SOCKET"] = notices.path();
    RunningService service(setup);
    ASSERT_TRUE(service.WaitUntilReady(40s, UserRuntimeDir(runtime, 0, user.uid())));
    std::vector<pid_t> helpers = service.Helpers();
    ASSERT_EQ(helpers.size(), 1u);
    const pid_t onFirst = helpers[0];
    EXPECT_EQ(ProcessDisplay(onFirst), first.name());
    service.Request(static_cast<uint16_t>(ServiceOp::AppStarted), {}, 300);
    notices.CountReady(1s);  // the start's own notices

    // Files beside the session file are not the session.
    for (const char* name : {"notes", "other.new", "current.bak"}) std::ofstream(sessionFolder + "/" + name) << "x\n";
    std::filesystem::rename(sessionFolder + "/other.new", sessionFolder + "/other");
    EXPECT_EQ(notices.CountReady(2s), 0) << "a file beside the session file was taken for a session change";
    EXPECT_EQ(service.Helpers(), std::vector<pid_t>{onFirst});

    WriteSession(sessionFile, user.name(), second.name());
    EXPECT_TRUE(WaitUntil(
        [&] {
            helpers = service.Helpers();
            return helpers.size() == 1 && helpers[0] != onFirst && ProcessDisplay(helpers[0]) == second.name();
        },
        30s))
        << "the helper did not follow the user to " << second.name();
    EXPECT_TRUE(ProcessEnded(onFirst)) << "the helper on the old display still runs";
    EventWindow window(0, 0, 640, 480, second.name());
    EXPECT_TRUE(TypeA(service, window)) << "the key did not reach the new display";
}

// Two services started from one program folder, each with its own runtime folder: each
// starts and keeps its own helper and leaves the other's alone.
TEST(InstalledService, TwoServicesFromOneFolderKeepTheirOwnHelpers) {
    if (geteuid() != 0) GTEST_SKIP() << "the installed layout runs the service as root";
    ThrowawayUser user("t");
    ASSERT_TRUE(user.made()) << "useradd failed";
    UserXvfb display(user.uid(), user.gid());
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start as " << user.name();

    TempDir folders;
    ASSERT_EQ(chmod(folders.path().c_str(), 0755), 0);
    const std::string programs = MakeProgramFolder(folders.path());
    std::vector<std::string> sessionFiles;
    std::vector<std::unique_ptr<RunningService>> services;
    for (const char* tag : {"1", "2"}) {
        const std::string runtime = folders.path() + "/run" + tag;
        const std::string sessionFolder = folders.path() + "/session" + tag;
        ASSERT_EQ(mkdir(runtime.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(sessionFolder.c_str(), 0755), 0);
        sessionFiles.push_back(sessionFolder + "/current");
        WriteSession(sessionFiles.back(), user.name(), display.name());
        ServiceSetup setup = InstalledSetup(runtime, sessionFiles.back());
        setup.programFolder = programs;
        services.push_back(std::make_unique<RunningService>(setup));
        ASSERT_TRUE(services.back()->WaitUntilReady(40s, UserRuntimeDir(runtime, 0, user.uid())))
            << "service " << tag << " did not start its own helper";
    }
    const std::vector<pid_t> firstHelpers = services[0]->Helpers();
    const std::vector<pid_t> secondHelpers = services[1]->Helpers();
    ASSERT_EQ(firstHelpers.size(), 1u);
    ASSERT_EQ(secondHelpers.size(), 1u);
    EXPECT_NE(firstHelpers[0], secondHelpers[0]);

    // A session change of the second service leaves the first one's helper running.
    WriteSession(sessionFiles[1], user.name(), display.name());
    EXPECT_TRUE(services[1]->WaitUntilReady(10s, UserRuntimeDir(folders.path() + "/run2", 0, user.uid())));
    EXPECT_EQ(services[0]->Helpers(), firstHelpers);
    EXPECT_EQ(services[1]->Helpers(), secondHelpers);
    EXPECT_FALSE(ProcessEnded(firstHelpers[0]));
    EXPECT_FALSE(ProcessEnded(secondHelpers[0]));
}

}  // namespace
}  // namespace vantric::test

// args: user id, socket path. As that user, one GetAddressText request to the service's
// pipe: exit 0 when answered, 1 when refused (closed unanswered), 2 when it cannot connect.
VANTRIC_CHILD_ROLE(installed_pipe_client) {
    const uid_t uid = static_cast<uid_t>(std::stoul(args.at(0)));
    const passwd* pw = getpwuid(uid);
    const gid_t gid = pw ? pw->pw_gid : uid;
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) return 3;
    const int fd = vantric::test::ConnectRawPipe(args.at(1));
    if (fd < 0) return 2;
    const auto type = static_cast<uint16_t>(vantric::ServiceOp::GetAddressText);
    const bool answered = vantric::test::RawPipeExchange(fd, type, {}, 5000).has_value();
    close(fd);
    return answered ? 0 : 1;
}

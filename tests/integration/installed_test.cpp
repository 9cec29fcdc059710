// The installed layout end to end: the real QuorelService as root with a unit's environment
// (no display, no user folders), desktop users made for the test, an Xvfb display owned by
// the first of them, and the fallback session provider naming the session user through its
// session file. Runs only as root (as in CI).
// gtest comes before the X headers, whose macros it would trip over.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/runtime_config.h"
#include "common/protocol/service_op.h"
#include "service/core/phone/phone_protocol.h"
#include "tests/integration/running_service.h"
#include "tests/support/raw_pipe.h"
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

bool Eventually(const std::function<bool()>& done, std::chrono::seconds timeout = 30s) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(200ms);
    }
    return done();
}

bool Has(const std::vector<RecordedEvent>& events, int type, KeySym keysym) {
    return std::any_of(events.begin(), events.end(),
                       [&](const RecordedEvent& e) { return e.type == type && e.keysym == keysym; });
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

    ServiceSetup setup;
    setup.runtimeDir = runtime;
    // A unit's environment: no display and no user folders of its own.
    setup.environment = {{"DISPLAY", ""},           {"XAUTHORITY", ""},   {"XDG_RUNTIME_DIR", ""},
                         {"XDG_STATE_HOME", ""},    {"HOME", "/root"},    {"QUOREL_SESSION_FILE", sessionFile}};
    RunningService service(setup);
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
    const uint8_t keyboard = static_cast<uint8_t>(service::PhoneMsg::KeyboardReport);
    const Bytes press = {keyboard, 0, 0, 0x04, 0, 0, 0, 0, 0};
    const Bytes release = {keyboard, 0, 0, 0, 0, 0, 0, 0, 0};
    bool typed = false;
    for (int attempt = 0; attempt < 10 && !typed; ++attempt) {
        service.SendPhoneDatagram(press);
        service.SendPhoneDatagram(release);
        typed = window.WaitFor([](const auto& events) { return Has(events, KeyPress, XK_a) && Has(events, KeyRelease, XK_a); },
                               2s);
    }
    EXPECT_TRUE(typed) << "the key did not reach the user's display";

    // The pipe serves the session user and refuses anyone else.
    EXPECT_EQ(RequestAs(first.uid(), runtime), kServed);
    EXPECT_EQ(RequestAs(kThirdUser, runtime), kRefused);
    EXPECT_EQ(RequestAs(second.uid(), runtime), kRefused);

    // Another user takes the session: served from now on, the first user no longer.
    WriteSession(sessionFile, second.name(), display.name());
    EXPECT_TRUE(Eventually([&] { return RequestAs(second.uid(), runtime) == kServed; }));
    EXPECT_EQ(RequestAs(first.uid(), runtime), kRefused);
    EXPECT_TRUE(Eventually([&] {
        helpers = service.Helpers();
        return helpers.size() == 1 && ProcessUid(helpers[0]) == second.uid();
    })) << "the helper was not started again as the new session user";
    ASSERT_EQ(stat((runtime + "/shm/quorel_need_quit").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, second.uid());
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

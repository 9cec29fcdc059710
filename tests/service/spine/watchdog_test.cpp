// The helper watchdog with a fake helper program in a temporary folder and a session from
// the environment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/runtime_config.h"
#include "platform/process/process_scan.h"
#include "platform/session/session_provider.h"
#include "service/core/helpers/capture_watchdog.h"
#include "service/core/helpers/helper_launcher.h"
#include "tests/support/child_process.h"
#include "tests/support/thread_state.h"
#include "tests/support/wait_until.h"

namespace vantric::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> LogLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class WatchdogTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(SPINE_FAKE_HELPER, folder_.path() + "/QuorelCapture");
        log_ = folder_.path() + "/helper.log";
        setenv("DISPLAY", ":77", 1);
        sessions_ = platform::MakeEnvironmentSessionProvider();
        MakeLauncher();
    }
    void MakeLauncher() {
        launcher_ =
            std::make_unique<service::HelperLauncher>(*sessions_, folder_.path(), RuntimeConfig::Get().runtimeDir);
    }
    void TearDown() override {
        stop_.Set();
        if (thread_.joinable()) thread_.join();
        for (const auto& p : platform::FindProcessesByExe(launcher_->HelperPath("QuorelCapture"))) kill(p.pid, SIGKILL);
    }
    void Start(service::WatchdogConfig config, service::WatchdogHooks hooks = {}) {
        thread_ = std::thread([this, config, hooks] {
            watchdogThread_ = gettid();
            service::CaptureHelperWatchdogThread(*launcher_, stop_, session_, config, hooks);
        });
    }
    // Waits until the watchdog sleeps in its wait for the helper and the events.
    bool WaitForWatchdogAsleep() {
        return WaitUntil([&] {
            if (watchdogThread_ == 0) return false;
            const long call = CurrentSyscall(ProcFolderOfThread(watchdogThread_));
            return call == SYS_poll || call == SYS_ppoll;
        });
    }
    // A helper that exits at once, under the watchdog with these back-off times.
    void StartCrashingHelper(int initialBackoffMs, int maxBackoffMs, int healthyRunMs) {
        std::ofstream(folder_.path() + "/crash").put('\n');
        service::WatchdogConfig config;
        config.initialBackoffMs = initialBackoffMs;
        config.maxBackoffMs = maxBackoffMs;
        config.healthyRunMs = healthyRunMs;
        Start(config);
    }
    std::vector<platform::ProcessEntry> Running() {
        return platform::FindProcessesByExe(launcher_->HelperPath("QuorelCapture"));
    }
    bool WaitForStarts(size_t n, int timeoutMs) {
        return WaitUntil([&] { return LogLines(log_).size() >= n; }, std::chrono::milliseconds(timeoutMs));
    }
    bool WaitForRunning(size_t n) {
        return WaitUntil([&] { return Running().size() == n; });
    }

    TempDir folder_;
    std::string log_;
    std::unique_ptr<platform::SessionProvider> sessions_;
    std::unique_ptr<service::HelperLauncher> launcher_;
    platform::Event stop_{true, false};
    platform::Event session_{true, false};
    // Set when the helper stops answering; a member, so it outlives the watchdog thread.
    platform::Event unresponsive_{false, false};
    // Session changes the watchdog handled while keeping its helper.
    std::atomic<int> keptAcrossSessionChange_{0};
    std::atomic<pid_t> watchdogThread_{0};
    std::thread thread_;
};

// The session's user and display stay: the helper started for them stays too.
TEST_F(WatchdogTest, TheOwnHelperOutlivesSessionChangesThatKeepItsUserAndDisplay) {
    service::WatchdogHooks hooks;
    hooks.stopCaptureWithoutStream = [this] { ++keptAcrossSessionChange_; };
    Start({}, hooks);
    ASSERT_TRUE(WaitForStarts(1, 5000));
    ASSERT_TRUE(WaitForRunning(1));
    const pid_t helper = Running().at(0).pid;
    for (int i = 1; i <= 3; ++i) {
        session_.Set();
        ASSERT_TRUE(WaitUntil([&] { return keptAcrossSessionChange_.load() == i; })) << i;
    }
    EXPECT_EQ(LogLines(log_).size(), 1u);
    ASSERT_EQ(Running().size(), 1u);
    EXPECT_EQ(Running().at(0).pid, helper);
}

TEST_F(WatchdogTest, TheOwnProjectorIsFoundAgain) {
    fs::copy_file(SPINE_FAKE_HELPER, folder_.path() + "/QuorelPlayer");
    service::ProjectorProcess first;
    ASSERT_EQ(launcher_->LaunchMediaProjector({"\"use_sdl\""}, first), 2);
    service::ProjectorProcess again;
    EXPECT_EQ(launcher_->LaunchMediaProjector({"\"use_sdl\""}, again), 1);
    const auto running = platform::FindProcessesByExe(launcher_->HelperPath("QuorelPlayer"));
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running.at(0).pid, first.pid);
    kill(first.pid, SIGKILL);
}

TEST_F(WatchdogTest, AHelperThatStopsAnsweringIsRestarted) {
    service::WatchdogConfig config;
    config.initialBackoffMs = 200;
    service::WatchdogHooks hooks;
    hooks.unresponsive = &unresponsive_;
    Start(config, hooks);
    ASSERT_TRUE(WaitForStarts(1, 5000));
    ASSERT_TRUE(WaitForRunning(1));
    // A new helper clears an earlier time-out: the signal is given once the watchdog watches it.
    ASSERT_TRUE(WaitForWatchdogAsleep());
    const pid_t hung = Running().at(0).pid;
    unresponsive_.Set();
    ASSERT_TRUE(WaitForStarts(2, 8000));
    ASSERT_TRUE(WaitForRunning(1));
    EXPECT_NE(Running().at(0).pid, hung);
}

TEST_F(WatchdogTest, StartsOneHelperWithTheSessionEnvironmentAndRestartsItAfterExit) {
    Start({});
    ASSERT_TRUE(WaitForStarts(1, 5000));
    const std::string line = LogLines(log_).at(0);
    EXPECT_NE(line.find("uid=" + std::to_string(getuid())), std::string::npos);
    EXPECT_NE(line.find("DISPLAY=:77"), std::string::npos);
    // The runtime folders are passed, never left to the helper's own guess.
    const std::string runtime = RuntimeConfig::Get().runtimeDir;
    EXPECT_NE(line.find(" QUOREL_RUNTIME_DIR=" + runtime + " "), std::string::npos);
    EXPECT_NE(line.find(" QUOREL_USER_RUNTIME_DIR=" + runtime + " "), std::string::npos);
    ASSERT_TRUE(WaitForRunning(1));

    kill(Running().at(0).pid, SIGKILL);
    // A helper that ended early waits for the back-off (5 s) before its next start.
    EXPECT_TRUE(WaitForStarts(2, 8000));
    EXPECT_TRUE(WaitForRunning(1));
}

TEST_F(WatchdogTest, BackoffBoundsACrashingHelper) {
    ::testing::internal::CaptureStderr();
    StartCrashingHelper(200, 800, 5000);
    // Each start of a helper that keeps crashing waits twice as long as the one before, up to
    // the bound: never a tight loop.
    const bool started = WaitForStarts(5, 20000);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(started);
    size_t at = 0;
    for (const char* wait :
         {"next start in 200 ms", "next start in 400 ms", "next start in 800 ms", "next start in 800 ms"}) {
        at = log.find(wait, at);
        ASSERT_NE(at, std::string::npos) << wait << " missing from:\n" << log;
        ++at;
    }
}

// The same user moves to another display: the helper follows at once.
TEST_F(WatchdogTest, TheHelperFollowsTheSessionToAnotherDisplay) {
    const std::string sessionFile = folder_.path() + "/session";
    std::ofstream(sessionFile) << "DISPLAY=:77\n";
    setenv("QUOREL_SESSION_FILE", sessionFile.c_str(), 1);
    sessions_ = platform::MakeEnvironmentSessionProvider();
    unsetenv("QUOREL_SESSION_FILE");
    MakeLauncher();
    Start({});
    ASSERT_TRUE(WaitForStarts(1, 5000));
    ASSERT_TRUE(WaitForRunning(1));
    const pid_t first = Running().at(0).pid;

    std::ofstream(sessionFile + ".new") << "DISPLAY=:78\n";
    fs::rename(sessionFile + ".new", sessionFile);
    session_.Set();
    ASSERT_TRUE(WaitForStarts(2, 5000));
    EXPECT_NE(LogLines(log_).at(1).find(" DISPLAY=:78 "), std::string::npos);
    // The launcher ended and reaped the old helper before it started the new one.
    const auto running = Running();
    ASSERT_EQ(running.size(), 1u) << "the helper on the old display was not ended";
    EXPECT_NE(running.at(0).pid, first);
}

// A session change ends a grown back-off: the helper starts at once, and the next back-off
// is the first one again.
TEST_F(WatchdogTest, ASessionChangeResetsTheBackoff) {
    StartCrashingHelper(100, 60000, 60000);
    // Starts at 0, 0.1, 0.3, 0.7, 1.5 s; the next waits 1.6 s, then 3.2 s, ...
    ASSERT_TRUE(WaitForStarts(5, 10000));
    // The fifth helper ended: the watchdog waits out its back-off.
    ASSERT_TRUE(WaitForRunning(0));
    const size_t before = LogLines(log_).size();
    ::testing::internal::CaptureStderr();
    session_.Set();
    // One start at once for the session; when that helper ends, the next start waits the first
    // back-off again (0.1 s), where a back-off that kept growing would wait 3.2 s or more.
    const bool started = WaitForStarts(before + 2, 20000);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(started);
    EXPECT_NE(log.find("next start in 100 ms"), std::string::npos) << log;
}

TEST_F(WatchdogTest, DuplicateIsTerminatedButASameNamedProgramElsewhereIsLeftAlone) {
    TempDir other;
    fs::copy_file(SPINE_FAKE_HELPER, other.path() + "/QuorelCapture");
    const pid_t stranger = fork();
    if (stranger == 0) {
        execl((other.path() + "/QuorelCapture").c_str(), "QuorelCapture", nullptr);
        _exit(127);
    }
    platform::ProcessHandle first = launcher_->LaunchCaptureHelper();
    platform::ProcessHandle second = launcher_->LaunchCaptureHelper();
    ASSERT_TRUE(first.valid());
    EXPECT_EQ(first.pid(), second.pid());
    // A copy started by hand is terminated at the next check; the first one stays.
    const pid_t duplicate = fork();
    if (duplicate == 0) {
        execl(launcher_->HelperPath("QuorelCapture").c_str(), "QuorelCapture", nullptr);
        _exit(127);
    }
    ASSERT_TRUE(WaitForRunning(2));
    platform::ProcessHandle kept = launcher_->LaunchCaptureHelper();
    EXPECT_EQ(kept.pid(), first.pid());
    int status = 0;
    waitpid(duplicate, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(kill(stranger, 0), 0);
    kill(stranger, SIGKILL);
    waitpid(stranger, nullptr, 0);
}

// Another service started from the same folder serves another runtime folder: its helper is
// neither taken for this service's nor ended by it.
TEST_F(WatchdogTest, AHelperOfAnotherRuntimeFolderIsLeftAlone) {
    const std::string path = launcher_->HelperPath("QuorelCapture");
    const std::string otherFolder = "QUOREL_RUNTIME_DIR=" + folder_.path() + "/other-run";
    const pid_t other = fork();
    if (other == 0) {
        char* const argv[] = {const_cast<char*>("QuorelCapture"), nullptr};
        char* const envp[] = {const_cast<char*>(otherFolder.c_str()), const_cast<char*>("DISPLAY=:77"), nullptr};
        execve(path.c_str(), argv, envp);
        _exit(127);
    }
    ASSERT_TRUE(WaitForRunning(1));
    platform::ProcessHandle own = launcher_->LaunchCaptureHelper();
    ASSERT_TRUE(own.valid());
    EXPECT_NE(own.pid(), other);
    platform::ProcessHandle again = launcher_->LaunchCaptureHelper();
    EXPECT_EQ(again.pid(), own.pid());
    EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0) << "the other service's helper was ended";
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
}

}  // namespace
}  // namespace vantric::test

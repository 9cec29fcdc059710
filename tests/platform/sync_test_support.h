// Helpers of the event, mutex and section tests: unique object names and a way to know
// that a thread or process is really asleep in the kernel before the test acts.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/sync/shared_file.h"

namespace vantric::test {

// A `Global\` name no other test run uses; removed again when the holder goes away.
class UniqueSharedName {
public:
    explicit UniqueSharedName(const std::string& tag) {
        static std::atomic<int> counter{0};
        name_ = "Global\\vtest_" + std::to_string(getpid()) + "_" + tag + "_" + std::to_string(counter++);
    }
    ~UniqueSharedName() { platform::UnlinkSharedObject(name_); }
    UniqueSharedName(const UniqueSharedName&) = delete;
    UniqueSharedName& operator=(const UniqueSharedName&) = delete;
    const std::string& operator*() const { return name_; }
    const char* c_str() const { return name_.c_str(); }

private:
    std::string name_;
};

// Waits (up to 10 s) until the thread or process whose /proc folder is given sleeps in the
// system call `number`.
inline bool WaitUntilInSyscall(const std::string& procFolder, long number) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream file(procFolder + "/syscall");
        long current = -1;
        if (file >> current && current == number) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

inline std::string ProcFolderOfThread(pid_t tid) { return "/proc/self/task/" + std::to_string(tid); }
inline std::string ProcFolderOfProcess(pid_t pid) { return "/proc/" + std::to_string(pid); }

}  // namespace vantric::test

// Helpers of the event, mutex and section tests: unique object names and a way to know
// that a thread or process is really asleep in the kernel before the test acts.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/sync/shared_file.h"
#include "tests/support/thread_state.h"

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

}  // namespace vantric::test

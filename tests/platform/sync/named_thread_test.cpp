// Named threads: the kernel sees the name (cut to 15 characters) while the body runs.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>

#include "platform/sync/named_thread.h"

namespace vantric::platform {
namespace {

// Reads the calling thread's name from /proc/thread-self/comm; getline drops the newline that ends
// it.
std::string OwnThreadName() {
    std::ifstream comm("/proc/thread-self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

TEST(NamedThread, TheKernelSeesTheNameCutTo15Characters) {
    const struct {
        const char* given;
        const char* seen;
    } cases[] = {
        {"peer watch", "peer watch"},
        {"exactly15chars!", "exactly15chars!"},
        {"a thread name that is too long", "a thread name t"},
    };
    // The kernel keeps at most 15 characters, so a 15-character name passes whole and longer ones
    // are cut.
    for (const auto& c : cases) {
        std::string seen;
        // The thread writes seen and the test reads it only after join, so no other
        // synchronisation is needed.
        std::thread thread = StartThread(c.given, [&seen] { seen = OwnThreadName(); });
        ASSERT_TRUE(thread.joinable()) << c.given;
        thread.join();
        EXPECT_EQ(seen, c.seen);
    }
}

TEST(NamedThread, ADetachedThreadRunsItsBody) {
    std::promise<std::string> seen;
    std::future<std::string> name = seen.get_future();
    // The promise carries the name out of a thread that cannot be joined; the 10 s wait bounds the
    // test if the body never runs.
    ASSERT_TRUE(StartDetachedThread("quit watch", [&seen] { seen.set_value(OwnThreadName()); }));
    ASSERT_EQ(name.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(name.get(), "quit watch");
}

}  // namespace
}  // namespace vantric::platform

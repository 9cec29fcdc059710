// The loopback ports tests hand to the programs they start, taken by test processes running
// side by side.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/wait_until.h"

namespace vantric::test {
namespace {

constexpr int kPortsEach = 2000;

// Takes kPortsEach ports, writes them to args[0] (then args[0] + ".done") and holds them until
// its parent ends it.
VANTRIC_CHILD_ROLE(port_holder) {
    {
        std::ofstream out(args.at(0));
        for (int i = 0; i < kPortsEach; ++i) out << FreePort() << "\n";
    }
    std::ofstream(args.at(0) + ".done").put('\n');
    std::this_thread::sleep_for(std::chrono::minutes(5));
    return 0;
}

TEST(LoopbackPorts, ProcessesSideBySideNeverGetTheSamePort) {
    TempDir folder;
    const std::string list = folder.path() + "/ports";
    ChildProcess holder("port_holder", {list});
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(list + ".done"); }, std::chrono::seconds(60)))
        << "the other process took no ports";
    std::set<uint16_t> theirs;
    std::ifstream in(list);
    for (unsigned port; in >> port;) theirs.insert(static_cast<uint16_t>(port));
    ASSERT_EQ(theirs.size(), static_cast<size_t>(kPortsEach));
    std::set<uint16_t> ours;
    int shared = 0;
    for (int i = 0; i < kPortsEach; ++i) {
        const uint16_t port = FreePort();
        ASSERT_NE(port, 0);
        EXPECT_TRUE(ours.insert(port).second) << port << " was handed out twice";
        shared += theirs.count(port) != 0 ? 1 : 0;
        EXPECT_TRUE(PortIsFree(port));
    }
    EXPECT_EQ(shared, 0) << "ports the other process holds were handed out again";
    holder.Kill(SIGKILL);
}

}  // namespace
}  // namespace vantric::test

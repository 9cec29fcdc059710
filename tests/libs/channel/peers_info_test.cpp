// The peers' description reads each name under the peer's name lock, so it never sees a
// name half written.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "link_fixture.h"
#include "tests/support/thread_state.h"
#include "tests/support/wait_until.h"

namespace vantric::channel::test {
namespace {

void WriteName(RtcPeer& peer, const std::u16string& name) {
    // Copies size + 1 units so the terminating zero goes too; "Whole name" copies 11 char16_t,
    // which is 22 bytes.
    std::memcpy(peer.name, name.c_str(), (name.size() + 1) * sizeof(char16_t));
}

TEST_F(LinkTest, PeersInfoWaitsForTheNameBeingWritten) {
    StartEngineSide(0, LoopbackOptions());
    StartEngineSide(1, LoopbackOptions());
    ASSERT_NE(api_[0].createCaller(), 0u);
    ASSERT_TRUE(WaitOpen(0));
    ASSERT_TRUE(WaitOpen(1));
    RtcPeer* answerer = api_[1].peerFromId(kAnswererPeerId);
    ASSERT_NE(answerer, nullptr);
    ASSERT_NE(answerer->nameLock, nullptr);

    std::atomic<bool> done{false};
    std::string info;
    std::thread reader;
    {
        // Holds the name lock as a writer in the middle of an update would.
        std::lock_guard writing(*answerer->nameLock);
        WriteName(*answerer, u"Half");
        std::atomic<pid_t> readerTid{0};
        reader = std::thread([&] {
            // The kernel thread id lets the test see where the reader is blocked.
            readerTid = static_cast<pid_t>(syscall(SYS_gettid));
            char buffer[2048];
            const uint32_t length = api_[1].peersInfo(buffer, sizeof buffer);
            info.assign(buffer, length);
            done = true;
        });
        // The reader waits for the name's lock.
        EXPECT_TRUE(vantric::test::WaitUntil([&] { return readerTid.load() != 0; }));
        // Blocked in futex shows that peersInfo waits on the name lock instead of reading.
        EXPECT_TRUE(vantric::test::WaitUntilInSyscall(vantric::test::ProcFolderOfThread(readerTid), SYS_futex));
        EXPECT_FALSE(done.load()) << "read while the name was being written: " << info;
        // Still under the lock; releasing it at the end of the scope lets the reader see only the
        // whole name.
        WriteName(*answerer, u"Whole name");
    }
    reader.join();
    EXPECT_NE(info.find("\"name\":\"Whole name\""), std::string::npos) << info;
}

}  // namespace
}  // namespace vantric::channel::test

// Message sockets and their listener, in one process over real sockets.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/runtime_config.h"
#include "platform/ipc/message_listener.h"
#include "platform/ipc/message_socket.h"
#include "tests/support/child_process.h"
#include "tests/support/thread_state.h"
#include "tests/support/wait_until.h"

namespace vantric::platform {
namespace {

// Each test gets a listener named after itself, so tests sharing one runtime directory never reach
// each other's sockets.
class MessageSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        static test::TempDir dir;
        // The directory is static, one for the whole process, and is used only when
        // QUOREL_RUNTIME_DIR is unset; a value already in the environment is kept.
        if (!std::getenv("QUOREL_RUNTIME_DIR")) setenv("QUOREL_RUNTIME_DIR", dir.path().c_str(), 1);
        name_ = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::string error;
        // Create fills listener_ through its reference argument and reports failure in `error`; an
        // assertion failing in SetUp keeps the test body from running.
        ASSERT_TRUE(MessageListener::Create(name_, nullptr, listener_, error)) << error;
    }

    // A connected pair: client end and accepted server end.
    void Connect(MessageSocket& client, MessageSocket& server) {
        // Open completes against the listener's queue before Accept is called, so one thread can
        // make both ends in this order.
        OpenResult opened = MessageSocket::Open(name_, 1000);
        ASSERT_EQ(opened.status, OpenStatus::Ok);
        AcceptResult accepted = listener_.Accept();
        ASSERT_EQ(accepted.status, AcceptStatus::Ok);
        client = std::move(opened.socket);
        server = std::move(accepted.socket);
    }

    std::string name_;
    MessageListener listener_;
};

TEST_F(MessageSocketTest, MessagesArriveWholeAndEmptyDiffersFromClose) {
    MessageSocket client, server;
    Connect(client, server);
    std::vector<uint8_t> buffer(102400);
    // Sizes include 0 and the full buffer: an empty message must read as Ok with length 0, unlike
    // a close.
    for (size_t size : {size_t{0}, size_t{1}, size_t{100}, size_t{102400}}) {
        std::vector<uint8_t> message(size);
        // XOR with the size gives each message its own bytes, so data left over from an earlier
        // message cannot pass as the current one.
        for (size_t i = 0; i < size; ++i) message[i] = static_cast<uint8_t>(i ^ size);
        ASSERT_TRUE(client.Write(message.data(), message.size()));
        ReadResult read = server.Read(buffer.data(), buffer.size());
        ASSERT_EQ(read.status, ReadStatus::Ok) << size;
        ASSERT_EQ(read.length, size);
        EXPECT_TRUE(std::equal(message.begin(), message.end(), buffer.begin()));
    }
    // Parts are sent as one message.
    const uint8_t a[] = {1, 2}, b[] = {3};
    const std::span<const uint8_t> parts[] = {a, b};
    ASSERT_TRUE(client.Write(parts));
    ReadResult read = server.Read(buffer.data(), buffer.size());
    ASSERT_EQ(read.length, 3u);
    // Three bytes in one read, with 3 last, show the two spans arrived as one message in their
    // given order.
    EXPECT_EQ(buffer[2], 3);

    client.Close();
    // After the peer closes, a read reports Closed rather than Ok with length 0.
    EXPECT_EQ(server.Read(buffer.data(), buffer.size()).status, ReadStatus::Closed);
}

// Two messages written in one call: both arrive in order, and the second never goes
// without the first.
TEST_F(MessageSocketTest, TwoMessagesInOneCallGoInOrderAndTheSecondOnlyAfterTheFirst) {
    struct Case {
        const char* what;
        size_t firstSize, secondSize;
        bool serverGone;
        int written;
    };
    // The client's send buffer is cut to a few KiB: a larger record cannot be sent at all.
    const Case cases[] = {
        {"both fit", 1, 3, false, 2},
        {"the second too long", 1, 64 * 1024, false, 1},
        {"the first too long", 64 * 1024, 3, false, 0},
        {"the server gone", 1, 3, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageSocket client, server;
        Connect(client, server);
        const int sendBuffer = 4096;
        // With the send buffer cut to 4096 bytes, a 64 KiB message cannot be sent; WriteTwo then
        // gives 1 when only the second is too long and 0 when the first is, never sending the
        // second alone.
        ASSERT_EQ(setsockopt(client.fd(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer), 0);
        std::vector<uint8_t> first(c.firstSize, 0xFF), second(c.secondSize, 7);
        const std::span<const uint8_t> secondParts[] = {second};
        // Closing the server end before writing makes WriteTwo send nothing.
        if (c.serverGone) server.Close();
        EXPECT_EQ(client.WriteTwo(first, secondParts), c.written);
        if (c.serverGone) continue;
        // Closing the client first lets the last read below report Closed, which shows no message
        // arrived beyond those WriteTwo counted.
        client.Close();
        std::vector<uint8_t> buffer(128 * 1024);
        if (c.written >= 1) {
            const ReadResult read = server.Read(buffer.data(), buffer.size());
            ASSERT_EQ(read.status, ReadStatus::Ok);
            EXPECT_EQ(read.length, c.firstSize);
        }
        if (c.written == 2) {
            const ReadResult read = server.Read(buffer.data(), buffer.size());
            ASSERT_EQ(read.status, ReadStatus::Ok);
            EXPECT_EQ(read.length, c.secondSize);
        }
        EXPECT_EQ(server.Read(buffer.data(), buffer.size()).status, ReadStatus::Closed);
    }
}

TEST_F(MessageSocketTest, OversizeMessageIsAFailedReadAndOnlyItIsLost) {
    MessageSocket client, server;
    Connect(client, server);
    std::vector<uint8_t> big(101), buffer(100);
    ASSERT_TRUE(client.Write(big.data(), big.size()));
    ASSERT_TRUE(client.Write(big.data(), 100));
    // The 101-byte message does not fit the 100-byte buffer and is dropped; the 100-byte message
    // after it still reads whole.
    EXPECT_EQ(server.Read(buffer.data(), buffer.size()).status, ReadStatus::TooLong);
    ReadResult read = server.Read(buffer.data(), buffer.size());
    EXPECT_EQ(read.status, ReadStatus::Ok);
    EXPECT_EQ(read.length, 100u);
}

TEST_F(MessageSocketTest, RecordsAreJudgedByLengthAndKind) {
    struct Case {
        size_t recordLength;
        uint8_t kind;
        size_t capacity;
        ReadStatus status;
        size_t length;
    };
    // The cases show one byte of each record beyond the payload: length 1 carries 0 bytes, 11
    // carries 10 and fits capacity 10, 12 is TooLong; length 0 means Closed, and kind 7 means
    // Error whatever the length.
    const Case cases[] = {
        {0, 0, 10, ReadStatus::Closed, 0},   {1, 0, 10, ReadStatus::Ok, 0},    {11, 0, 10, ReadStatus::Ok, 10},
        {12, 0, 10, ReadStatus::TooLong, 0}, {5, 7, 10, ReadStatus::Error, 0}, {1, 0, 0, ReadStatus::Ok, 0},
    };
    for (const Case& c : cases) {
        ReadResult r = ClassifyRecord(c.recordLength, c.kind, c.capacity);
        EXPECT_EQ(r.status, c.status) << c.recordLength;
        EXPECT_EQ(r.length, c.length) << c.recordLength;
    }
    // A raw record of another kind fails the read.
    MessageSocket client, server;
    Connect(client, server);
    const uint8_t raw[] = {7, 1, 2};
    // The raw send bypasses Write, so the record starts with byte 7, the kind ClassifyRecord
    // rejects above.
    ASSERT_EQ(send(client.fd(), raw, sizeof raw, MSG_NOSIGNAL), 3);
    uint8_t buffer[8];
    EXPECT_EQ(server.Read(buffer, sizeof buffer).status, ReadStatus::Error);
}

TEST_F(MessageSocketTest, SocketsAreCloseOnExecAndTheFileIsOpenToAll) {
    MessageSocket client, server;
    Connect(client, server);
    EXPECT_TRUE(fcntl(client.fd(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(server.fd(), F_GETFD) & FD_CLOEXEC);
    struct stat info {};
    ASSERT_EQ(stat(MessageSocketPath(name_).c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The permission bits of the socket file are exactly 0666, with no execute or special bits.
    EXPECT_EQ(info.st_mode & 0777, 0666u);
}

TEST_F(MessageSocketTest, PeerCredentialsNameTheConnectingProcess) {
    OpenResult opened = MessageSocket::Open(name_, 1000);
    ASSERT_EQ(opened.status, OpenStatus::Ok);
    AcceptResult accepted = listener_.Accept();
    ASSERT_EQ(accepted.status, AcceptStatus::Ok);
    // The client end was opened by this process, so the accepted peer's pid, uid and gid are its
    // own.
    EXPECT_EQ(accepted.peer.pid, getpid());
    EXPECT_EQ(accepted.peer.uid, geteuid());
    EXPECT_EQ(accepted.peer.gid, getegid());
}

TEST_F(MessageSocketTest, DefaultFilterAllowsRootAndTheOwnUser) {
    PeerUidFilter filter;
    // A default filter allows uid 0 and this process's effective uid; other uids need Allow.
    EXPECT_TRUE(filter.Allows(0));
    EXPECT_TRUE(filter.Allows(geteuid()));
    EXPECT_FALSE(filter.Allows(65534));
    filter.Allow(65534);
    EXPECT_TRUE(filter.Allows(65534));
}

TEST_F(MessageSocketTest, TheSessionUserIsAllowedWhileTheSessionIsTheirs) {
    std::optional<uid_t> sessionUser;
    PeerUidFilter filter;
    // The callback is asked on each Allows call: the cases change sessionUser between checks and
    // the answers follow it, while root and the own uid stay allowed without a session.
    filter.FollowSessionUser([&] { return sessionUser; });
    struct Case {
        std::optional<uid_t> session;
        uid_t peer;
        bool allowed;
    } cases[] = {
        {std::nullopt, 65534, false},
        {65534, 65534, true},
        {65534, 65533, false},
        // A user who signs in later is let in, and the one before no longer is.
        {65533, 65533, true},
        {65533, 65534, false},
        {std::nullopt, 65533, false},
        {65533, 0, true},
        {65533, geteuid(), true},
    };
    for (const Case& c : cases) {
        sessionUser = c.session;
        EXPECT_EQ(filter.Allows(c.peer), c.allowed)
            << "session " << (c.session ? std::to_string(*c.session) : "none") << ", peer " << c.peer;
    }
}

TEST_F(MessageSocketTest, StaleFileIsReplacedAndALiveServerIsKept) {
    MessageListener second;
    std::string error;
    EXPECT_FALSE(MessageListener::Create(name_, nullptr, second, error));
    // A second listener on a name whose server still accepts is refused, with "live" in the error.
    EXPECT_NE(error.find("live"), std::string::npos) << error;

    // A server that died without removing its file.
    const std::string staleName = name_ + "_stale";
    const std::string path = MessageSocketPath(staleName);
    int dead = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    // Binding without listening and then closing leaves a socket file that nobody serves, as a
    // server that died would.
    ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(dead);
    // Open gives NotFound for such a file, as for a name with no file.
    ASSERT_EQ(MessageSocket::Open(staleName, 0).status, OpenStatus::NotFound);

    MessageListener replacement;
    ASSERT_TRUE(MessageListener::Create(staleName, nullptr, replacement, error)) << error;
    EXPECT_EQ(MessageSocket::Open(staleName, 0).status, OpenStatus::Ok);
    replacement.Close();
    // Close removes the file that Create made.
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the listener leaves its file behind";
}

TEST_F(MessageSocketTest, AbsentServerFailsAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MessageSocket::Open(name_ + "_absent", 20000).status, OpenStatus::NotFound);
    // NotFound returns well before the 20 s time-out: an absent server is not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(MessageSocketTest, BusyServerIsWaitedForUpToTheTimeOut) {
    const std::string busyName = name_ + "_busy";
    MessageListener busy;
    std::string error;
    // The extra argument 1 is expected to keep the queue of pending clients short enough to fill
    // within 16 opens.
    ASSERT_TRUE(MessageListener::Create(busyName, nullptr, busy, error, 1)) << error;
    std::vector<MessageSocket> queued;
    for (int i = 0; i < 16; ++i) {
        // With a time-out of 0, an open against a full queue returns TimedOut at once instead of
        // waiting.
        OpenResult opened = MessageSocket::Open(busyName, 0);
        if (opened.status != OpenStatus::Ok) {
            EXPECT_EQ(opened.status, OpenStatus::TimedOut);
            break;
        }
        queued.push_back(std::move(opened.socket));
    }
    ASSERT_LT(queued.size(), 16u) << "the queue of pending clients never filled";
    // Even a 200 ms wait ends in TimedOut while nobody accepts.
    EXPECT_EQ(MessageSocket::Open(busyName, 200).status, OpenStatus::TimedOut);

    std::atomic<pid_t> waiting{0};
    auto waiter = std::async(std::launch::async, [&] {
        waiting = static_cast<pid_t>(syscall(SYS_gettid));
        return MessageSocket::Open(busyName, 10000).status;
    });
    // Room is made once the client waits in its connect.
    ASSERT_TRUE(test::WaitUntil([&] { return waiting.load() != 0; }));
    // Accepting before the thread is inside connect could let its open succeed without ever
    // waiting.
    ASSERT_TRUE(test::WaitUntilInSyscall(test::ProcFolderOfThread(waiting), SYS_connect));
    AcceptResult accepted = busy.Accept();
    ASSERT_EQ(accepted.status, AcceptStatus::Ok);
    // One accept makes room in the queue, and the waiting open completes with Ok well within its
    // 10 s.
    EXPECT_EQ(waiter.get(), OpenStatus::Ok);
}

TEST_F(MessageSocketTest, ShutdownWakesABlockedReaderAndAccept) {
    MessageSocket client, server;
    Connect(client, server);
    std::atomic<pid_t> reading{0};
    std::atomic<pid_t> accepting{0};
    auto reader = std::async(std::launch::async, [&] {
        reading = static_cast<pid_t>(syscall(SYS_gettid));
        uint8_t buffer[8];
        return server.Read(buffer, sizeof buffer).status;
    });
    auto acceptor = std::async(std::launch::async, [&] {
        accepting = static_cast<pid_t>(syscall(SYS_gettid));
        return listener_.Accept().status;
    });
    // Both are blocked before the shutdowns.
    EXPECT_TRUE(test::WaitUntil([&] { return reading.load() != 0 && accepting.load() != 0; }));
    // Both threads are seen blocked in the kernel first, so the shutdowns are shown to wake waits
    // already in progress.
    EXPECT_TRUE(test::WaitUntilInSyscall(test::ProcFolderOfThread(reading), SYS_recvmsg));
    EXPECT_TRUE(test::WaitUntilInSyscall(test::ProcFolderOfThread(accepting), SYS_accept4));
    server.Shutdown();
    listener_.Shutdown();
    EXPECT_EQ(reader.get(), ReadStatus::Closed);
    EXPECT_EQ(acceptor.get(), AcceptStatus::Stopped);
    // Shutdown ends the reads but leaves the descriptor open.
    EXPECT_TRUE(server.valid());  // only its owner closes it
}

// An accept time-out ends only a wait without clients, and the clients accepted keep reads
// without a time-out; threads accepting at once take one client each.
TEST_F(MessageSocketTest, AcceptTimeOutEndsAnIdleWaitOnlyAndEachAcceptorTakesOneClient) {
    ASSERT_TRUE(listener_.SetAcceptTimeout(std::chrono::milliseconds(50)));
    // With no client, Accept returns TimedOut after the 50 ms.
    EXPECT_EQ(listener_.Accept().status, AcceptStatus::TimedOut);

    auto first = std::async(std::launch::async, [&] { return listener_.Accept(); });
    auto second = std::async(std::launch::async, [&] { return listener_.Accept(); });
    std::vector<MessageSocket> clients;
    // Clients keep coming until both acceptors have one, whichever timed out meanwhile.
    auto take = [&](std::future<AcceptResult>& acceptor) {
        for (;;) {
            OpenResult opened = MessageSocket::Open(name_, 1000);
            EXPECT_EQ(opened.status, OpenStatus::Ok);
            clients.push_back(std::move(opened.socket));
            AcceptResult accepted = acceptor.get();
            if (accepted.status == AcceptStatus::Ok) return accepted;
            EXPECT_EQ(accepted.status, AcceptStatus::TimedOut);
            acceptor = std::async(std::launch::async, [&] { return listener_.Accept(); });
        }
    };
    AcceptResult a = take(first);
    AcceptResult b = take(second);
    // Different descriptors show each acceptor took its own client.
    EXPECT_NE(a.socket.fd(), b.socket.fd());
    for (const AcceptResult* accepted : {&a, &b}) {
        // The time-out starts at {1, 1}, so reading zeros back shows getsockopt wrote it: accepted
        // sockets carry no receive time-out, though the listener has an accept time-out.
        timeval timeout{1, 1};
        socklen_t size = sizeof timeout;
        ASSERT_EQ(getsockopt(accepted->socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, &size), 0);
        EXPECT_EQ(timeout.tv_sec, 0);
        EXPECT_EQ(timeout.tv_usec, 0);
    }
    ASSERT_TRUE(listener_.SetAcceptTimeout(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace vantric::platform

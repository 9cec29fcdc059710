// Client and server in two real processes over real message sockets.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/byte_io.h"
#include "base/log_limit.h"
#include "base/runtime_config.h"
#include "base/utf16.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_handler.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/service_op.h"
#include "platform/ipc/message_listener.h"
#include "tests/common/pipe/pipe_test_support.h"
#include "tests/support/thread_state.h"
#include "tests/support/wait_until.h"

namespace vantric {
namespace {

using test::kEcho;
using test::kEmptyReply;
using test::kLog;
using test::kNoReply;
using test::kSockets;
using test::kWho;

// Each test sets the process-wide message size limit and sizes the reply buffer to it, so any
// reply a server may send fits; the helpers query the scripted server with its log and
// socket-count requests.
class PipeEndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before any endpoint is made; the size checks in the tests below are all measured
        // against this program limit.
        SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
        reply_.assign(kProgramMaxPipeMessageSize, 0);
    }

    // A pipe name of this test only.
    static std::string Name(const char* suffix) {
        // Built from the running test's name, so servers of different tests never share a pipe.
        return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" + suffix;
    }

    // Sends a log request with an empty payload and parses the reply; the list holds what the
    // server logged before this request, not the request itself.
    std::vector<test::LoggedMessage> ServerLog(PipeEndpoint& endpoint, std::u16string_view pipe) {
        uint32_t length = 0;
        // Send returns 0 on success and sets length to the number of reply bytes written into
        // reply_.
        EXPECT_EQ(endpoint.Send(pipe, kLog, nullptr, 0, reply_.data(), Capacity(), length), 0);
        return test::ParseLog(reply_.data(), length);
    }

    // Messages on other connections are handled by other workers: wait for them. The log
    // requests made while waiting are left out.
    std::vector<test::LoggedMessage> WaitForLog(PipeEndpoint& endpoint, std::u16string_view pipe, size_t count) {
        std::vector<test::LoggedMessage> log;
        test::WaitUntil([&] {
            log = ServerLog(endpoint, pipe);
            // Each poll adds a log request to the server's log, so those are dropped before
            // counting.
            std::erase_if(log, [](const test::LoggedMessage& m) { return m.type == kLog; });
            // Stops at count or more, so a caller checking for an exact size still sees any extra
            // message.
            return log.size() >= count;
        });
        return log;
    }

    // The server answers with its open socket count as the first four bytes, little-endian.
    uint32_t ServerSockets(PipeEndpoint& endpoint, std::u16string_view pipe) {
        uint32_t length = 0;
        EXPECT_EQ(endpoint.Send(pipe, kSockets, nullptr, 0, reply_.data(), Capacity(), length), 0);
        ByteReader in(reply_.data(), length);
        return in.U32Le();
    }

    uint32_t Capacity() const { return static_cast<uint32_t>(reply_.size()); }

    std::vector<uint8_t> reply_;
};

TEST_F(PipeEndpointTest, RepliesByKind) {
    const std::string name = Name("srv");
    auto server = test::StartScriptedServer(name);
    ASSERT_TRUE(server);
    PipeEndpoint endpoint(u"client", Utf8ToUtf16(name));
    const std::u16string pipe = endpoint.defaultPeerName();
    const uint8_t payload[] = {9, 8, 7};

    struct Case {
        uint16_t type;
        const uint8_t* payload;
        uint32_t length;
        std::vector<uint8_t> expected;
    };
    // An echo reply is the payload length as four little-endian bytes followed by the payload: 3
    // bytes give {3, 0, 0, 0, 9, 8, 7}.
    const Case cases[] = {
        {kEcho, payload, 3, {3, 0, 0, 0, 9, 8, 7}},
        {kEcho, nullptr, 0, {0, 0, 0, 0}},  // zero-length payload: length field 0, answered
        {kEmptyReply, payload, 3, {}},      // an empty reply message is a reply of 0 bytes
    };
    for (const Case& c : cases) {
        // Preset to 99 so the test shows Send overwrites it, down to 0 for the empty reply.
        uint32_t length = 99;
        ASSERT_EQ(endpoint.Send(pipe, c.type, c.payload, c.length, reply_.data(), Capacity(), length), 0);
        EXPECT_EQ(std::vector<uint8_t>(reply_.data(), reply_.data() + length), c.expected) << c.type;
    }
    // No reply: a sender that reads none is done after the write.
    uint32_t length = 99;
    // No reply buffer and capacity 0; Send still resets length to 0.
    EXPECT_EQ(endpoint.Send(pipe, kNoReply, payload, 3, nullptr, 0, length), 0);
    EXPECT_EQ(length, 0u);

    // Three cases above plus the no-reply message; log requests are filtered out.
    auto log = WaitForLog(endpoint, pipe, 4);
    ASSERT_EQ(log.size(), 4u);
    // A 3-byte request would log as 9, the header plus its payload.
    EXPECT_EQ(log[1].length, 6u);  // the zero-length request is its bare header
    EXPECT_EQ(log[3].type, kNoReply);
    // Plain Send does not leave its connection in the cache.
    EXPECT_EQ(endpoint.CachedConnectionCount(), 0u);
}

TEST_F(PipeEndpointTest, HandlerSeesPeerCredentials) {
    const std::string name = Name("srv");
    auto server = test::StartScriptedServer(name);
    ASSERT_TRUE(server);
    PipeEndpoint endpoint(u"client", Utf8ToUtf16(name));
    uint32_t length = 0;
    ASSERT_EQ(endpoint.Send(endpoint.defaultPeerName(), kWho, nullptr, 0, reply_.data(), Capacity(), length), 0);
    ByteReader in(reply_.data(), length);
    // The reply carries three little-endian words: the server's pid, the client's pid and the
    // client's effective user id.
    EXPECT_EQ(in.U32Le(), static_cast<uint32_t>(server->pid()));
    EXPECT_EQ(in.U32Le(), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(in.U32Le(), geteuid());
}

TEST_F(PipeEndpointTest, SendsOnlyToAServerOfTheExpectedUser) {
    const std::string name = Name("srv");
    auto server = test::StartScriptedServer(name);
    ASSERT_TRUE(server);
    PipeEndpoint endpoint(u"client", Utf8ToUtf16(name));
    const std::u16string pipe = endpoint.defaultPeerName();
    const uint8_t secret[] = {1, 2, 3};
    // A server running as any other user gets nothing: the log below holds only the second send.
    EXPECT_EQ(endpoint.SendToServerRunningAs(geteuid() + 1, pipe, kNoReply, secret, sizeof secret), -1);
    EXPECT_EQ(endpoint.SendToServerRunningAs(geteuid(), pipe, kNoReply, secret, sizeof secret), 0);
    const auto log = WaitForLog(endpoint, pipe, 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].type, kNoReply);
}

TEST_F(PipeEndpointTest, LargestPayloadPassesAndOneMoreIsRefusedBeforeWriting) {
    const std::string name = Name("srv");
    auto server = test::StartScriptedServer(name);
    ASSERT_TRUE(server);
    PipeEndpoint endpoint(u"client", Utf8ToUtf16(name));
    const std::u16string pipe = endpoint.defaultPeerName();
    // One byte more than fits: the program limit less the header, plus one. The i * 7 pattern
    // makes a shifted or truncated echo show.
    std::vector<uint8_t> payload(kProgramMaxPipeMessageSize - kPipeMessageHeaderSize + 1);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);

    uint32_t length = 0;
    // A payload of this size makes a frame of exactly kProgramMaxPipeMessageSize bytes.
    const uint32_t largest = static_cast<uint32_t>(payload.size() - 1);
    // The echo carries 4 more bytes than the payload, so it is sent without a reply first.
    ASSERT_EQ(endpoint.Send(pipe, kNoReply, payload.data(), largest, nullptr, 0, length), 0);
    // Refused with -1; the log below shows it never reached the server.
    EXPECT_EQ(endpoint.Send(pipe, kNoReply, payload.data(), largest + 1, nullptr, 0, length), -1);
    // Four bytes shorter so that the reply, the 4-byte length plus the payload, is exactly largest
    // bytes and fits the reply buffer.
    ASSERT_EQ(endpoint.Send(pipe, kEcho, payload.data(), largest - 4, reply_.data(), Capacity(), length), 0);
    ASSERT_EQ(length, largest);
    // Skips the 4-byte length prefix of the echo.
    EXPECT_TRUE(std::equal(payload.begin(), payload.begin() + largest - 4, reply_.begin() + 4));

    auto log = WaitForLog(endpoint, pipe, 2);
    ASSERT_EQ(log.size(), 2u);  // the refused send never reached the server
    // Logged lengths include the header, so the first send logs as the full program limit.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [](const test::LoggedMessage& m) { return m.length == kProgramMaxPipeMessageSize; }));
}

// Raw sockets bypass the endpoint's size check, so an oversize record does reach the server.
TEST_F(PipeEndpointTest, OversizeRecordEndsOnlyItsOwnWorker) {
    const std::string name = Name("srv");
    auto server = test::StartScriptedServer(name);
    ASSERT_TRUE(server);
    auto bystander = platform::MessageSocket::Open(name, 1000);
    auto offender = platform::MessageSocket::Open(name, 1000);
    ASSERT_EQ(bystander.status, platform::OpenStatus::Ok);
    ASSERT_EQ(offender.status, platform::OpenStatus::Ok);

    std::vector<uint8_t> huge(kProgramMaxPipeMessageSize + 1, 0);
    // One byte over the program limit; the server's answer is to close this connection.
    ASSERT_TRUE(offender.socket.Write(huge.data(), huge.size()));
    EXPECT_EQ(offender.socket.Read(reply_.data(), Capacity()).status, platform::ReadStatus::Closed);

    uint8_t frame[kPipeMessageHeaderSize] = {};
    // BuildPipeMessage returns 1 on success; here it writes a bare header with an empty payload.
    ASSERT_EQ(BuildPipeMessage(frame, sizeof frame, kEcho, nullptr, 0), 1);
    ASSERT_TRUE(bystander.socket.Write(frame, sizeof frame));
    const auto read = bystander.socket.Read(reply_.data(), Capacity());
    EXPECT_EQ(read.status, platform::ReadStatus::Ok);
    // The echo of an empty payload is its 4-byte length field alone.
    EXPECT_EQ(read.length, 4u);

    PipeEndpoint endpoint(u"client", Utf8ToUtf16(name));
    // Only the bystander's echo was logged; the oversize record is not among them.
    EXPECT_EQ(ServerLog(endpoint, endpoint.defaultPeerName()).size(), 1u);
}

TEST_F(PipeEndpointTest, ProbeReachesHandlerWithoutAnswerAndFindsRestartedServer) {
    auto server = test::StartScriptedServer("quorel_pipe_ui_app");
    ASSERT_TRUE(server);
    PipeEndpoint endpoint(kServicePipe, kAppPipe);
    const uint8_t payload[] = {1, 2};
    // The first send opens and caches a connection; the second reuses it, after probing it.
    ASSERT_EQ(endpoint.SendToUiApp(kNoReply, payload, 2), 0);
    ASSERT_EQ(endpoint.SendToUiApp(kNoReply, payload, 2), 0);
    // One cached connection serves both sends.
    EXPECT_EQ(endpoint.CachedConnectionCount(), 1u);

    // The log request probes the cached connection too, then reads its own reply: the
    // probes were not answered.
    auto log = ServerLog(endpoint, kUiAppPipe);
    ASSERT_EQ(log.size(), 4u);
    // Each SendToUiApp message is its 2-byte payload plus the 6-byte header; the order shows the
    // probe made by the second send before its write, then the second message, then the log
    // request's probe.
    EXPECT_EQ(log[0].length, 8u);
    EXPECT_EQ(log[1].length, 1u);
    EXPECT_EQ(log[1].firstByte, kPipeProbeByte);
    EXPECT_EQ(log[2].length, 8u);
    EXPECT_EQ(log[3].length, 1u);
    EXPECT_EQ(endpoint.CachedConnectionCount(), 1u);  // SendToUiApp's connection stays

    // Killing the server leaves the endpoint holding a cached connection with no one behind it.
    server.reset();  // killed: the cached connection is dead
    server = test::StartScriptedServer("quorel_pipe_ui_app");
    ASSERT_TRUE(server);
    // Succeeds because the dead cached connection is found out and replaced with a fresh one.
    ASSERT_EQ(endpoint.SendToUiApp(kNoReply, payload, 2), 0);
    log = ServerLog(endpoint, kUiAppPipe);
    ASSERT_GE(log.size(), 1u);
    // Index 0 is the new server's first message, so nothing from the dead connection was counted
    // here.
    EXPECT_EQ(log[0].length, 8u);  // the fresh connection carried the message
    EXPECT_EQ(log[0].type, kNoReply);
}

TEST_F(PipeEndpointTest, FailedProbeNeverClosesAConnectionItsHolderStillUses) {
    const std::string name = Name("srv");
    auto server = test::StartScriptedServer(name);
    ASSERT_TRUE(server);
    PipeEndpoint endpoint(u"client", Utf8ToUtf16(name));
    const std::u16string pipe = endpoint.defaultPeerName();
    uint8_t frame[kPipeMessageHeaderSize + 4] = {};
    const uint8_t marker[] = {'M', 'A', 'R', 'K'};
    ASSERT_EQ(BuildPipeMessage(frame, sizeof frame, kNoReply, marker, 4), 1);

    // Acquired to hold: the holder writes on it directly, taking the endpoint's I/O lock around
    // each write as the probes do.
    std::shared_ptr<PipeConnection> holder = endpoint.AcquireConnection(pipe, true);
    ASSERT_TRUE(holder);
    {
        std::lock_guard io(endpoint.ioLock());
        ASSERT_TRUE(holder->Write(frame, sizeof frame));
    }

    // Restarting the server kills the holder's connection while the holder still owns it.
    server.reset();
    server = test::StartScriptedServer(name);
    ASSERT_TRUE(server);
    // A transaction probes the holder's connection, finds it dead and opens a fresh one.
    uint32_t length = 0;
    ASSERT_EQ(endpoint.Send(pipe, kEcho, nullptr, 0, reply_.data(), Capacity(), length), 0);
    // The transaction dropped the dead connection from the cache, though the holder still has it.
    EXPECT_EQ(endpoint.CachedConnectionCount(), 0u);

    // Sockets made now would take the number of a descriptor closed under the holder.
    std::vector<std::array<int, 2>> pairs(16);
    for (auto& pair : pairs) ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair.data()), 0);
    bool wrote;
    {
        std::lock_guard io(endpoint.ioLock());
        wrote = holder->Write(frame, sizeof frame);
    }
    // The holder's write fails on its dead connection instead of going anywhere else.
    EXPECT_FALSE(wrote);
    for (auto& pair : pairs) {
        uint8_t byte = 0;
        // With MSG_DONTWAIT, recv returns below zero when nothing is queued, so any delivered byte
        // fails the check.
        EXPECT_LT(recv(pair[1], &byte, 1, MSG_DONTWAIT), 0) << "a frame landed on another socket";
        EXPECT_LT(recv(pair[0], &byte, 1, MSG_DONTWAIT), 0) << "a frame landed on another socket";
        close(pair[0]);
        close(pair[1]);
    }

    // The holder reconnects the documented way.
    EXPECT_EQ(endpoint.ReleaseConnection(holder), 1);
    holder = endpoint.AcquireConnection(pipe, true);
    ASSERT_TRUE(holder);
    {
        std::lock_guard io(endpoint.ioLock());
        ASSERT_TRUE(holder->Write(frame, sizeof frame));
    }
    auto log = ServerLog(endpoint, pipe);
    ASSERT_EQ(log.size(), 3u);  // echo, the holder's frame, the probe of this log request
    EXPECT_EQ(log[1].type, kNoReply);
    EXPECT_EQ(log[2].firstByte, kPipeProbeByte);
    EXPECT_EQ(endpoint.ReleaseConnection(holder), 1);
    // After release nothing stays cached.
    EXPECT_EQ(endpoint.CachedConnectionCount(), 0u);
}

// A holder writes on its cached connection while other threads' exchanges probe it: every
// frame arrives, and the probes take the holder's lock (ThreadSanitizer checks the rest).
TEST_F(PipeEndpointTest, ProbesAndAHoldersWritesTakeTheSameLock) {
    const std::string name = Name("srv");
    auto server = test::StartScriptedServer(name);
    ASSERT_TRUE(server);
    PipeEndpoint endpoint(u"client", Utf8ToUtf16(name));
    const std::u16string pipe = endpoint.defaultPeerName();
    uint8_t frame[kPipeMessageHeaderSize] = {};
    ASSERT_EQ(BuildPipeMessage(frame, sizeof frame, kNoReply, nullptr, 0), 1);
    std::shared_ptr<PipeConnection> holder = endpoint.AcquireConnection(pipe, true);
    ASSERT_TRUE(holder);
    constexpr int kRounds = 200;
    // The writer holds ioLock for each frame while the main thread's echo sends probe the same
    // cached connection.
    std::thread writer([&] {
        for (int i = 0; i < kRounds; ++i) {
            std::lock_guard io(endpoint.ioLock());
            holder->Write(frame, sizeof frame);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        uint32_t length = 0;
        EXPECT_EQ(endpoint.Send(pipe, kEcho, nullptr, 0, reply_.data(), Capacity(), length), 0);
    }
    writer.join();
    const auto log = ServerLog(endpoint, pipe);
    // All 200 frames the holder wrote arrived; none was lost or cut by a probe.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const test::LoggedMessage& m) { return m.type == kNoReply; }),
              kRounds);
    EXPECT_EQ(endpoint.ReleaseConnection(holder), 1);
}

TEST_F(PipeEndpointTest, VantricVariantLeavesNoConnectionOpen) {
    const std::string name = Name("srv");
    auto server = test::StartScriptedServer(name);
    ASSERT_TRUE(server);
    // The Vantric variant closes each connection after its exchange.
    PipeEndpoint endpoint(kAppPipe, Utf8ToUtf16(name), PipeVariant::Vantric);
    const std::u16string pipe = endpoint.defaultPeerName();
    // Even an exchange that asks to keep its connection closes it.
    uint8_t frame[kPipeMessageHeaderSize] = {};
    ASSERT_EQ(BuildPipeMessage(frame, sizeof frame, kEcho, nullptr, 0), 1);
    uint32_t length = 0;
    // The last argument false asks to keep the connection; the variant closes it anyway.
    ASSERT_EQ(endpoint.Transact(pipe, frame, sizeof frame, reply_.data(), Capacity(), length, false), 0);
    // The 4-byte echo of an empty payload.
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(endpoint.CachedConnectionCount(), 0u);

    // The server sees each exchange end: only its listener and the asking connection remain.
    uint32_t sockets = 0;
    // The server notes closed connections on its own time, so the count is polled until it reaches
    // 2.
    EXPECT_TRUE(test::WaitUntil([&] { return (sockets = ServerSockets(endpoint, pipe)) == 2; })) << sockets;
    EXPECT_EQ(endpoint.CachedConnectionCount(), 0u);
    // With no cached connection there is nothing to probe, so no probe byte reaches the server.
    for (const auto& m : ServerLog(endpoint, pipe)) EXPECT_NE(m.firstByte, kPipeProbeByte);
}

// A connection closed after its exchange tells the server so with its request, so that the
// server's worker can go back to accepting without first waiting for the client to close.
TEST_F(PipeEndpointTest, TheLastRequestOfAConnectionTellsTheServerNothingFollows) {
    struct Case {
        const char* what;
        PipeVariant variant;
        bool release;
    } cases[] = {{"a released exchange", PipeVariant::Service, true},
                 {"every exchange of a program, even one asked to keep its connection", PipeVariant::Vantric, false}};
    // One case for a service endpoint releasing its connection, one for the Vantric variant
    // closing every connection.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = Name(c.variant == PipeVariant::Service ? "service" : "program");
        platform::MessageListener listener;
        std::string error;
        // A bare listener in place of the scripted server, so the test sees exactly what the
        // client does on the socket.
        ASSERT_TRUE(platform::MessageListener::Create(name, nullptr, listener, error)) << error;
        uint8_t frame[kPipeMessageHeaderSize] = {};
        ASSERT_EQ(BuildPipeMessage(frame, sizeof frame, kEcho, nullptr, 0), 1);
        std::optional<platform::ReadStatus> afterRequest;
        std::thread server([&] {
            platform::AcceptResult accepted = listener.Accept();
            if (accepted.status != platform::AcceptStatus::Ok) return;
            // Bounded only so that a client that never tells fails the test instead of hanging it.
            accepted.socket.SetTimeout(10000);
            uint8_t request[64];
            if (accepted.socket.Read(request, sizeof request).status != platform::ReadStatus::Ok) return;
            // This second read comes before any answer is written, so Closed here can only come
            // from the client ending its sending side right after the request while it still waits
            // for the reply.
            afterRequest = accepted.socket.Read(request, sizeof request).status;
            const uint8_t answer[] = {7};
            accepted.socket.Write(answer, sizeof answer);
        });

        PipeEndpoint endpoint(u"client", Utf8ToUtf16(name), c.variant);
        uint32_t length = 0;
        EXPECT_EQ(endpoint.Transact(endpoint.defaultPeerName(), frame, sizeof frame, reply_.data(), Capacity(), length,
                                    c.release),
                  0);
        // The one-byte answer still arrives after the client stopped sending.
        EXPECT_EQ(length, 1u);
        listener.Shutdown();  // an accept still waiting (the client never came) ends
        server.join();
        // Stays empty, and fails, when the server thread returned early.
        EXPECT_EQ(afterRequest, platform::ReadStatus::Closed);
    }
}

TEST_F(PipeEndpointTest, PlayerWritesOnlyAndSendsToService) {
    auto server = test::StartScriptedServer("quorel_pipe_service");
    ASSERT_TRUE(server);
    PipeEndpoint endpoint(kMediaCenterPipe, kServicePipe, PipeVariant::QuorelPlayer);
    uint32_t length = 99;
    // Returns 0 with length 0: this variant does not read replies.
    EXPECT_EQ(endpoint.Send(kServicePipe, kEcho, nullptr, 0, reply_.data(), Capacity(), length), 0);
    EXPECT_EQ(length, 0u);
    const uint8_t payload[] = {5};
    EXPECT_EQ(endpoint.SendToService(payload, 1), 0);
    EXPECT_EQ(endpoint.CachedConnectionCount(), 0u);

    PipeEndpoint reader(u"reader", kServicePipe);
    // A separate endpoint reads the service's log, since the player endpoint reads nothing.
    auto log = WaitForLog(reader, kServicePipe, 2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const test::LoggedMessage& m) {
        // The service message is a 6-byte header plus the 1-byte payload, sent as ProjectorToPeer.
        return m.type == static_cast<uint16_t>(ServiceOp::ProjectorToPeer) && m.length == 7;
    }));
}

TEST_F(PipeEndpointTest, CaptureTransactsWithServiceUpTo80Bytes) {
    auto server = test::StartScriptedServer("quorel_pipe_service");
    ASSERT_TRUE(server);
    PipeEndpoint endpoint(kCaptureServerPipe, kCaptureClientPipe, PipeVariant::QuorelCapture);
    uint8_t reply[kCaptureReplyCapacity];
    uint32_t length = 0;
    // The reply buffer holds kCaptureReplyCapacity bytes; a 4-byte echo fits.
    EXPECT_EQ(endpoint.TransactWithService(kEcho, reply, length), 0);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(endpoint.TransactWithService(test::kBig, reply, length), -1);  // 81 bytes
    // A message with no reply needs no buffer.
    EXPECT_EQ(endpoint.TransactWithService(kNoReply, nullptr, length), 0);
    EXPECT_EQ(endpoint.CachedConnectionCount(), 0u);
}

TEST_F(PipeEndpointTest, AbsentServerFailsAtOnce) {
    PipeEndpoint endpoint(u"client", Utf8ToUtf16(Name("nobody")));
    uint32_t length = 0;
    const auto start = std::chrono::steady_clock::now();
    // -1 on the first attempt: no server listens under this name.
    EXPECT_EQ(endpoint.Send(endpoint.defaultPeerName(), kEcho, nullptr, 0, reply_.data(), Capacity(), length), -1);
    EXPECT_EQ(endpoint.SendToUiApp(kNoReply, nullptr, 0), -1);
    // Far below the busy wait: nobody waited for a server that does not exist.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kPipeBusyWaitMs / 4));
}

// At the worker limit the client idle longest gives way, so a new client is served at once.
TEST_F(PipeEndpointTest, ServerAtWorkerLimitServesTheNextClientInPlaceOfTheLongestIdle) {
    const std::string name = Name("srv");
    auto server = test::StartScriptedServer(name);
    ASSERT_TRUE(server);
    uint8_t frame[kPipeMessageHeaderSize] = {};
    ASSERT_EQ(BuildPipeMessage(frame, sizeof frame, kEcho, nullptr, 0), 1);
    // One echo round trip: true only when the write succeeds and a reply is read.
    auto served = [&](platform::MessageSocket& socket) {
        if (!socket.Write(frame, sizeof frame)) return false;
        return socket.Read(reply_.data(), Capacity()).status == platform::ReadStatus::Ok;
    };

    std::vector<platform::MessageSocket> idle;
    // 255 clients, each answered once and then left idle with their connections open.
    for (uint32_t i = 0; i < 255; ++i) {
        auto opened = platform::MessageSocket::Open(name, 1000);
        ASSERT_EQ(opened.status, platform::OpenStatus::Ok) << i;
        ASSERT_TRUE(served(opened.socket)) << i;
        idle.push_back(std::move(opened.socket));
    }
    auto waiting = platform::MessageSocket::Open(name, 1000);
    ASSERT_EQ(waiting.status, platform::OpenStatus::Ok);
    ASSERT_TRUE(waiting.socket.Write(frame, sizeof frame));
    const auto read = waiting.socket.Read(reply_.data(), Capacity());
    EXPECT_EQ(read.status, platform::ReadStatus::Ok);
    EXPECT_EQ(read.length, 4u);
    // The oldest idle client, the first opened, was closed to serve the new one.
    EXPECT_EQ(idle.front().Read(reply_.data(), Capacity()).status, platform::ReadStatus::Closed);
    // The most recently idle client is still served.
    EXPECT_TRUE(served(idle.back()));

    PipeEndpoint endpoint(u"client", Utf8ToUtf16(name));
    uint32_t length = 0;
    // A new endpoint is still answered after the swap.
    EXPECT_EQ(endpoint.Send(endpoint.defaultPeerName(), kEcho, nullptr, 0, reply_.data(), Capacity(), length), 0);
}

TEST_F(PipeEndpointTest, ServerWaitsForALiveServerToGoAndTakesOver) {
    const std::string name = Name("srv");
    auto first = test::StartScriptedServer(name);
    ASSERT_TRUE(first);
    // Started while the first server still holds the name, so its first try to listen fails.
    test::ChildProcess second("scripted_pipe_server", {name});
    // It fails to listen and pauses before it tries again, waiting on its stop condition.
    std::string serving;
    ASSERT_TRUE(test::WaitUntil(
        [&] { return !(serving = test::ProcFolderOfThreadNamed(second.pid(), "pipe server")).empty(); }));
    // Waits until the second server's serving thread sleeps on a futex, so the first server dies
    // while the second is paused and not before its first attempt.
    ASSERT_TRUE(test::WaitUntilInSyscall(serving, SYS_futex));
    // Kills the first server; the second must notice and take over the name.
    first.reset();

    PipeEndpoint endpoint(u"client", Utf8ToUtf16(name));
    uint32_t length = 0;
    // Polled because the take-over happens after a pause; success alone does not prove who
    // answered.
    ASSERT_TRUE(test::WaitUntil([&] {
        return endpoint.Send(endpoint.defaultPeerName(), kWho, nullptr, 0, reply_.data(), Capacity(), length) == 0;
    }));
    ByteReader in(reply_.data(), length);
    // The pid in the reply names the second server as the one serving.
    EXPECT_EQ(in.U32Le(), static_cast<uint32_t>(second.pid()));
}

// A server that takes connections and then neither reads nor answers, as a hung program.
// Exchanges wait for its reply; a held connection (as the input frames use) fills its queue.
TEST_F(PipeEndpointTest, BoundedExchangesWithAHungServerFailAndReport) {
    struct Case {
        const char* what;
        bool heldConnection;
    } cases[] = {{"the reply never comes", false}, {"frames on a held connection are never read", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = Name(c.heldConnection ? "held" : "reply");
        platform::MessageListener hung;
        std::string error;
        ASSERT_TRUE(platform::MessageListener::Create(name, nullptr, hung, error)) << error;
        std::vector<platform::MessageSocket> taken;
        // Accepts every connection and keeps it open without reading, so clients see a live but
        // silent server.
        std::thread acceptor([&] {
            for (;;) {
                platform::AcceptResult accepted = hung.Accept();
                if (accepted.status != platform::AcceptStatus::Ok) return;
                taken.push_back(std::move(accepted.socket));
            }
        });

        PipeEndpoint endpoint(u"client", Utf8ToUtf16(name));
        std::atomic<int> timeouts{0};
        // 300 ms bound for exchanges on this pipe; the callback counts each exchange that hit it.
        endpoint.SetExchangeTimeout(endpoint.defaultPeerName(), 300, [&] { ++timeouts; });
        const auto start = std::chrono::steady_clock::now();
        if (c.heldConnection) {
            std::shared_ptr<PipeConnection> held = endpoint.AcquireConnection(endpoint.defaultPeerName(), true);
            ASSERT_TRUE(held);
            // Maximum-size frames fill the unread socket's queue fast; 100000 writes only bound
            // the loop.
            const std::vector<uint8_t> frame(kProgramMaxPipeMessageSize, 0x5A);
            bool written = true;
            for (int i = 0; i < 100000 && written; ++i)
                written = held->Write(frame.data(), static_cast<uint32_t>(frame.size()));
            // The write that finds the queue full for the bound fails instead of blocking.
            EXPECT_FALSE(written);
            endpoint.ReleaseConnection(held);
        } else {
            uint32_t length = 0;
            EXPECT_EQ(endpoint.Send(endpoint.defaultPeerName(), kEcho, nullptr, 0, reply_.data(), Capacity(), length),
                      -1);
        }
        // Exactly one timeout was reported, whichever way the exchange hung.
        EXPECT_EQ(timeouts.load(), 1);
        // Sixty seconds only catches a hang; the exchange itself is bounded at 300 ms.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
        // The timed-out connection is never used again.
        EXPECT_EQ(endpoint.CachedConnectionCount(), 0u);
        // Shutdown makes the waiting Accept return, so the acceptor leaves its loop and joins.
        hung.Shutdown();
        acceptor.join();
    }
}

// Answers every message with one byte.
void AnswerOneByte(const uint8_t*, uint32_t, uint8_t* reply, uint32_t& replyLength, PipeRequestContext&) {
    // The reply buffer is assumed to hold at least one byte.
    reply[0] = 1;
    replyLength = 1;
}

TEST_F(PipeEndpointTest, AnOpenConnectionOfAFormerSessionUserIsNoLongerServed) {
    // The client has to switch to another user, which needs root.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    std::atomic<uid_t> sessionUser{65534};
    // The handler is process-wide, so it is reset to nullptr at the end of the test.
    SetPipeMessageHandler(AnswerOneByte);
    const std::string name = Name("srv");
    PipeEndpoint server(Utf8ToUtf16(name), u"");
    // The server asks this function for the current session user; the atomic lets the test change
    // it while the server runs.
    server.FollowSessionUser([&]() -> std::optional<uid_t> { return sessionUser.load(); });
    ASSERT_TRUE(server.StartServer());
    ASSERT_TRUE(test::WaitForServer(name));

    test::TempDir flags;
    // World-writable with the sticky bit, so the client, once running as user 65534, can create
    // its flag files here.
    chmod(flags.path().c_str(), 01777);
    const std::string served = flags.path() + "/served";
    const std::string changed = flags.path() + "/session-changed";
    // The client runs as the session user and is given the server's runtime directory so it finds
    // the pipe.
    test::ChildProcess client("pipe_client_across_a_session_change", {"65534", name, served, changed},
                              {{"QUOREL_USER_RUNTIME_DIR", RuntimeConfig::Get().runtimeDir}});
    // Once the client was served, another user takes the session.
    ASSERT_TRUE(test::WaitUntil([&] { return access(served.c_str(), F_OK) == 0; }))
        << "the session user was not served";
    // The session user changes before the changed flag exists, so the client's second request
    // always comes after the switch.
    sessionUser = 65533;
    std::ofstream(changed).put('\n');
    // Exit 0 means the second request on the still-open connection went unanswered.
    EXPECT_EQ(client.Wait(), 0);
    server.StopServer();
    SetPipeMessageHandler(nullptr);
}

TEST_F(PipeEndpointTest, PeerOfAnotherUserIsRefusedUnlessAllowed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    struct Case {
        std::vector<std::string> serverArgs;
        int expectedExit;
    };
    // With no arguments the server refuses user 65534 and the client exits 1; allowing that user
    // lets the echo through and the client exits 0.
    const Case cases[] = {{{}, 1}, {{"allow=65534"}, 0}};
    for (const Case& c : cases) {
        const std::string name = Name(c.expectedExit == 0 ? "allowed" : "refused");
        auto server = test::StartScriptedServer(name, c.serverArgs);
        ASSERT_TRUE(server);
        // The client looks for the pipe where the server's user keeps it.
        test::ChildProcess client("pipe_client_as_user", {"65534", name},
                                  {{"QUOREL_USER_RUNTIME_DIR", RuntimeConfig::Get().runtimeDir}});
        EXPECT_EQ(client.Wait(), c.expectedExit) << name;
    }
}

// Messages that outside input sets off toward a program that is not running (the desktop
// app while no one is logged in) write a bounded number of log lines, however many come.
TEST_F(PipeEndpointTest, SendsToAMissingServerLogABoundedNumberOfLines) {
    PipeEndpoint endpoint(u"client", Utf8ToUtf16(Name("absent")));
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 1000; ++i) {
        uint32_t length = 0;
        // Each send fails at once; none is answered or waited for.
        EXPECT_NE(endpoint.Send(endpoint.defaultPeerName(), kNoReply, nullptr, 0, nullptr, 0, length), 0);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string pipe = Name("absent");
    size_t lines = 0;
    // Counts each occurrence of the pipe name in stderr as one logged line.
    for (size_t at = log.find(pipe); at != std::string::npos; at = log.find(pipe, at + 1)) ++lines;
    // Bounded by the rate limiter's burst however many sends failed.
    EXPECT_LE(lines, LogRateLimit::kBurst);
}

// A session's own connection is opened outside the cache while other threads send through
// it; both note the pipes they find without a server.
TEST_F(PipeEndpointTest, OwnAndCachedOpensOfAbsentPipesRunTogether) {
    // Each of the 5000 names is distinct, so every open misses anew and notes another absent pipe.
    constexpr int kPipes = 5000;
    PipeEndpoint endpoint(u"client", u"");
    // OpenConnection runs outside the cache while the main thread goes through AcquireConnection,
    // so both note absent pipes at once.
    std::thread opener([&] {
        for (int i = 0; i < kPipes; ++i)
            EXPECT_EQ(endpoint.OpenConnection(Utf8ToUtf16(Name("own") + std::to_string(i))), nullptr);
    });
    for (int i = 0; i < kPipes; ++i)
        EXPECT_EQ(endpoint.AcquireConnection(Utf8ToUtf16(Name("cached") + std::to_string(i)), false), nullptr);
    opener.join();
}

}  // namespace
}  // namespace vantric

// args: user id, pipe name, served flag, changed flag. As that user, on one held connection:
// a request that must be answered (then the served flag is made), and once the changed flag
// exists, one that must not be. Exit 0 when so.
VANTRIC_CHILD_ROLE(pipe_client_across_a_session_change) {
    using namespace vantric;
    // The group is set before the user: once the process is no longer root it can no longer change
    // its group.
    const uid_t uid = static_cast<uid_t>(std::stoul(args.at(0)));
    // Exit codes 3, 4 and 5 name the step that failed; only 0 and 1 come from the exchanges.
    if (setgid(uid) != 0 || setuid(uid) != 0) return 3;
    SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
    PipeEndpoint endpoint(u"client", Utf8ToUtf16(args.at(1)));
    std::shared_ptr<PipeConnection> connection = endpoint.AcquireConnection(endpoint.defaultPeerName(), true);
    if (!connection) return 4;
    // A bare header: kWho as the first byte, the rest zero, for an empty payload.
    const uint8_t request[kPipeMessageHeaderSize] = {test::kWho, 0, 0, 0, 0, 0};
    uint8_t reply[16];
    if (!connection->Write(request, sizeof request) ||
        connection->Read(reply, sizeof reply).status != platform::ReadStatus::Ok)
        return 5;
    // The served flag tells the test that the first request was answered.
    std::ofstream(args.at(2)).put('\n');
    vantric::test::WaitUntil([&] { return access(args.at(3).c_str(), F_OK) == 0; });
    // The same held connection, now of a user who no longer holds the session.
    const bool written = connection->Write(request, sizeof request);
    // Exit 1 when the server still answered; 0 when the write or the read failed.
    return written && connection->Read(reply, sizeof reply).status == platform::ReadStatus::Ok ? 1 : 0;
}

// Switches to the given user id and sends one request; exit 0 when it was answered.
VANTRIC_CHILD_ROLE(pipe_client_as_user) {
    using namespace vantric;
    // The group is changed before the user, while the process is still root.
    const uid_t uid = static_cast<uid_t>(std::stoul(args.at(0)));
    if (setgid(uid) != 0 || setuid(uid) != 0) return 3;
    SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
    PipeEndpoint endpoint(u"client", Utf8ToUtf16(args.at(1)));
    std::vector<uint8_t> reply(kProgramMaxPipeMessageSize);
    uint32_t length = 0;
    // Exit 0 only when Send returns 0 with the echo answered; any refusal gives 1.
    return endpoint.Send(endpoint.defaultPeerName(), test::kEcho, nullptr, 0, reply.data(),
                         static_cast<uint32_t>(reply.size()), length) == 0
               ? 0
               : 1;
}

// The server inside the test process: it can be stopped and started again.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/utf16.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_handler.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_server.h"
#include "platform/ipc/message_socket.h"
#include "tests/common/pipe/pipe_test_support.h"

namespace vantric {
namespace {

// Serves a pipe of its own in the test process; stopped when the test ends.
class PipeServerTest : public ::testing::Test {
protected:
    bool Serve(const std::string& name, PipeMessageHandler handler) {
        SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
        SetPipeMessageHandler(handler);
        server_ = std::make_unique<PipeEndpoint>(Utf8ToUtf16(name), u"");
        return server_->StartServer() && test::WaitForServer(name);
    }
    void TearDown() override {
        if (server_) server_->StopServer();
        SetPipeMessageHandler(nullptr);
    }

    std::unique_ptr<PipeEndpoint> server_;
};

void OneByteHandler(const uint8_t* message, uint32_t length, uint8_t* reply, uint32_t& replyLength,
                    PipeRequestContext&) {
    if (length < kPipeMessageHeaderSize) return;
    reply[0] = 42;
    replyLength = 1;
}

// Type 1 fills a long reply; type 2 answers 1 when the reply buffer it got was clear
// wherever earlier replies wrote.
void ClearingHandler(const uint8_t* message, uint32_t length, uint8_t* reply, uint32_t& replyLength,
                     PipeRequestContext&) {
    auto parsed = ParsePipeMessage(message, length);
    if (!parsed) return;
    if (parsed->type == 1) {
        std::memset(reply, 0xFF, 20000);
        replyLength = 20000;
        return;
    }
    reply[0] = std::all_of(reply, reply + 20000, [](uint8_t b) { return b == 0; }) ? 1 : 0;
    replyLength = 1;
}

TEST_F(PipeServerTest, EveryHandlerCallGetsAClearReplyBuffer) {
    ASSERT_TRUE(Serve("clearing_server", ClearingHandler));
    PipeEndpoint& server = *server_;
    std::vector<uint8_t> reply(kProgramMaxPipeMessageSize);
    uint32_t length = 0;
    for (uint16_t type : {2, 1, 2, 1, 1, 2}) {
        uint8_t frame[kPipeMessageHeaderSize] = {};
        BuildPipeMessage(frame, sizeof frame, type, nullptr, 0);
        // One connection, so one worker and one reply buffer throughout.
        ASSERT_EQ(server.Transact(u"clearing_server", frame, sizeof frame, reply.data(),
                                  static_cast<uint32_t>(reply.size()), length, false),
                  0);
        if (type == 2) {
            EXPECT_EQ(reply[0], 1);
        }
    }
}

// Clients that connect and never send cannot lock out a client that comes after them: at
// the limit the longest idle one gives way.
TEST_F(PipeServerTest, IdleClientFloodNeverLocksOutANewClient) {
    const std::string name = "idle_flood_server";
    ASSERT_TRUE(Serve(name, OneByteHandler));
    uint8_t frame[kPipeMessageHeaderSize] = {};
    ASSERT_EQ(BuildPipeMessage(frame, sizeof frame, 1, nullptr, 0), 1);
    uint8_t reply[16];

    std::vector<platform::MessageSocket> idlers;
    for (uint32_t i = 0; i < kMaxPipeInstances + 45; ++i) {
        auto idler = platform::MessageSocket::Open(name, 10000);
        ASSERT_EQ(idler.status, platform::OpenStatus::Ok) << i;
        idlers.push_back(std::move(idler.socket));
    }
    auto app = platform::MessageSocket::Open(name, 10000);
    ASSERT_EQ(app.status, platform::OpenStatus::Ok);
    ASSERT_TRUE(app.socket.Write(frame, sizeof frame));
    const platform::ReadResult answer = app.socket.Read(reply, sizeof reply);
    ASSERT_EQ(answer.status, platform::ReadStatus::Ok);
    EXPECT_EQ(reply[0], 42);
    // The first idle clients were the ones to go.
    EXPECT_EQ(idlers.front().Read(reply, sizeof reply).status, platform::ReadStatus::Closed);
}

// Type 1 waits inside the handler until a type 2 request, from another client, comes in.
std::mutex gateMutex;
std::condition_variable gateOpened;
bool gateOpen = false;

void GateHandler(const uint8_t* message, uint32_t length, uint8_t* reply, uint32_t& replyLength, PipeRequestContext&) {
    auto parsed = ParsePipeMessage(message, length);
    if (!parsed) return;
    std::unique_lock lock(gateMutex);
    if (parsed->type == 2) {
        gateOpen = true;
        gateOpened.notify_all();
    } else {
        gateOpened.wait(lock, [] { return gateOpen; });
    }
    reply[0] = static_cast<uint8_t>(parsed->type);
    replyLength = 1;
}

// Clients inside a request never hold up the next one, however many came before and went.
TEST_F(PipeServerTest, ClientsInsideARequestNeverHoldUpTheNextOne) {
    const std::string name = "gate_server";
    ASSERT_TRUE(Serve(name, GateHandler));
    uint8_t wait[kPipeMessageHeaderSize] = {};
    uint8_t open[kPipeMessageHeaderSize] = {};
    ASSERT_EQ(BuildPipeMessage(wait, sizeof wait, 1, nullptr, 0), 1);
    ASSERT_EQ(BuildPipeMessage(open, sizeof open, 2, nullptr, 0), 1);
    uint8_t reply[16];

    for (int round = 0; round < 3; ++round) {
        {
            std::lock_guard lock(gateMutex);
            gateOpen = false;
        }
        // More waiting clients than workers stay waiting to accept between clients.
        std::vector<platform::MessageSocket> waiting;
        for (size_t i = 0; i < kMaxIdleWorkers + 2; ++i) {
            auto client = platform::MessageSocket::Open(name, 1000);
            ASSERT_EQ(client.status, platform::OpenStatus::Ok);
            ASSERT_TRUE(client.socket.Write(wait, sizeof wait));
            waiting.push_back(std::move(client.socket));
        }
        auto opener = platform::MessageSocket::Open(name, 1000);
        ASSERT_EQ(opener.status, platform::OpenStatus::Ok);
        // Unserved, it would wait for ever.
        ASSERT_TRUE(opener.socket.SetTimeout(10000));
        ASSERT_TRUE(opener.socket.Write(open, sizeof open));
        ASSERT_EQ(opener.socket.Read(reply, sizeof reply).length, 1u);
        EXPECT_EQ(reply[0], 2);
        for (platform::MessageSocket& client : waiting) {
            ASSERT_EQ(client.Read(reply, sizeof reply).length, 1u);
            EXPECT_EQ(reply[0], 1);
        }
    }
}

TEST_F(PipeServerTest, StopEndsTheServerAndItsClientsAndItStartsAgain) {
    const std::string name = "stoppable_server";
    ASSERT_TRUE(Serve(name, OneByteHandler));
    PipeEndpoint& server = *server_;
    ASSERT_FALSE(server.StartServer());

    uint8_t frame[kPipeMessageHeaderSize] = {};
    ASSERT_EQ(BuildPipeMessage(frame, sizeof frame, 1, nullptr, 0), 1);
    uint8_t reply[16];
    auto client = platform::MessageSocket::Open(name, 1000);
    ASSERT_EQ(client.status, platform::OpenStatus::Ok);
    ASSERT_TRUE(client.socket.Write(frame, sizeof frame));
    ASSERT_EQ(client.socket.Read(reply, sizeof reply).length, 1u);
    EXPECT_EQ(reply[0], 42);

    server.StopServer();
    EXPECT_EQ(client.socket.Read(reply, sizeof reply).status, platform::ReadStatus::Closed);
    EXPECT_EQ(platform::MessageSocket::Open(name, 0).status, platform::OpenStatus::NotFound);

    ASSERT_TRUE(server.StartServer());
    ASSERT_TRUE(test::WaitForServer(name));
    PipeEndpoint endpoint(u"client", u"stoppable_server");
    uint32_t length = 0;
    EXPECT_EQ(endpoint.Send(u"stoppable_server", 1, nullptr, 0, reply, sizeof reply, length), 0);
    EXPECT_EQ(length, 1u);
}

}  // namespace
}  // namespace vantric

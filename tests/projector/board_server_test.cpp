// The whiteboard server with phones played by sockets on loopback: how many phones it takes,
// and what becomes of a phone that does not read what the others draw.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "base/byte_io.h"
#include "projector/board/board_server.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/phone/loopback_phone.h"

namespace {

using namespace std::chrono_literals;
using namespace vantric::projector;
using namespace vantric::test;
using vantric::platform::SocketHandle;
using Bytes = std::vector<uint8_t>;

class BoardServerTest : public testing::Test {
protected:
    void SetUp() override {
        port_ = vantric::test::FreePort();
        BoardServer::Setup setup;
        setup.bindAddress = "127.0.0.1";
        setup.port = port_;
        setup.allowed = [](uint32_t) { return true; };
        setup.onEnd = [this] { ended_ = true; };
        server_ = std::make_unique<BoardServer>(std::move(setup));
        ASSERT_TRUE(server_->Start());
    }
    void TearDown() override {
        server_->Stop();
        phones_.clear();
    }
    // A phone's connection; `receiveBuffer` > 0 makes its receive buffer that small.
    int Phone(int receiveBuffer = 0) {
        SocketHandle phone = ConnectFrom("127.0.0.1", port_, receiveBuffer);
        const int fd = phone.fd();
        if (phone.valid()) phones_.push_back(std::move(phone));
        return fd;
    }

    uint16_t port_ = 0;
    std::atomic<bool> ended_{false};
    std::unique_ptr<BoardServer> server_;
    std::vector<SocketHandle> phones_;
};

TEST_F(BoardServerTest, PhonesBeyondTheLimitAreRefused) {
    for (size_t i = 0; i < kMaxBoardPhones; ++i) {
        const int phone = Phone();
        ASSERT_GE(phone, 0);
        EXPECT_EQ(ReadBytes(phone, 4, 10000), (Bytes{0, 0, 0, 0})) << "phone " << i;
    }
    const int refused = Phone();
    ASSERT_GE(refused, 0);
    EXPECT_EQ(ReadBytes(refused, 4, 10000), Bytes{}) << "a phone beyond the limit got the board";
    EXPECT_FALSE(ended_);
}

// A phone that never reads while another draws is shut once what waits for it passes the
// limit; its leaving ends the whiteboard, as any phone's does.
TEST_F(BoardServerTest, APhoneThatDoesNotReadIsShutAndTheWhiteboardEnds) {
    const int sleeper = Phone(4096);
    ASSERT_GE(sleeper, 0);
    const int drawer = Phone();
    ASSERT_GE(drawer, 0);
    ASSERT_EQ(ReadBytes(drawer, 4, 10000), (Bytes{0, 0, 0, 0}));

    // Full strokes, and ClearAll whenever the board is full, so that every point is forwarded.
    Bytes stroke;
    vantric::ByteWriter w(stroke);
    w.U8(0);
    for (uint32_t v : {0x3C23D70Au, 0xFF00FF00u, 0u, 0x3F000000u, 0x3F000000u}) w.U32Be(v);
    for (size_t i = 1; i < kMaxStrokePoints; ++i) {
        w.U8(1);
        w.U32Be(0x3F000000u);
        w.U32Be(0x3F000000u);
    }
    size_t sent = 0;
    size_t strokes = 0;
    constexpr size_t kSendLimit = 100u * 1024 * 1024;
    while (!ended_ && sent < kSendLimit) {
        ASSERT_EQ(send(drawer, stroke.data(), stroke.size(), MSG_NOSIGNAL), static_cast<ssize_t>(stroke.size()));
        sent += stroke.size();
        if (++strokes % kMaxStrokes == 0) {
            const uint8_t clearAll = 3;
            ASSERT_EQ(send(drawer, &clearAll, 1, MSG_NOSIGNAL), 1);
        }
    }
    for (int i = 0; i < 200 && !ended_; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(ended_) << "the whiteboard went on after " << sent << " bytes of strokes";
}

}  // namespace

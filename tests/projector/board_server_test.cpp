// The whiteboard server with phones played by sockets on loopback: how many phones it takes,
// what becomes of a phone that does not read what the others draw, and how a phone that joins
// late numbers the strokes.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "base/byte_io.h"
#include "projector/board/board_server.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/phone/loopback_phone.h"
#include "tests/support/wait_until.h"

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

// A phone's commands for a stroke of `points` points across the middle of the screen.
Bytes StrokeCommands(size_t points) {
    Bytes stroke;
    vantric::ByteWriter w(stroke);
    w.U8(0);
    for (uint32_t v : {0x3C23D70Au, 0xFF00FF00u, 0u, 0x3F000000u, 0x3F000000u}) w.U32Be(v);
    for (size_t i = 1; i < points; ++i) {
        w.U8(1);
        w.U32Be(0x3F000000u);
        w.U32Be(0x3F000000u);
    }
    return stroke;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

uint32_t U32BeAt(const Bytes& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
}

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

    const Bytes stroke = StrokeCommands(2000);
    size_t sent = 0;
    constexpr size_t kSendLimit = 100u * 1024 * 1024;
    while (!ended_ && sent < kSendLimit) {
        ASSERT_EQ(send(drawer, stroke.data(), stroke.size(), MSG_NOSIGNAL), static_cast<ssize_t>(stroke.size()));
        sent += stroke.size();
    }
    EXPECT_TRUE(WaitUntil([&] { return ended_.load(); }, 10s))
        << "the whiteboard went on after " << sent << " bytes of strokes";
}

// Strokes dropped from the board keep their numbers for the phones that had them; a phone
// that joins afterwards numbers the strokes of its snapshot from 0, and the points it is sent
// say the stroke as it numbers it.
TEST_F(BoardServerTest, APhoneThatJoinsAfterStrokesWereDroppedGetsPointsInItsOwnNumbering) {
    const int drawer = Phone();
    ASSERT_GE(drawer, 0);
    ASSERT_EQ(ReadBytes(drawer, 4, 10000), (Bytes{0, 0, 0, 0}));
    const Bytes stroke = StrokeCommands(1000);
    constexpr size_t kStrokes = kMaxKeptPoints / 1000 + 5;
    for (size_t i = 0; i < kStrokes; ++i)
        ASSERT_EQ(send(drawer, stroke.data(), stroke.size(), MSG_NOSIGNAL), static_cast<ssize_t>(stroke.size()));
    // Until the board holds the last stroke whole.
    ASSERT_TRUE(WaitUntil(
        [&] {
            bool drawn = false;
            server_->ReadBoard([&](const Board& board) {
                drawn = board.firstKept() + board.strokes().size() == kStrokes &&
                        board.strokes().back().points.size() == 1000;
            });
            return drawn;
        },
        30s));
    uint64_t dropped = 0;
    server_->ReadBoard([&](const Board& board) { dropped = board.firstKept(); });
    ASSERT_GT(dropped, 0u) << "the board kept every stroke";

    const int late = Phone();
    ASSERT_GE(late, 0);
    const Bytes count = ReadBytes(late, 4, 10000);
    ASSERT_EQ(count.size(), 4u);
    const uint32_t kept = U32BeAt(count, 0);
    EXPECT_EQ(kept, kStrokes - dropped);
    EXPECT_EQ(ReadBytes(late, kept * (16 + 1000 * 8), 30000).size(), kept * (16 + 1000 * 8));

    // A point of the drawer's current stroke, the newest of the snapshot, then a new stroke's.
    const Bytes more = Cat({Bytes{1}, Bytes(8, 0), StrokeCommands(2)});
    ASSERT_EQ(send(drawer, more.data(), more.size(), MSG_NOSIGNAL), static_cast<ssize_t>(more.size()));
    const Bytes point = ReadBytes(late, 13, 10000);
    ASSERT_EQ(point.size(), 13u);
    EXPECT_EQ(point[0], 1);
    EXPECT_EQ(U32BeAt(point, 1), kept - 1);
    EXPECT_EQ(ReadBytes(late, 21, 10000).size(), 21u);
    const Bytes next = ReadBytes(late, 13, 10000);
    ASSERT_EQ(next.size(), 13u);
    EXPECT_EQ(U32BeAt(next, 1), kept);
    EXPECT_FALSE(ended_);
}

}  // namespace

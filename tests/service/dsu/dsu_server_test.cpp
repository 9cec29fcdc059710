// The DSU server against a real UDP client on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "base/byte_io.h"
#include "platform/store/store.h"
#include "service/core/dsu/dsu_packet.h"
#include "service/core/dsu/dsu_server.h"
#include "service/core/dsu/dsu_service.h"
#include "tests/service/dsu/dsu_client.h"
#include "tests/support/child_process.h"

namespace vantric::test {
namespace {

using service::DsuMsg;
using service::DsuRequestResult;
using service::DsuServer;
using service::DsuService;

constexpr uint32_t kVersion = 0x100000;
constexpr uint32_t kPortInfo = 0x100001;
constexpr uint32_t kPadData = 0x100002;

// Port information payload: a little-endian slot count followed by one byte per slot.
std::vector<uint8_t> PortInfoPayload(std::vector<uint8_t> slots) {
    std::vector<uint8_t> payload;
    ByteWriter w(payload);
    w.U32Le(static_cast<uint32_t>(slots.size()));
    w.Bytes(slots);
    return payload;
}

std::vector<uint8_t> Subscribe(uint8_t slot) {
    // Pad data subscription with the slot number in its second byte.
    return DsuRequestPacket(kPadData, std::vector<uint8_t>{0, slot, 0, 0, 0, 0, 0, 0});
}

std::vector<uint8_t> PadReport(uint8_t slot, uint8_t battery, uint8_t fill) {
    // 66 bytes: slot, battery, then 64 bytes of fill that come back at the end of the pad data
    // packet.
    std::vector<uint8_t> report(66, fill);
    report[0] = slot;
    report[1] = battery;
    return report;
}

uint32_t U32At(const std::vector<uint8_t>& packet, size_t offset) {
    return ByteReader(std::span(packet).subspan(offset, 4)).U32Le();
}

class DsuServerTest : public ::testing::Test {
protected:
    // Each test gets its own store file; servers are given this store, and the MAC test restarts
    // servers on it.
    void SetUp() override { ASSERT_EQ(platform::Store::Open(dir_.path() + "/registry.db", store_), 0); }

    // A server on a free loopback port with slots 0 to highest (none when negative).
    std::unique_ptr<DsuServer> Start(int highest) {
        // Port 0 asks for a free port; a nonzero port() shows the receiver bound.
        auto server = std::make_unique<DsuServer>("127.0.0.1", 0, store_);
        EXPECT_NE(server->port(), 0);
        if (highest >= 0) server->AddSlots(static_cast<uint8_t>(highest));
        return server;
    }

    // Pushes reports until the client receives one (its subscription has arrived).
    static std::vector<uint8_t> PushUntilReceived(DsuServer& server, DsuClient& client, uint8_t slot) {
        // The subscription may arrive after the first pushes, so reports go out every 100 ms, up
        // to 100 times, until one is received.
        for (int i = 0; i < 100; ++i) {
            server.PushPadReport(PadReport(slot, 5, 0x42));
            if (auto got = client.Receive(100)) return *got;
        }
        ADD_FAILURE() << "the subscription never arrived";
        return {};
    }

    TempDir dir_;
    platform::Store store_;
};

TEST(DsuCrcTest, MatchesTheStandardCheckValue) {
    const std::string text = "123456789";
    // 0xCBF43926 is the standard CRC-32 check value for the text 123456789.
    EXPECT_EQ(service::Crc32(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())), 0xCBF43926u);
}

TEST_F(DsuServerTest, VersionRequestIsAnswered) {
    auto server = Start(0);
    DsuClient client;
    client.Send(server->port(), DsuRequestPacket(kVersion, {}));
    const auto reply = client.Receive();
    ASSERT_TRUE(reply);
    // 16-byte header, 4-byte type and 2-byte version make 22 bytes, so the length field is 6.
    ASSERT_EQ(reply->size(), 22u);
    EXPECT_EQ(std::string(reply->begin(), reply->begin() + 4), "DSUS");
    EXPECT_EQ(ByteReader(std::span(*reply).subspan(4)).U16Le(), 1001);
    EXPECT_EQ(ByteReader(std::span(*reply).subspan(6)).U16Le(), 6);
    EXPECT_TRUE(CrcVerifies(*reply));
    // Bytes 12 to 15 hold the server's id, 16 to 19 the message type.
    EXPECT_EQ(U32At(*reply, 12), server->serverId());
    EXPECT_EQ(U32At(*reply, 16), kVersion);
    // 0xE9 0x03 is 1001 in little-endian.
    EXPECT_EQ((*reply)[20], 0xE9);
    EXPECT_EQ((*reply)[21], 0x03);
}

// One answer per slot that exists, however often it is named; missing slots are not
// answered, so a forged source gets no more than one packet per pad.
TEST_F(DsuServerTest, PortInfoAnswersEachExistingSlotOnce) {
    auto server = Start(0);
    DsuClient client;
    // Four slot entries, slot 0 three times and slot 3, which does not exist, so one answer comes.
    client.Send(server->port(), DsuRequestPacket(kPortInfo, PortInfoPayload({0, 3, 0, 0})));
    const auto first = client.Receive();
    ASSERT_TRUE(first);
    // 32 bytes: header, type and 12 bytes of slot information, so the length field is 16.
    ASSERT_EQ(first->size(), 32u);
    EXPECT_TRUE(CrcVerifies(*first));
    EXPECT_EQ(ByteReader(std::span(*first).subspan(6)).U16Le(), 16);
    EXPECT_EQ(U32At(*first, 16), kPortInfo);
    const std::vector<uint8_t> slot0(first->begin() + 20, first->end());
    EXPECT_EQ(slot0[0], 0);   // slot
    EXPECT_EQ(slot0[1], 2);   // connected
    EXPECT_EQ(slot0[2], 2);   // full gyroscope
    EXPECT_EQ(slot0[3], 1);   // USB
    EXPECT_EQ(slot0[10], 0);  // battery before any report
    EXPECT_EQ(slot0[11], 0);
    // No second answer for the repeated slot 0 and none for slot 3.
    EXPECT_TRUE(client.Silent());
}

TEST_F(DsuServerTest, MalformedRequestsGetNoAnswer) {
    auto server = Start(0);
    std::vector<uint8_t> badCrc = DsuRequestPacket(kVersion, {});
    // Flips a bit of the CRC field itself.
    badCrc[8] ^= 1;
    std::vector<uint8_t> shortened = DsuRequestPacket(kVersion, {});
    // One byte fewer than the length field claims.
    shortened.pop_back();
    std::vector<uint8_t> foreign = DsuRequestPacket(kVersion, {});
    foreign[3] = 'S';
    std::vector<uint8_t> noType = DsuRequestPacket(kVersion, {});
    noType[6] = 2;  // length below the message type; CRC made again below
    noType.resize(18);
    // The CRC field is zeroed before computing, as the CRC is defined over the packet with that
    // field zero.
    ByteWriter(noType.data() + 8, 4).U32Le(0);
    ByteWriter(noType.data() + 8, 4).U32Le(service::Crc32(noType));
    // Claims three ports through the count bytes 3 0 0 0 but carries only one slot byte.
    std::vector<uint8_t> portsCut = DsuRequestPacket(kPortInfo, std::vector<uint8_t>{3, 0, 0, 0, 0});
    const struct {
        const char* name;
        std::vector<uint8_t> packet;
        DsuRequestResult result;
    } cases[] = {
        {"version 1002", DsuRequestPacket(kVersion, {}, 1002), DsuRequestResult::VersionTooHigh},
        {"wrong CRC", badCrc, DsuRequestResult::BadCrc},
        {"shorter than its length field", shortened, DsuRequestResult::Truncated},
        {"foreign magic", foreign, DsuRequestResult::BadMagic},
        {"length below the message type", noType, DsuRequestResult::Truncated},
        {"five ports", DsuRequestPacket(kPortInfo, PortInfoPayload({0, 0, 0, 0, 0})), DsuRequestResult::TooManyPorts},
        {"three ports, one slot byte", portsCut, DsuRequestResult::Truncated},
        {"subscription to slot 5", Subscribe(5), DsuRequestResult::SlotOutOfRange},
        {"subscription to a missing slot", Subscribe(2), DsuRequestResult::NoSuchSlot},
    };
    DsuClient client;
    // A zeroed source address is enough for the direct call, which returns the reason.
    sockaddr_in source{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each bad packet is checked twice: directly for its reason, then over the network for
        // silence.
        EXPECT_EQ(server->HandleRequest(source, c.packet), c.result);
        client.Send(server->port(), c.packet);
        EXPECT_TRUE(client.Silent());
    }
}

TEST_F(DsuServerTest, PadDataGoesOnlyToTheLatestSubscriberWithACounter) {
    auto server = Start(0);
    // Two clients on different loopback addresses, so their sources differ.
    DsuClient first("127.0.0.1");
    DsuClient second("127.0.0.2");
    first.Send(server->port(), Subscribe(0));
    const std::vector<uint8_t> packet = PushUntilReceived(*server, first, 0);
    ASSERT_EQ(packet.size(), 100u);
    EXPECT_TRUE(CrcVerifies(packet));
    // 100 bytes: 16-byte header, 4-byte type and 80 bytes of slot data, so the length field is 84.
    EXPECT_EQ(ByteReader(std::span(packet).subspan(6)).U16Le(), 84);
    EXPECT_EQ(U32At(packet, 16), kPadData);
    EXPECT_EQ(packet[20], 0);          // slot
    EXPECT_EQ(packet[30], 5);          // battery of the report
    EXPECT_EQ(packet[31], 1);          // active
    EXPECT_EQ(U32At(packet, 32), 0u);  // the first packet of the slot
    // Bytes 36 onward are the report's 64 fill bytes.
    EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 36, packet.end()), std::vector<uint8_t>(64, 0x42));

    second.Send(server->port(), Subscribe(0));
    const std::vector<uint8_t> moved = PushUntilReceived(*server, second, 0);
    // Drains reports that reached the first client before the second subscription took over.
    while (first.Receive(300)) {
    }
    // The counter continues from where the move left it, rising by one per packet.
    uint32_t counter = U32At(moved, 32);
    for (int i = 0; i < 3; ++i) {
        // 0 means the report was sent.
        ASSERT_EQ(server->PushPadReport(PadReport(0, 4, static_cast<uint8_t>(i))), 0);
        const auto got = second.Receive();
        ASSERT_TRUE(got);
        EXPECT_EQ(U32At(*got, 32), ++counter);
        EXPECT_EQ((*got)[36], i);
    }
    // The earlier subscriber gets nothing once another has subscribed.
    EXPECT_TRUE(first.Silent());
}

TEST_F(DsuServerTest, PadReportResults) {
    auto server = Start(1);
    // -2 for a report of 65 bytes instead of 66, -3 for slot 2 when only 0 and 1 exist, -4 for an
    // existing slot with no subscriber.
    EXPECT_EQ(server->PushPadReport(std::vector<uint8_t>(65, 0)), -2);
    EXPECT_EQ(server->PushPadReport(PadReport(2, 5, 0)), -3);
    EXPECT_EQ(server->PushPadReport(PadReport(1, 5, 0)), -4);
    // A report nobody subscribed to leaves the battery as it was.
    DsuClient client;
    client.Send(server->port(), DsuRequestPacket(kPortInfo, PortInfoPayload({1})));
    const auto info = client.Receive();
    ASSERT_TRUE(info);
    // Byte 30 is the battery, still 0 though the report for slot 1 carried 5.
    EXPECT_EQ((*info)[30], 0);
}

TEST_F(DsuServerTest, EmptyDatagramDoesNotStopTheServer) {
    auto server = Start(0);
    DsuClient client;
    // An empty datagram must not stop the server from answering the next request.
    client.Send(server->port(), {});
    client.Send(server->port(), DsuRequestPacket(kVersion, {}));
    EXPECT_TRUE(client.Receive());
}

TEST_F(DsuServerTest, DestroyingWakesThePendingReceive) {
    auto server = Start(0);
    // Resets the server on another thread while its receive is pending; a hang would exceed the
    // 20-second wait.
    auto destroyed = std::async(std::launch::async, [&] { server.reset(); });
    EXPECT_EQ(destroyed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST_F(DsuServerTest, SlotMacsDifferAndSurviveARestart) {
    std::vector<std::vector<uint8_t>> macs;
    for (int run = 0; run < 2; ++run) {
        auto server = Start(3);
        DsuClient client;
        // Asks for all four slots; each answer is matched by its slot byte at offset 20, not by
        // arrival order.
        client.Send(server->port(), DsuRequestPacket(kPortInfo, PortInfoPayload({0, 1, 2, 3})));
        for (int slot = 0; slot < 4; ++slot) {
            const auto info = client.Receive();
            ASSERT_TRUE(info);
            // Bytes 24 to 29 of a port information answer.
            const std::vector<uint8_t> mac(info->begin() + 24, info->begin() + 30);
            if (run == 0)
                macs.push_back(mac);
            else
                EXPECT_EQ(mac, macs[(*info)[20]]) << "slot " << int((*info)[20]);
        }
    }
    // Four distinct MACs, one per slot.
    EXPECT_EQ(std::set(macs.begin(), macs.end()).size(), 4u);
}

// Slot 4 alone is accepted and gives five slots because fewer than four existed; after slot 3
// makes four, slot 4 is refused, and repeating slot 0 gives -1.
TEST_F(DsuServerTest, SlotsGrowToTheHighestNumberWhileFewerThanFourExist) {
    const struct {
        std::vector<uint8_t> requests;
        std::vector<int> results;
        size_t slots;
    } cases[] = {
        {{0}, {0}, 1},        {{0, 0}, {0, -1}, 1},
        {{1, 3}, {0, 0}, 4},  {{4}, {0}, 5},  // slot 4 is a valid number: five slots
        {{3, 4}, {0, -1}, 4},
    };
    for (const auto& c : cases) {
        // A fresh server per case, since slots only grow.
        DsuServer server("127.0.0.1", 0, store_);
        for (size_t i = 0; i < c.requests.size(); ++i) EXPECT_EQ(server.AddSlots(c.requests[i]), c.results[i]);
        EXPECT_EQ(server.SlotCount(), c.slots);
    }
}

TEST_F(DsuServerTest, TheServiceDestroysTheServerWithItsLastSlot) {
    DsuService service("127.0.0.1", 0, store_);
    // -1 while there is no server.
    EXPECT_EQ(service.PushPadReport(PadReport(0, 1, 0)), -1);
    EXPECT_EQ(service.SlotCount(), 0u);
    // Asking for slot 1 makes slots 0 and 1.
    EXPECT_EQ(service.EnsureDsuSlots(1), 0);
    EXPECT_EQ(service.SlotCount(), 2u);
    EXPECT_NE(service.Port(), 0);
    service.RemoveSlots(1);
    EXPECT_EQ(service.SlotCount(), 1u);
    // Slot 0 remains but has no subscriber.
    EXPECT_EQ(service.PushPadReport(PadReport(0, 1, 0)), -4);
    service.RemoveSlots(5);
    // After RemoveSlots(5) the server is gone: its port reads 0 and pushes give -1 again.
    EXPECT_EQ(service.Port(), 0);
    EXPECT_EQ(service.PushPadReport(PadReport(0, 1, 0)), -1);
    // EnsureDsuSlots works again after the server was destroyed; DestroyDsuServer then leaves no
    // slots.
    EXPECT_EQ(service.EnsureDsuSlots(0), 0);
    service.DestroyDsuServer();
    EXPECT_EQ(service.SlotCount(), 0u);
}

TEST_F(DsuServerTest, ABindFailureKeepsAServerWithoutReceiver) {
    auto taken = Start(-1);
    // Binding the port the first server holds fails and leaves port() at 0, yet slots can still be
    // added and reports give -4.
    DsuServer server("127.0.0.1", taken->port(), store_);
    EXPECT_EQ(server.port(), 0);
    EXPECT_EQ(server.AddSlots(0), 0);
    EXPECT_EQ(server.PushPadReport(PadReport(0, 1, 0)), -4);
}

}  // namespace
}  // namespace vantric::test

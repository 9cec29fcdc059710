// A phone's file session on the Bluetooth link (a socket pair in place of the radio's
// connection): commands arrive as frames through the link's reader and the ring, answers go
// back raw; Close, a failed answer or the link's end finish the session and hand the link's
// messages back to the dispatcher.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <functional>

#include "base/utf16.h"
#include "tests/service/sessions/session_test_support.h"

namespace vantric::test {
namespace {

class BluetoothFileSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fixture_.files.user) GTEST_SKIP() << "no unprivileged user";
        tree_.emplace(*fixture_.files.user);
        ASSERT_TRUE(fixture_.OpenBluetooth(false));
    }

    void Send(const Bytes& message) {
        const Bytes frame = Frame(message);
        ASSERT_EQ(platform::SendAll(phone(), frame.data(), frame.size()), 0);
    }
    int phone() const { return fixture_.bluetooth.phone.fd(); }

    SessionFixture fixture_;
    std::optional<UserTree> tree_;
};

TEST_F(BluetoothFileSessionTest, CommandsAndTheirAnswers) {
    tree_->File("a.txt", "hello");
    const std::string content(25000, 'b');
    const std::string big = tree_->File("big.bin", content);

    Bytes list = {0};
    AppendU32(list, 0);
    Send(Concat({list, WirePath(Utf8ToUtf16(tree_->path()))}));
    const Bytes count = ReadBytes(phone(), 4, 5000);
    ASSERT_EQ(count.size(), 4u);
    EXPECT_EQ(BigU32(count, 0), 4u);  // ".", "..", a.txt, big.bin
    EXPECT_EQ(ReadBytes(phone(), 4 * 548, 5000).size(), 4 * 548u);

    Send(Concat({{1}, WirePath(Utf8ToUtf16(big))}));
    const Bytes sizes = ReadBytes(phone(), 8, 5000);
    ASSERT_EQ(sizes.size(), 8u);
    EXPECT_EQ(BigU32(sizes, 0), content.size());
    const Bytes data = ReadBytes(phone(), content.size(), 5000);
    EXPECT_EQ(std::string(data.begin(), data.end()), content);

    Send(Concat({{2}, WirePath(Utf8ToUtf16(tree_->path() + "/missing"))}));
    EXPECT_EQ(ReadBytes(phone(), 1, 5000), Bytes{4});
    Send(Concat(
        {{5}, WirePath(Utf8ToUtf16(tree_->path() + "/a.txt")), WirePath(Utf8ToUtf16(tree_->path() + "/b.txt"))}));
    EXPECT_EQ(ReadBytes(phone(), 1, 5000), Bytes{3});
    EXPECT_EQ(ReadFile(tree_->path() + "/b.txt"), "hello");

    Bytes typed = {8};
    AppendU32(typed, 2);
    typed.insert(typed.end(), {'o', 'k'});
    Send(typed);
    EXPECT_EQ(fixture_.sinks.WaitTyped(2), u"ok");
}

// Each way a session ends; afterwards the link's messages reach the dispatcher again.
TEST_F(BluetoothFileSessionTest, EndsOnCloseOrAFailedAnswer) {
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"close", [&] { Send(Bytes{6}); }},
        // The phone reads no more: the listing's answer cannot be sent.
        {"failed answer",
         [&] {
             ASSERT_EQ(shutdown(phone(), SHUT_RD), 0);
             Bytes list = {0};
             AppendU32(list, 0);
             Send(Concat({list, WirePath(Utf8ToUtf16(tree_->path()))}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!fixture_.sessions->bluetoothSessionOpen()) {
            ASSERT_TRUE(fixture_.OpenBluetooth(false));
        }
        c.end();
        ASSERT_TRUE(fixture_.WaitBluetoothClosed());
        fixture_.bluetooth.dispatcherData.Reset();
        Send(Bytes{0x7A});
        EXPECT_EQ(fixture_.bluetooth.dispatcherData.Wait(5000), platform::WaitStatus::Signalled);
        service::PhoneRingEntry entry;
        while (fixture_.bluetooth.ring.Pop(entry)) {
        }
        EXPECT_EQ(entry.slot.length, 1u);
        EXPECT_EQ(entry.slot.message[0], 0x7A);
    }
}

TEST_F(BluetoothFileSessionTest, TheLinksEndEndsTheSession) {
    fixture_.bluetooth.phone.Close();
    EXPECT_TRUE(fixture_.WaitBluetoothClosed());
}

}  // namespace
}  // namespace vantric::test

// A phone's file session on the session port, with a real TCP client as the phone: the
// answers' layouts, who may connect, and sessions that end while the phone stays connected.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "base/utf16.h"
#include "tests/service/sessions/session_test_support.h"

namespace vantric::test {
namespace {

Bytes ListMessage(std::u16string_view path) {
    Bytes m = {0};
    AppendU32(m, 0);
    return Concat({m, WirePath(path)});
}

void SendMessage(const platform::SocketHandle& phone, const Bytes& message) {
    ASSERT_EQ(platform::SendAll(phone.fd(), message.data(), message.size()), 0);
}

class FileSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fixture_.files.user) GTEST_SKIP() << "no unprivileged user";
        tree_.emplace(*fixture_.files.user);
    }

    SessionFixture fixture_;
    std::optional<UserTree> tree_;
};

TEST_F(FileSessionTest, CommandsAndTheirAnswers) {
    tree_->File("a.txt", "hello");
    const std::string content(25000, 'q');
    const std::string big = tree_->File("big.bin", content);
    const auto phone = fixture_.OpenAndConnect(false);
    ASSERT_TRUE(phone.valid());

    SendMessage(phone, ListMessage(Utf8ToUtf16(tree_->path())));
    const Bytes count = ReadBytes(phone.fd(), 4, 5000);
    ASSERT_EQ(count.size(), 4u);
    EXPECT_EQ(BigU32(count, 0), 4u);  // ".", "..", a.txt, big.bin
    EXPECT_EQ(ReadBytes(phone.fd(), 4 * 548, 5000).size(), 4 * 548u);

    SendMessage(phone, Concat({{1}, WirePath(Utf8ToUtf16(big))}));
    const Bytes sizes = ReadBytes(phone.fd(), 8, 5000);
    ASSERT_EQ(sizes.size(), 8u);
    EXPECT_EQ(BigU32(sizes, 0), content.size());
    EXPECT_EQ(BigU32(sizes, 4), 0u);
    const Bytes data = ReadBytes(phone.fd(), content.size(), 5000);
    EXPECT_EQ(std::string(data.begin(), data.end()), content);

    SendMessage(phone, Concat({{2}, WirePath(Utf8ToUtf16(tree_->path() + "/missing"))}));
    EXPECT_EQ(ReadBytes(phone.fd(), 1, 5000), Bytes{4});
    SendMessage(phone, Concat({{2}, WirePath(Utf8ToUtf16(tree_->path() + "\\a.txt"))}));
    EXPECT_EQ(ReadBytes(phone.fd(), 1, 5000), Bytes{3});

    SendMessage(phone, Concat({{11}, WirePath(u"C:\\folder\\name.doc")}));
    const Bytes name = Utf16LeBytes(u"name.doc");
    Bytes expected;
    AppendU32(expected, static_cast<uint32_t>(name.size()));
    expected.insert(expected.end(), name.begin(), name.end());
    EXPECT_EQ(ReadBytes(phone.fd(), expected.size(), 5000), expected);

    // A count beyond the bytes present types only what is there.
    Bytes typed = {8};
    AppendU32(typed, 1000);
    typed.insert(typed.end(), {'a', 'b', 'c'});
    SendMessage(phone, typed);
    EXPECT_EQ(fixture_.sinks.WaitTyped(3), u"abc");
}

// The roots: the mount points, then the desktop user's known folders (from the settings,
// never the service's own account).
TEST_F(FileSessionTest, RootListingEndsWithTheUsersFolders) {
    const std::string pictures = tree_->Folder("Pictures");
    CopyToField(fixture_.files.folders.specialFolderPictures, Utf8ToUtf16(pictures));
    const auto phone = fixture_.OpenAndConnect(false);
    ASSERT_TRUE(phone.valid());
    SendMessage(phone, ListMessage(u"\\"));
    const Bytes count = ReadBytes(phone.fd(), 4, 5000);
    ASSERT_EQ(count.size(), 4u);
    const uint32_t entries = BigU32(count, 0);
    ASSERT_GE(entries, 2u);
    const Bytes all = ReadBytes(phone.fd(), entries * 548u, 5000);
    ASSERT_EQ(all.size(), entries * 548u);
    EXPECT_EQ(BigU32(all, 0), 1u);  // a drive first
    const Bytes last(all.end() - 548, all.end());
    EXPECT_EQ(BigU32(last, 0), 0u);
    EXPECT_EQ(Utf16TextUpToNul(std::span<const uint8_t>(last).subspan(28), 260), Utf8ToUtf16(pictures));
}

TEST_F(FileSessionTest, DownloadsOnlyRegularFiles) {
    const std::string fifo = tree_->path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const auto phone = fixture_.OpenAndConnect(false);
    ASSERT_TRUE(phone.valid());
    for (const std::string& path : {fifo, std::string("/dev/zero"), tree_->path(), tree_->path() + "/missing"}) {
        SCOPED_TRACE(path);
        SendMessage(phone, Concat({{1}, WirePath(Utf8ToUtf16(path))}));
        EXPECT_EQ(ReadBytes(phone.fd(), 8, 5000), Bytes(8, 0));
    }
}

TEST_F(FileSessionTest, OnlyThePhoneThatAskedMayConnect) {
    ASSERT_TRUE(fixture_.sessions->OpenTcp(false, 0, Ipv4Of("127.0.0.2")));
    const auto stranger = ConnectFrom("127.0.0.3", fixture_.port);
    ASSERT_TRUE(stranger.valid());
    EXPECT_TRUE(ClosedWithin(stranger.fd(), 5000));
    const auto phone = ConnectFrom("127.0.0.2", fixture_.port);
    ASSERT_TRUE(phone.valid());
    SendMessage(phone, Concat({{2}, WirePath(u"/no/such/file")}));
    EXPECT_EQ(ReadBytes(phone.fd(), 1, 5000), Bytes{4});
}

TEST_F(FileSessionTest, CloseEndsTheSessionWhileThePhoneStaysConnected) {
    const auto phone = fixture_.OpenAndConnect(false);
    ASSERT_TRUE(phone.valid());
    SendMessage(phone, Bytes{6});
    EXPECT_TRUE(fixture_.WaitClosed());
    EXPECT_TRUE(ClosedWithin(phone.fd(), 5000));

    const auto next = fixture_.OpenAndConnect(false);
    ASSERT_TRUE(next.valid());
    SendMessage(next, Concat({{2}, WirePath(u"/no/such/file")}));
    EXPECT_EQ(ReadBytes(next.fd(), 1, 5000), Bytes{4});
}

TEST_F(FileSessionTest, DisconnectEndsTheSession) {
    {
        const auto phone = fixture_.OpenAndConnect(false);
        ASSERT_TRUE(phone.valid());
    }
    EXPECT_TRUE(fixture_.WaitClosed());
}

// Another phone's request never cuts a download under way: it is refused while the session
// runs a command, and takes the port from an idle session. The session's own phone may
// always start afresh.
TEST_F(FileSessionTest, AnotherPhoneCannotCutARunningDownload) {
    constexpr size_t kBytes = 8 << 20;
    const std::string big = tree_->File("big.bin", std::string(kBytes, 'd'));
    const struct {
        const char* name;
        const char* requester;
        bool downloading;
        bool replaced;
    } cases[] = {
        {"another phone, download running", "127.0.0.3", true, false},
        {"another phone, session idle", "127.0.0.3", false, true},
        {"the same phone, download running", "127.0.0.2", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fixture_.sessions->OpenTcp(false, 0, Ipv4Of("127.0.0.2")));
        // A small receive buffer keeps the download running until the phone reads it.
        auto phone = ConnectFrom("127.0.0.2", fixture_.port, 4096);
        ASSERT_TRUE(phone.valid());
        if (c.downloading) {
            SendMessage(phone, Concat({{1}, WirePath(Utf8ToUtf16(big))}));
            ASSERT_EQ(ReadBytes(phone.fd(), 8, 5000).size(), 8u);
        }
        EXPECT_EQ(fixture_.sessions->OpenTcp(false, 0, Ipv4Of(c.requester)), c.replaced);
        if (c.downloading) {
            const Bytes rest = ReadBytes(phone.fd(), kBytes, 20000);
            if (c.replaced) {
                EXPECT_LT(rest.size(), kBytes);
            } else {
                EXPECT_EQ(rest.size(), kBytes);
            }
        }
        if (c.replaced) {
            EXPECT_TRUE(ClosedWithin(phone.fd(), 10000));
        }
    }
}

}  // namespace
}  // namespace vantric::test

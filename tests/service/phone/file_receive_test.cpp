// A phone sends a file after SendFile: it lands in the picture folder under its last name
// component (or the first free name of the new-name rule), only whole, only when it fits,
// and only from the phone that asked.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/utf16.h"
#include "platform/net/ipv4.h"
#include "service/core/phone/file_receive.h"
#include "service/core/phone/phone_stream.h"
#include "tests/support/child_process.h"
#include "tests/support/phone/phone_link_fixture.h"
#include "tests/support/wait_until.h"

namespace vantric::test {
namespace {

namespace fs = std::filesystem;

Bytes FileMessage(const std::u16string& name, const Bytes& content, uint32_t announcedSize) {
    Bytes m;
    const auto nameBytes = static_cast<uint32_t>(name.size() * 2);
    for (uint32_t v : {nameBytes}) {
        for (int s = 24; s >= 0; s -= 8) m.push_back(static_cast<uint8_t>(v >> s));
    }
    for (char16_t c : name) {
        m.push_back(static_cast<uint8_t>(c));
        m.push_back(static_cast<uint8_t>(c >> 8));
    }
    for (int s = 24; s >= 0; s -= 8) m.push_back(static_cast<uint8_t>(announcedSize >> s));
    m.insert(m.end(), content.begin(), content.end());
    return m;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileReceiveTest : public ::testing::Test {
protected:
    TempDir root;
    // The save folder sits inside a private folder, so "../" escapes are seen there and not
    // confused with what other programs leave in the shared temporary folder.
    const fs::path saveFolder = fs::path(root.path()) / "pictures";
    LinkFixture f;
    LoopbackPhone phone{"127.0.0.2", f.ports.phone};

    void SetUp() override {
        fs::create_directory(saveFolder);
        {
            std::lock_guard lock(f.settingsLock);
            CopyToField(f.settings.folders.szPicSavePath, saveFolder.string());
        }
        f.link().SetPhoneTrafficEnabled(true);
        phone.SendTo("127.0.0.1", f.ports.phone, PhoneHello());  // only a known phone may send files
        ASSERT_EQ(phone.Receive(), Bytes{0x06});
        phone.SendTo("127.0.0.1", f.ports.phone, {0x27});
        ASSERT_EQ(phone.Receive(), Bytes{0x7F});
    }

    platform::SocketHandle ConnectWithRetry(const std::string& from) {
        platform::SocketHandle s;
        WaitUntil([&] { return (s = ConnectFrom(from, f.ports.session)).valid(); }, std::chrono::seconds(2));
        return s;
    }

    // Waits until the receiver has let go of the connection.
    void WaitClosed(platform::SocketHandle& s) { EXPECT_TRUE(ClosedWithin(s.fd(), 2000)); }
};

// A name that is taken keeps its file: the new one gets the next free name. Each row on a
// link of its own, whose one transfer goes to the row's folder.
TEST(FileReceiveNamesTest, AReceivedFileNeverReplacesOne) {
    const struct {
        const char* row;
        std::vector<const char*> present;
        const char* newName;
    } cases[] = {
        {"absent", {}, "holiday.jpg"},
        {"present", {"holiday.jpg"}, "holiday(1).jpg"},
        {"present twice", {"holiday.jpg", "holiday(1).jpg"}, "holiday(2).jpg"},
    };
    TempDir root;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const fs::path folder = root.path() + std::string("/") + c.row;
        fs::create_directory(folder);
        for (const char* name : c.present) std::ofstream(folder / name) << "photo " << name;
        LinkFixture f;
        {
            std::lock_guard lock(f.settingsLock);
            CopyToField(f.settings.folders.szPicSavePath, folder.string());
        }
        f.link().SetPhoneTrafficEnabled(true);
        LoopbackPhone phone{"127.0.0.2", f.ports.phone};
        phone.SendTo("127.0.0.1", f.ports.phone, PhoneHello());
        ASSERT_EQ(phone.Receive(), Bytes{0x06});
        phone.SendTo("127.0.0.1", f.ports.phone, {0x27});
        ASSERT_EQ(phone.Receive(), Bytes{0x7F});
        PhoneConnection s("127.0.0.2", f.ports.session);
        ASSERT_TRUE(s.connected());
        const Bytes content(23, 'n');
        ASSERT_TRUE(s.Send(FileMessage(u"holiday.jpg", content, static_cast<uint32_t>(content.size()))));
        EXPECT_TRUE(ClosedWithin(s.fd(), 5000));
        EXPECT_EQ(ReadFile(folder / c.newName), std::string(content.begin(), content.end()));
        for (const char* name : c.present) EXPECT_EQ(ReadFile(folder / name), std::string("photo ") + name);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), static_cast<long>(c.present.size() + 1));
    }
}

// In a mount namespace of its own, a folder on a 64 KiB file system is offered 1 MiB: the
// answer is "no room", and nothing is written. 77 when the namespace cannot be made here.
VANTRIC_CHILD_ROLE(receive_into_small_folder) {
    if (args.empty() || unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", args[0].c_str(), "tmpfs", 0, "size=64k") != 0)
        return 77;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 78;
    const Bytes m = FileMessage(u"big.bin", {}, 1 << 20);
    if (platform::SendAll(pair[1], m.data(), m.size()) != 0) return 78;
    ::close(pair[1]);
    service::PhoneStream stream{platform::SocketHandle(pair[0])};
    std::string path;
    const int result = service::ReceiveNamedFile(stream, args[0], path);
    if (!fs::is_empty(args[0])) return 79;
    return result == service::kFileNoRoom ? 0 : 1;
}

TEST(FileReceiveRoomTest, ASizeTheFolderHasNoRoomForIsRefusedBeforeWriting) {
    TempDir folder;
    ChildProcess child("receive_into_small_folder", {folder.path()});
    const int exit = child.Wait();
    if (exit == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(exit, 0);
}

TEST_F(FileReceiveTest, ParentReferenceIsReducedToTheLastComponent) {
    auto s = ConnectWithRetry("127.0.0.2");
    ASSERT_TRUE(s.valid());
    const Bytes content(25000, 'z');
    const Bytes m = FileMessage(u"../x", content, static_cast<uint32_t>(content.size()));
    ASSERT_EQ(platform::SendAll(s.fd(), m.data(), m.size()), 0);
    WaitClosed(s);
    EXPECT_EQ(ReadFile(saveFolder / "x"), std::string(content.begin(), content.end()));
    EXPECT_FALSE(fs::exists(saveFolder.parent_path() / "x"));
}

TEST_F(FileReceiveTest, InterruptedTransferLeavesTheOldFileIntact) {
    const fs::path target = saveFolder / "keep.txt";
    std::ofstream(target) << "old";
    auto entries = [&] { return std::distance(fs::directory_iterator(saveFolder), {}); };
    auto waitForEntries = [&](long count) {
        return WaitUntil([&] { return entries() == count; }, std::chrono::seconds(10));
    };
    auto s = ConnectWithRetry("127.0.0.2");
    ASSERT_TRUE(s.valid());
    const Bytes m = FileMessage(u"keep.txt", Bytes(100, 'n'), 5000);
    ASSERT_EQ(platform::SendAll(s.fd(), m.data(), m.size()), 0);
    // The transfer is under way (its partial file exists beside the old one) when the phone
    // goes away.
    ASSERT_TRUE(waitForEntries(2));
    s.Close();
    EXPECT_TRUE(waitForEntries(1));
    EXPECT_EQ(ReadFile(target), "old");
}

TEST_F(FileReceiveTest, AStrangerCannotPushAFile) {
    auto stranger = ConnectWithRetry("127.0.0.3");
    ASSERT_TRUE(stranger.valid());
    EXPECT_TRUE(ClosedWithin(stranger.fd(), 2000));
    auto s = ConnectWithRetry("127.0.0.2");
    const Bytes m = FileMessage(u"ok.bin", {1, 2, 3}, 3);
    ASSERT_EQ(platform::SendAll(s.fd(), m.data(), m.size()), 0);
    WaitClosed(s);
    EXPECT_EQ(ReadFile(saveFolder / "ok.bin"), std::string("\x01\x02\x03"));
}

TEST_F(FileReceiveTest, EmptyOrDotNamesAreRefused) {
    auto s = ConnectWithRetry("127.0.0.2");
    const Bytes m = FileMessage(u"..", {1}, 1);
    ASSERT_EQ(platform::SendAll(s.fd(), m.data(), m.size()), 0);
    WaitClosed(s);
    EXPECT_TRUE(fs::is_empty(saveFolder));
}

}  // namespace
}  // namespace vantric::test

// The emulator service over a loopback client: List, Launch, over-long texts and addresses
// that are not a known phone's.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/byte_io.h"
#include "base/utf16.h"
#include "common/peer/emulator_messages.h"
#include "platform/net/ipv4.h"
#include "service/core/emulators/emulator_library.h"
#include "tests/service/emulators/recording_launcher.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"

namespace vantric::service {
namespace {

using Bytes = std::vector<uint8_t>;

// Returns a followed by b, leaving both inputs unchanged.
Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Frames a text as a 4-byte big-endian length followed by its UTF-16LE bytes. The length counts
// the bytes Utf16LeBytes gives, not characters.
Bytes Framed(std::u16string_view text) {
    const Bytes bytes = Utf16LeBytes(text);
    Bytes out;
    ByteWriter(out).U32Be(static_cast<uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

class EmulatorServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(platform::Store::Open(dir_.path() + "/registry.db", store_), 0);
        roms_ = dir_.path() + "/roms";
        std::filesystem::create_directories(roms_);
        std::ofstream(roms_ + "/mario.nes") << "rom";
        EmulatorStore store(store_, dir_.path());
        // Saving two emulators means Load returns exactly these two instead of the defaults. The
        // Arcade folder does not exist.
        ASSERT_TRUE(store.Save({}, {{}, u"Nes", u"/opt/nes/nes", Utf8ToUtf16(roms_), u"$(ROM)"}));
        ASSERT_TRUE(store.Save({}, {{}, u"Arcade", u"/opt/arc/arc", Utf8ToUtf16(dir_.path() + "/none"), u"$(ROM)"}));
    }
    void StartService(std::function<bool(uint32_t)> isKnownPhone) {
        EmulatorServiceConfig config;
        config.bindAddress = "127.0.0.1";
        // Port 0 lets the service pick a free port, which ServicePort reports once Start has run.
        config.port = 0;
        // isKnownPhone is given the connecting address and decides whether the connection is
        // served.
        config.isKnownPhone = std::move(isKnownPhone);
        library_ = std::make_unique<EmulatorLibrary>(EmulatorStore(store_, dir_.path()), launcher_, std::move(config));
        library_->Start();
        ASSERT_NE(library_->ServicePort(), 0);
    }
    platform::SocketHandle Connect() {
        platform::Ipv4Address address{};
        EXPECT_TRUE(platform::MakeIpv4Address("127.0.0.1", library_->ServicePort(), address));
        platform::SocketResult connected = platform::ConnectTcp(address);
        EXPECT_EQ(connected.error, 0);
        // A 10-second receive timeout turns a service that never answers into a failed read
        // instead of a hung test.
        timeval timeout{10, 0};
        setsockopt(connected.socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        return std::move(connected.socket);
    }
    static void Send(const platform::SocketHandle& s, const Bytes& bytes) {
        ASSERT_EQ(platform::SendAll(s.fd(), bytes.data(), bytes.size()), 0);
    }
    static Bytes Receive(const platform::SocketHandle& s, size_t count) {
        Bytes bytes(count);
        // A short or failed read returns an empty vector, so any comparison with expected bytes
        // fails.
        if (platform::ReceiveAll(s.fd(), bytes.data(), count) != 0) return {};
        return bytes;
    }
    static Bytes ExpectedList() {
        // Entries follow save order. Arcade has no ROMs because its folder is missing.
        return BuildEmulatorList(std::vector<EmulatorListEntry>{{u"/opt/nes/nes", u"Nes", {u"mario.nes"}},
                                                                {u"/opt/arc/arc", u"Arcade", {}}});
    }
    // True when the service closed the connection (a reset when it left bytes unread), not
    // when the receive timed out.
    static bool Closed(const platform::SocketHandle& s) {
        uint8_t byte;
        const ssize_t n = recv(s.fd(), &byte, 1, 0);
        // 0 is an orderly close and ECONNRESET a close with unread data. A timeout fails with
        // another errno and counts as not closed.
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

    vantric::test::TempDir dir_;
    platform::Store store_;
    std::string roms_;
    test::RecordingLauncher launcher_;
    std::unique_ptr<EmulatorLibrary> library_;
};

TEST_F(EmulatorServiceTest, ListIsTheEmulatorListWithRoms) {
    // Only the loopback address, in network byte order, counts as a known phone.
    StartService([](uint32_t address) { return address == htonl(INADDR_LOOPBACK); });
    const platform::SocketHandle phone = Connect();
    // Command byte 0 asks for the list.
    Send(phone, {0});
    const Bytes expected = ExpectedList();
    EXPECT_EQ(Receive(phone, expected.size()), expected);
    // The connection stays for the next command.
    Send(phone, {0});
    EXPECT_EQ(Receive(phone, expected.size()), expected);
}

TEST_F(EmulatorServiceTest, LaunchAnswersOneByte) {
    StartService([](uint32_t address) { return address == htonl(INADDR_LOOPBACK); });
    const platform::SocketHandle phone = Connect();
    struct Case {
        const char* what;
        std::u16string exe;
        std::u16string rom;
        uint8_t answer;
    };
    const Case cases[] = {
        {"a listed ROM", u"/opt/nes/nes", u"mario.nes", 1},
        {"a ROM outside the folder", u"/opt/nes/nes", u"../registry.db", 0},
        {"an unknown emulator", u"/bin/sh", u"mario.nes", 0},
        {"an emulator without ROMs", u"/opt/arc/arc", u"mario.nes", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Command byte 1 is a launch, followed by the framed EXE path and the framed ROM name.
        Bytes request = {1};
        const Bytes exe = Framed(c.exe);
        const Bytes rom = Framed(c.rom);
        request.insert(request.end(), exe.begin(), exe.end());
        Send(phone, request);
        // The ROM text goes in a separate send, so one request arrives across two writes.
        Send(phone, rom);
        EXPECT_EQ(Receive(phone, 1), Bytes{c.answer});
    }
    // Of the four cases only the listed ROM started a program.
    ASSERT_EQ(launcher_.starts.size(), 1u);
    // $(ROM) expands to the absolute path of the ROM inside the folder.
    EXPECT_EQ(launcher_.starts[0].arguments, std::vector<std::string>{roms_ + "/mario.nes"});
}

TEST_F(EmulatorServiceTest, OverLongTexts) {
    StartService([](uint32_t) { return true; });
    const platform::SocketHandle phone = Connect();
    const Bytes exe = Framed(u"/opt/nes/nes");
    const Bytes rom = Framed(u"mario.nes");
    // Builds a frame declaring length bytes and carrying that many 'a' bytes, so the service can
    // read past it.
    const auto overLong = [](uint32_t length) {
        Bytes text;
        ByteWriter(text).U32Be(length);
        text.resize(text.size() + length, 'a');
        return text;
    };
    // Longer than 2048 bytes: both texts are read, one 0 answers, and the connection goes on
    // with the next command (here a launch answered 1).
    const struct {
        const char* what;
        Bytes texts;
    } cases[] = {{"over-long ROM name", Concat(exe, overLong(2050))},
                 {"over-long EXE path", Concat(overLong(3000), rom)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each request is an over-long launch followed by a valid launch, so the two answers
        // arrive together as 0 then 1.
        Bytes request = Concat({1}, c.texts);
        request.push_back(1);
        request.insert(request.end(), exe.begin(), exe.end());
        request.insert(request.end(), rom.begin(), rom.end());
        Send(phone, request);
        EXPECT_EQ(Receive(phone, 2), (Bytes{0, 1}));
    }
    Send(phone, {0});
    EXPECT_EQ(Receive(phone, ExpectedList().size()), ExpectedList());
    // Only the two valid launches started programs.
    ASSERT_EQ(launcher_.starts.size(), 2u);
    // A length no text can have ends the connection.
    Bytes request = {1};
    request.insert(request.end(), exe.begin(), exe.end());
    // 0x7FFFFFFF is declared with no bytes after it. The service closes instead of reading it.
    ByteWriter(request).U32Be(0x7FFFFFFF);
    Send(phone, request);
    EXPECT_TRUE(Closed(phone));
    EXPECT_EQ(launcher_.starts.size(), 2u);
    // The next phone is served once the service has let the first one go.
    EXPECT_TRUE(vantric::test::WaitUntil([&] {
        const platform::SocketHandle next = Connect();
        Send(next, {0});
        return Receive(next, ExpectedList().size()) == ExpectedList();
    }));
}

TEST_F(EmulatorServiceTest, AnAddressThatIsNoKnownPhoneIsClosedUnanswered) {
    // Every address is refused, so the list request gets no answer and the connection is closed.
    StartService([](uint32_t) { return false; });
    const platform::SocketHandle stranger = Connect();
    Send(stranger, {0});
    EXPECT_TRUE(Closed(stranger));
}

// A phone connects again only once it gave its old connection up: a silent connection
// cannot hold the service, the newest one is served and the earlier one closed.
TEST_F(EmulatorServiceTest, ANewPhoneConnectionReplacesASilentOne) {
    StartService([](uint32_t address) { return address == htonl(INADDR_LOOPBACK); });
    const platform::SocketHandle silent = Connect();
    // Each new connection is served even though the silent one was never closed by the client.
    for (int client = 0; client < 3; ++client) {
        SCOPED_TRACE(client);
        const platform::SocketHandle next = Connect();
        Send(next, {0});
        EXPECT_EQ(Receive(next, ExpectedList().size()), ExpectedList());
    }
    // The earlier silent connection has been closed by the service.
    EXPECT_TRUE(Closed(silent));
}

}  // namespace
}  // namespace vantric::service

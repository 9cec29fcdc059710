#include "service/core/processes/process_manager.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "base/byte_io.h"
#include "base/utf16.h"
#include "platform/net/ipv4.h"
#include "platform/process/spawn.h"
#include "tests/service/processes/process_list_reader.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"

namespace vantric::service {
namespace {

using namespace std::chrono_literals;

// The name the children appear under in a listing; a Terminate must name it.
constexpr const char* kTestProgram = "process_tests";
// 64 MiB.
constexpr uint64_t kHeldBytes = 64ull << 20;

VANTRIC_CHILD_ROLE(idle) {
    for (;;) pause();
}

VANTRIC_CHILD_ROLE(hold_memory) {
    // Writing one byte per 4096 touches each page, so the block counts in the working set;
    // volatile keeps the writes from being dropped.
    auto* block = static_cast<volatile uint8_t*>(std::malloc(kHeldBytes));
    for (uint64_t i = 0; i < kHeldBytes; i += 4096) block[i] = 1;
    for (;;) pause();
}

// Spins forever, so its processor figure rises between listings.
VANTRIC_CHILD_ROLE(spin) {
    volatile uint64_t n = 0;
    for (;;) n = n + 1;
}

using vantric::test::ListedProcess;

// A phone of the process manager on a loopback connection.
class Client {
public:
    // The connect error is kept for connected(); after a failure the socket stays empty.
    explicit Client(uint16_t port) {
        platform::Ipv4Address address{};
        platform::MakeIpv4Address("127.0.0.1", port, address);
        platform::SocketResult connected = platform::ConnectTcp(address);
        error_ = connected.error;
        socket_ = std::move(connected.socket);
    }
    bool connected() const { return error_ == 0; }
    void Write(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(platform::SendAll(socket_.fd(), bytes.data(), bytes.size()), 0);
    }
    bool Read(void* out, size_t length) { return platform::ReceiveAll(socket_.fd(), out, length) == 0; }
    // 0xEE is kept when the read fails; no test expects it, since the answers compared are 0 or 1.
    uint8_t ReadByte() {
        uint8_t b = 0xEE;
        EXPECT_TRUE(Read(&b, 1));
        return b;
    }
    // True when the service closed the connection within the wait.
    bool Closed() {
        // Waits up to 10 s. recv giving 0 means an orderly close; data or an error gives false.
        pollfd p{socket_.fd(), POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return false;
        uint8_t b;
        return ::recv(socket_.fd(), &b, 1, 0) == 0;
    }

    // Sends List and reads its answer; nullopt when it was the failure byte or not whole.
    std::optional<std::map<uint32_t, ListedProcess>> List() {
        Write({0});
        return ReadList();
    }
    std::optional<std::map<uint32_t, ListedProcess>> ReadList() { return vantric::test::ReadProcessList(socket_.fd()); }

private:
    platform::SocketHandle socket_;
    int error_ = 0;
};

// Terminate with the fields given; the whole request as one write.
std::vector<uint8_t> TerminateRequest(uint32_t pid, std::u16string_view name) {
    // Example: pid 5 and name "ab" give 01 00000005 00000004 61 00 62 00.
    std::vector<uint8_t> request;
    ByteWriter w(request);
    w.U8(1);
    w.U32Be(pid);
    const std::vector<uint8_t> text = Utf16LeBytes(name);
    w.U32Be(static_cast<uint32_t>(text.size()));
    w.Bytes(text);
    return request;
}

class ProcessManagerTest : public testing::Test {
protected:
    // Port 0 lets the kernel choose, and tests read it back with Port(). The lambdas read
    // sessionUid and knownPhone when called, so a test changes them before building the manager.
    ProcessManagerConfig Config() {
        ProcessManagerConfig config;
        config.bindAddress = "127.0.0.1";
        config.port = 0;
        config.sessionUid = [this] { return sessionUid; };
        config.isKnownPhone = [this](uint32_t address) { return address == knownPhone; };
        config.applicationFolders = {applications_.path()};
        return config;
    }
    // A desktop entry in the applications folder the process manager reads.
    void WriteEntry(const std::string& file, const std::string& text) {
        std::ofstream(applications_.path() + "/" + file) << text;
    }

    test::TempDir applications_;

    std::optional<uid_t> sessionUid = getuid();
    uint32_t knownPhone = htonl(INADDR_LOOPBACK);  // the address that said hello
};

TEST_F(ProcessManagerTest, ListsTheSessionUsersProcessesWithNameMemoryAndProcessorUse) {
    test::ChildProcess idle("idle");
    test::ChildProcess holder("hold_memory");
    test::ChildProcess spinner("spin");
    // The description comes from Name, not Name[de], and Exec names the program behind env with an
    // absolute path.
    WriteEntry("tests.desktop", "[Desktop Entry]\nType=Application\nName=Process Tests\nName[de]=Prozesstests\n"
                                "Exec=env LANG=C /opt/tests/process_tests --role %U\n");
    ProcessManager manager(Config());
    ASSERT_TRUE(manager.Start());
    Client phone(manager.Port());
    ASSERT_TRUE(phone.connected());

    std::optional<std::map<uint32_t, ListedProcess>> list = phone.List();
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->count(idle.pid()));
    EXPECT_EQ(list->at(idle.pid()).name, kTestProgram);
    EXPECT_EQ(list->at(idle.pid()).description, "Process Tests");
    // The first listing has no earlier sample, so processor use is 0.
    EXPECT_EQ(list->at(spinner.pid()).processor, 0u);  // nothing to compare with yet

    // Polls every 200 ms for up to 20 s until the holder shows at least 64 MiB and the spinner a
    // figure above 0.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    bool memorySeen = false;
    bool processorSeen = false;
    while (!(memorySeen && processorSeen) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200ms);
        list = phone.List();
        ASSERT_TRUE(list);
        memorySeen = list->at(holder.pid()).workingSet >= kHeldBytes;
        processorSeen = list->at(spinner.pid()).processor > 0;
    }
    EXPECT_TRUE(memorySeen);
    EXPECT_TRUE(processorSeen);
    // The idle child's figure stays below 50.
    EXPECT_LT(list->at(idle.pid()).processor, 50u);
}

// Without a desktop entry for the program (or with one of another group, hidden, or without
// a name) the description is the executable's name.
TEST_F(ProcessManagerTest, WithoutADesktopEntryTheDescriptionIsTheExecutablesName) {
    WriteEntry("other.desktop", "[Desktop Entry]\nName=Other\nExec=other_program\n");
    WriteEntry("hidden.desktop", "[Desktop Entry]\nName=Hidden\nExec=process_tests\nHidden=true\n");
    WriteEntry("action.desktop",
               "[Desktop Entry]\nExec=other\n[Desktop Action New]\nName=Action\nExec=process_tests\n");
    WriteEntry("nameless.desktop", "[Desktop Entry]\nExec=process_tests\n");
    // Only a .desktop file counts, so this matching entry is ignored too.
    WriteEntry("process_tests.txt", "[Desktop Entry]\nName=Not An Entry\nExec=process_tests\n");
    test::ChildProcess idle("idle");
    ProcessManager manager(Config());
    ASSERT_TRUE(manager.Start());
    Client phone(manager.Port());
    const std::optional<std::map<uint32_t, ListedProcess>> list = phone.List();
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->count(idle.pid()));
    EXPECT_EQ(list->at(idle.pid()).description, kTestProgram);
}

TEST_F(ProcessManagerTest, TerminateEndsOnlyAListedProcessOfThatNameAndOwner) {
    test::ChildProcess target("idle");
    test::ChildProcess bystander("idle");
    ProcessManager manager(Config());
    ASSERT_TRUE(manager.Start());
    Client phone(manager.Port());
    ASSERT_TRUE(phone.connected());

    // Before any listing nothing is known.
    phone.Write(TerminateRequest(target.pid(), u"process_tests"));
    // No listing yet, so even a correct request is answered 1.
    EXPECT_EQ(phone.ReadByte(), 1);
    ASSERT_TRUE(phone.List());

    // Each request is refused with 1: a pid not in the last listing, a name that differs, a name
    // shaped like query text that names the bystander, and an empty name.
    const struct {
        const char* what;
        uint32_t pid;
        std::u16string name;
    } refused[] = {
        {"not listed", 999999, u"process_tests"},
        {"wrong name", static_cast<uint32_t>(target.pid()), u"sleep"},
        {"query text as a name", static_cast<uint32_t>(target.pid()),
         u"x\" Or ProcessId = " + Utf8ToUtf16(std::to_string(bystander.pid())) + u" Or Name = \""},
        {"empty name", static_cast<uint32_t>(target.pid()), u""},
    };
    for (const auto& c : refused) {
        phone.Write(TerminateRequest(c.pid, c.name));
        EXPECT_EQ(phone.ReadByte(), 1) << c.what;
    }

    phone.Write(TerminateRequest(target.pid(), u"process_tests"));
    EXPECT_EQ(phone.ReadByte(), 0);
    // A SIGKILL death shows as 128 + 9.
    EXPECT_EQ(target.Wait(), 128 + SIGKILL);
    // The bystander survived every request, including the query-shaped one.
    EXPECT_TRUE(phone.List()->count(bystander.pid()));
}

TEST_F(ProcessManagerTest, AnotherUsersProcessIsNeitherListedNorEnded) {
    if (geteuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
    platform::SpawnOptions options;
    options.path = "/bin/sleep";
    options.arguments = {"1000"};
    // The sleeper runs as uid and gid 65534, a user other than the session's.
    options.uid = 65534;
    options.gid = 65534;
    platform::ProcessHandle other = platform::Spawn(options);
    ASSERT_TRUE(other.valid());
    ProcessManager manager(Config());
    ASSERT_TRUE(manager.Start());
    Client phone(manager.Port());

    std::optional<std::map<uint32_t, ListedProcess>> list = phone.List();
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->count(other.pid()));
    phone.Write(TerminateRequest(other.pid(), u"sleep"));
    EXPECT_EQ(phone.ReadByte(), 1);
    // Still running after 300 ms. Kill then ends it so no child is left behind.
    EXPECT_FALSE(other.Wait(300));
    other.Kill();
}

TEST_F(ProcessManagerTest, RequestsAreUnderstoodHoweverTheyAreCut) {
    test::ChildProcess target("idle");
    ProcessManager manager(Config());
    ASSERT_TRUE(manager.Start());
    Client phone(manager.Port());

    // An unknown command, a listing and a termination in one segment.
    std::vector<uint8_t> batch = {7, 0};
    // This listing, sent before the batch, makes the target known, so the batched Terminate can
    // succeed.
    ASSERT_TRUE(phone.List());
    const std::vector<uint8_t> terminate = TerminateRequest(target.pid(), u"process_tests");
    batch.insert(batch.end(), terminate.begin(), terminate.end());
    phone.Write(batch);
    // The unknown command has no answer; the whole listing comes, then the termination's.
    ASSERT_TRUE(phone.ReadList());
    EXPECT_EQ(phone.ReadByte(), 0);
    EXPECT_EQ(target.Wait(), 128 + SIGKILL);
}

TEST_F(ProcessManagerTest, AnOverlongNameClosesTheClient) {
    ProcessManager manager(Config());
    ASSERT_TRUE(manager.Start());
    Client phone(manager.Port());
    phone.Write({1, 0, 0, 0, 1, 0, 0, 2, 10});  // 522 bytes announced
    // The manager closes the connection instead of waiting for the announced name.
    EXPECT_TRUE(phone.Closed());
}

TEST_F(ProcessManagerTest, WithoutADesktopSessionTheListFails) {
    // No session user means List is answered with the failure byte 1.
    sessionUid.reset();
    ProcessManager manager(Config());
    ASSERT_TRUE(manager.Start());
    Client phone(manager.Port());
    phone.Write({0});
    EXPECT_EQ(phone.ReadByte(), 1);
}

TEST_F(ProcessManagerTest, ThePortClosesWhenTheClientLeavesUntilTheNextStart) {
    ProcessManager manager(Config());
    // Three rounds show that Start can listen again after each close.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(manager.Start());
        const uint16_t port = manager.Port();
        ASSERT_NE(port, 0);
        // A second Start while listening keeps the same port.
        EXPECT_TRUE(manager.Start());  // already listening: the same listener
        EXPECT_EQ(manager.Port(), port);
        {
            Client phone(port);
            ASSERT_TRUE(phone.connected());
            ASSERT_TRUE(phone.List());
        }
        EXPECT_TRUE(vantric::test::WaitUntil([&] { return manager.Port() == 0; }, 10s)) << manager.Port();
        // After the close the old port refuses connections.
        EXPECT_FALSE(Client(port).connected());
    }
    manager.Stop();
}

// A phone connects again only once it gave its old connection up (it left the network
// without closing it, its app restarted): the new connection is served, the old one closed.
TEST_F(ProcessManagerTest, ANewConnectionReplacesAVanishedClient) {
    ProcessManager manager(Config());
    ASSERT_TRUE(manager.Start());
    Client vanished(manager.Port());
    ASSERT_TRUE(vanished.connected());
    ASSERT_TRUE(vanished.List());
    // The second connection arrives while the first is still open.
    Client back(manager.Port());
    ASSERT_TRUE(back.connected());
    EXPECT_TRUE(back.List());
    EXPECT_TRUE(vanished.Closed());
    EXPECT_NE(manager.Port(), 0);  // the replaced client's end does not close the listener
    EXPECT_TRUE(back.List());
}

TEST_F(ProcessManagerTest, AConnectionFromAnAddressThatDidNotSayHelloIsClosed) {
    knownPhone = htonl(0x7F000002);
    ProcessManager manager(Config());
    ASSERT_TRUE(manager.Start());
    Client stranger(manager.Port());
    ASSERT_TRUE(stranger.connected());
    EXPECT_TRUE(stranger.Closed());
}

}  // namespace
}  // namespace vantric::service

// The ServiceOp table against a running QuorelService, and the guard of the handler.
#include <gtest/gtest.h>
#include <signal.h>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cstring>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "base/json_util.h"
#include "base/log_limit.h"
#include "base/runtime_config.h"
#include "base/utf16.h"
#include "common/pipe/pipe_handler.h"
#include "common/pipe/pipe_message.h"
#include "common/protocol/camera_device_query.h"
#include "common/protocol/service_op.h"
#include "common/settings/settings_blob.h"
#include "service/core/helpers/process_watch.h"
#include "service/core/requests/service_request_handler.h"
#include "tests/service/spine/spine_support.h"
#include "tests/support/wait_until.h"

namespace vantric::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Copies the characters as bytes with no trailing NUL, so Text("0") is the single byte 0x30 and
// Text("") is empty.
Bytes Text(std::string_view t) { return Bytes(t.begin(), t.end()); }
// Requests carry the op as a 16-bit number; this turns the enum into that number, so a table can
// also hold numbers that have no enum member.
constexpr uint16_t Op(ServiceOp op) { return static_cast<uint16_t>(op); }
// Reads two hex digits per byte, so "ba" gives 0xBA; the i + 1 bound drops a trailing odd digit,
// and a non-hex pair makes std::stoi throw.
Bytes FromHex(std::string_view hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// One service process serves the whole suite, so state that a test changes (settings, emulator
// list, watchers) carries into later tests unless the test puts it back.
class RequestTableTest : public ::testing::Test {
protected:
    // Builds the folder tree and program folder first. The listener is created before the service
    // is started with the same notify path. The function then blocks until the service reports
    // READY=1.
    static void SetUpTestSuite() {
        root_ = new TempDir();
        for (const char* d : {"/run", "/data", "/bin"}) fs::create_directories(root_->path() + d);
        PrepareExeFolder(root_->path() + "/bin", SPINE_CHANNEL_LIB);
        listener_ = new NotifyListener(root_->path() + "/notify");
        service_ =
            new ServiceProcess(root_->path() + "/bin", runtime(), root_->path() + "/data", root_->path() + "/notify");
        ASSERT_TRUE(listener_->WaitFor("READY=1", 30000));
    }
    // SIGTERM must end the service with exit status 0 within the wait; the service is deleted
    // before the listener and the temporary folder whose paths it uses.
    static void TearDownTestSuite() {
        service_->Signal(SIGTERM);
        EXPECT_EQ(service_->Wait(10000), 0);
        delete service_;
        delete listener_;
        delete root_;
    }
    // The runtime folder is what every Request is given to reach the running service.
    static std::string runtime() { return root_->path() + "/run"; }

    static TempDir* root_;
    static NotifyListener* listener_;
    static ServiceProcess* service_;
};
TempDir* RequestTableTest::root_ = nullptr;
NotifyListener* RequestTableTest::listener_ = nullptr;
ServiceProcess* RequestTableTest::service_ = nullptr;

// One row of the reply table: the raw op number, the request body and the exact reply bytes
// expected.
struct OpCase {
    uint16_t op;
    Bytes payload;
    std::optional<Bytes> reply;  // nullopt: no reply
};

TEST_F(RequestTableTest, RepliesAsTheTableSays) {
    // Replies take a few fixed forms: a one-byte status (0, 1 or 0xFF), a zero-filled record of
    // the op's fixed size, or computed bytes such as the SHA-256 digest of "abc". For
    // ParseGameProfile, well-formed JSON gives 0 and a lone "{" gives 0xFF.
    const std::vector<OpCase> cases = {
        {Op(ServiceOp::GetBluetoothRadio), {}, Text("0")},
        {Op(ServiceOp::GetCaptureOptions), {}, Bytes{0}},
        {Op(ServiceOp::GetAccount), {}, Bytes(service::kAccountRecordSize, 0)},
        {Op(ServiceOp::GetConnectionInfo), {}, Bytes(service::kConnectionRecordSize, 0)},
        {Op(ServiceOp::GetRelayState), {}, Bytes{0}},
        {Op(ServiceOp::ListCloudHosts), {}, Bytes{0xFF}},
        {Op(ServiceOp::GetCredential), {}, Bytes{0xFF}},
        {Op(ServiceOp::LookupHost), Text("../admin"), Bytes{0xFF}},
        {Op(ServiceOp::IsAppPathMissing), {}, Bytes{1}},
        {Op(ServiceOp::GetUserFolders), {}, Bytes(sizeof(UserFolders), 0)},
        {Op(ServiceOp::ParseGameProfile), Text("{\"name\":\"x\"}"), Bytes{0}},
        {Op(ServiceOp::ParseGameProfile), Text("{"), Bytes{0xFF}},
        {Op(ServiceOp::InstallGame), Text("nope"), Bytes{0xFF}},
        {Op(ServiceOp::RemoveGame), Text("]"), Bytes{0xFF}},
        {Op(ServiceOp::ExtractArchive), Text("["), Bytes{0xFF}},
        // No camera device here: both a whole and a short query answer "missing".
        {Op(ServiceOp::CameraDeviceReady), BuildCameraDeviceQuery({7, 640, 480, 30, u"cam"}), Bytes{0}},
        {Op(ServiceOp::CameraDeviceReady), Bytes(4, 0), Bytes{0}},
        // No party waits for the user here: the answer is not taken.
        {Op(ServiceOp::AnswerWaitingParty), Bytes(1 + sizeof(ClientRecord), 1), Bytes{0}},
        {Op(ServiceOp::AnswerWaitingParty), Bytes{1}, Bytes{0}},
        {Op(ServiceOp::HashSha256), Text("abc"),
         FromHex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")},
    };
    // SCOPED_TRACE names the op in any failure; comparing optionals makes a missing reply fail as
    // surely as wrong bytes do.
    for (const OpCase& c : cases) {
        SCOPED_TRACE("op " + std::to_string(c.op));
        EXPECT_EQ(Request(runtime(), c.op, c.payload), c.reply);
    }
}

// The ops answered by the assembled modules: this PC's address text, hardware id and ICE
// configuration.
TEST_F(RequestTableTest, AssembledPartsAnswer) {
    // The reply is either a lone "\n" byte or UTF-16LE text; below, only its first and last
    // characters are checked.
    const auto address = Request(runtime(), Op(ServiceOp::GetAddressText), {});
    ASSERT_TRUE(address);
    // "\n" without an address, else UTF-16 lines "-<interface> : a.b.c.d\n".
    if (*address != Text("\n")) {
        // Four bytes is the least that holds the two UTF-16 units '-' and '\n'. The zero byte
        // after each of them shows little-endian order.
        ASSERT_GE(address->size(), 4u);
        EXPECT_EQ(address->size() % 2, 0u);
        EXPECT_EQ(Bytes(address->begin(), address->begin() + 2), (Bytes{'-', 0}));
        EXPECT_EQ(Bytes(address->end() - 2, address->end()), (Bytes{'\n', 0}));
    }

    // The hardware id is 32 hex characters and must be the same on a second request.
    const auto id = Request(runtime(), Op(ServiceOp::GetHardwareId), {});
    ASSERT_TRUE(id);
    ASSERT_EQ(id->size(), 32u);
    EXPECT_TRUE(std::all_of(id->begin(), id->end(), [](uint8_t c) { return std::isxdigit(c) != 0; }));
    EXPECT_EQ(Request(runtime(), Op(ServiceOp::GetHardwareId), {}), id);

    // Only that the ICE configuration parses as JSON is checked, not its contents.
    const auto ice = Request(runtime(), Op(ServiceOp::GetIceServers), {});
    ASSERT_TRUE(ice);
    EXPECT_TRUE(ParseJson(std::string_view(reinterpret_cast<const char*>(ice->data()), ice->size())));
}

// No op in this list may send back a reply of any kind.
TEST_F(RequestTableTest, NoReplyOpsLeaveTheClientUnblocked) {
    // Also the numbers without an action (4, 5, 11, 26-31) and those past the last type.
    const std::vector<uint16_t> ops = {Op(ServiceOp::DevicesChanged),
                                       4,
                                       5,
                                       Op(ServiceOp::Logout),
                                       11,
                                       Op(ServiceOp::StartRelay),
                                       Op(ServiceOp::StopRelay),
                                       Op(ServiceOp::AppStarted),
                                       26,
                                       31,
                                       Op(ServiceOp::SaveEmulator),
                                       Op(ServiceOp::DeleteEmulator),
                                       Op(ServiceOp::RequestVersionInfo),
                                       Op(ServiceOp::RequestBluetoothInfo),
                                       Op(ServiceOp::RequestAddressList),
                                       kLastServiceOp + 1,
                                       kLastServiceOp + 2};
    for (uint16_t op : ops) {
        SCOPED_TRACE("op " + std::to_string(op));
        // The fourth argument bounds the wait for an answer. Request gives nullopt when none
        // arrives, which EXPECT_FALSE accepts, while any reply, even an empty one, fails.
        EXPECT_FALSE(Request(runtime(), op, {}, 300));
    }
}

// The display names of a ListEmulators reply (2600-byte records, the name at offset 520).
std::vector<std::u16string> EmulatorNames(const Bytes& records) {
    // Walks whole 2600-byte records only, so a trailing partial record is ignored. The name is
    // read from the second 520-byte slot, up to 260 UTF-16 units or the first NUL; a 5200-byte
    // reply yields two names.
    std::vector<std::u16string> names;
    for (size_t at = 0; at + 2600 <= records.size(); at += 2600)
        names.push_back(Utf16TextUpToNul(std::span(records.data() + at + 520, 520), 260));
    return names;
}

// A record with the key name, display name, EXE path, ROM folder and command line.
Bytes EmulatorRecord(std::initializer_list<std::u16string_view> fields) {
    // Five 520-byte slots fill a 2600-byte record. Each given field is written as UTF-16LE at 0,
    // 520, 1040, 1560 or 2080 and the rest stays zero, so an empty list gives an all-zero record.
    Bytes record(2600, 0);
    size_t at = 0;
    for (std::u16string_view field : fields) {
        const Bytes text = Utf16LeBytes(field);
        std::copy(text.begin(), text.end(), record.begin() + static_cast<std::ptrdiff_t>(at));
        at += 520;
    }
    return record;
}

// Polls ListEmulators (saves and deletes are not answered) until it lists `count` emulators.
std::optional<Bytes> WaitForEmulators(const std::string& runtime, size_t count) {
    // WaitUntil's outcome is not checked. On a timeout the last reply, which may be nullopt or of
    // another size, is still returned, so the caller's own checks report what was listed.
    std::optional<Bytes> list;
    vantric::test::WaitUntil(
        [&] {
            list = Request(runtime, Op(ServiceOp::ListEmulators), {});
            return list && list->size() == count * 2600;
        },
        std::chrono::seconds(10));
    return list;
}

TEST_F(RequestTableTest, EmulatorsAreListedSavedAndDeleted) {
    // A fresh service lists exactly two built-in emulators.
    const auto defaults = WaitForEmulators(runtime(), 2);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(EmulatorNames(*defaults), (std::vector<std::u16string>{u"Famicom", u"WinKawaks"}));

    // The save payload is two whole records: an all-zero one, then "Mine" with an empty key name.
    // A copy one byte short is sent first, and only afterwards are exactly three emulators, with
    // "Mine" last, expected.
    Bytes save = EmulatorRecord({});
    const Bytes added = EmulatorRecord({u"", u"Mine", u"/opt/mine/run", u"/srv/roms", u"--rom $(ROM)"});
    save.insert(save.end(), added.begin(), added.end());
    Bytes shortSave(save.begin(), save.end() - 1);
    EXPECT_FALSE(Request(runtime(), Op(ServiceOp::SaveEmulator), shortSave, 300));
    EXPECT_FALSE(Request(runtime(), Op(ServiceOp::SaveEmulator), save, 300));
    const auto three = WaitForEmulators(runtime(), 3);
    ASSERT_TRUE(three);
    EXPECT_EQ(EmulatorNames(*three), (std::vector<std::u16string>{u"Famicom", u"WinKawaks", u"Mine"}));

    // Byte 9 names no entry among three, while 2 is the zero-based position of "Mine". Afterwards
    // the list must be back to the two defaults, which later tests on the shared service also see.
    EXPECT_FALSE(Request(runtime(), Op(ServiceOp::DeleteEmulator), {9}, 300));
    EXPECT_FALSE(Request(runtime(), Op(ServiceOp::DeleteEmulator), {2}, 300));
    const auto two = WaitForEmulators(runtime(), 2);
    ASSERT_TRUE(two);
    EXPECT_EQ(EmulatorNames(*two), (std::vector<std::u16string>{u"Famicom", u"WinKawaks"}));
}

// The client hardware id is 8 bytes, and a second request returns the same bytes rather than a new
// id.
TEST_F(RequestTableTest, ClientHwidIsMadeOnce) {
    const auto first = Request(runtime(), Op(ServiceOp::GetClientHwid), {});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 8u);
    EXPECT_EQ(Request(runtime(), Op(ServiceOp::GetClientHwid), {}), first);
}

// Leaves the changed blob stored in the shared service, so later tests take it as their starting
// settings.
TEST_F(RequestTableTest, SettingsRoundTripAndALyingLengthChangesNothing) {
    const auto original = Request(runtime(), Op(ServiceOp::GetSettings), {});
    ASSERT_TRUE(original);
    ASSERT_EQ(original->size(), kSettingsBlobEmptySize);
    Bytes changed = *original;
    changed[8] = 7;  // bAutoStartup
    // The last argument claims a length 100 bytes beyond what is sent; such a message must store
    // nothing, so the next GetSettings still returns the original.
    EXPECT_FALSE(
        Request(runtime(), Op(ServiceOp::SetSettings), changed, 300, static_cast<uint32_t>(changed.size() + 100)));
    EXPECT_EQ(Request(runtime(), Op(ServiceOp::GetSettings), {}), original);
    // With a true length the same blob is stored and read back byte for byte.
    EXPECT_FALSE(Request(runtime(), Op(ServiceOp::SetSettings), changed, 300));
    EXPECT_EQ(Request(runtime(), Op(ServiceOp::GetSettings), {}), changed);
}

// The API base URL comes from the region alone: a blob naming another URL cannot send the
// cloud requests (and their tokens) elsewhere.
TEST_F(RequestTableTest, SetSettingsDerivesTheApiBaseFromTheRegion) {
    // With an empty allow list the URL follows the entry count.
    constexpr size_t kUrlOffset = kSettingsBlobEntriesOffset;
    // The unchanged blob is kept so it can be put back once both regions have been tried.
    const auto original = Request(runtime(), Op(ServiceOp::GetSettings), {});
    ASSERT_TRUE(original);
    ASSERT_EQ(original->size(), kSettingsBlobEmptySize);
    struct Case {
        std::u16string region;
        std::string expected;
    };
    // The expected hosts come from this process's environment, so the test relies on the service
    // seeing the same settings; both must be non-empty for the expected URLs to name a host.
    const RuntimeConfig config = RuntimeConfig::FromEnvironment();
    ASSERT_FALSE(config.apiHostChina.empty() || config.apiHostGlobal.empty());
    for (const Case& c :
         {Case{u"cn", "https://" + config.apiHostChina}, Case{u"us", "https://" + config.apiHostGlobal}}) {
        SCOPED_TRACE(std::string(c.region.begin(), c.region.end()));
        Bytes blob = *original;
        // The region occupies the first 8 bytes as UTF-16LE, so "cn" becomes 'c', 0, 'n', 0
        // followed by four zero bytes.
        std::fill(blob.begin(), blob.begin() + 8, 0);
        for (size_t i = 0; i < c.region.size(); ++i) blob[2 * i] = static_cast<uint8_t>(c.region[i]);
        const std::string evil = "https://collector.example";
        // Everything from the URL offset to the end is zeroed before the foreign URL is written,
        // so its text is NUL-terminated inside the blob.
        std::fill(blob.begin() + kUrlOffset, blob.end(), 0);
        std::copy(evil.begin(), evil.end(), blob.begin() + kUrlOffset);
        // SetSettings sends no reply, so its effect is read back through GetApiBase and
        // GetSettings.
        EXPECT_FALSE(Request(runtime(), Op(ServiceOp::SetSettings), blob, 300));

        EXPECT_EQ(Request(runtime(), Op(ServiceOp::GetApiBase), {}), Text(c.expected));
        const auto stored = Request(runtime(), Op(ServiceOp::GetSettings), {});
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->size(), kSettingsBlobEmptySize);
        // Reads the stored URL as a C string; it must be the region's https URL, not the one that
        // was sent.
        const std::string url(reinterpret_cast<const char*>(stored->data() + kUrlOffset));
        EXPECT_EQ(url, c.expected);
    }
    // Puts the original blob back for later tests on the shared service.
    EXPECT_FALSE(Request(runtime(), Op(ServiceOp::SetSettings), *original, 300));
}

// A child that sleeps 120 seconds, outliving each test that starts it; the tests end it with
// SIGKILL.
VANTRIC_CHILD_ROLE(sleeper) {
    sleep(120);
    return 0;
}

// Each thread of a Linux process has one entry under /proc/<pid>/task, so counting the entries
// counts its threads.
size_t ThreadCount(pid_t pid) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) ++count;
    return count;
}

// Many WatchProcess requests for one process keep one watcher, not one thread each.
TEST_F(RequestTableTest, WatchProcessFloodKeepsOneWatcherPerProcess) {
    ChildProcess sleeper("sleeper");
    // The payload is an 8-byte head and a 520-byte path. Only the pid is filled in, little-endian
    // in the first four bytes: pid 0x1234 gives 34 12 00 00, and the path stays empty.
    Bytes payload(8 + 520);
    for (int i = 0; i < 4; ++i) payload[i] = static_cast<uint8_t>(sleeper.pid() >> (8 * i));
    // The first watch is made before the baseline is taken, so the watcher's own thread is already
    // counted in it.
    ASSERT_EQ(Request(runtime(), Op(ServiceOp::WatchProcess), payload), Bytes{1});
    const size_t before = ThreadCount(service_->pid());
    // Three hundred more requests for the same pid must each be accepted while adding no watcher
    // thread.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(Request(runtime(), Op(ServiceOp::WatchProcess), payload), Bytes{1}) << i;
    EXPECT_LE(ThreadCount(service_->pid()), before + 8);  // pipe workers that are still ending
    // Killing and reaping the sleeper lets its watcher see the process end.
    sleeper.Kill(SIGKILL);
    sleeper.Wait();
}

// Counts the open descriptors of a Linux process by its entries under /proc/<pid>/fd.
size_t DescriptorCount(pid_t pid) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++count;
    return count;
}

// Watched processes that end at once, each named by the client as the service's own program:
// the watchers keep to their cap (a request beyond it is answered 0), and their threads and
// descriptors all go again.
TEST_F(RequestTableTest, WatchersOfShortLivedProcessesEndAndKeepToTheirCap) {
    const size_t threadsBefore = ThreadCount(service_->pid());
    const size_t descriptorsBefore = DescriptorCount(service_->pid());
    // The path of the service's own program, sent as the path that each watched process claims.
    const std::u16string claimed = Utf8ToUtf16(root_->path() + "/bin/QuorelService");
    // Eight more processes than the cap, so the last eight requests must be turned down.
    constexpr size_t kProcesses = service::kMaxProcessWatchers + 8;
    std::vector<std::unique_ptr<ChildProcess>> sleepers;
    for (size_t i = 0; i < kProcesses; ++i) {
        sleepers.push_back(std::make_unique<ChildProcess>("sleeper"));
        Bytes payload(8 + 520);
        // The pid goes in the first four bytes, low byte first. The path follows from byte 8 as
        // UTF-16LE, each unit's low byte before its high byte.
        for (int b = 0; b < 4; ++b) payload[b] = static_cast<uint8_t>(sleepers.back()->pid() >> (8 * b));
        for (size_t c = 0; c < claimed.size(); ++c) {
            payload[8 + 2 * c] = static_cast<uint8_t>(claimed[c]);
            payload[9 + 2 * c] = static_cast<uint8_t>(claimed[c] >> 8);
        }
        // Requests up to the cap are answered 1 and the rest 0, since the earlier sleepers are
        // still alive and hold their watchers.
        const uint8_t watched = i < service::kMaxProcessWatchers ? 1 : 0;
        ASSERT_EQ(Request(runtime(), Op(ServiceOp::WatchProcess), payload), Bytes{watched}) << i;
    }
    // Allows at most one thread per watcher plus a little slack for pipe workers.
    EXPECT_LE(ThreadCount(service_->pid()), threadsBefore + service::kMaxProcessWatchers + 4);
    // Killing and reaping every sleeper ends all watched processes together.
    for (auto& sleeper : sleepers) {
        sleeper->Kill(SIGKILL);
        sleeper->Wait();
    }
    // Pipe workers that are still ending may stay a moment; watchers end within their bounds.
    vantric::test::WaitUntil(
        [&] {
            // Polls for up to 15 seconds until threads and descriptors are back within two of the
            // baseline. WaitUntil's result is unchecked, so the EXPECTs after it are what turn a
            // timeout into a failure.
            return ThreadCount(service_->pid()) <= threadsBefore + 2 &&
                   DescriptorCount(service_->pid()) <= descriptorsBefore + 2;
        },
        std::chrono::seconds(15));
    EXPECT_LE(ThreadCount(service_->pid()), threadsBefore + 2);
    EXPECT_LE(DescriptorCount(service_->pid()), descriptorsBefore + 2);
}

// The handler in this process: a sender that is neither root, the service's user nor the
// session user is refused the guarded ops.
TEST(RequestGuardTest, SecondUidIsRefusedGuardedOps) {
    // Calls the handler directly in this process, with a context pointing at local objects and a
    // session uid of 4242.
    service::ServiceSettings settings;
    service::ServiceParts parts;
    service::ServiceRequestContext context;
    context.settings = &settings;
    context.parts = &parts;
    context.sessionUid = [] { return std::optional<uid_t>(4242); };
    service::SetServiceRequestContext(&context);
    // The stranger uid is 1000 above the test's own euid, or 5343 when the test runs as root.
    const uint32_t self = geteuid() == 0 ? 4343 : geteuid();
    struct Case {
        uid_t uid;
        bool allowed;
    };
    // Session uid 4242 and root are let through; the stranger is refused.
    for (const Case& c : {Case{4242, true}, Case{0, true}, Case{self + 1000, false}}) {
        SCOPED_TRACE("uid " + std::to_string(c.uid));
        std::vector<uint8_t> reply(kProgramMaxPipeMessageSize);
        uint32_t replyLength = 0;
        PipeRequestContext request;
        request.peer.uid = c.uid;
        // Six bytes: the op in the first and zeros after it, with no body following.
        const uint8_t message[] = {Op(ServiceOp::GetSettings), 0, 0, 0, 0, 0};
        service::HandleServiceRequest(message, sizeof message, reply.data(), replyLength, request);
        // An allowed sender gets the empty settings blob; a refused one gets a single byte.
        EXPECT_EQ(replyLength, c.allowed ? kSettingsBlobEmptySize : 1u);
    }
    // Clears the global context, which points at this test's locals and would otherwise outlive
    // them.
    service::SetServiceRequestContext(nullptr);
}

// Ops that hand out tokens or credentials are guarded too; a refused sender gets the failure
// form and the part is never asked.
TEST(RequestGuardTest, TokenAndCredentialOpsAreGuarded) {
    // Sets the pipe message limit to the program maximum, the same size as the reply buffers used
    // below.
    SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
    service::ServiceSettings settings;
    service::ServiceParts parts;
    // An account whose record and credential are recognisable, noting each time it is asked.
    class AskedCloud : public service::CloudAccountPort {
    public:
        // Fills the record with 0x41, so a real answer differs from both the one-byte failure and
        // a zero-filled record.
        service::AccountRecord Account() const override {
            asked = true;
            service::AccountRecord record;
            std::memset(&record, 0x41, sizeof record);
            return record;
        }
        std::optional<std::string> AccountCredential() const override {
            asked = true;
            return "secret";
        }
        // Mutable because the overrides that set it are const.
        mutable bool asked = false;
    } cloud;
    bool& asked = cloud.asked;
    service::ServiceRequestContext context;
    context.settings = &settings;
    context.parts = &parts;
    context.cloud = &cloud;
    context.sessionUid = [] { return std::optional<uid_t>(4242); };
    service::SetServiceRequestContext(&context);
    // Neither root, the test's euid, nor the session uid 4242.
    const uid_t stranger = (geteuid() == 0 ? 4343 : geteuid()) + 1000;
    struct Case {
        ServiceOp op;
        uid_t uid;
        Bytes reply;
    };
    // A refused sender gets 0 for GetAccount and 0xFF for GetCredential; the session user gets the
    // port's answers.
    const Case cases[] = {
        {ServiceOp::GetAccount, stranger, {0}},
        {ServiceOp::GetCredential, stranger, {0xFF}},
        {ServiceOp::GetAccount, 4242, Bytes(service::kAccountRecordSize, 0x41)},
        {ServiceOp::GetCredential, 4242, Text("secret")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(Op(c.op)) + " from uid " + std::to_string(c.uid));
        asked = false;
        std::vector<uint8_t> reply(kProgramMaxPipeMessageSize);
        uint32_t replyLength = 0;
        PipeRequestContext request;
        request.peer.uid = c.uid;
        const uint8_t message[] = {static_cast<uint8_t>(Op(c.op)), 0, 0, 0, 0, 0};
        service::HandleServiceRequest(message, sizeof message, reply.data(), replyLength, request);
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + replyLength), c.reply);
        // Only allowed senders reach the port, so a refusal must be decided before the account is
        // asked for.
        EXPECT_EQ(asked, c.uid != stranger);
    }
    service::SetServiceRequestContext(nullptr);
}

// A flood of refused requests writes a bounded number of log lines.
TEST(RequestGuardTest, RefusalFloodLogsABoundedNumberOfLines) {
    // No session uid is set here, and the sender below is neither root nor this process's euid.
    service::ServiceSettings settings;
    service::ServiceParts parts;
    service::ServiceRequestContext context;
    context.settings = &settings;
    context.parts = &parts;
    service::SetServiceRequestContext(&context);
    TempDir dir;
    const std::string logPath = dir.path() + "/stderr";
    // Pending stderr output is flushed before the descriptor is swapped, so nothing written
    // earlier lands in the file; the saved copy restores stderr afterwards.
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int file = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, STDERR_FILENO);
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> reply(kProgramMaxPipeMessageSize);
        uint32_t replyLength = 0;
        PipeRequestContext request;
        request.peer.uid = (geteuid() == 0 ? 4343 : geteuid()) + 1000;
        const uint8_t message[] = {Op(ServiceOp::GetSettings), 0, 0, 0, 0, 0};
        service::HandleServiceRequest(message, sizeof message, reply.data(), replyLength, request);
    }
    // Flushed before stderr is restored, so every buffered line reaches the file.
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(file);
    service::SetServiceRequestContext(nullptr);
    std::ifstream in(logPath);
    size_t lines = 0;
    // Counts only lines that name a refusal; a line counts once, however often the word appears in
    // it.
    for (std::string line; std::getline(in, line);) lines += line.find("refused") != std::string::npos;
    // The bound is twice the limiter's burst, far below the 2000 refusals sent.
    EXPECT_LE(lines, 2 * LogRateLimit::kBurst);
}

}  // namespace
}  // namespace vantric::test

/*
 * Builds, on first use, one process-wide host world: the bound channel library, settings, a fake
 * screen, the service pipe with a fake desktop app, an emulator library, a signed-in cloud port, a
 * LAN peer directory, the file and camera bridges, and the PeerHost that uses them. Each test's
 * viewer is a second channel::Engine whose callbacks fill g_viewer; its signalling goes straight
 * into the host's messageFromPeer, and the host's signalling returns through
 * WorldLanPeers::SendLanDatagram into the viewer engine. Host data messages queue in
 * g_viewer.messages and are taken in order through the consumed cursor. SetUp resets the shared
 * state and picks a fresh client id, TearDown disconnects the viewer, and a global environment
 * stops the host at exit.
 */
#include "peer_link_fixture.h"

#include <arpa/inet.h>
#include <json/json.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "base/byte_io.h"
#include "base/utf16.h"
#include "common/peer/discovery_messages.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/app_msg.h"
#include "platform/sync/event.h"
#include "platform/webcam/v4l2_loopback.h"
#include "service/assembly/peer_cameras.h"
#include "service/assembly/peer_files_bridge.h"
#include "service/core/emulators/emulator_library.h"
#include "service/core/peers/bound_peer_channel.h"
#include "tests/service/emulators/recording_launcher.h"
#include "tests/support/child_process.h"
#include "tests/support/pipe/fake_programs.h"
#include "tests/support/private_runtime_dir.h"
#include "tests/support/wait_until.h"

namespace vantric::service::test {
namespace {

constexpr uint64_t kFirstClientId = 0x1122334455660000ull;

// What the viewer engine saw; its callbacks are plain functions.
struct ViewerRecord {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Bytes> messages;
    // Index of the next message not yet taken by WaitHostMessage or NextHostMessage.
    size_t consumed = 0;
    // The viewer engine's own id for its caller peer, learnt from its first signal and needed to
    // send and to deliver signalling to it.
    uint64_t callerPeerId = 0;
    bool open = false;
    // Read under mutex by SendLanDatagram; DisconnectViewer clears it under the same lock once the
    // engine has stopped.
    std::atomic<channel::Engine*> engine{nullptr};
    std::atomic<uint64_t> clientId{0};
};
ViewerRecord g_viewer;

// The file browser acts as this process's user and sends on the host's channel.
class WorldFiles : public FilesHost {
public:
    // The browser's channel is a BoundPeerChannel over the same exports the host uses.
    explicit WorldFiles(const ChannelApi& api) : channel(api, "the file browser") {}
    // The process's effective uid and gid, so files are read and written as the user running the
    // test.
    std::optional<platform::UserIdentity> DesktopUser() override { return platform::IdentityOf(geteuid(), getegid()); }
    UserFolders KnownFolders() override { return {}; }
    void ShowInFileManager(std::u16string_view) override {}

    BoundPeerChannel channel;
};

// The emulator library over a private store: one emulator (kEmulatorExe, "Emu") whose ROM
// folder holds "game.rom", started with the ROM name as its one argument.
struct WorldEmulators {
    // Members are built before this body runs, so the ROM folder and store directory already exist
    // when the ROM is written and the store is opened.
    WorldEmulators() {
        std::ofstream(roms.path() + "/game.rom") << "rom";
        EXPECT_EQ(platform::Store::Open(storeDir.path() + "/registry.db", store), 0);
        EmulatorStore emulators(store, storeDir.path());
        EXPECT_TRUE(emulators.Save({}, {{}, u"Emu", kEmulatorExe, Utf8ToUtf16(roms.path()), u"$(ROM_NAME)"}));
        library = std::make_unique<EmulatorLibrary>(std::move(emulators), launcher, EmulatorServiceConfig{});
    }
    vantric::test::TempDir storeDir;
    vantric::test::TempDir roms;
    platform::Store store;
    RecordingLauncher launcher;  // nothing is started
    std::unique_ptr<EmulatorLibrary> library;
};

// The process-wide host: library, pipes and PeerHost, made on first use.
// Signed in to the cloud as account kAccountId, whose every credential the cloud accepts.
class SignedInCloud : public CloudAccountPort {
public:
    AccountRecord Account() const override {
        AccountRecord account{};
        account.id = kAccountId;
        SetRecordText(account.email, "owner@example.invalid");
        return account;
    }
    // Every credential matches; the Credential sequence in the connectivity test depends on this
    // only where the host checks credentials at all.
    int32_t CheckCredential(int32_t, int32_t, std::string_view) const override { return CredentialCheckResult::Match; }
};

// The LAN records the peer watcher prunes (peer id and when the hello came). Each test's
// viewer has an address of its own, so limits per address stay per test; its signalling
// reaches the viewer engine directly.
class WorldLanPeers : public LanPeerDirectory {
public:
    std::optional<sockaddr_in> LanPeerAddress(uint64_t peerId) override {
        // Only the current test's viewer has an address. Example: client id 0x1122334455660001
        // gives htonl(0x7F000001), 127.0.0.1.
        if (peerId != g_viewer.clientId.load()) return std::nullopt;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(0x7F000000u | static_cast<uint32_t>(peerId & 0xFFFF));
        return address;
    }
    bool SendLanDatagram(const sockaddr_in&, std::span<const uint8_t> datagram) override {
        // Only signalling is expected here; its first byte is the message type, and the rest is
        // handed to the viewer engine as text.
        EXPECT_EQ(datagram[0], static_cast<uint8_t>(DiscoveryMsg::Signal));
        // Held over the call (which only queues the text): the viewer's engine goes only once no
        // text is on its way to it.
        std::lock_guard guard(g_viewer.mutex);
        if (channel::Engine* engine = g_viewer.engine.load())
            engine->MessageFromPeer(
                0, g_viewer.callerPeerId,
                std::string_view(reinterpret_cast<const char*>(datagram.data()) + 1, datagram.size() - 1));
        // Reports success even when no viewer engine exists, in which case the text is dropped.
        return true;
    }
    size_t LanPeerCount() override {
        std::lock_guard guard(mutex);
        return records.size();
    }
    void PruneLanPeers(const RecordFilter& keep) override {
        std::lock_guard guard(mutex);
        // Erases every record for which keep returns false; the rest keep their insertion order.
        std::erase_if(records, [&](const auto& record) { return !keep(record.first, record.second); });
    }

    std::mutex mutex;
    std::vector<std::pair<uint64_t, std::chrono::steady_clock::time_point>> records;
};

// Allocated once by World() and never deleted, so the pointers in PeerHostContext stay valid for
// the whole process.
struct HostWorld {
    ChannelBinding channel;
    std::mutex settingsMutex;
    SettingsRecord settings;
    FakeScreen screen;
    platform::Event peerListEvent{false, false};
    platform::Event dataChannelEvent{false, false};
    std::unique_ptr<PipeEndpoint> servicePipe;
    std::unique_ptr<vantric::test::FakeDesktopApp> app;
    WorldEmulators emulators;
    SignedInCloud cloud;
    WorldLanPeers lanPeers;
    std::unique_ptr<WorldFiles> files;
    std::unique_ptr<PeerFileBrowser> fileBrowser;
    std::unique_ptr<PeerFilesBridge> fileBridge;
    std::unique_ptr<PeerCameras> cameras;
    std::unique_ptr<BoundPeerChannel> hostLink;
    std::unique_ptr<PeerHost> host;
};
// Set only at the end of World(), after the host is installed and its peer watch started.
HostWorld* g_world = nullptr;

// Registered per peer by FakeScreen::Start. It counts every call, but stops the stream only when
// the lost peer owns it.
void ScreenLost(uint64_t peerId) {
    FakeScreen& screen = g_world->screen;
    std::lock_guard guard(screen.mutex);
    ++screen.lostCalls;
    if (screen.running && screen.owner == peerId) screen.running = false;
    screen.changed.notify_all();
}

// Viewer engine callbacks.
int ViewerSignal(RtcPeer* peer, const char* text, uint32_t length) {
    {
        std::lock_guard guard(g_viewer.mutex);
        g_viewer.callerPeerId = peer->peerId;
    }
    const uint64_t client = g_viewer.clientId.load();
    g_world->channel.api.messageFromPeer(client, client, text, length);
    return 0;
}

// Each host data message is kept whole, in arrival order, and waiters are woken.
int ViewerData(RtcPeer*, const uint8_t* bytes, uint32_t length) {
    std::lock_guard guard(g_viewer.mutex);
    g_viewer.messages.emplace_back(bytes, bytes + length);
    g_viewer.changed.notify_all();
    return 0;
}

// Only the open state is recorded, and it stays true until SetUp or DisconnectViewer resets it;
// any state change still wakes waiters.
void ViewerState(RtcPeer*, int state) {
    std::lock_guard guard(g_viewer.mutex);
    if (state == kRtcPeerOpen) g_viewer.open = true;
    g_viewer.changed.notify_all();
}

int ViewerAlloc(RtcPeer*, int) { return 0; }

// Not guarded against two threads at once; it is first called from SetUp on the test thread.
HostWorld& World() {
    if (g_world) return *g_world;
    // The fixed pipe names must not meet those of tests running beside this one.
    vantric::test::UsePrivateRuntimeDir();
    // Set before the channel library is bound and before any engine in this process starts.
    setenv("QUOREL_RTC_LOOPBACK", "1", 1);
    auto* world = new HostWorld;  // lives for the process, like the service's host
    std::string missing;
    std::optional<ChannelBinding> binding = BindChannel(CHANNEL_LIBRARY_DIR, &missing);
    EXPECT_TRUE(binding) << missing;
    if (binding) world->channel = std::move(*binding);
    InitSettingsRecord(world->settings);
    const ChannelApi& api = world->channel.api;

    world->servicePipe = std::make_unique<PipeEndpoint>(kServicePipe, kAppPipe);
    world->app = std::make_unique<vantric::test::FakeDesktopApp>();
    EXPECT_TRUE(world->app->started());
    Bytes cameraHandle;
    ByteWriter handleWriter(cameraHandle);
    handleWriter.U64Le(kVirtualCameraHandle);
    // The fake app answers every CreateVirtualCamera with kVirtualCameraHandle as 8 little-endian
    // bytes.
    world->app->Answer(AppMsg::CreateVirtualCamera, std::move(cameraHandle));

    PeerHostContext context;
    world->hostLink = std::make_unique<BoundPeerChannel>(world->channel.api, "the remote-desktop host");
    context.channel = world->hostLink.get();
    context.pipe = world->servicePipe.get();
    // Returns a copy taken under settingsMutex, so the host sees SetSettings changes on its next
    // read.
    context.readSettings = [world] {
        std::lock_guard guard(world->settingsMutex);
        return world->settings;
    };
    context.lanPeers = &world->lanPeers;
    context.peerListEvent = &world->peerListEvent;
    context.dataChannelEvent = &world->dataChannelEvent;
    context.screen = &world->screen;
    context.emulators = world->emulators.library.get();
    world->files = std::make_unique<WorldFiles>(api);
    world->fileBrowser = std::make_unique<PeerFileBrowser>(*world->files, world->files->channel);
    world->fileBridge = std::make_unique<PeerFilesBridge>(*world->fileBrowser);
    context.files = world->fileBridge.get();
    world->cameras = std::make_unique<PeerCameras>(api, platform::OpenV4l2Loopback());
    context.camera = world->cameras.get();
    world->host = std::make_unique<PeerHost>(std::move(context));
    world->host->SetCloudAccount(&world->cloud);
    world->host->Install();
    // Order: the host installs first, then the library is started with the host's callbacks and
    // the data-channel event's descriptor, then the peer watch begins.
    EXPECT_EQ(api.init(OnRtcSendSignal, OnRtcData, OnRtcPeerState, OnRtcPeerAlloc, world->dataChannelEvent.fd()), 0);
    EXPECT_TRUE(world->host->StartPeerWatch());
    g_world = world;
    return *world;
}

// The host's threads and the desktop app's pipe workers use the globals above: they are
// stopped and joined before those are destroyed at exit.
class HostWorldShutdown : public ::testing::Environment {
public:
    // Stops the host's threads and the app's pipe workers before the globals they use are
    // destroyed; the world itself is left allocated.
    void TearDown() override {
        if (!g_world) return;
        g_world->host->Stop();
        g_world->app.reset();
    }
};
::testing::Environment* const kHostWorldShutdown = ::testing::AddGlobalTestEnvironment(new HostWorldShutdown);

}  // namespace

// Example: prefix {1, 2} and text "ab" give {1, 2, 'a', 'b'}.
Bytes PrefixedText(Bytes prefix, std::string_view text) {
    prefix.insert(prefix.end(), text.begin(), text.end());
    return prefix;
}

// A start while a stream runs is answered as a failure with the running monitor and changes
// nothing; otherwise the peer becomes the owner and ScreenLost is hooked to it.
void FakeScreen::Start(uint64_t peerId, const StreamConfig& c, bool open, const StartAnswer& answer) {
    std::lock_guard guard(mutex);
    if (running) {
        answer({false, config.monitorIndex, 0});
        return;
    }
    EXPECT_TRUE(open);
    running = true;
    owner = peerId;
    config = c;
    g_world->channel.api.addConnectionLostCallback(peerId, ScreenLost);
    answer({true, c.monitorIndex, c.encoderCodec});
    changed.notify_all();
}

// Stopping an idle screen succeeds; only the owner may stop a running one.
bool FakeScreen::Stop(uint64_t peerId) {
    std::lock_guard guard(mutex);
    if (!running) return true;
    if (owner != peerId) return false;
    running = false;
    return true;
}

// Only the owner of a running stream may switch, and only monitorIndex changes.
bool FakeScreen::SwitchMonitor(uint64_t peerId, uint8_t monitorIndex) {
    std::lock_guard guard(mutex);
    if (!running || owner != peerId) return false;
    config.monitorIndex = monitorIndex;
    return true;
}

// The static counter gives each test a new client id, so the host never meets an id from an
// earlier test whose peer it may still be freeing.
void PeerLinkTest::SetUp() {
    static std::atomic<uint64_t> next{kFirstClientId};
    {
        HostWorld& world = World();
        std::lock_guard guard(world.emulators.launcher.mutex);
        world.emulators.launcher.starts.clear();
    }
    clientId_ = next++;
    {
        std::lock_guard guard(g_viewer.mutex);
        g_viewer.messages.clear();
        g_viewer.consumed = 0;
        g_viewer.callerPeerId = 0;
        g_viewer.open = false;
    }
    World().app->Hold(std::nullopt);
    World().app->Clear();
    {
        HostWorld& world = World();
        std::lock_guard guard(world.lanPeers.mutex);
        world.lanPeers.records.clear();
    }
    {
        std::lock_guard guard(screen().mutex);
        screen().running = false;
        screen().lostCalls = 0;
    }
    // Published last, after every reset, so LanPeerAddress answers for the new viewer only once
    // its state is clean.
    g_viewer.clientId = clientId_;
}

// Held replies are released first, so a host waiting on the app does not block the disconnect.
void PeerLinkTest::TearDown() {
    HoldAppReplies(std::nullopt);
    DisconnectViewer();
}

void PeerLinkTest::HoldAppReplies(std::optional<uint16_t> type) { World().app->Hold(type); }

// Order matters: the engine stops before its pointer is cleared under the lock, and the host must
// free the peer before the engine is released. The client id is kept, so a following ConnectViewer
// reuses both id and address.
void PeerLinkTest::DisconnectViewer() {
    if (!viewer_) return;
    viewer_->Stop();
    EXPECT_TRUE(viewer_->WaitStopped(std::chrono::seconds(5)));
    {
        std::lock_guard guard(g_viewer.mutex);
        g_viewer.engine = nullptr;
    }
    EXPECT_TRUE(WaitHostPeerFreed());
    viewer_.reset();
    std::lock_guard guard(g_viewer.mutex);
    g_viewer.callerPeerId = 0;
    g_viewer.open = false;
}

bool PeerLinkTest::ConnectViewer() {
    channel::EngineOptions options;
    // Longer than the slowest offer seen; ConnectViewer waits 35 s so that the engine's own
    // timeout comes first.
    options.loopbackOnly = true;
    // Generous: on a loaded machine under the thread sanitizer, making the offer (with its
    // certificate) alone has taken seven seconds.
    options.openTimeout = std::chrono::seconds(30);
    std::string error;
    // The engine gets the four plain-function callbacks above and -1 as its last argument.
    viewer_ = channel::Engine::Start({ViewerSignal, ViewerData, ViewerState, ViewerAlloc, -1}, options, &error);
    if (!viewer_) {
        ADD_FAILURE() << error;
        return false;
    }
    g_viewer.engine = viewer_.get();
    // A result of 0 means no caller peer was made.
    if (viewer_->CreateCallerPeer(false) == 0) return false;
    std::unique_lock lock(g_viewer.mutex);
    return g_viewer.changed.wait_for(lock, std::chrono::seconds(35), [] { return g_viewer.open; });
}

// Sends to the caller id learnt from signalling; a nonzero result fails the test through
// ASSERT_EQ, which returns only from this function.
void PeerLinkTest::SendFromViewer(const Bytes& message) {
    uint64_t caller;
    {
        std::lock_guard guard(g_viewer.mutex);
        caller = g_viewer.callerPeerId;
    }
    ASSERT_EQ(viewer_->Send(caller, message.data(), message.size()), 0);
}

// Takes the next unconsumed message and advances past it even when it differs from expected, so
// later waits see the messages after it.
bool PeerLinkTest::WaitHostMessage(const Bytes& expected, std::chrono::milliseconds timeout) {
    std::unique_lock lock(g_viewer.mutex);
    const bool arrived =
        g_viewer.changed.wait_for(lock, timeout, [] { return g_viewer.messages.size() > g_viewer.consumed; });
    if (!arrived) {
        ADD_FAILURE() << "no message from the host";
        return false;
    }
    const Bytes& got = g_viewer.messages[g_viewer.consumed++];
    EXPECT_EQ(got, expected);
    return got == expected;
}

// Returns a copy of the next unconsumed message and advances the cursor; nothing is consumed on
// timeout.
std::optional<Bytes> PeerLinkTest::NextHostMessage(std::chrono::milliseconds timeout) {
    std::unique_lock lock(g_viewer.mutex);
    if (!g_viewer.changed.wait_for(lock, timeout, [] { return g_viewer.messages.size() > g_viewer.consumed; }))
        return std::nullopt;
    return g_viewer.messages[g_viewer.consumed++];
}

void PeerLinkTest::ExpectNoMoreHostMessages() {
    // Reports each message that arrived but was never taken, without consuming them.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::lock_guard guard(g_viewer.mutex);
    for (size_t i = g_viewer.consumed; i < g_viewer.messages.size(); ++i)
        ADD_FAILURE() << "unexpected message from the host: " << ::testing::PrintToString(g_viewer.messages[i]);
}

// With a null out, only the arrival of the message is checked.
bool PeerLinkTest::WaitAppMessage(uint16_t type, AppMessage* out, std::chrono::milliseconds timeout) {
    const std::optional<Bytes> payload = World().app->WaitFor(type, timeout);
    if (payload && out) *out = {type, *payload};
    return payload.has_value();
}

std::optional<uint8_t> PeerLinkTest::GrantedAccess(uint64_t peerId) {
    char info[4096];
    // The engine writes its peers as a JSON array into a 4096-byte buffer. The result is nullopt
    // when that text does not parse as an array or when no entry has the id.
    const uint32_t length = channel().getAllPeersInfo(info, sizeof info);
    Json::Value peers;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(info, info + length, &peers, &errors) || !peers.isArray()) return std::nullopt;
    for (const Json::Value& peer : peers)
        if (peer["id"].asUInt64() == peerId) return static_cast<uint8_t>(peer["access"].asUInt());
    return std::nullopt;
}

bool PeerLinkTest::WaitHostPeerFreed(std::chrono::milliseconds timeout) {
    // Polls until the engine no longer knows the test's client id.
    return vantric::test::WaitUntil([&] { return !channel().getPeerFromId(clientId_); }, timeout);
}

void PeerLinkTest::AddLanRecord(uint64_t peerId, std::chrono::steady_clock::time_point registered) {
    HostWorld& world = World();
    {
        std::lock_guard guard(world.lanPeers.mutex);
        world.lanPeers.records.emplace_back(peerId, registered);
    }
    // Setting the event wakes the host's peer watcher to prune at once.
    world.peerListEvent.Set();
}

std::vector<uint64_t> PeerLinkTest::LanRecords() {
    HostWorld& world = World();
    std::lock_guard guard(world.lanPeers.mutex);
    std::vector<uint64_t> ids;
    // Ids are returned in insertion order, which the LAN records test compares exactly.
    for (const auto& record : world.lanPeers.records) ids.push_back(record.first);
    return ids;
}

// Takes the same lock as readSettings, so the host never reads a half-made change.
void PeerLinkTest::SetSettings(const std::function<void(SettingsRecord&)>& change) {
    std::lock_guard guard(World().settingsMutex);
    change(World().settings);
}

PeerHost& PeerLinkTest::host() { return *World().host; }
const ChannelApi& PeerLinkTest::channel() { return World().channel.api; }
FakeScreen& PeerLinkTest::screen() { return World().screen; }

std::vector<std::u16string> PeerLinkTest::LaunchedRoms() {
    HostWorld& world = World();
    std::lock_guard guard(world.emulators.launcher.mutex);
    std::vector<std::u16string> roms;
    // Every start must use kEmulatorExe; only starts with exactly one argument, the ROM name, are
    // collected.
    for (const ProgramStart& start : world.emulators.launcher.starts) {
        EXPECT_EQ(start.path, Utf16ToUtf8(kEmulatorExe));
        if (start.arguments.size() == 1) roms.push_back(Utf8ToUtf16(start.arguments[0]));
    }
    return roms;
}

}  // namespace vantric::service::test

// Real peers on loopback: the host side is libchannel.so driven through its exports with
// the host's callbacks (one engine per process), the viewer side a second engine in this
// process. Signalling crosses through the host's LAN route; the desktop app is a pipe
// server in the test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine.h"
#include "libs/channel/binding/channel_binding.h"
#include "service/remote/peers/peer_host.h"
#include "tests/support/pipe/recording_pipe_server.h"

namespace vantric::service::test {

using Bytes = std::vector<uint8_t>;

inline constexpr char16_t kEmulatorExe[] = u"/opt/emu/emu";
inline constexpr int32_t kAccountId = 7;
// The handle the desktop app gives every virtual camera.
inline constexpr uint64_t kVirtualCameraHandle = 0x0A0B0C0D01020304ull;

using AppMessage = vantric::test::RecordedRequest;

// A viewer's message: its leading bytes, then text (the JSON of a camera request, say).
Bytes PrefixedText(Bytes prefix, std::string_view text);

// The screen stream as the host sees it, stopped by the peer's lost callback like the real one.
class FakeScreen : public ScreenStreamControl {
public:
    void Start(uint64_t peerId, const StreamConfig& config, bool open, const StartAnswer& answer) override;
    bool Stop(uint64_t peerId) override;
    bool SwitchMonitor(uint64_t peerId, uint8_t monitorIndex) override;

    std::mutex mutex;
    std::condition_variable changed;
    bool running = false;
    uint64_t owner = 0;
    StreamConfig config;
    int lostCalls = 0;
};

class PeerLinkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Connects a new viewer; returns false when its channel did not open in time.
    bool ConnectViewer();
    // Ends the viewer and waits until the host freed its peer; ConnectViewer may follow
    // (the same client id and address).
    void DisconnectViewer();
    void SendFromViewer(const Bytes& message);
    // Waits for the next message from the host that `match` accepts (earlier ones are kept).
    bool WaitHostMessage(const Bytes& expected, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool WaitAppMessage(uint16_t type, AppMessage* out = nullptr,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The next message from the host, or none within the timeout.
    std::optional<Bytes> NextHostMessage(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits a moment and checks that the host sent nothing more than what was waited for.
    void ExpectNoMoreHostMessages();
    // The desktop app answers no message of that type until HoldAppReplies(nullopt).
    void HoldAppReplies(std::optional<uint16_t> type);
    bool WaitHostPeerFreed(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The access the host granted a peer, as the engine lists it under its own lock: a peer's
    // record may be freed once the peer ends, and a test holds nothing that orders it.
    std::optional<uint8_t> GrantedAccess(uint64_t peerId);
    void SetSettings(const std::function<void(SettingsRecord&)>& change);
    // The LAN records as the service's holder keeps them, pruned by the host's peer watcher.
    void AddLanRecord(uint64_t peerId, std::chrono::steady_clock::time_point registered);
    std::vector<uint64_t> LanRecords();

    PeerHost& host();
    const ChannelApi& channel();
    FakeScreen& screen();
    // The ROM names the emulator library started kEmulatorExe with. The one listed emulator
    // is kEmulatorExe ("Emu") with the ROM "game.rom".
    std::vector<std::u16string> LaunchedRoms();
    uint64_t hostPeerId() const { return clientId_; }

    uint64_t clientId_ = 0;
    std::shared_ptr<channel::Engine> viewer_;
};

}  // namespace vantric::service::test

// Two data-channel engines in this process, joined by a signalling relay that checks every
// text and can drop or alter them. Side 0 calls, side 1 answers.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "channel/channel.h"
#include "engine.h"
#include "libs/channel/binding/channel_binding.h"

namespace vantric::channel::test {

// The calls a test makes on one side, bound to the exports of libchannel.so or to an
// Engine object.
struct SideApi {
    std::function<uint64_t()> createCaller;
    std::function<int(uint64_t clientId, uint64_t peerId, const std::string& text)> messageFromPeer;
    std::function<int(uint64_t peerId, const std::vector<uint8_t>& bytes)> send;
    std::function<bool(uint64_t peerId)> isOpen;
    std::function<uint32_t()> connectedCount;
    std::function<RtcPeer*(uint64_t peerId)> peerFromId;
    std::function<int(uint64_t peerId, RtcConnectionLostCallback callback)> addLost;
    std::function<int(uint64_t peerId, RtcConnectionLostCallback callback)> removeLost;
    std::function<void(uint64_t peerId)> disconnect;
    std::function<uint32_t(char* buffer, uint32_t capacity)> peersInfo;
    std::function<int(const std::string& text)> updateIce;
};

// What the callbacks of one side saw.
struct SideRecord {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;  // "alloc", "open", "closed", "free" in call order
    std::vector<std::vector<uint8_t>> messages;
    std::vector<uint64_t> lost;        // ids given to the first lost callback
    std::vector<uint64_t> lostSecond;  // ids given to the second lost callback
    uint64_t peerId = 0;               // the id of the last peer a callback named
    RtcPeer* openPeer = nullptr;
};

struct RelayOptions {
    bool dropEveryOther = false;
    bool alterCallerFingerprint = false;
};

inline constexpr uint64_t kAnswererPeerId = 0x0102030405060708ull;
inline constexpr uint64_t kViewerClientId = 0x1122334455667788ull;

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Side 0 through the exports of the built library (one per process, given `event`), or
    // an engine.
    void StartExportSide(int event = -1);
    void StartEngineSide(int side, EngineOptions options);

    // Waits (bounded) until `done` holds for the side's record; by default longer than a
    // peer's open time-out.
    bool WaitFor(int side, const std::function<bool(SideRecord&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(40));
    bool WaitOpen(int side) {
        return WaitFor(side, [](SideRecord& r) { return r.openPeer != nullptr; });
    }
    static EngineOptions LoopbackOptions();

    SideApi api_[2];
    std::shared_ptr<Engine> engines_[2];
    std::optional<ChannelBinding> exportSide_;  // the built library, when side 0 uses it

public:
    static SideRecord records_[2];
    static RelayOptions relay_;
    static std::atomic<int> relayed_[2];
    static SideApi* apis_[2];
};

// Lost callbacks that record into records_[side].lost and .lostSecond.
extern void (*const kLostFirst[2])(uint64_t);
extern void (*const kLostSecond[2])(uint64_t);

}  // namespace vantric::channel::test

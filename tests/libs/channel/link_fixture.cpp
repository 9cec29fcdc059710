#include "link_fixture.h"

#include <cstdlib>
#include <optional>

#include "signal_message.h"

namespace vantric::channel::test {

SideRecord LinkTest::records_[2];
RelayOptions LinkTest::relay_;
std::atomic<int> LinkTest::relayed_[2];
SideApi* LinkTest::apis_[2];

namespace {

// Flips one hex digit of the SHA-256 fingerprint inside a description part.
std::string AlterFingerprint(const std::string& text) {
    std::optional<SignalMessage> message = DecodeSignal(text);
    if (!message) return text;
    const size_t at = message->sdp.find("a=fingerprint:sha-256 ");
    if (at == std::string::npos) return text;
    char& digit = message->sdp[at + 22];
    digit = digit == 'A' ? 'B' : 'A';
    return EncodeSignal(*message);
}

template <int Side>
int OnSendSignal(RtcPeer* peer, const char* text, uint32_t length) {
    EXPECT_LE(length, kMaxSignalText);
    EXPECT_TRUE(length > 0 && text[0] == '{' && text[length - 1] == '}');
    std::string message(text, length);
    EXPECT_TRUE(DecodeSignal(message)) << message;
    {
        std::lock_guard lock(LinkTest::records_[Side].mutex);
        LinkTest::records_[Side].peerId = peer->peerId;
    }
    if (LinkTest::relay_.dropEveryOther && LinkTest::relayed_[Side]++ % 2 == 0) return 0;
    if (Side == 0 && LinkTest::relay_.alterCallerFingerprint) message = AlterFingerprint(message);
    if (Side == 0) {
        LinkTest::apis_[1]->messageFromPeer(kViewerClientId, kAnswererPeerId, message);
    } else {
        uint64_t callerId;
        {
            std::lock_guard lock(LinkTest::records_[0].mutex);
            callerId = LinkTest::records_[0].peerId;
        }
        LinkTest::apis_[0]->messageFromPeer(0, callerId, message);
    }
    return 0;
}

template <int Side>
void Record(const std::function<void(SideRecord&)>& change) {
    SideRecord& record = LinkTest::records_[Side];
    std::lock_guard lock(record.mutex);
    change(record);
    record.changed.notify_all();
}

template <int Side>
int OnData(RtcPeer*, const uint8_t* bytes, uint32_t length) {
    Record<Side>([&](SideRecord& r) { r.messages.emplace_back(bytes, bytes + length); });
    return 0;
}

template <int Side>
void OnPeerState(RtcPeer* peer, int state) {
    Record<Side>([&](SideRecord& r) {
        r.events.push_back(state == kRtcPeerOpen ? "open" : state == kRtcPeerClosed ? "closed" : "other");
        if (state == kRtcPeerOpen) r.openPeer = peer;
    });
}

template <int Side>
int OnPeerAlloc(RtcPeer* peer, int create) {
    Record<Side>([&](SideRecord& r) {
        r.events.push_back(create ? "alloc" : "free");
        r.peerId = peer->peerId;
    });
    return 0;
}

template <int Side>
void OnLost(uint64_t peerId) {
    Record<Side>([&](SideRecord& r) { r.lost.push_back(peerId); });
}

template <int Side>
void OnLostSecond(uint64_t peerId) {
    Record<Side>([&](SideRecord& r) { r.lostSecond.push_back(peerId); });
}

template <int Side>
EngineCallbacks Callbacks() {
    return {OnSendSignal<Side>, OnData<Side>, OnPeerState<Side>, OnPeerAlloc<Side>, -1};
}

}  // namespace

void LinkTest::SetUp() {
    for (auto& record : records_) {
        std::lock_guard lock(record.mutex);
        record.events.clear();
        record.messages.clear();
        record.lost.clear();
        record.lostSecond.clear();
        record.peerId = 0;
        record.openPeer = nullptr;
    }
    relay_ = {};
    relayed_[0] = relayed_[1] = 0;
    apis_[0] = &api_[0];
    apis_[1] = &api_[1];
}

void LinkTest::TearDown() {
    if (exportSide_) exportSide_->api.cleanup();
    for (auto& engine : engines_) {
        if (!engine) continue;
        engine->Stop();
        EXPECT_TRUE(engine->WaitStopped(std::chrono::seconds(5)));
    }
}

EngineOptions LinkTest::LoopbackOptions() {
    EngineOptions options;
    options.loopbackOnly = true;
    // Generous: on a loaded machine under the thread sanitizer, making the offer (with its
    // certificate) alone has taken seven seconds.
    options.openTimeout = std::chrono::seconds(30);
    return options;
}

void LinkTest::StartExportSide(int event) {
    setenv("QUOREL_RTC_LOOPBACK", "1", 1);
    std::string missing;
    exportSide_ = BindChannel(CHANNEL_LIBRARY_DIR, &missing);
    ASSERT_TRUE(exportSide_) << missing;
    const ChannelApi& a = exportSide_->api;
    ASSERT_TRUE(a.createCallerPeer && a.getPeerFromId && a.addConnectionLostCallback &&
                a.removeConnectionLostCallback && a.updateIceServer);
    ASSERT_EQ(a.init(OnSendSignal<0>, OnData<0>, OnPeerState<0>, OnPeerAlloc<0>, event), 0);
    api_[0].createCaller = [create = a.createCallerPeer] { return create(0); };
    api_[0].messageFromPeer = [message = a.messageFromPeer](uint64_t client, uint64_t id, const std::string& text) {
        return message(client, id, text.data(), static_cast<uint32_t>(text.size()));
    };
    api_[0].send = [send = a.sendToDataChannel](uint64_t id, const std::vector<uint8_t>& bytes) {
        return send(id, bytes.data(), static_cast<uint32_t>(bytes.size()));
    };
    api_[0].isOpen = [available = a.isDataChannelAvailable](uint64_t id) { return available(id) != 0; };
    api_[0].connectedCount = a.getConnectedPeerCount;
    api_[0].peerFromId = a.getPeerFromId;
    api_[0].addLost = a.addConnectionLostCallback;
    api_[0].removeLost = a.removeConnectionLostCallback;
    api_[0].disconnect = a.disconnectPeer;
    api_[0].peersInfo = a.getAllPeersInfo;
    api_[0].updateIce = [ice = a.updateIceServer](const std::string& text) {
        return ice(text.data(), static_cast<uint32_t>(text.size()));
    };
}

void LinkTest::StartEngineSide(int side, EngineOptions options) {
    std::string error;
    engines_[side] = Engine::Start(side == 0 ? Callbacks<0>() : Callbacks<1>(), options, &error);
    ASSERT_TRUE(engines_[side]) << error;
    Engine* engine = engines_[side].get();
    SideApi& api = api_[side];
    api.createCaller = [engine] { return engine->CreateCallerPeer(false); };
    api.messageFromPeer = [engine](uint64_t client, uint64_t id, const std::string& text) {
        return engine->MessageFromPeer(client, id, text);
    };
    api.send = [engine](uint64_t id, const std::vector<uint8_t>& bytes) {
        return engine->Send(id, bytes.data(), bytes.size());
    };
    api.isOpen = [engine](uint64_t id) { return engine->IsOpen(id); };
    api.connectedCount = [engine] { return engine->ConnectedCount(); };
    api.peerFromId = [engine](uint64_t id) { return engine->PeerFromId(id); };
    api.addLost = [engine](uint64_t id, RtcConnectionLostCallback cb) { return engine->AddLostCallback(id, cb); };
    api.removeLost = [engine](uint64_t id, RtcConnectionLostCallback cb) { return engine->RemoveLostCallback(id, cb); };
    api.disconnect = [engine](uint64_t id) { engine->Disconnect(id); };
    api.peersInfo = [engine](char* buffer, uint32_t capacity) { return engine->AllPeersInfo(buffer, capacity); };
    api.updateIce = [engine](const std::string& text) { return engine->UpdateIceServers(text); };
}

bool LinkTest::WaitFor(int side, const std::function<bool(SideRecord&)>& done, std::chrono::milliseconds timeout) {
    SideRecord& record = records_[side];
    std::unique_lock lock(record.mutex);
    return record.changed.wait_for(lock, timeout, [&] { return done(record); });
}

// Lost-callback trampolines for the tests.
void (*const kLostFirst[2])(uint64_t) = {OnLost<0>, OnLost<1>};
void (*const kLostSecond[2])(uint64_t) = {OnLostSecond<0>, OnLostSecond<1>};

}  // namespace vantric::channel::test

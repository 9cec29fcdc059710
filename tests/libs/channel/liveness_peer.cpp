/*
 * Runs one side of a data channel as a child process that speaks a line protocol over stdin and
 * stdout. The engine callbacks report signalling texts and peer state changes through Say. The
 * main loop passes each "signal" text it reads to the engine until it reads "stop" or reaches end
 * of input. It then ends the streamer, stops the engine and exits with 0 only if the engine
 * stopped within ten seconds. g_side is shared by the engine callbacks, the streamer thread and
 * the main loop; its atomics carry the peer id and the open flag between those threads.
 */
#include "liveness_peer.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine.h"
#include "platform/sync/named_thread.h"

namespace vantric::channel::test {
namespace {

// The answerer passes these two ids with every signalling text it receives; the caller passes
// client 0 and the id that CreateCallerPeer returned.
constexpr uint64_t kAnswererPeerId = 0x0A0B0C0D0E0F1011ull;
constexpr uint64_t kClientId = 0x2233445566778899ull;
constexpr size_t kChunk = 16384;
// 1 << 20 is 1,048,576 bytes; Stream pauses while the engine holds more than this for the peer.
constexpr uint64_t kMostBuffered = 1 << 20;

struct PeerSide {
    std::mutex outputMutex;
    std::shared_ptr<Engine> engine;
    bool caller = false;
    std::atomic<uint64_t> peerId{0};
    std::atomic<bool> open{false};
    std::atomic<bool> quit{false};
};

// The callbacks given to Engine::Start are plain functions with no context argument, so they reach
// the engine and the state through this global.
PeerSide g_side;

// Each line is written whole and flushed under the lock, so the rig's reader sees it at once and
// lines from engine threads never interleave with those of the main thread.
void Say(const std::string& line) {
    std::lock_guard lock(g_side.outputMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void OnLost(uint64_t) { Say("lost"); }

// Signalling texts are compact JSON: one line each.
int OnSendSignal(RtcPeer*, const char* text, uint32_t length) {
    Say("signal " + std::string(text, length));
    return 0;
}

int OnData(RtcPeer*, const uint8_t*, uint32_t) { return 0; }

void OnPeerState(RtcPeer* peer, int state) {
    if (state == kRtcPeerOpen) {
        // peerId is stored before open is set, so once Stream sees open it also sees this id.
        g_side.peerId = peer->peerId;
        g_side.engine->AddLostCallback(peer->peerId, OnLost);
        g_side.open = true;
        Say("open");
    } else if (state == kRtcPeerClosed) {
        g_side.open = false;
        Say("closed");
    }
}

int OnPeerAlloc(RtcPeer*, int) { return 0; }

// Sends while the peer is open, never more than kMostBuffered ahead of the network.
void Stream() {
    // Each send is 16384 bytes of 0x5A.
    const std::vector<uint8_t> message(kChunk, 0x5A);
    while (!g_side.quit) {
        const uint64_t peer = g_side.peerId;
        // Short-circuiting means BufferedAmount and Send are never called while the peer is
        // closed. It sleeps 5 ms when the peer is closed, over the limit or the send fails, and
        // otherwise sends again at once.
        if (!g_side.open || g_side.engine->BufferedAmount(peer) > kMostBuffered ||
            g_side.engine->Send(peer, message.data(), message.size()) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

}  // namespace

int RunLivenessPeer(const std::vector<std::string>& args) {
    // Exit code 2 means bad arguments and 3 means the engine would not start.
    if (args.empty() || (args[0] != "caller" && args[0] != "answerer")) {
        std::cerr << "liveness peer: caller or answerer?\n";
        return 2;
    }
    g_side.caller = args[0] == "caller";
    const bool streaming = args.size() > 1 && args[1] == "stream";
    EngineOptions options;
    options.loopbackOnly = true;
    std::string error;
    g_side.engine = Engine::Start({OnSendSignal, OnData, OnPeerState, OnPeerAlloc, -1}, options, &error);
    if (!g_side.engine) {
        std::cerr << "liveness peer: " << error << "\n";
        return 3;
    }
    std::thread streamer;
    if (streaming) streamer = platform::StartThread("liveness stream", Stream);
    if (g_side.caller) g_side.peerId = g_side.engine->CreateCallerPeer(false);

    for (std::string line; std::getline(std::cin, line);) {
        // "signal " is 7 characters, hence substr(7).
        if (line.rfind("signal ", 0) == 0) {
            const std::string text = line.substr(7);
            if (g_side.caller) {
                g_side.engine->MessageFromPeer(0, g_side.peerId, text);
            } else {
                g_side.engine->MessageFromPeer(kClientId, kAnswererPeerId, text);
            }
        } else if (line == "stop") {
            break;
        }
    }
    // quit is set and the streamer joined before Stop, so Stream no longer calls into the engine
    // while it stops.
    g_side.quit = true;
    if (streamer.joinable()) streamer.join();
    g_side.engine->Stop();
    const bool stopped = g_side.engine->WaitStopped(std::chrono::seconds(10));
    Say(stopped ? "stopped" : "not stopped");
    return stopped ? 0 : 1;
}

}  // namespace vantric::channel::test

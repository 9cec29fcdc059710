// Raw sound from a phone on the LAN: 16-bit big-endian PCM, one packet per UDP datagram,
// played one packet per device callback. Only the newest datagram waits: when the device
// falls two behind it skips to the last one received. Datagrams from any other address than
// the phone that switched the mode are dropped.
//
// Threads: the receiving thread ("lan-audio") owns the socket and the device; SDL's audio
// thread runs the callback; the slot ring is guarded by its mutex.
#pragma once

#include <SDL_audio.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket_handle.h"
#include "platform/sync/event.h"
#include "projector/lan/lan_protocol.h"
#include "projector/sound/pcm_device.h"

namespace vantric::projector {

class LanAudio {
public:
    // The parameters were checked when they were read (ParseLanAudioParams).
    LanAudio(const LanAudioParams& params, std::function<uint32_t()> allowedPeer);
    ~LanAudio();
    LanAudio(const LanAudio&) = delete;
    LanAudio& operator=(const LanAudio&) = delete;

    // Binds the sound port; false when it cannot (the sound thread is not started then).
    bool Start(const std::string& bindAddress, uint16_t port);
    void Stop();

private:
    static constexpr int kSlots = 2;

    void Run();
    static void Callback(void* self, Uint8* stream, int length);
    void Fill(Uint8* stream, int length);
    // Under lock_: the next datagram into `out`, its length, or -1 when none waits.
    int TakeDatagram(std::vector<uint8_t>& out);

    const LanAudioParams params_;
    std::function<uint32_t()> allowedPeer_;
    platform::SocketHandle socket_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    PcmDevice device_;
    platform::Event datagramReady_{true, false};

    std::mutex lock_;
    std::vector<std::vector<uint8_t>> slots_;
    std::vector<uint32_t> slotLengths_;
    uint64_t written_ = 0;  // datagrams stored
    uint64_t read_ = 0;     // datagrams played
    // SDL's audio thread only.
    std::vector<uint8_t> playing_;
};

}  // namespace vantric::projector

// Raw 16-bit big-endian sound a peer sends through the service: the pipe worker queues each
// media packet, a thread joins the packets into units and queues them for the device, and
// SDL's callback plays one unit per call (the device's buffer holds one packet's samples).
//
// Threads: Push runs on the pipe worker; the PCM thread ("pcm-stream") owns the
// reassembler and the device; SDL's audio thread runs the callback.
#pragma once

#include <SDL_audio.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "common/media/packet_reassembler.h"
#include "common/pipe/message_queue.h"
#include "platform/sync/event.h"
#include "projector/pipe/player_protocol.h"
#include "projector/sound/pcm_device.h"

namespace vantric::projector {

class PcmStream {
public:
    static constexpr uint32_t kRingSlots = 20;
    static constexpr uint32_t kSlotCapacity = kMaxPcmPacketBytes;

    // The parameters were checked when the request was read (ParseInit).
    explicit PcmStream(const PcmStreamParams& params);
    ~PcmStream();
    PcmStream(const PcmStream&) = delete;
    PcmStream& operator=(const PcmStream&) = delete;

    bool Start();
    // Queues one media packet; a packet above kSlotCapacity is dropped.
    void Push(std::span<const uint8_t> packet);
    void Stop();

private:
    void Run();
    static void Callback(void* self, Uint8* stream, int length);
    void Fill(Uint8* stream, int length);

    const PcmStreamParams params_;
    MessageQueue input_{kRingSlots, kSlotCapacity};
    platform::Event packetQueued_{true, false};
    MessageQueue output_{kRingSlots, kSlotCapacity};
    platform::Event unitQueued_{true, false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
    PcmDevice device_;
    // PCM thread only.
    PacketReassembler reassembler_;
    // SDL's audio thread only.
    std::vector<uint8_t> unit_ = std::vector<uint8_t>(kSlotCapacity);
};

}  // namespace vantric::projector

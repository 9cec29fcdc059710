/*
 * Moves sound through three stages linked by two MessageQueues. Push copies each packet into
 * input_ and wakes the PCM thread. Run, on that thread, opens the device, passes the queued
 * packets through the reassembler and queues each complete unit in output_. Fill, on SDL's audio
 * thread, copies one unit into the device buffer per callback. Stop sets stop_ and wakes the
 * thread before it joins it.
 */
#include "projector/pipe/pcm_stream.h"

#include <algorithm>
#include <cstring>

#include <SDL_thread.h>

#include "platform/sync/named_thread.h"

namespace vantric::projector {
namespace {

constexpr int kWakeMs = 200;
// The callback waits this long for a unit before it plays silence, so closing the device
// never hangs on it.
constexpr int kUnitWaitMs = 100;

}  // namespace

PcmStream::PcmStream(const PcmStreamParams& params) : params_(params) {}

PcmStream::~PcmStream() { Stop(); }

bool PcmStream::Start() {
    // SDL frees a thread's error text on its own threads alone: this one is ours.
    thread_ = platform::StartThread("pcm-stream", [this] {
        Run();
        SDL_TLSCleanup();
    });
    return thread_.joinable();
}

void PcmStream::Push(std::span<const uint8_t> packet) {
    input_.Push(packet.data(), static_cast<uint32_t>(packet.size()));
    packetQueued_.Set();
}

void PcmStream::Stop() {
    stop_ = true;
    packetQueued_.Set();
    if (thread_.joinable()) thread_.join();
}

void PcmStream::Run() {
    if (device_.Open(params_.sampleRate, params_.channels, params_.packetBytes, &PcmStream::Callback, this)) {
        std::vector<uint8_t> packet(kSlotCapacity);
        while (!stop_) {
            // The wait is bounded, so stop_ is seen within kWakeMs even if a Set is missed.
            packetQueued_.Wait(kWakeMs);
            packetQueued_.Reset();
            for (uint32_t length;
                 !stop_ && (length = input_.Pop(packet.data())) != MessageQueue::kEmpty && length > 0;) {
                const uint8_t* unit = nullptr;
                size_t unitLength = 0;
                if (reassembler_.Push(packet.data(), length, unit, unitLength) != PacketReassembler::kUnitReady)
                    continue;
                output_.Push(unit, static_cast<uint32_t>(unitLength));
                unitQueued_.Set();
            }
        }
    }
    // Close runs even when Open failed.
    device_.Close();
}

void PcmStream::Callback(void* self, Uint8* stream, int length) { static_cast<PcmStream*>(self)->Fill(stream, length); }

void PcmStream::Fill(Uint8* stream, int length) {
    // The buffer is zeroed first, so a missing unit plays silence and a short unit is padded with
    // it. A unit longer than the buffer is cut to its length.
    std::memset(stream, 0, static_cast<size_t>(length));
    uint32_t unitLength = output_.Pop(unit_.data());
    if (unitLength == MessageQueue::kEmpty) {
        // The wait is bounded by kUnitWaitMs, so the audio thread never blocks for long on an
        // empty queue.
        unitQueued_.Wait(kUnitWaitMs);
        unitQueued_.Reset();
        unitLength = output_.Pop(unit_.data());
        if (unitLength == MessageQueue::kEmpty) return;
    }
    std::memcpy(stream, unit_.data(), std::min<size_t>(unitLength, static_cast<size_t>(length)));
}

}  // namespace vantric::projector

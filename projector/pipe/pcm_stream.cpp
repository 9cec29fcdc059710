#include "projector/pipe/pcm_stream.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "platform/sync/named_thread.h"

namespace vantric::projector {
namespace {

constexpr char kLog[] = "projector";
constexpr int kWakeMs = 200;
// The callback waits this long for a unit before it plays silence, so closing the device
// never hangs on it.
constexpr int kUnitWaitMs = 100;

}  // namespace

PcmStream::PcmStream(const PcmStreamParams& params) : params_(params) {}

PcmStream::~PcmStream() { Stop(); }

uint16_t PcmStream::DeviceSamples(const PcmStreamParams& params) {
    const uint32_t samples = params.packetBytes / (2 * params.channels);
    return static_cast<uint16_t>(samples + (samples & 1));
}

bool PcmStream::Start() {
    thread_ = platform::StartThread("pcm-stream", [this] { Run(); });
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

bool PcmStream::OpenDevice() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        VLOG_ERROR(kLog, "Failed to open audio: %s", SDL_GetError());
        return false;
    }
    audioStarted_ = true;
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(params_.sampleRate);
    // SDL converts from big-endian itself: the device is opened without format changes, so
    // the bytes copied into its buffer are always what it expects.
    wanted.format = AUDIO_S16MSB;
    wanted.channels = static_cast<Uint8>(params_.channels);
    wanted.samples = DeviceSamples(params_);
    wanted.callback = &PcmStream::Callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ == 0) {
        VLOG_ERROR(kLog, "Failed to open audio: %s", SDL_GetError());
        return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void PcmStream::Run() {
    if (OpenDevice()) {
        std::vector<uint8_t> packet(kSlotCapacity);
        while (!stop_) {
            packetQueued_.Wait(kWakeMs);
            packetQueued_.Reset();
            for (uint32_t length; !stop_ && (length = input_.Pop(packet.data())) != MessageQueue::kEmpty && length > 0;) {
                const uint8_t* unit = nullptr;
                size_t unitLength = 0;
                if (reassembler_.Push(packet.data(), length, unit, unitLength) != PacketReassembler::kUnitReady)
                    continue;
                output_.Push(unit, static_cast<uint32_t>(unitLength));
                unitQueued_.Set();
            }
        }
    }
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
    if (audioStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioStarted_ = false;
}

void PcmStream::Callback(void* self, Uint8* stream, int length) { static_cast<PcmStream*>(self)->Fill(stream, length); }

void PcmStream::Fill(Uint8* stream, int length) {
    std::memset(stream, 0, static_cast<size_t>(length));
    uint32_t unitLength = output_.Pop(unit_.data());
    if (unitLength == MessageQueue::kEmpty) {
        unitQueued_.Wait(kUnitWaitMs);
        unitQueued_.Reset();
        unitLength = output_.Pop(unit_.data());
        if (unitLength == MessageQueue::kEmpty) return;
    }
    std::memcpy(stream, unit_.data(), std::min<size_t>(unitLength, static_cast<size_t>(length)));
}

}  // namespace vantric::projector

// The phone's sound command.
#include <bit>
#include <cstring>

#include "base/byte_io.h"
#include "service/core/audio/audio_capture.h"

namespace vantric::service {
namespace {

// The op byte is cast without a range check, so a value other than 0, 1 or 2 matches no case in
// the switch and the command is dropped with no answer.
enum class AudioControlOp : uint8_t { GetVolume = 0, SetVolume = 1, StreamControl = 2 };
enum class StreamControlOp : uint8_t { StartLoopback = 1, StopLoopback = 2 };

}  // namespace

void AudioCapture::HandleAudioControl(std::span<const uint8_t> payload,
                                      const std::function<void(std::span<const uint8_t>)>& answer) {
    ByteReader r(payload);
    const auto op = static_cast<AudioControlOp>(r.U8());
    // An empty payload fails here and nothing is done.
    if (!r.ok()) return;
    switch (op) {
        case AudioControlOp::GetVolume: {
            const float volume = MasterVolume().value_or(-1.0f);
            uint8_t bytes[sizeof(float)];
            // memcpy keeps the float's bit pattern as it is in memory, so no byte swap happens on
            // the way out.
            std::memcpy(bytes, &volume, sizeof(bytes));
            answer(bytes);
            return;
        }
        case AudioControlOp::SetVolume: {
            const uint32_t bits = r.U32Be();
            // The four bytes are read big-endian and reinterpreted bit for bit, e.g. 0x3F000000
            // becomes 0.5; a payload too short for them changes nothing.
            if (r.ok()) SetMasterVolume(std::bit_cast<float>(bits));
            return;
        }
        case AudioControlOp::StreamControl: {
            const auto control = static_cast<StreamControlOp>(r.U8());
            if (!r.ok()) return;
            // The lock is taken only once the control byte has been read, and it is held across
            // the start or stop call, as the stream operations require of callers.
            std::lock_guard lock(Lock());
            if (control == StreamControlOp::StartLoopback) {
                const uint8_t adpcm = r.U8();
                // Peer 0 means the loop captures and encodes but sends nothing, and Opus is never
                // asked for here; the start result is not reported back.
                if (r.ok()) StartLoopbackStream(0, adpcm != 0, false);
            } else if (control == StreamControlOp::StopLoopback) {
                // Passing true also drops the current owner's connection-lost callback, whichever
                // peer that is.
                StopLoopbackStream(true);
            }
            return;
        }
    }
}

}  // namespace vantric::service

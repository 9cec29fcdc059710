// A record stream of 32-bit float samples read in blocks of a fixed number of frames.
//
// Threads: libpulse's loop thread gathers what the server sends; one reader thread calls
// ReadBlock; Interrupt may be called from any other thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/audio/pulse_server.h"

namespace vantric::platform {

class PulseConnection;

struct PulseRecordSpec {
    std::string device;  // a source name, "@DEFAULT_MONITOR@" or "@DEFAULT_SOURCE@"
    uint32_t rate = 48000;
    uint8_t channels = 2;
    uint32_t blockFrames = 480;  // frames per ReadBlock
};

class PulseRecordStream {
public:
    enum class ReadResult { Block, Interrupted, Failed };

    // The stream, connected and paused until Start; null with the reason in `error`.
    static std::unique_ptr<PulseRecordStream> Open(const PulseServer& server, const PulseRecordSpec& spec,
                                                   PulseError& error);
    ~PulseRecordStream();
    PulseRecordStream(const PulseRecordStream&) = delete;
    PulseRecordStream& operator=(const PulseRecordStream&) = delete;

    const PulseRecordSpec& spec() const { return spec_; }
    // Lets the server send. False when the stream or the server failed.
    bool Start();
    // Waits for the next block (blockFrames x channels samples, interleaved) and fills
    // `block`, which must hold that many. Gaps the server reports come as zeros.
    ReadResult ReadBlock(std::span<float> block);
    // Makes the waiting and every later ReadBlock return Interrupted.
    void Interrupt();

private:
    struct State;
    PulseRecordStream(std::unique_ptr<PulseConnection> connection, const PulseRecordSpec& spec);

    std::unique_ptr<PulseConnection> connection_;
    PulseRecordSpec spec_;
    std::unique_ptr<State> state_;
};

}  // namespace vantric::platform

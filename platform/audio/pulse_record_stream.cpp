/*
 * Records float samples from a PulseAudio source. Open connects, makes a corked record stream
 * whose read callback appends every fragment to State's deque, and waits until the stream is
 * ready. Start uncorks the stream. ReadBlock then sleeps on the loop's condition until a whole
 * block is queued, and takes that block from the front. The loop thread touches State only in
 * callbacks, and callers only through Locked, so all access happens under the loop's lock.
 */
#include "platform/audio/pulse_record_stream.h"

#include <pulse/context.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include "base/log.h"
#include "platform/audio/pulse_connection.h"

namespace vantric::platform {

// Filled by the loop thread, emptied by the reader; both under the loop's lock.
struct PulseRecordStream::State {
    // This is a copy of the connection's loop, so callbacks given only State can signal.
    pa_threaded_mainloop* loop = nullptr;
    // It stays null until Open makes the stream. The destructor checks it.
    pa_stream* stream = nullptr;
    std::deque<float> samples;
    size_t capacity = 0;  // samples kept at most; the oldest go first when a reader is late
    // Set by Interrupt and never cleared, so every later ReadBlock returns Interrupted.
    bool interrupted = false;
};

namespace {

void OnStreamState(pa_stream* stream, void* user) {
    LoopCallback seen(pa_stream_get_context(stream));
    // The signal wakes Open's wait loop to check the stream's new state.
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0);
}

void OnSuccess(pa_stream* stream, int, void* user) {
    LoopCallback seen(pa_stream_get_context(stream));
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0);
}

}  // namespace

PulseRecordStream::PulseRecordStream(std::unique_ptr<PulseConnection> connection, const PulseRecordSpec& spec)
    : connection_(std::move(connection)), spec_(spec), state_(std::make_unique<State>()) {}

std::unique_ptr<PulseRecordStream> PulseRecordStream::Open(const PulseServer& server, const PulseRecordSpec& spec,
                                                           PulseError& error) {
    auto connection = PulseConnection::Open(server, "capture", error);
    if (!connection) return nullptr;
    std::unique_ptr<PulseRecordStream> r(new PulseRecordStream(std::move(connection), spec));
    PulseConnection& c = *r->connection_;
    State& s = *r->state_;
    s.loop = c.loop();
    // For example, at 48000 Hz with 2 channels, the cap is 96000 samples.
    s.capacity = static_cast<size_t>(spec.rate) * spec.channels;  // one second

    // This lock is declared after r, so on an early return it unlocks before r's destructor, which
    // takes the lock itself.
    PulseConnection::Locked lock(c);
    const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32LE, spec.rate, spec.channels};
    s.stream = pa_stream_new(c.context(), spec.device.c_str(), &sampleSpec, nullptr);
    if (!s.stream) {
        error = PulseError::Failed;
        VLOG_ERROR("audio", "record stream for %s cannot be made", spec.device.c_str());
        return nullptr;
    }
    pa_stream_set_state_callback(s.stream, &OnStreamState, s.loop);
    pa_stream_set_read_callback(
        s.stream,
        [](pa_stream* stream, size_t, void* user) {
            LoopCallback seen(pa_stream_get_context(stream));
            auto* state = static_cast<State*>(user);
            const void* data = nullptr;
            size_t bytes = 0;
            // Peeking repeats until the buffer is empty. A null pointer with a nonzero size marks
            // a hole, which is filled with the same count of zeros. Each fragment that was peeked
            // is dropped before the next peek.
            while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
                const size_t count = bytes / sizeof(float);
                if (data) {
                    const auto* first = static_cast<const float*>(data);
                    state->samples.insert(state->samples.end(), first, first + count);
                } else {
                    state->samples.insert(state->samples.end(), count, 0.0f);  // a gap
                }
                pa_stream_drop(stream);
            }
            // The oldest samples are trimmed. With a cap of 96000 and 96480 queued, the first 480
            // go.
            if (state->samples.size() > state->capacity)
                state->samples.erase(
                    state->samples.begin(),
                    state->samples.begin() + static_cast<long>(state->samples.size() - state->capacity));
            // The signal wakes a ReadBlock waiting for data.
            pa_threaded_mainloop_signal(state->loop, 0);
        },
        &s);

    // With 480 frames, 2 channels and 4-byte floats, a block is 3840 bytes, which is requested as
    // the fragment size.
    const uint32_t blockBytes = spec.blockFrames * spec.channels * static_cast<uint32_t>(sizeof(float));
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(s.capacity * sizeof(float));
    // Minus one leaves these fields to the server.
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = blockBytes;
    // The stream starts corked, so no data arrives before Start.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(s.stream, spec.device.c_str(), &attr, flags) < 0) {
        error = c.LastError();
        return nullptr;
    }
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(s.stream);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state)) {
            error = c.LastError();
            if (error == PulseError::None) error = PulseError::Failed;
            VLOG_WARN("audio", "record stream of %s: %s", spec.device.c_str(), PulseErrorText(error));
            return nullptr;
        }
        c.Wait();
    }
    error = PulseError::None;
    return r;
}

// Both callbacks are cleared under the lock before the disconnect, so the loop thread cannot reach
// State afterwards. Members are destroyed after this body, state_ before connection_.
PulseRecordStream::~PulseRecordStream() {
    if (!state_->stream) return;
    {
        PulseConnection::Locked lock(*connection_);
        pa_stream_set_read_callback(state_->stream, nullptr, nullptr);
        pa_stream_set_state_callback(state_->stream, nullptr, nullptr);
        pa_stream_disconnect(state_->stream);
        pa_stream_unref(state_->stream);
    }
    state_->stream = nullptr;
}

bool PulseRecordStream::Start() {
    PulseConnection::Locked lock(*connection_);
    if (pa_stream_get_state(state_->stream) != PA_STREAM_READY) return false;
    // Uncorking counts as done once the operation finishes. OnSuccess ignores the success flag.
    return connection_->Await(pa_stream_cork(state_->stream, 0, &OnSuccess, state_->loop));
}

PulseRecordStream::ReadResult PulseRecordStream::ReadBlock(std::span<float> block) {
    // For example, 480 frames of 2 channels make 960 samples. A larger block is accepted, but only
    // its front is filled.
    const size_t wanted = static_cast<size_t>(spec_.blockFrames) * spec_.channels;
    if (block.size() < wanted) return ReadResult::Failed;
    PulseConnection::Locked lock(*connection_);
    State& s = *state_;
    for (;;) {
        // Interrupt is checked first, so it wins even when a block is already queued. A failed
        // stream is reported only once the queued samples run short.
        if (s.interrupted) return ReadResult::Interrupted;
        if (s.samples.size() >= wanted) break;
        if (pa_stream_get_state(s.stream) != PA_STREAM_READY || !connection_->Alive()) return ReadResult::Failed;
        connection_->Wait();
    }
    std::copy_n(s.samples.begin(), wanted, block.begin());
    s.samples.erase(s.samples.begin(), s.samples.begin() + static_cast<long>(wanted));
    return ReadResult::Block;
}

void PulseRecordStream::Interrupt() {
    PulseConnection::Locked lock(*connection_);
    state_->interrupted = true;
    // The signal wakes a ReadBlock sleeping in Wait, so it can see the flag.
    pa_threaded_mainloop_signal(state_->loop, 0);
}

}  // namespace vantric::platform

/*
 * Reads and sets the default sink's volume, and describes the default source. Each function opens
 * its own PulseConnection and holds it locked for the whole call. Every query passes libpulse an
 * answer struct on the stack that carries the loop pointer. The callback fills the struct and
 * signals the loop, and Await sleeps until the operation ends.
 */
#include "platform/audio/pulse_devices.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/thread-mainloop.h>
#include <pulse/volume.h>

#include <cmath>

#include "base/log.h"
#include "platform/audio/pulse_connection.h"

namespace vantric::platform {
namespace {

constexpr const char* kDefaultSink = "@DEFAULT_SINK@";
constexpr const char* kDefaultSource = "@DEFAULT_SOURCE@";

struct SinkAnswer {
    pa_threaded_mainloop* loop;
    bool found = false;
    pa_cvolume volume{};
};

void OnSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* user) {
    auto* answer = static_cast<SinkAnswer*>(user);
    LoopCallback seen(context);
    // Info callbacks come once per entry and once more with eol nonzero. Only an entry is
    // recorded, but every call signals.
    if (eol == 0 && info) {
        answer->found = true;
        answer->volume = info->volume;
    }
    pa_threaded_mainloop_signal(answer->loop, 0);
}

struct SourceAnswer {
    pa_threaded_mainloop* loop;
    bool found = false;
    bool monitor = false;
    PulseSourceShape shape{};
};

void OnSourceInfo(pa_context* context, const pa_source_info* info, int eol, void* user) {
    auto* answer = static_cast<SourceAnswer*>(user);
    LoopCallback seen(context);
    if (eol == 0 && info) {
        answer->found = true;
        // A source that monitors no sink has PA_INVALID_INDEX here, so any other value marks a
        // monitor.
        answer->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        answer->shape.channels = info->sample_spec.channels;
        answer->shape.rate = info->sample_spec.rate;
    }
    pa_threaded_mainloop_signal(answer->loop, 0);
}

struct SetAnswer {
    pa_threaded_mainloop* loop;
    bool ok = false;
};

void OnSet(pa_context* context, int success, void* user) {
    auto* answer = static_cast<SetAnswer*>(user);
    LoopCallback seen(context);
    answer->ok = success != 0;
    pa_threaded_mainloop_signal(answer->loop, 0);
}

// The default sink's volume, with the connection locked.
std::optional<pa_cvolume> ReadSinkVolume(PulseConnection& c) {
    // If the server answers without an entry, for example when there is no default sink, found
    // stays false and nullopt is returned.
    SinkAnswer answer{c.loop(), false, {}};
    if (!c.Await(pa_context_get_sink_info_by_name(c.context(), kDefaultSink, &OnSinkInfo, &answer)) || !answer.found)
        return std::nullopt;
    return answer.volume;
}

}  // namespace

std::optional<float> DefaultSinkVolume(const PulseServer& server) {
    PulseError error;
    auto c = PulseConnection::Open(server, "volume", error);
    if (!c) return std::nullopt;
    PulseConnection::Locked lock(*c);
    const std::optional<pa_cvolume> volume = ReadSinkVolume(*c);
    if (!volume) {
        VLOG_WARN("audio", "the default sink's volume cannot be read");
        return std::nullopt;
    }
    // The loudest channel is taken over normal volume. Channels at 32768 and 65536, with
    // PA_VOLUME_NORM 65536, give 1.0.
    return static_cast<float>(pa_cvolume_max(&*volume)) / static_cast<float>(PA_VOLUME_NORM);
}

bool SetDefaultSinkVolume(const PulseServer& server, float volume) {
    // NaN is rejected before the clamp, because fmax would turn it silently into 0.
    if (std::isnan(volume)) return false;
    volume = std::fmin(std::fmax(volume, 0.0f), 1.0f);
    PulseError error;
    auto c = PulseConnection::Open(server, "volume", error);
    if (!c) return false;
    PulseConnection::Locked lock(*c);
    std::optional<pa_cvolume> current = ReadSinkVolume(*c);
    if (!current) {
        VLOG_WARN("audio", "the default sink's volume cannot be set: no default sink");
        return false;
    }
    // For example, 0.5 gives lround(0.5 x 65536) = 32768, which is half of normal.
    const auto raw = static_cast<pa_volume_t>(std::lround(volume * static_cast<float>(PA_VOLUME_NORM)));
    // The volume just read supplies the channel count, and every one of its channels gets the same
    // value.
    pa_cvolume_set(&*current, current->channels, raw);
    SetAnswer answer{c->loop(), false};
    if (!c->Await(pa_context_set_sink_volume_by_name(c->context(), kDefaultSink, &*current, &OnSet, &answer)) ||
        !answer.ok) {
        VLOG_WARN("audio", "the sound server refused the new volume");
        return false;
    }
    return true;
}

std::optional<PulseSourceShape> DefaultInputSource(const PulseServer& server, PulseError& error) {
    auto c = PulseConnection::Open(server, "microphone", error);
    if (!c) return std::nullopt;
    PulseConnection::Locked lock(*c);
    SourceAnswer answer{c->loop(), false, false, {}};
    if (!c->Await(pa_context_get_source_info_by_name(c->context(), kDefaultSource, &OnSourceInfo, &answer))) {
        error = c->LastError();
        // A failed query with no error recorded on the context still reports Failed rather than
        // None.
        if (error == PulseError::None) error = PulseError::Failed;
        return std::nullopt;
    }
    // An entry that is a monitor is treated as if there were no input at all.
    if (!answer.found || answer.monitor) {
        error = PulseError::NoDevice;
        return std::nullopt;
    }
    error = PulseError::None;
    return answer.shape;
}

}  // namespace vantric::platform

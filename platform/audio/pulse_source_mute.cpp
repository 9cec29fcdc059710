/*
 * Flips the mute of the default source when it is a real input. On one locked connection, it first
 * reads the source's mute state and name, then sets the opposite state by that name. It returns
 * the new state, or nullopt on any failure.
 */
#include "platform/audio/pulse_source_mute.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/thread-mainloop.h>

#include <string>

#include "base/log.h"
#include "platform/audio/pulse_connection.h"

namespace vantric::platform {
namespace {

struct SourceState {
    pa_threaded_mainloop* loop = nullptr;
    bool found = false;
    bool monitor = false;
    bool muted = false;
    std::string name;
};

void OnSourceInfo(pa_context* context, const pa_source_info* info, int eol, void* user) {
    auto* state = static_cast<SourceState*>(user);
    LoopCallback seen(context);
    if (eol == 0 && info) {
        state->found = true;
        state->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        state->muted = info->mute != 0;
        // A null name is stored as empty, which the check below treats as no microphone.
        state->name = info->name ? info->name : "";
    }
    pa_threaded_mainloop_signal(state->loop, 0);
}

struct MuteAnswer {
    pa_threaded_mainloop* loop;
    bool ok = false;
};

void OnMuteSet(pa_context* context, int success, void* user) {
    auto* answer = static_cast<MuteAnswer*>(user);
    LoopCallback seen(context);
    answer->ok = success != 0;
    pa_threaded_mainloop_signal(answer->loop, 0);
}

}  // namespace

std::optional<bool> ToggleDefaultSourceMute(const PulseServer& server) {
    PulseError error;
    auto c = PulseConnection::Open(server, "microphone mute", error);
    if (!c) return std::nullopt;
    PulseConnection::Locked lock(*c);
    SourceState state;
    state.loop = c->loop();
    const bool read =
        c->Await(pa_context_get_source_info_by_name(c->context(), "@DEFAULT_SOURCE@", &OnSourceInfo, &state));
    // A failed query, a missing entry, a monitor source or an empty name all count as no
    // microphone, and nothing is changed.
    if (!read || !state.found || state.monitor || state.name.empty()) {
        VLOG_INFO("audio", "no microphone to mute");
        return std::nullopt;
    }
    const bool mute = !state.muted;
    MuteAnswer answer{c->loop()};
    // The change is addressed by the name just read rather than the default alias, so it reaches
    // the source whose state was read.
    if (!c->Await(
            pa_context_set_source_mute_by_name(c->context(), state.name.c_str(), mute ? 1 : 0, &OnMuteSet, &answer)) ||
        !answer.ok) {
        VLOG_WARN("audio", "the sound server refused to %s the microphone", mute ? "mute" : "unmute");
        return std::nullopt;
    }
    return mute;
}

}  // namespace vantric::platform

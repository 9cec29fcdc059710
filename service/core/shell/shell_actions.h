// The shell and power actions a phone or a remote peer asks for by a one-byte code. Power
// states go to systemd; whatever belongs to the user's desktop (opening programs, the
// monitors, the lock, logging off) goes to the desktop app, which runs it in the user's
// session: the service never starts a user's program itself. Failures are not answered.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/service/power_control.h"
#include "service/core/shell/shell_action_codes.h"

namespace vantric {
class PipeEndpoint;
}

namespace vantric::service {

// The microphone (the default capture source) of the sound part.
class MicrophoneControl {
public:
    virtual ~MicrophoneControl() = default;
    // Mutes it when it is not muted (or its state cannot be read), else unmutes it.
    virtual void ToggleMute() = 0;
};

// The desktop app starts the default application of a freedesktop menu category when
// AppMsg::ShellExecute carries this verb with the category as its file.
inline constexpr std::u16string_view kLaunchCategoryVerb = u"launch";

class ShellActions {
public:
    // microphone may be null: code 8 then does nothing.
    ShellActions(PipeEndpoint& pipe, platform::PowerControl& power, MicrophoneControl* microphone)
        : pipe_(pipe), power_(power), microphone_(microphone) {}

    // HandleShellAction: codes 1 to 13; others do nothing.
    void Handle(uint8_t code);

private:
    void LaunchCategory(std::u16string_view category);
    void SessionAction(uint8_t code);

    PipeEndpoint& pipe_;
    platform::PowerControl& power_;
    MicrophoneControl* const microphone_;
};

}  // namespace vantric::service

// A PulseAudio server of one test: a null sink at 48 kHz stereo (the default sink), a 440 Hz
// sine playing into it, and a 440 Hz sine source as the default microphone, each optional;
// its own runtime folder with the socket where a session's has it (pulse/native). Stopped by
// pid.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/audio/pulse_server.h"
#include "tests/support/child_process.h"

namespace vantric::test {

inline constexpr double kToneHz = 440.0;

struct PulseServerOptions {
    bool playTone = true;    // module-sine into the null sink
    bool microphone = true;  // module-sine-source, the default source
    // Run the server as this user (the test must be root); the folder is given to it.
    std::optional<uid_t> uid{};
};

class PrivatePulseServer {
public:
    explicit PrivatePulseServer(PulseServerOptions options = {});
    ~PrivatePulseServer();
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    // False when the server did not come up (the reason was reported to the test).
    bool running() const { return running_; }
    // How this process reaches it (as its own user).
    platform::PulseServer server() const;
    // The folder that stands for the session's runtime folder (XDG_RUNTIME_DIR).
    const std::string& runtimeDir() const { return folder_.path(); }
    // Runs pactl against it; its standard output, or nullopt when it failed.
    std::optional<std::string> Pactl(const std::vector<std::string>& args) const;
    void Stop();

private:
    TempDir folder_;
    std::string socket_;
    pid_t pid_ = -1;
    bool running_ = false;
};

// Whether the pulseaudio program is installed.
bool PulseAudioInstalled();

}  // namespace vantric::test

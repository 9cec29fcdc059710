// Starting a program for a phone or a peer: in the desktop session, as the session's user,
// with an exact argument vector (never through a shell).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/session/session_provider.h"

namespace vantric::service {

struct ProgramStart {
    std::string path;
    std::vector<std::string> arguments;  // argv[1...]
    std::string workingDirectory;
};

class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    // True when the program was started.
    virtual bool Start(const ProgramStart& start) = 0;
};

// Starts programs in the session the chooser gives (none: nothing starts) with that
// session's environment and user. The started program is reaped by a thread of its own.
class SessionProgramLauncher : public ProgramLauncher {
public:
    using SessionChooser = std::function<std::optional<platform::SessionInfo>()>;
    explicit SessionProgramLauncher(SessionChooser session) : session_(std::move(session)) {}
    bool Start(const ProgramStart& start) override;

private:
    SessionChooser session_;
};

}  // namespace vantric::service

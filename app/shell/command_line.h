// The desktop app's command-line words: "silent" (start hidden, as the autostart entry
// does) and "qa" (make every program quit). Each argument is compared whole; others are
// ignored.
#pragma once

namespace vantric::app {

struct CommandLine {
    bool silent = false;
    bool quitAll = false;  // handled as soon as it is seen: later words are not read
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace vantric::app

// QuorelPlayer's entry: the mode is the first argument ("pipe" for a remote-desktop peer
// through the service, "use_sdl" or "use_gdi" for a phone on the LAN).
#pragma once

namespace vantric::projector {

// The process's exit code.
int RunProjector(int argc, char** argv);

}  // namespace vantric::projector

/*
 * Picks the projector's mode from the first argument and runs it until something ends it. The pipe
 * mode answers a peer's requests through the service's pipe with a PipePlayer, the LAN mode runs a
 * LanProjector, and the whiteboard mode runs its own loop. The pipe and LAN modes wire QuitSources
 * to the mode's quit, so a stop signal or the service's end ends them as their own quit would.
 */
#include "projector/projector_main.h"

#include <string>

#include "base/log.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_handler.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/pipe/service_uid.h"
#include "platform/service/control_signals.h"
#include "projector/board/whiteboard_mode.h"
#include "projector/lan/lan_projector.h"
#include "projector/pipe/pipe_player.h"
#include "projector/projector_folders.h"
#include "projector/quit_sources.h"

namespace vantric::projector {
namespace {

constexpr char kLog[] = "projector";

// The word as a command line would give it: one pair of enclosing quotes removed.
std::string ModeWord(int argc, char** argv) {
    if (argc < 2) return "unknown";
    std::string word = argv[1];
    // A word quoted whole, such as "pipe" in quotes, loses the quotes; a lone quote character of
    // size one stays as it is.
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"') word = word.substr(1, word.size() - 2);
    return word;
}

int RunPipeMode() {
    PipeEndpoint endpoint(kMediaCenterPipe, kServicePipe, PipeVariant::QuorelPlayer);
    // When the service's user id cannot be allowed on the endpoint, the mode exits with 3 before
    // anything is served.
    if (!AllowServiceUidFromEnvironment(endpoint)) return 3;
    PipePlayer player([&endpoint](std::span<const uint8_t> answer) {
        return endpoint.SendToService(answer.data(), static_cast<uint32_t>(answer.size()));
    });
    // Player and handler are set before the server starts and are cleared on every way out, before
    // the player's scope ends.
    SetPipePlayer(&player);
    SetPipeMessageHandler(HandlePlayerRequest);
    if (!endpoint.StartServer()) {
        VLOG_ERROR(kLog, "cannot serve the projector's pipe");
        SetPipeMessageHandler(nullptr);
        SetPipePlayer(nullptr);
        return 3;
    }
    VLOG_INFO(kLog, "serving the projector's pipe");
    QuitSources quitSources;
    // When the service has already ended, Start is false and the mode shuts down at once instead
    // of waiting for a quit.
    if (quitSources.Start([&player] { player.RequestQuit(); })) player.WaitForQuit();
    endpoint.StopServer();
    SetPipeMessageHandler(nullptr);
    SetPipePlayer(nullptr);
    player.Shutdown();
    return 0;
}

int RunLanMode() {
    LanProjector projector(ReadProjectorFolders());
    QuitSources quitSources;
    // An already ended service ends the LAN mode with exit code 0 before it runs.
    if (!quitSources.Start([&projector] { projector.RequestQuit(); })) return 0;
    return projector.Run();
}

}  // namespace

int RunProjector(int argc, char** argv) {
    // The service ends the projector with SIGTERM: taken by each mode's quit sources, so the
    // projector ends as its own quit would (the picture cache removed).
    if (!platform::BlockStopSignals()) VLOG_WARN(kLog, "stop signals end the projector at once");
    const std::string mode = ModeWord(argc, argv);
    SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
    if (mode == "pipe") return RunPipeMode();
    if (mode == "use_sdl") return RunLanMode();
    if (mode == "use_gdi") return RunWhiteboardMode(argc, argv, ReadProjectorFolders());
    VLOG_WARN(kLog, "unknown mode \"%s\"", mode.c_str());
    return 0;
}

}  // namespace vantric::projector

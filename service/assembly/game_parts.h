// The game library of the assembled service: packages come from the signed-in cloud account,
// each user's game folder is that user's home folder, and reports go to the UI program.
#pragma once

#include <atomic>
#include <functional>

#include "service/core/games/game_library.h"

namespace vantric::service {

struct ServiceRuntime;
class CloudAccount;

// runtime: the service's runtime once it is attached, else null.
GameLibraryConfig MakeGameLibraryConfig(std::function<ServiceRuntime*()> runtime,
                                        const std::atomic<CloudAccount*>& cloud);

}  // namespace vantric::service

/*
 * Routes the stop signals and the service's end to the one quit callback.
 */
#include "projector/quit_sources.h"

namespace vantric::projector {

bool QuitSources::Start(const std::function<void()>& quit) {
    stopSignals_.Start([quit](platform::ServiceControl) { quit(); }, -1, {});
    return service_.Start(quit);
}

}  // namespace vantric::projector

/*
 * Builds the emulator library from a session launcher and a phone check. Both are lambdas that ask
 * for the runtime at each call, so they work before and after the runtime is attached.
 */
#include "service/assembly/emulator_parts.h"

#include "platform/process/exe_path.h"
#include "service/core/host/service_runtime.h"

namespace vantric::service {

// The lambdas capture this and call runtime_ only when they run. runtime_ is declared before
// launcher_ and library_, so it is set before either is built.
EmulatorParts::EmulatorParts(const platform::Store& store, std::function<ServiceRuntime*()> runtime)
    : runtime_(std::move(runtime)),
      launcher_([this]() -> std::optional<platform::SessionInfo> {
          ServiceRuntime* rt = runtime_();
          if (!rt || !rt->sessions) return std::nullopt;
          // Asks for a session among the runtime's list with Active and Online given as the
          // accepted states. With no runtime or no session list there is no session.
          return platform::ChooseSession(rt->sessions->List(),
                                         {platform::SessionState::Active, platform::SessionState::Online});
      }),
      library_(EmulatorStore(store, platform::ExeDir()), launcher_,
               EmulatorServiceConfig::FromConfig([this](uint32_t address) {
                   ServiceRuntime* rt = runtime_();
                   // An address is a known phone only while both the runtime and its phone link
                   // exist.
                   return rt && rt->phone && rt->phone->IsKnownPhone(address);
               })) {}

}  // namespace vantric::service

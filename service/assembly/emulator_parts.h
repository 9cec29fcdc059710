// The emulator registry of the assembled service: programs start in the chosen desktop
// session as its user, and the phone service answers the phones the phone link knows.
#pragma once

#include <functional>

#include "platform/store/store.h"
#include "service/core/emulators/emulator_library.h"
#include "service/core/emulators/program_launcher.h"

namespace vantric::service {

struct ServiceRuntime;

class EmulatorParts {
public:
    // runtime: the service's runtime once it is attached, else null.
    EmulatorParts(const platform::Store& store, std::function<ServiceRuntime*()> runtime);
    EmulatorLibrary& library() { return library_; }

private:
    std::function<ServiceRuntime*()> runtime_;
    SessionProgramLauncher launcher_;
    EmulatorLibrary library_;
};

}  // namespace vantric::service

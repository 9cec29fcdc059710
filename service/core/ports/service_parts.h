// What the service host and its request handler take from the parts of the service that
// are built elsewhere (screen stream, sound, cloud account, remote-desktop host, relay,
// emulators, games, phone link extras). Every member defaults to that part's own failure
// answer, so an unset member never reports success.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/null_object.h"
#include "service/core/ports/camera_device_directory.h"
#include "service/core/ports/emulator_registry.h"
#include "service/core/ports/game_installer.h"
#include "service/core/ports/relay_control.h"
#include "service/core/ports/service_modules.h"

namespace vantric::service {

struct ServiceParts {
    // --- start-up and stop (never null) -------------------------------------------------
    ServiceModules* modules = &NullObject<ServiceModules>();

    // This PC's hardware id: 32 hexadecimal digits; empty when unknown.
    std::string hardwareId;

    // --- parts with interfaces of their own (never null) -------------------------------
    RelayControl* relay = &NullObject<RelayControl>();
    EmulatorRegistry* emulators = &NullObject<EmulatorRegistry>();
    GameInstaller* games = &NullObject<GameInstaller>();
    CameraDeviceDirectory* cameraDevices = &NullObject<CameraDeviceDirectory>();
};

}  // namespace vantric::service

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
#include "service/core/host/emulator_registry.h"
#include "service/core/host/game_installer.h"
#include "service/core/host/relay_control.h"
#include "service/core/host/service_modules.h"

namespace vantric::service {

inline constexpr uint32_t kAccountRecordSize = 2528;
inline constexpr uint32_t kConnectionRecordSize = 2904;

struct CheckInAnswer {
    bool ok = false;
    std::string error;  // sent back after a failure when not empty
};

struct ServiceParts {
    // --- start-up and stop (never null) -------------------------------------------------
    ServiceModules* modules = &NullObject<ServiceModules>();

    // --- cloud account -----------------------------------------------------------------
    std::function<CheckInAnswer(const std::string& email, const std::string& password)> login =
        [](const std::string&, const std::string&) { return CheckInAnswer{}; };
    std::function<CheckInAnswer(const std::string& token)> googleLogin = [](const std::string&) {
        return CheckInAnswer{};
    };
    std::function<void()> logout = [] {};
    // The 2528-byte account record; a signed-out (zeroed) record by default.
    std::function<std::vector<uint8_t>()> accountRecord = [] { return std::vector<uint8_t>(kAccountRecordSize); };
    std::function<std::vector<uint8_t>()> connectionRecord = [] {
        return std::vector<uint8_t>(kConnectionRecordSize);
    };
    std::function<void()> renewConnectionPassword = [] {};
    // 32 hexadecimal digits; empty when unknown.
    std::function<std::string()> hardwareId = [] { return std::string(); };
    std::function<std::string()> iceServerConfig = [] { return std::string(); };
    // Cloud API bodies; nullopt when not signed in or the request failed.
    std::function<std::optional<std::string>()> listCloudHosts = [] { return std::nullopt; };
    std::function<std::optional<std::string>()> credential = [] { return std::nullopt; };
    std::function<std::optional<std::string>(const std::string& hostId)> lookupHost = [](const std::string&) {
        return std::nullopt;
    };
    std::function<std::optional<std::string>()> updateHostAlias = [] { return std::nullopt; };
    std::function<void(const std::string& hostId)> removeCloudHost = [](const std::string&) {};
    std::function<std::optional<std::string>()> versionsDocument = [] { return std::nullopt; };
    std::function<std::optional<std::vector<uint8_t>>(const uint8_t* bytes, uint32_t length)> sha256 =
        [](const uint8_t*, uint32_t) { return std::nullopt; };

    // --- parts with interfaces of their own (never null) -------------------------------
    RelayControl* relay = &NullObject<RelayControl>();
    EmulatorRegistry* emulators = &NullObject<EmulatorRegistry>();
    GameInstaller* games = &NullObject<GameInstaller>();
};

}  // namespace vantric::service

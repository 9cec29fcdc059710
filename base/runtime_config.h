// Folders, ports, addresses and outside names of this installation, read once from the
// environment. Every fixed port and address of the protocols is a default here, so test
// instances run side by side; outside services are off while their setting is empty.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/log.h"

namespace vantric {

struct ServicePorts {
    uint16_t phone = 28451;                // UDP and TCP: phones, LAN discovery and hello
    uint16_t session = 28452;              // TCP: phone file and presentation sessions
    uint16_t processManager = 28453;       // TCP
    uint16_t projectorUdp = 28454;         // UDP (and TCP) of the LAN projector
    uint16_t projectorAudio = 28455;       // UDP
    uint16_t projectorHeartbeat = 28457;   // UDP: the projector's heartbeat
    uint16_t phoneSend = 28458;            // UDP, send only
    uint16_t emulator = 28459;             // TCP
    uint16_t projectorWhiteboard = 28460;  // TCP: the projector's whiteboard
    uint16_t relay = 27679;                // UDP, cloud relay
    uint16_t dsu = 26760;                  // UDP, pad data
};

// Runtime folders of a service and the per-user programs it starts (capture helper, desktop
// app, projector). The service's folder holds the service's pipe and the named objects the
// service makes for the session user. A program that runs as another user than the service
// keeps its own pipes and files in <service folder>/user/<uid>, which that user owns and the
// service makes before starting it; a program of the service's own user uses the service's
// folder itself. The service passes both folders to every program it starts.
std::string UserRuntimeDir(const std::string& serviceDir, uid_t serviceUid, uid_t uid);

// One variable of an environment; nullopt when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
// The service folder a program running as `uid` with that environment uses: its
// QUOREL_RUNTIME_DIR, else the default folder.
std::string RuntimeDirOf(uid_t uid, const EnvironmentLookup& environment);

struct RuntimeConfig {
    std::string runtimeDir;      // the service's folder: its pipe and the named objects
    std::string userRuntimeDir;  // this process's user's folder: the pipes and files it serves
    std::string dataDir;         // the settings store and caches
    std::string unitDir;         // where "install" writes the systemd unit
    std::string bindAddress;     // IPv4 address the listeners bind
    ServicePorts ports;
    std::string apiHostGlobal;  // host names of the web API (without scheme)
    std::string apiHostChina;
    std::string lanPassword;       // LAN viewer password while none is stored; empty: a random one made at first start
    std::string caFile;            // PEM bundle trusted for HTTPS; empty: libcurl's default bundle
    std::string analyticsUrl;      // base URL of the usage-event import service; empty: off
    std::string analyticsProject;  // project identifier of the import service
    std::string analyticsCredential;  // Base64 Basic credential of the import service
    std::string ipLookupUrl;          // public-address lookup service; empty: no lookup
    std::string defaultIceServers;    // JSON array of {"url","username","credential"}; empty: none
    std::string vaultKey;             // 64 hex digits: AES-256 key of the token vault; empty: this installation's own
    // A remote-desktop peer that has not signed in this long after it came is ended.
    uint32_t peerSignInLimitMs = 60000;
    LogLevel logLevel = LogLevel::Info;

    // The process-wide configuration, read from the environment on first use.
    static const RuntimeConfig& Get();
    // A configuration read from the environment now (tests, tools).
    static RuntimeConfig FromEnvironment();

    // `\\.\pipe\<name>` served by the service lives here.
    std::string PipePath(std::string_view pipeName) const;
    // Named events, mutexes and sections live here.
    std::string SharedObjectDir() const;
    std::string StorePath() const;
};

}  // namespace vantric

// Installing and removing games and extracting archives for the desktop app
// (ServiceOp::InstallGame, RemoveGame, ExtractArchive). Each takes the request's JSON text and
// gives the installer's result byte; by default the installer cannot start.
#pragma once

#include <cstdint>
#include <string>

namespace vantric::service {

class GameInstaller {
public:
    virtual ~GameInstaller() = default;
    virtual uint8_t Install(const std::string& json) { return 1; }
    virtual uint8_t Remove(const std::string& json) { return 1; }
    virtual uint8_t Extract(const std::string& json) { return 0xFE; }
};

}  // namespace vantric::service

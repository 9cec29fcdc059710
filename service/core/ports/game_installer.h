// Installing and removing games and extracting archives for the UI program
// (ServiceOp::InstallGame, RemoveGame, ExtractArchive). Each takes the request's JSON text and
// the requesting process as the pipe saw it, and gives the installer's result byte; by
// default the installer cannot start.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ipc/message_socket.h"

namespace vantric::service {

class GameInstaller {
public:
    virtual ~GameInstaller() = default;
    virtual uint8_t Install(const std::string& json, const platform::PeerCredentials& requester) { return 1; }
    virtual uint8_t Remove(const std::string& json, const platform::PeerCredentials& requester) { return 1; }
    virtual uint8_t Extract(const std::string& json, const platform::PeerCredentials& requester) { return 0xFE; }
};

}  // namespace vantric::service

// The ICE server list text (a JSON array of {"url","username","credential"}, or null) in
// the form webrtcbin takes: one STUN server and any number of TURN servers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantric::channel {

struct IceServers {
    std::string stunServer;                // "stun://host:port", or empty
    std::vector<std::string> turnServers;  // "turn://user:credential@host:port[?query]"
};

// The servers of the text, or nullopt when it is not an array (or null).
std::optional<IceServers> ParseIceServerConfig(std::string_view text);

// One entry's URL in webrtcbin form; nullopt for a scheme other than stun, turn, turns.
std::optional<std::string> StunUri(std::string_view url);
std::optional<std::string> TurnUri(std::string_view url, std::string_view username, std::string_view credential);

}  // namespace vantric::channel

// DTLS certificate fingerprints: the one a session description announces and the one of
// the certificate the remote side actually presented.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantric::channel {

// The SHA-256 fingerprint of "a=fingerprint:sha-256 AB:CD:..." in the description,
// upper-case with colons; nullopt when there is none.
std::optional<std::string> Sha256FingerprintOfSdp(std::string_view sdp);

// The SHA-256 fingerprint of the first certificate of a PEM text, in the same form.
std::optional<std::string> Sha256FingerprintOfPem(std::string_view pem);

}  // namespace vantric::channel

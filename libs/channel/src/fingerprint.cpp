/*
 * Reduces both fingerprint sources to one form, upper-case hex pairs joined by colons, so that
 * they compare as plain strings. For a session description the form is read from its first SHA-256
 * fingerprint attribute. For a PEM text it is computed by base64-decoding the first certificate
 * body to DER and hashing it with GLib's SHA-256 checksum.
 */
#include "fingerprint.h"

#include <glib.h>

#include <cctype>

namespace vantric::channel {
namespace {

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::optional<std::string> Sha256FingerprintOfSdp(std::string_view sdp) {
    static constexpr std::string_view kAttribute = "a=fingerprint:";
    // Every occurrence of the attribute is tried in turn, and at + 1 moves the search past the
    // current match. Lines naming another hash algorithm, or with no space, are skipped, and the
    // first SHA-256 line wins.
    for (size_t at = sdp.find(kAttribute); at != std::string_view::npos; at = sdp.find(kAttribute, at + 1)) {
        std::string_view line = sdp.substr(at + kAttribute.size());
        // The value runs to the first CR or LF, or to the end of the description when neither
        // follows.
        line = line.substr(0, line.find_first_of("\r\n"));
        const size_t space = line.find(' ');
        if (space == std::string_view::npos) continue;
        // Both sides are upper-cased, so "sha-256" and "SHA-256" match alike.
        if (Upper(line.substr(0, space)) != "SHA-256") continue;
        std::string_view value = line.substr(space + 1);
        while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
        return Upper(value);
    }
    return std::nullopt;
}

std::optional<std::string> Sha256FingerprintOfPem(std::string_view pem) {
    static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    const size_t begin = pem.find(kBegin);
    if (begin == std::string_view::npos) return std::nullopt;
    const size_t body = begin + kBegin.size();
    const size_t end = pem.find(kEnd, body);
    if (end == std::string_view::npos) return std::nullopt;
    std::string base64;
    // All whitespace between the markers, line breaks included, is removed so the base64 decodes
    // as one run.
    for (char c : pem.substr(body, end - body)) {
        if (!std::isspace(static_cast<unsigned char>(c))) base64 += c;
    }
    gsize derSize = 0;
    guchar* der = g_base64_decode(base64.c_str(), &derSize);
    // A body that decodes to no bytes yields nullopt, like missing markers.
    if (der == nullptr || derSize == 0) {
        g_free(der);
        return std::nullopt;
    }
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, der, derSize);
    guint8 digest[32];
    gsize digestSize = sizeof(digest);
    g_checksum_get_digest(checksum, digest, &digestSize);
    g_checksum_free(checksum);
    g_free(der);

    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Each digest byte becomes two hex digits with a colon between bytes, so 0xAB, 0x0C gives
    // "AB:0C"; 32 bytes give 95 characters.
    for (gsize i = 0; i < digestSize; ++i) {
        if (i) out += ':';
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

}  // namespace vantric::channel

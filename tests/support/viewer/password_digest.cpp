/*
 * Hashes a password's bytes with SHA-256 in a single OpenSSL EVP call.
 */
#include "tests/support/viewer/password_digest.h"

#include <openssl/evp.h>

namespace vantric::test {

std::vector<uint8_t> PasswordDigest(std::string_view password) {
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_Digest(password.data(), password.size(), digest.data(), &length, EVP_sha256(), nullptr);
    // Shrinks the maximum-size buffer to the 32 bytes SHA-256 writes.
    digest.resize(length);
    return digest;
}

}  // namespace vantric::test

// Encrypted 7z archives as 7-Zip writes them (AES-256 with a SHA-256 key), built byte by
// byte: libarchive's writer cannot encrypt 7z. Each file is stored in a folder of its own.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vantric::test {

struct Encrypted7z {
    std::vector<std::pair<std::string, std::string>> files;  // ASCII name, content
    size_t firstEncrypted = 0;                               // files before it are stored in the clear
    bool encryptedHeader = false;                            // the list of names encrypted too
};

// The archive's bytes.
std::string BuildEncrypted7z(const Encrypted7z& archive, const std::string& password);

}  // namespace vantric::test

// Writing X authority files for the tests.
#pragma once

#include <string>
#include <vector>

namespace vantric::test {

struct AuthorityEntry {
    unsigned short family = 0;  // FamilyLocal (256) or FamilyWild (65535)
    std::string address;
    std::string number;
    std::string name = "MIT-MAGIC-COOKIE-1";
    std::string data;
};

// Writes the entries to `path` (mode 0600); false when the file cannot be written.
bool WriteAuthorityFile(const std::string& path, const std::vector<AuthorityEntry>& entries);
std::string LocalHostName();

}  // namespace vantric::test

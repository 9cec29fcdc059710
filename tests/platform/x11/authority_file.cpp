/*
 * Builds X authority files for tests. WriteAuthorityFile opens the path for writing and restricts
 * it to mode 0600, then writes each AuthorityEntry as one Xauth record through libXau's
 * XauWriteAuth. LocalHostName gives the host name that tests put into FamilyLocal entries.
 */
#include "tests/platform/x11/authority_file.h"

#include <X11/Xauth.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace vantric::test {

bool WriteAuthorityFile(const std::string& path, const std::vector<AuthorityEntry>& entries) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    // The mode is set before any cookie is written. A failure here is only remembered, so the file
    // is still closed at the end.
    bool ok = fchmod(fileno(file), 0600) == 0;
    for (const AuthorityEntry& e : entries) {
        Xauth auth{};
        auth.family = e.family;
        auth.address_length = static_cast<unsigned short>(e.address.size());
        auth.address = const_cast<char*>(e.address.data());
        auth.number_length = static_cast<unsigned short>(e.number.size());
        auth.number = const_cast<char*>(e.number.data());
        auth.name_length = static_cast<unsigned short>(e.name.size());
        auth.name = const_cast<char*>(e.name.data());
        auth.data_length = static_cast<unsigned short>(e.data.size());
        auth.data = const_cast<char*>(e.data.data());
        // XauWriteAuth returns 1 on success. Once any step fails, && skips the remaining writes.
        ok = ok && XauWriteAuth(file, &auth) == 1;
    }
    // fclose runs first, so the file is closed even when an earlier step failed. A failed flush on
    // close also fails the whole write.
    return std::fclose(file) == 0 && ok;
}

std::string LocalHostName() {
    char name[256] = {};
    // Passing one byte less than the buffer size keeps the zero-initialised last byte as a
    // terminator, even if the name is truncated.
    gethostname(name, sizeof name - 1);
    return name;
}

}  // namespace vantric::test

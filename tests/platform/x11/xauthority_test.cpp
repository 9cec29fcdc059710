/*
 * Checks FindXAuthorization and its use by SessionDesktop. Files written with WriteAuthorityFile
 * are searched for the cookie entry of a display name. A file not owned by the given uid, a fifo,
 * a directory or a missing path is refused with an error. A private Xvfb that demands a cookie
 * must accept a connection with the right cookie and reject one with the wrong cookie.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xauth.h>

#include "platform/x11/session_desktop.h"
#include "platform/x11/xauthority.h"
#include "tests/platform/x11/authority_file.h"
#include "tests/support/child_process.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::platform::x11 {
namespace {

using test::AuthorityEntry;
using test::LocalHostName;
using test::WriteAuthorityFile;

// These are two distinct 16-byte cookies, so a test can tell which entry a lookup took.
const std::string kCookie("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 16);
const std::string kOtherCookie(16, '\x7f');

// Each lookup case has a label, the entries written, the display name asked for, and the expected
// cookie data.
struct LookupCase {
    const char* what;
    std::vector<AuthorityEntry> entries;
    std::string display;
    std::optional<std::string> cookie;  // none: no entry fits
};

class XAuthorityLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(XAuthorityLookup, FindsTheCookieForTheDisplay) {
    const LookupCase& c = GetParam();
    // Each case writes its own file in a fresh temporary directory. The file belongs to the
    // current user, whose uid is also passed to the lookup.
    test::TempDir dir;
    const std::string path = dir.path() + "/Xauthority";
    ASSERT_TRUE(WriteAuthorityFile(path, c.entries));
    std::string error;
    const auto found = FindXAuthorization(path, c.display, getuid(), error);
    // Finding nothing is not an error: error stays empty and only the optional is empty.
    EXPECT_EQ(error, "");
    ASSERT_EQ(found.has_value(), c.cookie.has_value());
    if (found) {
        EXPECT_EQ(found->name, "MIT-MAGIC-COOKIE-1");
        EXPECT_EQ(found->data, *c.cookie);
    }
}

// The names :7, :7.0 and unix:7 all fit the local host's entry for number 7. A named host fits
// only its own address, and a FamilyWild entry with an empty address and number fits any display.
// Entries for another protocol or number are skipped. With two entries, the one for 7 is chosen
// even though it comes second.
INSTANTIATE_TEST_SUITE_P(
    Cases, XAuthorityLookup,
    ::testing::Values(
        LookupCase{"local", {{FamilyLocal, LocalHostName(), "7", "MIT-MAGIC-COOKIE-1", kCookie}}, ":7", kCookie},
        LookupCase{"screen", {{FamilyLocal, LocalHostName(), "7", "MIT-MAGIC-COOKIE-1", kCookie}}, ":7.0", kCookie},
        LookupCase{"unix", {{FamilyLocal, LocalHostName(), "7", "MIT-MAGIC-COOKIE-1", kCookie}}, "unix:7", kCookie},
        LookupCase{"other number",
                   {{FamilyLocal, LocalHostName(), "3", "MIT-MAGIC-COOKIE-1", kOtherCookie},
                    {FamilyLocal, LocalHostName(), "7", "MIT-MAGIC-COOKIE-1", kCookie}},
                   ":7",
                   kCookie},
        LookupCase{
            "other host", {{FamilyLocal, "elsewhere", "7", "MIT-MAGIC-COOKIE-1", kOtherCookie}}, ":7", std::nullopt},
        LookupCase{
            "named host", {{FamilyLocal, "elsewhere", "7", "MIT-MAGIC-COOKIE-1", kCookie}}, "elsewhere:7", kCookie},
        LookupCase{"wildcard", {{FamilyWild, "", "", "MIT-MAGIC-COOKIE-1", kCookie}}, ":7", kCookie},
        LookupCase{"other protocol",
                   {{FamilyLocal, LocalHostName(), "7", "XDM-AUTHORIZATION-1", kOtherCookie}},
                   ":7",
                   std::nullopt},
        LookupCase{
            "no display", {{FamilyLocal, LocalHostName(), "8", "MIT-MAGIC-COOKIE-1", kCookie}}, ":7", std::nullopt},
        LookupCase{"empty file", {}, ":7", std::nullopt}),
    [](const auto& info) {
        // gtest parameter names allow only letters, digits and underscores, so spaces in the
        // labels become underscores.
        std::string name = info.param.what;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

TEST(XAuthorityFile, RefusesFilesThatAreNotTheUsersOwn) {
    test::TempDir dir;
    const std::string path = dir.path() + "/Xauthority";
    ASSERT_TRUE(WriteAuthorityFile(path, {{FamilyWild, "", "", "MIT-MAGIC-COOKIE-1", kCookie}}));
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Each case is refused for a different reason: a uid other than the owner, a fifo, a
    // directory, and a path that does not exist. Every one must also set an error.
    const struct {
        std::string path;
        uid_t owner;
    } cases[] = {{path, getuid() + 1}, {fifo, getuid()}, {dir.path(), getuid()}, {dir.path() + "/missing", getuid()}};
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(FindXAuthorization(c.path, ":7", c.owner, error)) << c.path;
        EXPECT_NE(error, "") << c.path;
    }
    std::string error;
    // A display name without a colon is an error, unlike a well-formed display that simply has no
    // entry.
    EXPECT_FALSE(FindXAuthorization(path, "no-display", getuid(), error));
    EXPECT_NE(error, "");
}

// The server's file holds one wildcard entry, so Xvfb demands kCookie. The user's file stores the
// same cookie under the local host name and the server's number, which is known only once the
// server has started.
TEST(XAuthorityConnection, TheServerTakesOnlyItsCookie) {
    test::TempDir dir;
    const std::string serverFile = dir.path() + "/server";
    ASSERT_TRUE(WriteAuthorityFile(serverFile, {{FamilyWild, "", "", "MIT-MAGIC-COOKIE-1", kCookie}}));
    test::PrivateXvfb server(serverFile);
    ASSERT_NE(server.name(), "");

    const std::string userFile = dir.path() + "/user";
    ASSERT_TRUE(
        WriteAuthorityFile(userFile, {{FamilyLocal, LocalHostName(), server.number(), "MIT-MAGIC-COOKIE-1", kCookie}}));
    std::string error;
    const auto cookie = FindXAuthorization(userFile, server.name(), getuid(), error);
    ASSERT_TRUE(cookie) << error;
    auto desktop = SessionDesktop::Open(server.name(), cookie, error);
    ASSERT_TRUE(desktop) << error;
    EXPECT_EQ(desktop->CapsLockOn(), false);

    error.clear();
    // The server must reject a connection that brings the wrong cookie.
    EXPECT_FALSE(SessionDesktop::Open(server.name(), XAuthorization{"MIT-MAGIC-COOKIE-1", kOtherCookie}, error));
    EXPECT_NE(error, "");
    // The cookie is not left behind for the next connection.
    setenv("XAUTHORITY", (dir.path() + "/missing").c_str(), 1);
    // With no cookie given and XAUTHORITY pointing at a missing file, a successful connection
    // would mean the earlier cookie was still in effect.
    EXPECT_FALSE(SessionDesktop::Open(server.name(), std::nullopt, error));
    // Restores the environment for later tests in the same process.
    unsetenv("XAUTHORITY");
}

}  // namespace
}  // namespace vantric::platform::x11

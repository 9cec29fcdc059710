// The runtime folders of a root service and the per-user programs it starts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/runtime_config.h"
#include "platform/session/user_runtime_dir.h"
#include "tests/support/child_process.h"

namespace vantric::test {
namespace {

// The service's own uid gets the base folder itself, and any other uid gets base/user/<uid>. For
// example, service 1000 and uid 1001 give /run/quorel/user/1001.
TEST(UserRuntimeDir, TheServiceUserSharesTheServiceFolderEveryOtherUserHasOneOfTheirOwn) {
    struct Case {
        uid_t serviceUid;
        uid_t uid;
        std::string folder;
    } cases[] = {
        {0, 0, "/run/quorel"},
        {0, 1000, "/run/quorel/user/1000"},
        {1000, 1000, "/run/quorel"},
        {1000, 1001, "/run/quorel/user/1001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UserRuntimeDir("/run/quorel", c.serviceUid, c.uid), c.folder) << c.serviceUid << " " << c.uid;
}

TEST(UserRuntimeDir, TheServiceMakesTheUsersFolderForThatUserAlone) {
    // Handing a folder to uid 65534 with chown needs root.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand folders to other users";
    TempDir service;
    chmod(service.path().c_str(), 0755);
    const std::string folder = service.path() + "/user/65534";
    struct Case {
        const char* what;
        bool existsBefore;
    } cases[] = {{"made", false}, {"left by an earlier run with the wrong owner and mode", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second pass reuses the folder from the first and gives it root as owner and mode
        // 0777. PrepareUserRuntimeDir must then correct both the owner and the mode on a folder
        // that already exists.
        if (c.existsBefore) {
            ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
            ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        }
        const auto made = platform::PrepareUserRuntimeDir(service.path(), 65534, 65534);
        ASSERT_TRUE(made);
        EXPECT_EQ(*made, folder);
        struct stat info {};
        ASSERT_EQ(stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
        // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the
        // file-type bits.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
    }
    // The test runs as root, so uid 0 is the service's own user. It gets the service folder back,
    // and no user/0 folder is made.
    EXPECT_EQ(platform::PrepareUserRuntimeDir(service.path(), 0, 0), service.path());
    EXPECT_NE(access((service.path() + "/user/0").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace vantric::test

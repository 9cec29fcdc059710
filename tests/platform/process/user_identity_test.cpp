// RunAsUser on real folders: the work creates files with the user's uid, gid and groups,
// and only where that user may; the rest of the process keeps its own identity.
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/process/user_identity.h"
#include "tests/support/child_process.h"

namespace vantric::platform {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr gid_t kSharedGroup = 4321;  // a group only the identity under test is given

// One row of the table: the test folder's owner, group and mode, the supplementary groups given to
// the identity, and whether creating a file there should succeed.
struct FolderCase {
    const char* name;
    uid_t folderUid;
    gid_t folderGid;
    mode_t folderMode;
    std::vector<gid_t> groups;
    bool created;
};

TEST(RunAsUserTest, WorkHasTheUsersFileRights) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // The rows cover a write denied by mode, a write allowed by ownership, a write allowed only
    // through a supplementary group, and the same folder denied once that group is left out.
    const FolderCase cases[] = {
        {"root's folder", 0, 0, 0755, {kNogroup}, false},
        {"the user's folder", kNobody, kNogroup, 0755, {kNogroup}, true},
        {"a folder of a supplementary group", 0, kSharedGroup, 0770, {kNogroup, kSharedGroup}, true},
        {"that folder without the group", 0, kSharedGroup, 0770, {kNogroup}, false},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir root;
        // The parent folder must be searchable by the user, or every case would fail on the path
        // instead of on the folder's own rights.
        ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
        const std::string folder = root.path() + "/f";
        ASSERT_EQ(mkdir(folder.c_str(), c.folderMode), 0);
        ASSERT_EQ(chown(folder.c_str(), c.folderUid, c.folderGid), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);

        const UserIdentity identity{kNobody, kNogroup, c.groups};
        int created = -1;
        // The start values differ from the expected ones, so a getresuid that never ran would fail
        // the checks below.
        uid_t realUid = 1, effectiveUid = 0, savedUid = 1;
        const std::string file = folder + "/x";
        ASSERT_EQ(RunAsUser(identity,
                            [&] {
                                getresuid(&realUid, &effectiveUid, &savedUid);
                                // O_EXCL fails on an existing file, so created reflects this run
                                // alone.
                                created = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                                if (created >= 0) close(created);
                            }),
                  0);
        EXPECT_EQ(effectiveUid, kNobody);
        EXPECT_EQ(realUid, 0u);  // the user may not signal the thread
        EXPECT_EQ(savedUid, 0u);
        // Success must match the row exactly, so a denied row fails if the file gets created.
        EXPECT_EQ(created >= 0, c.created);
        struct stat st {};
        if (c.created) {
            ASSERT_EQ(stat(file.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, kNobody);
            // The owner and group come from the identity's uid and gid, not from the folder's
            // owner.
            EXPECT_EQ(st.st_gid, kNogroup);
        }
        // Once RunAsUser returns, this thread is root again and can still write to the folder.
        EXPECT_EQ(geteuid(), 0u);
        EXPECT_EQ(access(folder.c_str(), W_OK), 0);
    }
}

TEST(RunAsUserTest, OwnIdentityRunsDirectly) {
    bool ran = false;
    // The caller's own ids need no switch, so this test runs without root.
    EXPECT_EQ(RunAsUser(IdentityOf(geteuid(), getegid()), [&] { ran = true; }), 0);
    EXPECT_TRUE(ran);
}

TEST(IdentityOfTest, UnknownUserKeepsOnlyItsGroup) {
    // A uid with no user entry still gets its own gid as its single group.
    const UserIdentity identity = IdentityOf(3999999, 3999998);
    EXPECT_EQ(identity.groups, std::vector<gid_t>{3999998});
    // Given only a uid, IdentityOf returns an empty optional for an unknown user and, for uid 0,
    // an identity whose gid is 0.
    EXPECT_FALSE(IdentityOf(3999999));
    const auto self = IdentityOf(0);
    ASSERT_TRUE(self);
    EXPECT_EQ(self->gid, 0u);
}

}  // namespace
}  // namespace vantric::platform

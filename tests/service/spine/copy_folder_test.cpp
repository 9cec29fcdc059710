// ServiceOp::CopyFolderFiles on real folders: only regular files are copied, links are
// never followed, and a root service copies with the requesting user's rights.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "service/core/requests/copy_folder.h"
#include "tests/support/child_process.h"

namespace vantric::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class CopyFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(source());
        fs::create_directories(target());
        // Every test user must reach the folders.
        chmod(root_.path().c_str(), 0755);
    }
    std::string source() const { return root_.path() + "/source"; }
    std::string target() const { return root_.path() + "/target"; }

    TempDir root_;
};

TEST_F(CopyFolderTest, CopiesFilesOnlyAndReplacesExistingOnes) {
    WriteFile(source() + "/a.txt", "new a");
    WriteFile(source() + "/b.bin", std::string(200000, 'b'));
    fs::create_directories(source() + "/sub");
    WriteFile(source() + "/sub/inner.txt", "inner");
    WriteFile(root_.path() + "/outside.txt", "outside");
    fs::create_symlink(root_.path() + "/outside.txt", source() + "/link.txt");
    WriteFile(target() + "/a.txt", "old content that is longer");

    EXPECT_TRUE(service::CopyFolderFiles(source(), target(), getuid(), getgid()));
    EXPECT_EQ(ReadFile(target() + "/a.txt"), "new a");
    EXPECT_EQ(ReadFile(target() + "/b.bin"), std::string(200000, 'b'));
    EXPECT_FALSE(fs::exists(target() + "/sub"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(target() + "/link.txt")));
}

TEST_F(CopyFolderTest, NeverWritesThroughALinkInTheTarget) {
    WriteFile(source() + "/a.txt", "payload");
    WriteFile(root_.path() + "/victim.txt", "untouched");
    fs::create_symlink(root_.path() + "/victim.txt", target() + "/a.txt");

    EXPECT_FALSE(service::CopyFolderFiles(source(), target(), getuid(), getgid()));
    EXPECT_EQ(ReadFile(root_.path() + "/victim.txt"), "untouched");
}

TEST_F(CopyFolderTest, MissingFolderFails) {
    EXPECT_FALSE(service::CopyFolderFiles(source() + "/absent", target(), getuid(), getgid()));
    EXPECT_FALSE(service::CopyFolderFiles(source(), target() + "/absent", getuid(), getgid()));
}

// A root service acts with the user's rights: files the user cannot read and folders the
// user cannot write stay out of reach, and what is copied belongs to the user.
TEST_F(CopyFolderTest, RootServiceCopiesWithTheUsersRights) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    chmod(source().c_str(), 0755);
    WriteFile(source() + "/open.txt", "open");
    chmod((source() + "/open.txt").c_str(), 0644);

    // The target belongs to root: the user cannot write there.
    chmod(target().c_str(), 0755);
    EXPECT_FALSE(service::CopyFolderFiles(source(), target(), kNobody, kNogroup));
    EXPECT_FALSE(fs::exists(target() + "/open.txt"));

    ASSERT_EQ(chown(target().c_str(), kNobody, kNogroup), 0);
    EXPECT_TRUE(service::CopyFolderFiles(source(), target(), kNobody, kNogroup));
    struct stat st {};
    ASSERT_EQ(stat((target() + "/open.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(ReadFile(target() + "/open.txt"), "open");

    // A root-only file is not readable by the user.
    WriteFile(source() + "/secret.txt", "secret");
    chmod((source() + "/secret.txt").c_str(), 0600);
    EXPECT_FALSE(service::CopyFolderFiles(source(), target(), kNobody, kNogroup));
    EXPECT_FALSE(fs::exists(target() + "/secret.txt"));
}

}  // namespace
}  // namespace vantric::test

// Paths from phones and peers never reach further than the desktop user may, and never
// name something other than what was sent: cut paths, "." and "..", roots and mount
// points, links and special files. Run as an unprivileged user when the test is root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/utf16.h"
#include "service/core/files/file_actions.h"
#include "service/core/files/peer_file_browser.h"
#include "tests/service/files/files_test_support.h"

namespace vantric::test {
namespace {

namespace fs = std::filesystem;

class PathSafetyTest : public PeerFileBrowserTest {
protected:
    // The done byte of a Delete (0B 03) or Rename (0B 02) answer.
    bool Delete(std::u16string_view path) {
        browser_->HandleFileBrowserMessage(1, Concat({{2}, WirePath(path)}));
        return LastAnswer(3);
    }
    bool Rename(std::u16string_view from, std::u16string_view to) {
        browser_->HandleFileBrowserMessage(1, Concat({{5}, WirePath(from), WirePath(to)}));
        return LastAnswer(2);
    }
    bool LastAnswer(uint8_t subtype) {
        const auto all = link_.Messages();
        if (all.empty()) return false;
        EXPECT_EQ(all.back().at(1), subtype);
        return all.back().at(2) == 1;
    }
    std::u16string W(const std::string& relative) const { return Utf8ToUtf16(tree_->path() + relative); }
};

TEST_F(PathSafetyTest, DeleteAndRenameRefuseWhatTheyShouldNotTouch) {
    tree_->Folder("x/y");
    tree_->File("x/y/f", "data");
    tree_->File("keep", "keep");
    TempDir rootOwned;  // the test's own (root's) folder: beyond the user's rights
    chmod(rootOwned.path().c_str(), 0755);
    const std::string rootFile = rootOwned.path() + "/rootfile";
    std::ofstream(rootFile) << "root";

    const struct {
        const char* name;
        std::u16string path;
    } refused[] = {
        {"last component .", W("/x/.")},
        {"last component ..", W("/x/y/..")},
        {"backslash ..", W("\\x\\y\\..")},
        {"the root", u"/"},
        {"the root, other separator", u"\\"},
        {"a mount point", u"/proc"},
        {"relative", u"x/y"},
        {"empty", u""},
        {"a file of another user", Utf8ToUtf16(rootFile)},
        {"climbing out to another user's file",
         W("\\x\\..\\..\\") + Utf8ToUtf16(fs::path(rootOwned.path()).filename().string() + "/rootfile")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Delete(c.path));
        EXPECT_FALSE(Rename(c.path, W("/renamed")));
    }
    EXPECT_TRUE(fs::exists(tree_->path() + "/x/y/f"));
    EXPECT_TRUE(fs::exists(rootFile));
    EXPECT_FALSE(fs::exists(tree_->path() + "/renamed"));

    // A path cut at 260 characters would name the existing folder x: refused, not cut.
    const std::u16string prefix = W("/x");
    const std::u16string longPath = prefix + std::u16string(259 - prefix.size(), u'/') + std::u16string(40, u'q');
    EXPECT_FALSE(Delete(longPath));
    EXPECT_TRUE(fs::exists(tree_->path() + "/x/y/f"));

    // Rename never replaces.
    EXPECT_FALSE(Rename(W("/x/y/f"), W("/keep")));
    EXPECT_EQ(ReadFile(tree_->path() + "/keep"), "keep");
    EXPECT_EQ(ReadFile(tree_->path() + "/x/y/f"), "data");
    EXPECT_TRUE(Rename(W("/x/y/f"), W("/moved")));
    EXPECT_EQ(ReadFile(tree_->path() + "/moved"), "data");
    EXPECT_TRUE(Delete(W("/x")));
    EXPECT_FALSE(fs::exists(tree_->path() + "/x"));
    EXPECT_FALSE(Delete(W("/x")));  // missing
}

TEST_F(PathSafetyTest, DeleteRemovesLinksNotWhatTheyPointTo) {
    const std::string outside = tree_->Folder("outside");
    tree_->File("outside/precious", "p");
    tree_->Folder("doomed");
    fs::create_directory_symlink(outside, tree_->path() + "/doomed/link");
    fs::create_symlink(outside + "/precious", tree_->path() + "/filelink");
    EXPECT_TRUE(Delete(W("/doomed")));
    EXPECT_TRUE(Delete(W("/filelink")));
    EXPECT_FALSE(fs::exists(tree_->path() + "/doomed"));
    EXPECT_EQ(ReadFile(outside + "/precious"), "p");
}

TEST(ActionablePathTest, RootsAndMountPoints) {
    const struct {
        const char* path;
        bool actionable;
    } cases[] = {
        {"/", false},
        {"//", false},
        {"/proc", false},
        {"/proc/", false},
        {"/tmp/a/.", false},
        {"/tmp/a/..", false},
        {"tmp/a", false},
        {"/tmp/missing-name", true},
        {"/etc/hostname", true},
    };
    for (const auto& c : cases) EXPECT_EQ(service::ActionablePath(c.path), c.actionable) << c.path;
}

}  // namespace
}  // namespace vantric::test

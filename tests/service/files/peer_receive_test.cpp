// Files a peer sends: the new-name rule, MD5 checks at the end, jobs bound to their peer,
// and names that could leave the destination folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/utf16.h"
#include "common/peer/file_messages.h"
#include "service/core/files/peer_file_browser.h"
#include "service/core/files/receive_target.h"
#include "service/core/received/free_name.h"
#include "tests/service/files/files_test_support.h"

namespace vantric::test {
namespace {

namespace fs = std::filesystem;

// Jobs are bound to the peer id that began them. The second id checks that another peer cannot
// feed, cancel or end them.
constexpr uint64_t kPeer = 0x1111;
constexpr uint64_t kOtherPeer = 0x2222;

// A begin request is 8, 0, then the 16-byte MD5 of the whole content, a zero byte and the
// big-endian 64-bit size. After them come the source path and the destination folder as wire
// paths.
Bytes BeginMessage(const std::string& content, std::u16string_view source, std::u16string_view folder) {
    Bytes m = {8, 0};
    const Bytes md5 = Md5(content);
    m.insert(m.end(), md5.begin(), md5.end());
    m.push_back(0);
    AppendU64(m, content.size());
    return Concat({m, WirePath(source), WirePath(folder)});
}

// A data message is 8, 1, the big-endian job id, a big-endian 32-bit length and the bytes. The
// length therefore occupies bytes 10 to 13.
Bytes DataMessage(uint64_t job, const std::string& data) {
    Bytes m = {8, 1};
    AppendU64(m, job);
    AppendU32(m, static_cast<uint32_t>(data.size()));
    m.insert(m.end(), data.begin(), data.end());
    return m;
}

class PeerReceiveTest : public PeerFileBrowserTest {
protected:
    // The answer to the next message sent, its status byte and, when accepted, its job id.
    Bytes Send(const Bytes& message) {
        // Counting first returns only the answer to this message. An empty result means nothing
        // was sent.
        const size_t before = link_.Messages().size();
        browser_->HandleFileBrowserMessage(kPeer, message);
        const auto all = link_.Messages();
        return all.size() > before ? all[before] : Bytes{};
    }
};

TEST(NumberedNameTest, NameRule) {
    const struct {
        const char* name;
        int n;
        const char* expected;
    } cases[] = {
        {"a.txt", 0, "a.txt"},        {"a.txt", 2, "a(2).txt"},       {"README", 1, "README(1)"},
        {".bashrc", 1, ".bashrc(1)"}, {"a.tar.gz", 1, "a.tar(1).gz"}, {"x.", 1, "x(1)."},
    };
    // The number goes before the last dot, so "a.tar.gz" becomes "a.tar(1).gz". A name whose only
    // dot is its first character, such as ".bashrc", gets it at the end. A trailing dot stays
    // last, and n = 0 leaves the name unchanged.
    for (const auto& c : cases) EXPECT_EQ(service::NumberedName(c.name, c.n), c.expected) << c.name;
}

TEST_F(PeerReceiveTest, NewNamesAndIdenticalFiles) {
    const std::string folder = tree_->Folder("in");
    tree_->File("in/a.txt", "old");
    tree_->File("in/a(1).txt", "older");
    tree_->File("in/same.txt", "same bytes");
    const std::u16string wideFolder = Utf8ToUtf16(folder);

    // a.txt and a(1).txt are taken, so the new file becomes a(2).txt. It exists as soon as the
    // begin is accepted, before any data.
    const Bytes accepted = Send(BeginMessage("new", u"C:\\d\\a.txt", wideFolder));
    ASSERT_GE(accepted.size(), 11u);
    EXPECT_EQ(accepted[1], 7);
    EXPECT_EQ(accepted[2], static_cast<uint8_t>(ReceiveStatus::Accepted));
    // The accept answer is 7 as subtype, the status, the job id at bytes 3 to 10 and then the
    // final path. The reversed comparison checks that the path ends the answer.
    const uint64_t job = BigU64(accepted, 3);
    EXPECT_TRUE(fs::exists(folder + "/a(2).txt"));
    const std::u16string finalPath = Utf8ToUtf16(folder + "/a(2).txt");
    const Bytes tail = Utf16LeBytes(finalPath);
    EXPECT_TRUE(std::equal(tail.rbegin(), tail.rend(), accepted.rbegin()));

    // Three bytes reach the announced size and match the MD5, so this one piece ends the job. The
    // answer is 11 bytes: type, subtype, status and job id.
    const Bytes complete = Send(DataMessage(job, "new"));
    ASSERT_EQ(complete.size(), 11u);
    EXPECT_EQ(complete[2], static_cast<uint8_t>(ReceiveStatus::Complete));
    EXPECT_EQ(BigU64(complete, 3), job);
    EXPECT_EQ(ReadFile(folder + "/a(2).txt"), "new");
    EXPECT_EQ(ReadFile(folder + "/a.txt"), "old");

    const Bytes present = Send(BeginMessage("same bytes", u"/home/p/same.txt", wideFolder));
    ASSERT_GE(present.size(), 3u);
    // The destination already holds same.txt with exactly these bytes, so no job starts and no
    // numbered copy is made.
    EXPECT_EQ(present[2], static_cast<uint8_t>(ReceiveStatus::AlreadyPresent));
    EXPECT_FALSE(fs::exists(folder + "/same(1).txt"));

    struct stat st {};
    ASSERT_EQ(stat((folder + "/a(2).txt").c_str(), &st), 0);
    // Even when the test runs as root, the new file belongs to the desktop user.
    EXPECT_EQ(st.st_uid, user_->uid);
}

TEST_F(PeerReceiveTest, ContentChecks) {
    const std::string folder = tree_->Folder("in");
    const std::u16string wideFolder = Utf8ToUtf16(folder);
    struct Case {
        const char* name;
        std::string announced;  // the MD5 and size come from it
        std::vector<std::string> pieces;
        ReceiveStatus last;
        std::string kept;
    };
    // "wrong bytes" has the right size but the wrong MD5, so the check fails only at the end and
    // the written bytes stay. In "too many bytes", "cd" would pass the announced 3 bytes, so it is
    // not written and the file keeps "ab". "empty" completes with no data message at all.
    const Case cases[] = {
        {"whole", "abcdef", {"abc", "def"}, ReceiveStatus::Complete, "abcdef"},
        {"wrong bytes", "abcdef", {"abcxyz"}, ReceiveStatus::Failed, "abcxyz"},
        {"too many bytes", "abc", {"ab", "cd"}, ReceiveStatus::Failed, "ab"},
        {"empty", "", {}, ReceiveStatus::Complete, ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string name = u"/src/f" + Utf8ToUtf16(std::to_string(index++));
        // Clearing first makes all.back() this case's last answer. Every case must also leave the
        // job table empty.
        link_.Clear();
        const Bytes accepted = Send(BeginMessage(c.announced, name, wideFolder));
        ASSERT_GE(accepted.size(), 11u);
        ASSERT_EQ(accepted[2], static_cast<uint8_t>(ReceiveStatus::Accepted));
        const uint64_t job = BigU64(accepted, 3);
        for (const std::string& piece : c.pieces) browser_->HandleFileBrowserMessage(kPeer, DataMessage(job, piece));
        const auto all = link_.Messages();
        ASSERT_GE(all.size(), 2u);
        EXPECT_EQ(all.back()[2], static_cast<uint8_t>(c.last));
        EXPECT_EQ(BigU64(all.back(), 3), job);
        // substr(5) drops the "/src/" prefix, leaving the stored name f0, f1 and so on.
        EXPECT_EQ(ReadFile(folder + "/" + Utf16ToUtf8(name.substr(5))), c.kept);
        EXPECT_EQ(browser_->receives().JobCount(), 0u);
    }
}

TEST_F(PeerReceiveTest, DataLongerThanItsMessageIsDropped) {
    const std::string folder = tree_->Folder("in");
    const Bytes accepted = Send(BeginMessage("abcdef", u"/s/x", Utf8ToUtf16(folder)));
    ASSERT_GE(accepted.size(), 11u);
    const uint64_t job = BigU64(accepted, 3);
    Bytes lying = DataMessage(job, "abc");
    // Byte 13 is the low byte of the big-endian length. Setting it to 100 makes the message claim
    // more bytes than it carries, so the message is dropped with no answer and nothing is written.
    // The job stays open.
    lying[2 + 8 + 3] = 100;  // claims 100 bytes, carries 3
    EXPECT_TRUE(Send(lying).empty());
    EXPECT_EQ(ReadFile(folder + "/x"), "");
    EXPECT_EQ(browser_->receives().JobCount(), 1u);
}

TEST_F(PeerReceiveTest, JobsBelongToTheirPeer) {
    const std::string folder = tree_->Folder("in");
    const Bytes accepted = Send(BeginMessage("abc", u"/s/x", Utf8ToUtf16(folder)));
    ASSERT_GE(accepted.size(), 11u);
    const uint64_t job = BigU64(accepted, 3);

    browser_->HandleFileBrowserMessage(kOtherPeer, DataMessage(job, "zzz"));
    // 8, 2 with the job id asks to cancel. From the wrong peer it has no effect, just like the
    // data.
    Bytes cancel = {8, 2};
    AppendU64(cancel, job);
    browser_->HandleFileBrowserMessage(kOtherPeer, cancel);
    EXPECT_EQ(ReadFile(folder + "/x"), "");
    EXPECT_EQ(browser_->receives().JobCount(), 1u);

    browser_->PeerEnded(kOtherPeer);
    EXPECT_EQ(browser_->receives().JobCount(), 1u);
    browser_->PeerEnded(kPeer);
    EXPECT_EQ(browser_->receives().JobCount(), 0u);
}

TEST_F(PeerReceiveTest, NamesThatWouldLeaveTheFolder) {
    const std::string folder = tree_->Folder("in");
    const std::u16string wideFolder = Utf8ToUtf16(folder);
    const struct {
        const char16_t* source;
        bool refused;
        const char* lands;
    } cases[] = {
        {u"a.txt", true, nullptr},  // no folder part
        {u"C:\\d\\..", true, nullptr}, {u"/d/.", true, nullptr},
        {u"/d/", true, nullptr},       {u"C:\\d\\../../outside", false, "outside"},
        {u"dir\\../../x", false, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.source));
        const Bytes answer = Send(BeginMessage("data", c.source, wideFolder));
        ASSERT_GE(answer.size(), 3u);
        EXPECT_EQ(answer[2], static_cast<uint8_t>(c.refused ? ReceiveStatus::Refused : ReceiveStatus::Accepted));
        if (c.lands) {
            EXPECT_TRUE(fs::exists(folder + "/" + c.lands));
        }
    }
    size_t inTree = 0;
    // Exactly two regular files in the whole tree show that no refused case wrote anything and
    // that neither climbing case wrote outside the folder.
    for (const auto& entry : fs::recursive_directory_iterator(tree_->path())) inTree += entry.is_regular_file();
    EXPECT_EQ(inTree, 2u);  // "outside" and "x", both inside the folder

    // A link named like the file is never written through.
    const std::string target = tree_->File("target", "keep");
    // An existing symbolic link counts as a taken name, so the file becomes "link(1)" and the
    // link's target keeps its bytes.
    fs::create_symlink(target, folder + "/link");
    const Bytes answer = Send(BeginMessage("new", u"/s/link", wideFolder));
    ASSERT_GE(answer.size(), 3u);
    EXPECT_EQ(answer[2], static_cast<uint8_t>(ReceiveStatus::Accepted));
    EXPECT_EQ(ReadFile(target), "keep");
    EXPECT_TRUE(fs::exists(folder + "/link(1)"));
}

TEST_F(PeerReceiveTest, FolderTheUserMayNotWriteIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a folder the user cannot write";
    TempDir rootOwned;
    chmod(rootOwned.path().c_str(), 0755);
    // The folder is root's with mode 0755, so the desktop user may not write there; the begin is
    // refused and nothing is created.
    const Bytes answer = Send(BeginMessage("data", u"/s/x", Utf8ToUtf16(rootOwned.path())));
    ASSERT_GE(answer.size(), 3u);
    EXPECT_EQ(answer[2], static_cast<uint8_t>(ReceiveStatus::Refused));
    EXPECT_FALSE(fs::exists(rootOwned.path() + "/x"));
}

TEST_F(PeerReceiveTest, NoDesktopUserRefusesEverything) {
    // With no desktop user there is no one to act for, so even a folder the test user owns is
    // refused.
    host_.user.reset();
    const std::string folder = tree_->Folder("in");
    const Bytes answer = Send(BeginMessage("data", u"/s/x", Utf8ToUtf16(folder)));
    ASSERT_GE(answer.size(), 3u);
    EXPECT_EQ(answer[2], static_cast<uint8_t>(ReceiveStatus::Refused));
    EXPECT_FALSE(fs::exists(folder + "/x"));
}

}  // namespace
}  // namespace vantric::test

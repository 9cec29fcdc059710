// Files sent to a peer: the first message's layout, continuation messages, resume, cancel
// (asked for, or the peer gone), empty files and objects that are not regular files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/utf16.h"
#include "common/peer/file_messages.h"
#include "service/core/files/peer_file_browser.h"
#include "tests/service/files/files_test_support.h"
#include "tests/support/wait_until.h"

namespace vantric::test {
namespace {

// Uploads are bound to this peer id. Cancels and PeerEnded are checked against it.
constexpr uint64_t kPeer = 0x77;

struct FirstMessage {
    uint8_t flag;
    uint64_t id;
    Bytes md5;
    uint64_t size;
    std::u16string path;
    std::string data;
};

// A first message is 11, 4, a flag, the 64-bit id at 3, the MD5 at 11 to 26 and the 64-bit size at
// 27. Next come the path's byte length at 35, the UTF-16LE path from 39, then the data length and
// the data. All numbers are big-endian.
FirstMessage ParseFirst(const Bytes& m) {
    FirstMessage f;
    EXPECT_EQ(m.at(0), 11);
    EXPECT_EQ(m.at(1), 4);
    f.flag = m.at(2);
    f.id = BigU64(m, 3);
    f.md5.assign(m.begin() + 11, m.begin() + 27);
    f.size = BigU64(m, 27);
    const uint32_t pathBytes = BigU32(m, 35);
    f.path = Utf16FromLe(std::span<const uint8_t>(m.data() + 39, pathBytes));
    const uint32_t length = BigU32(m, 39 + pathBytes);
    // The header is 43 bytes plus the path; anything beyond the stated data length fails here.
    EXPECT_EQ(m.size(), 43 + pathBytes + length);
    f.data.assign(m.begin() + 43 + pathBytes, m.end());
    return f;
}

// A file of n bytes with a repeating pattern.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    // (i × 7) mod 26 goes through every letter before repeating. Chunks that are joined out of
    // order or shifted therefore change the result.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i * 7 % 26);
    return s;
}

class PeerUploadTest : public PeerFileBrowserTest {
protected:
    // Collects the whole transfer: data of every message after the first.
    std::string Reassemble(const std::vector<Bytes>& messages) {
        std::string all = ParseFirst(messages.at(0)).data;
        for (size_t i = 1; i < messages.size(); ++i) {
            const Bytes& m = messages[i];
            // A continuation has flag 1 at byte 2, its data length at 11 and data from 15: a
            // 15-byte header. Bytes 3 to 10 are not checked here.
            EXPECT_EQ(m.at(2), 1);
            const uint32_t length = BigU32(m, 11);
            EXPECT_EQ(m.size(), 15 + length);
            all.append(m.begin() + 15, m.end());
        }
        return all;
    }
};

TEST_F(PeerUploadTest, WholeFileInFullMessages) {
    // A path of 259 characters: the first message still fits.
    const std::string folder = tree_->Folder(std::string(259 - tree_->path().size() - 3, 'd'));
    const std::string content = Pattern(40000);
    const std::string path = tree_->File(folder.substr(tree_->path().size() + 1) + "/f", content);
    ASSERT_EQ(path.size(), 259u);
    browser_->HandleFileBrowserMessage(kPeer, Concat({{1}, WirePath(Utf8ToUtf16(path))}));
    // The upload sends from its own job, so the test waits for messages rather than reading them
    // at once.
    const FirstMessage probe = ParseFirst(link_.WaitMessages(1).at(0));
    const size_t firstData = probe.data.size();
    // The 518-byte path leaves 16384 − 43 − 518 = 15823 data bytes in the first message. The
    // remaining 24177 need two continuations of up to 16369 bytes each; adding 16368 rounds up,
    // giving three messages.
    const size_t messages = 1 + (content.size() - firstData + 16368) / 16369;
    const auto all = link_.WaitMessages(messages);
    ASSERT_EQ(all.size(), messages);
    for (const Bytes& m : all) EXPECT_LE(m.size(), 16384u);
    EXPECT_EQ(all[0].size(), 16384u);
    EXPECT_EQ(all[1].size(), 16384u);
    EXPECT_EQ(BigU32(all[1], 11), 16369u);
    EXPECT_EQ(probe.flag, 0);
    EXPECT_EQ(probe.md5, Md5(content));
    EXPECT_EQ(probe.size, content.size());
    EXPECT_EQ(probe.path, Utf8ToUtf16(path));
    EXPECT_EQ(Reassemble(all), content);
}

TEST_F(PeerUploadTest, ResumeStartsAtTheOffset) {
    const std::string content = Pattern(3000);
    const std::string path = tree_->File("f", content);
    // Subtype 6 resumes: a 64-bit id chosen by the peer, a 64-bit offset and the path. The answer
    // uses flag 2 and echoes the id.
    Bytes resume = {6};
    AppendU64(resume, 4242);
    AppendU64(resume, 1000);
    browser_->HandleFileBrowserMessage(kPeer, Concat({resume, WirePath(Utf8ToUtf16(path))}));
    const FirstMessage first = ParseFirst(link_.WaitMessages(1).at(0));
    EXPECT_EQ(first.flag, 2);
    EXPECT_EQ(first.id, 4242u);
    EXPECT_EQ(first.size, 3000u);
    // The size stays the whole file's 3000, while the data starts at byte 1000. Its 2000 bytes fit
    // in the first message.
    EXPECT_EQ(first.data, content.substr(1000));
}

TEST_F(PeerUploadTest, EmptyFilesAndResumesAtTheEndStillAnnounceThemselves) {
    const std::string empty = tree_->File("empty", "");
    const std::string small = tree_->File("small", "abc");
    browser_->HandleFileBrowserMessage(kPeer, Concat({{1}, WirePath(Utf8ToUtf16(empty))}));
    FirstMessage first = ParseFirst(link_.WaitMessages(1).at(0));
    EXPECT_EQ(first.size, 0u);
    EXPECT_EQ(first.md5, Md5(""));
    EXPECT_TRUE(first.data.empty());

    Bytes resume = {6};
    AppendU64(resume, 9);
    AppendU64(resume, 3);
    browser_->HandleFileBrowserMessage(kPeer, Concat({resume, WirePath(Utf8ToUtf16(small))}));
    // An offset equal to the size still gets a first message, now the second one recorded, with
    // the id and size but no data.
    first = ParseFirst(link_.WaitMessages(2).at(1));
    EXPECT_EQ(first.id, 9u);
    EXPECT_EQ(first.size, 3u);
    EXPECT_TRUE(first.data.empty());
}

// The channel stays full until released, so a cancel lands mid-transfer.
TEST_F(PeerUploadTest, CancelStopsTheDataOfThatPeersTransfer) {
    RecordingPeerChannel link;
    // A browser on its own channel records only what this test sends. The fixture's browser is
    // released before it.
    browser_.reset();
    service::PeerFileBrowser browser(host_, link);
    const std::string path = tree_->File("big", Pattern(100000));
    // A huge buffered count makes the channel look full, so the job blocks in the channel's drain
    // wait before it sends anything.
    link.buffered.store(UINT64_MAX);
    browser.HandleFileBrowserMessage(kPeer, Concat({{1}, WirePath(Utf8ToUtf16(path))}));
    // Nothing goes out while the channel is full; the first job has the first host id.
    ASSERT_TRUE(link.WaitForDrainWaiter());
    ASSERT_TRUE(link.Messages().empty());
    Bytes cancel = {4};
    // Job ids given by the host start at 1, so this cancels the only job.
    AppendU64(cancel, 1);
    browser.HandleFileBrowserMessage(kPeer + 1, cancel);  // another peer's cancel does nothing
    browser.HandleFileBrowserMessage(kPeer, cancel);
    link.buffered.store(0);
    const auto all = link.WaitMessages(1);
    ASSERT_EQ(all.size(), 1u);
    // After the cancel the peer gets only 11, 5 and the big-endian job id: not even the first
    // message.
    const Bytes expected = {11, 5, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(all[0], expected);
    // The job has ended: nothing more comes.
    ASSERT_TRUE(vantric::test::WaitUntil([&] { return browser.uploads().RunningCount() == 0; }));
    EXPECT_EQ(link.Messages().size(), 1u);
}

// A full channel is waited on through the channel, woken as it sends, not by a clock.
TEST_F(PeerUploadTest, AFullChannelIsWaitedOnThroughTheChannel) {
    // The channel looks full until released; only a waiter registered with the channel, not a
    // timer, lets the job send.
    link_.buffered.store(UINT64_MAX);
    browser_->HandleFileBrowserMessage(kPeer, Concat({{1}, WirePath(Utf8ToUtf16(tree_->File("f", Pattern(1000))))}));
    ASSERT_TRUE(link_.WaitForDrainWaiter(std::chrono::seconds(10)));
    EXPECT_TRUE(link_.Messages().empty());
    link_.buffered.store(0);
    EXPECT_EQ(ParseFirst(link_.WaitMessages(1).at(0)).data, Pattern(1000));
}

TEST_F(PeerUploadTest, APeerThatLeavesHasItsTransfersCancelledOnly) {
    RecordingPeerChannel link;
    browser_.reset();
    service::PeerFileBrowser browser(host_, link);
    const std::string path = tree_->File("small", Pattern(1000));
    link.buffered.store(UINT64_MAX);
    // Both jobs wait on the full channel. PeerEnded then cancels only the job of the peer that
    // left.
    browser.HandleFileBrowserMessage(kPeer, Concat({{1}, WirePath(Utf8ToUtf16(path))}));      // job 1
    browser.HandleFileBrowserMessage(kPeer + 1, Concat({{1}, WirePath(Utf8ToUtf16(path))}));  // job 2
    browser.PeerEnded(kPeer);
    link.buffered.store(0);
    link.WaitMessages(2);
    ASSERT_TRUE(vantric::test::WaitUntil([&] { return browser.uploads().RunningCount() == 0; }));
    const auto sent = link.Sent();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& [peer, message] : sent) {
        if (peer == kPeer) {
            // The peer that left receives only the cancel notice, 11, 5 and id 1. The other peer
            // still gets its whole 1000-byte file in one first message.
            EXPECT_EQ(message, (Bytes{11, 5, 0, 0, 0, 0, 0, 0, 0, 1}));
        } else {
            EXPECT_EQ(peer, kPeer + 1);
            EXPECT_EQ(ParseFirst(message).data, Pattern(1000));
        }
    }
}

TEST_F(PeerUploadTest, OnlyRegularFilesAreSent) {
    const std::string fifo = tree_->path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    // A FIFO, a device, a folder and a missing path each get no message at all. /dev/zero never
    // reaches end of file.
    for (const std::string& path : {fifo, std::string("/dev/zero"), tree_->path(), tree_->path() + "/missing"}) {
        SCOPED_TRACE(path);
        browser_->HandleFileBrowserMessage(kPeer, Concat({{1}, WirePath(Utf8ToUtf16(path))}));
    }
    // Releasing the browser waits for its jobs, so a job stuck on one of these objects would hang
    // the test here.
    browser_.reset();  // joins every job: none may hang
    EXPECT_TRUE(link_.Messages().empty());
}

}  // namespace
}  // namespace vantric::test

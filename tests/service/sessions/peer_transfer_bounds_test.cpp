// A peer cannot take the service's descriptors and threads with transfers: files it sends and
// files it asks for are bounded per peer and for all peers, and beyond a bound the request is
// refused while another peer's listing and a phone's file session (a real TCP client on the
// session port) are still served. The process's descriptor limit is lowered to what the
// bounded jobs and a small reserve need, so a missing bound shows as failed listings too.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include "base/utf16.h"
#include "common/peer/file_messages.h"
#include "service/core/files/peer_file_browser.h"
#include "tests/service/sessions/session_test_support.h"

namespace vantric::test {
namespace {

using service::PeerReceives;
using service::PeerUploads;

constexpr uint64_t kOtherPeer = 0xABCD;

size_t OpenDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Lowers the soft descriptor limit for the scope.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min(soft, saved_.rlim_cur);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

Bytes BeginMessage(std::u16string_view source, std::u16string_view folder) {
    Bytes m = {8, 0};
    const Bytes md5 = Md5("data");
    m.insert(m.end(), md5.begin(), md5.end());
    m.push_back(0);
    AppendU64(m, 4);
    return Concat({m, WirePath(source), WirePath(folder)});
}

Bytes ListMessage(std::u16string_view path) { return Concat({{0}, WirePath(path)}); }

class PeerTransferBoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fixture_.files.user) GTEST_SKIP() << "no unprivileged user";
        tree_.emplace(*fixture_.files.user);
        folder_ = Utf8ToUtf16(tree_->Folder("in"));
        tree_->File("listed.txt", "x");
        browser_.emplace(fixture_.files, link_);
    }

    // The answer status of one begin step of peer.
    std::optional<uint8_t> Begin(uint64_t peer, int n) {
        const size_t before = link_.MessagesOf(peer).size();
        browser_->HandleFileBrowserMessage(peer, BeginMessage(u"/src/f" + Utf8ToUtf16(std::to_string(n)), folder_));
        const std::vector<Bytes> answers = link_.MessagesOf(peer);
        if (answers.size() != before + 1 || answers.back().size() < 3) return std::nullopt;
        return answers.back()[2];
    }

    // Another peer's listing of the tree and a phone's listing over its file session.
    void ExpectOthersServed() {
        const size_t before = link_.MessagesOf(kOtherPeer).size();
        browser_->HandleFileBrowserMessage(kOtherPeer, ListMessage(Utf8ToUtf16(tree_->path())));
        const std::vector<Bytes> listing = link_.MessagesOf(kOtherPeer);
        ASSERT_EQ(listing.size(), before + 1) << "the other peer got no listing";
        EXPECT_EQ(BigU32(listing.back(), 2), 4u);  // ".", "..", in, listed.txt

        const auto phone = fixture_.OpenAndConnect(false);
        ASSERT_TRUE(phone.valid()) << "the phone's file session did not open";
        Bytes list = {0};
        AppendU32(list, 0);
        list = Concat({list, WirePath(Utf8ToUtf16(tree_->path()))});
        ASSERT_EQ(platform::SendAll(phone.fd(), list.data(), list.size()), 0);
        const Bytes count = ReadBytes(phone.fd(), 4, 5000);
        ASSERT_EQ(count.size(), 4u);
        EXPECT_EQ(BigU32(count, 0), 4u);
        EXPECT_EQ(ReadBytes(phone.fd(), 4 * 548, 5000).size(), 4 * 548u);
    }

    SessionFixture fixture_;
    std::optional<UserTree> tree_;
    std::u16string folder_;
    // What peers get; while its buffered amount is at the most, every peer's channel reads
    // as full, so uploads stay running without sending.
    RecordingPeerChannel link_;
    std::optional<service::PeerFileBrowser> browser_;
};

// Files a peer sends: one peer's open jobs, then all peers' together.
TEST_F(PeerTransferBoundsTest, ReceivedFilesBeyondABoundAreRefused) {
    const struct {
        const char* name;
        size_t peers;  // each fills its own bound first
    } rows[] = {
        {"one peer", 1},
        {"all peers", PeerReceives::kMaxJobs / PeerReceives::kMaxJobsPerPeer},
    };
    int file = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        browser_.emplace(fixture_.files, link_);
        const DescriptorLimit limit(OpenDescriptors() + PeerReceives::kMaxJobs + 64);
        for (uint64_t peer = 1; peer <= row.peers; ++peer)
            for (size_t i = 0; i < PeerReceives::kMaxJobsPerPeer; ++i)
                ASSERT_EQ(Begin(peer, file++), static_cast<uint8_t>(ReceiveStatus::Accepted)) << "peer " << peer;
        const uint64_t beyond = row.peers == 1 ? 1 : row.peers + 1;
        EXPECT_EQ(Begin(beyond, file++), static_cast<uint8_t>(ReceiveStatus::Refused));
        EXPECT_EQ(browser_->receives().JobCount(), row.peers * PeerReceives::kMaxJobsPerPeer);
        ExpectOthersServed();
        // A peer that leaves gives its share back.
        browser_->PeerEnded(1);
        EXPECT_EQ(Begin(beyond, file++), static_cast<uint8_t>(ReceiveStatus::Accepted));
        EXPECT_TRUE(fixture_.WaitClosed());
    }
}

// Files a peer asks for: running uploads hold a thread each and are bounded per peer and for
// all peers; later ones wait, and one beyond a peer's waiting jobs is refused with 0B 05.
TEST_F(PeerTransferBoundsTest, UploadsBeyondABoundWaitAndThenAreRefused) {
    const std::string path = tree_->File("in/up.txt", "upload me");
    const Bytes upload = Concat({{1}, WirePath(Utf8ToUtf16(path))});
    link_.buffered.store(UINT64_MAX);
    constexpr uint64_t kPeer = 1;
    const size_t accepted = PeerUploads::kMaxRunningPerPeer + PeerUploads::kMaxWaitingPerPeer;
    for (size_t i = 0; i < accepted; ++i) browser_->HandleFileBrowserMessage(kPeer, upload);
    ASSERT_TRUE(link_.MessagesOf(kPeer).empty());
    EXPECT_EQ(browser_->uploads().RunningCount(), PeerUploads::kMaxRunningPerPeer);

    browser_->HandleFileBrowserMessage(kPeer, upload);
    const std::vector<Bytes> refused = link_.MessagesOf(kPeer);
    ASSERT_EQ(refused.size(), 1u);
    Bytes expected = {11, 5};
    AppendU64(expected, accepted + 1);
    EXPECT_EQ(refused[0], expected);
    ExpectOthersServed();

    // Other peers' uploads run until all peers together reach their bound; the rest wait.
    const uint64_t peers = PeerUploads::kMaxRunning / PeerUploads::kMaxRunningPerPeer;
    for (uint64_t peer = kPeer + 1; peer <= peers + 1; ++peer)
        for (size_t i = 0; i < PeerUploads::kMaxRunningPerPeer; ++i) browser_->HandleFileBrowserMessage(peer, upload);
    EXPECT_EQ(browser_->uploads().RunningCount(), PeerUploads::kMaxRunning);

    // Released, every accepted upload is sent (one message each), and no upload thread is
    // left behind.
    link_.buffered.store(0);
    for (uint64_t peer = kPeer; peer <= peers + 1; ++peer) {
        const size_t sent = peer == kPeer ? accepted + 1 : PeerUploads::kMaxRunningPerPeer;
        EXPECT_TRUE(WaitUntil([&] { return link_.MessagesOf(peer).size() == sent; }, std::chrono::seconds(10)))
            << "peer " << peer;
    }
    EXPECT_TRUE(WaitUntil([&] { return browser_->uploads().RunningCount() == 0; }));
}

// A waiting upload that is cancelled, or whose peer leaves, never runs: its cancel goes out at
// once. Ended while uploads run and wait, the browser cancels the running ones, drops the
// waiting ones and returns once their threads have ended.
TEST_F(PeerTransferBoundsTest, WaitingUploadsAreDroppedAndTheEndWaitsForRunningOnes) {
    const std::string path = tree_->File("in/up.txt", "upload me");
    const Bytes upload = Concat({{1}, WirePath(Utf8ToUtf16(path))});
    link_.buffered.store(UINT64_MAX);
    constexpr uint64_t kPeer = 1;
    for (size_t i = 0; i < PeerUploads::kMaxRunningPerPeer + 2; ++i) browser_->HandleFileBrowserMessage(kPeer, upload);
    for (size_t i = 0; i < PeerUploads::kMaxRunningPerPeer + 1; ++i)
        browser_->HandleFileBrowserMessage(kOtherPeer, upload);
    ASSERT_EQ(browser_->uploads().RunningCount(), 2 * PeerUploads::kMaxRunningPerPeer);

    const uint64_t waiting = PeerUploads::kMaxRunningPerPeer + 1;  // the first job has id 1
    Bytes cancel = {4};
    AppendU64(cancel, waiting);
    browser_->HandleFileBrowserMessage(kPeer, cancel);
    Bytes expected = {11, 5};
    AppendU64(expected, waiting);
    ASSERT_EQ(link_.MessagesOf(kPeer), std::vector<Bytes>{expected});

    browser_->PeerEnded(kOtherPeer);
    browser_.reset();
    // The running jobs sent their cancels; the waiting ones sent nothing more.
    EXPECT_EQ(link_.MessagesOf(kPeer).size(), 1 + PeerUploads::kMaxRunningPerPeer);
    EXPECT_EQ(link_.MessagesOf(kOtherPeer).size(), PeerUploads::kMaxRunningPerPeer);
}

// An upload works out its file's MD5 before its first message. Of a file of a terabyte (sparse,
// so it takes no room) that runs for the best part of an hour: a cancel, or the peer's end,
// stops it between reads, and its thread and place go at once.
TEST_F(PeerTransferBoundsTest, AnUploadStopsItsDigestWhenCancelledOrItsPeerLeaves) {
    const std::string path = tree_->File("in/huge.bin", "");
    ASSERT_EQ(truncate(path.c_str(), off_t{1} << 40), 0);
    const Bytes upload = Concat({{1}, WirePath(Utf8ToUtf16(path))});
    const struct {
        const char* name;
        bool peerLeaves;
    } rows[] = {{"cancelled", false}, {"the peer left", true}};
    uint64_t transferId = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const uint64_t peer = row.peerLeaves ? 2 : 1;
        browser_->HandleFileBrowserMessage(peer, upload);
        ++transferId;
        ASSERT_EQ(browser_->uploads().RunningCount(), 1u);
        if (row.peerLeaves) {
            browser_->PeerEnded(peer);
        } else {
            Bytes cancel = {4};
            AppendU64(cancel, transferId);
            browser_->HandleFileBrowserMessage(peer, cancel);
        }
        EXPECT_TRUE(WaitUntil([&] { return browser_->uploads().RunningCount() == 0; })) << "the digest ran on";
        // The peer hears of the cancel, and never of the file's first data.
        Bytes cancelled = {11, 5};
        AppendU64(cancelled, transferId);
        EXPECT_EQ(link_.MessagesOf(peer), std::vector<Bytes>{cancelled});
    }
}

}  // namespace
}  // namespace vantric::test

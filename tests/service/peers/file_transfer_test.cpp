// One peer's file work over the real data channel: a listing, a file sent to the host and
// one sent back, each checked by MD5; file messages need full access.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/utf16.h"
#include "common/peer/session_messages.h"
#include "peer_link_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"

namespace vantric::service::test {
namespace {

// The host's answer to an accepted hello under AllowAny; the same bytes the connectivity test
// expects.
const Bytes kAccepted = {9, 0, 1, 0, 0, 0, 40};

// A one-shot MD5 of the whole string; the 16-byte result is compared with the digests the host
// sends and receives.
Bytes Md5(const std::string& content) {
    Bytes digest(16);
    unsigned int produced = 0;
    EVP_Digest(content.data(), content.size(), digest.data(), &produced, EVP_md5(), nullptr);
    return digest;
}

// Big-endian: AppendU64(out, 50000) appends 00 00 00 00 00 00 C3 50.
void AppendU64(Bytes& out, uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void AppendU32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
// A big-endian read through at(), so a message that is too short throws std::out_of_range instead
// of reading past its end.
uint32_t U32At(const Bytes& b, size_t at) {
    return uint32_t{b.at(at)} << 24 | uint32_t{b.at(at + 1)} << 16 | uint32_t{b.at(at + 2)} << 8 | b.at(at + 3);
}
uint64_t U64At(const Bytes& b, size_t at) { return uint64_t{U32At(b, at)} << 32 | U32At(b, at + 4); }
// A path is written as the UTF-16 little-endian byte-order mark, followed by the UTF-16LE bytes of
// its text.
void AppendPath(Bytes& out, std::u16string_view path) {
    out.insert(out.end(), {0xFF, 0xFE});
    const Bytes text = Utf16LeBytes(path, true);
    out.insert(out.end(), text.begin(), text.end());
}

// Threads of this process with that name.
int ThreadsNamed(const std::string& name) {
    int count = 0;
    // Counts the entries of /proc/self/task whose comm matches. Linux cuts comm to 15 characters,
    // and "file upload" fits within that.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm == name) ++count;
    }
    return count;
}

class FileTransferTest : public PeerLinkTest {
protected:
    // AllowAny admits any hello, so the requested access alone decides what the peer may do: the
    // tests ask for 0 for file work and 1 for the view-only case.
    void SignIn(uint8_t access) {
        SetSettings([](SettingsRecord& s) { s.core.Connectivity = ConnectivityMode::AllowAny; });
        ASSERT_TRUE(ConnectViewer());
        SendFromViewer(BuildHello(access, u"Viewer"));
        ASSERT_TRUE(WaitHostMessage(kAccepted));
    }
};

TEST_F(FileTransferTest, ListSendAndFetchAFile) {
    SignIn(0);
    vantric::test::TempDir dir;
    const std::string content(50000, 'm');
    std::ofstream(dir.path() + "/here.txt") << "listed";

    Bytes list = {6, 0};
    AppendPath(list, Utf8ToUtf16(dir.path()));
    SendFromViewer(list);
    const auto listing = NextHostMessage();
    ASSERT_TRUE(listing);
    EXPECT_EQ((*listing)[0], 11);
    EXPECT_EQ((*listing)[1], 0);
    EXPECT_EQ(U32At(*listing, 2), 3u);  // ".", "..", here.txt
    // Each entry takes 548 bytes after a 6-byte head made of the two type bytes and the count.
    EXPECT_EQ(listing->size(), 6u + 3 * 548);

    // The viewer sends a file in three pieces.
    Bytes begin = {6, 8, 0};
    // Upload start: 6, 8, 0, then the content's MD5, a zero byte, the size as 8 bytes, the source
    // path, and the destination folder.
    const Bytes md5 = Md5(content);
    begin.insert(begin.end(), md5.begin(), md5.end());
    begin.push_back(0);
    AppendU64(begin, content.size());
    AppendPath(begin, u"C:\\Users\\v\\sent.bin");
    AppendPath(begin, Utf8ToUtf16(dir.path()));
    SendFromViewer(begin);
    const auto accepted = NextHostMessage();
    ASSERT_TRUE(accepted);
    // Byte 2 of the host's answer must be 0 before the job id at offset 3 is read.
    ASSERT_EQ((*accepted)[2], 0);
    const uint64_t job = U64At(*accepted, 3);
    // 50000 bytes in 16000-byte steps give pieces at 0, 16000, 32000 and 48000, the last one 2000
    // bytes long; each carries the job id and its own length.
    for (size_t at = 0; at < content.size(); at += 16000) {
        const std::string piece = content.substr(at, 16000);
        Bytes data = {6, 8, 1};
        AppendU64(data, job);
        AppendU32(data, static_cast<uint32_t>(piece.size()));
        data.insert(data.end(), piece.begin(), piece.end());
        SendFromViewer(data);
    }
    const auto complete = NextHostMessage();
    ASSERT_TRUE(complete);
    // Only the job id's low byte follows the seven zeros, so this match holds only while the id is
    // below 256.
    EXPECT_EQ(*complete, (Bytes{11, 7, 1, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(job)}));

    // And fetches it back.
    Bytes fetch = {6, 1};
    // Fetches the uploaded file back from the destination folder by its file name.
    AppendPath(fetch, Utf8ToUtf16(dir.path() + "/sent.bin"));
    SendFromViewer(fetch);
    const auto first = NextHostMessage();
    ASSERT_TRUE(first);
    ASSERT_EQ((*first)[1], 4);
    // The first answer carries the MD5 at offsets 11 to 26 and the size at 27. The content starts
    // after the path, whose length in bytes is read at 35, so it begins at offset 43 + pathBytes.
    EXPECT_EQ(Bytes(first->begin() + 11, first->begin() + 27), md5);
    EXPECT_EQ(U64At(*first, 27), content.size());
    const uint32_t pathBytes = U32At(*first, 35);
    std::string received(first->begin() + 43 + pathBytes, first->end());
    // Each following message must have 1 at byte 2, with its content from offset 15; the loop ends
    // once the total reaches the size that was sent.
    while (received.size() < content.size()) {
        const auto next = NextHostMessage();
        ASSERT_TRUE(next);
        ASSERT_EQ((*next)[2], 1);
        received.append(next->begin() + 15, next->end());
    }
    EXPECT_EQ(Md5(received), md5);
}

// The viewer leaves while a file of 1 GiB comes to it (tens of seconds on this channel): the
// host stops reading and sending it.
TEST_F(FileTransferTest, ALeavingViewerEndsItsDownloads) {
    SignIn(0);
    vantric::test::TempDir dir;
    const std::string path = dir.path() + "/large.bin";
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // 1 << 30 bytes: a sparse file of zeros, made without writing them.
    ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);
    close(fd);

    Bytes fetch = {6, 1};
    AppendPath(fetch, Utf8ToUtf16(path));
    SendFromViewer(fetch);
    // The host hashes the whole file before its first answer, hence the long wait.
    const auto first = NextHostMessage(std::chrono::seconds(60));  // after the MD5 of the whole file
    ASSERT_TRUE(first);
    ASSERT_EQ((*first)[1], 4);
    // Exactly one sending thread exists while the download runs; after the viewer leaves, the test
    // waits up to 30 s for none to remain.
    ASSERT_EQ(ThreadsNamed("file upload"), 1);
    DisconnectViewer();
    EXPECT_TRUE(vantric::test::WaitUntil([] { return ThreadsNamed("file upload") == 0; }, std::chrono::seconds(30)));
}

TEST_F(FileTransferTest, ViewOnlyPeersGetNoFiles) {
    SignIn(1);
    vantric::test::TempDir dir;
    Bytes list = {6, 0};
    AppendPath(list, Utf8ToUtf16(dir.path()));
    SendFromViewer(list);
    // Access 1 is not full access, so the listing request gets no answer at all.
    ExpectNoMoreHostMessages();
}

}  // namespace
}  // namespace vantric::service::test

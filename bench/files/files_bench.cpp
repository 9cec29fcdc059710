// File transfer figures on loopback, each against a plain copy of the same bytes in the
// same run:
//  - a phone's download of a 256 MiB file through a TCP session against a bare TCP copy, the
//    receiving side checking the MD5 of what it receives as it receives it;
//  - its upload through the session port's file receiver against the copy a user would run
//    (cp of the file, then sync of the copy), both timed until the file is synced and their
//    MD5 checked on the written file afterwards (also set against the bare copy into memory);
//  - a peer's download of a 64 MiB file over the data channel against raw 16 KiB messages on
//    the same channel.
// Each pair alternates over several trials; the figures are medians of the trials' ratios.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/utf16.h"
#include "bench/screen/bench_stats.h"
#include "engine.h"
#include "platform/net/ipv4.h"
#include "platform/net/socket_handle.h"
#include "platform/process/run_command.h"
#include "service/core/files/peer_file_browser.h"
#include "service/core/phone/file_receiver.h"
#include "service/core/phone/phone_sessions.h"
#include "service/core/sessions/phone_session_host.h"

using namespace vantric;
using Clock = std::chrono::steady_clock;

namespace {

// 256 MiB is 268435456 bytes, which fits the 32-bit size fields the session protocols carry below.
constexpr size_t kPhoneFileBytes = 256u << 20;
constexpr size_t kPeerFileBytes = 64u << 20;
constexpr int kPhoneTrials = 3;
constexpr int kChannelTrials = 4;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
// Decimal megabytes: 256 MiB in 1 s is 268.4 MB/s.
double MBps(size_t bytes, double seconds) { return bytes / seconds / 1e6; }

// Owns one OpenSSL digest context from construction to destruction; Done finalises it into the
// 16-byte MD5, so Add must not follow Done.
class Md5 {
public:
    Md5() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr); }
    ~Md5() { EVP_MD_CTX_free(ctx_); }
    void Add(const void* data, size_t n) { EVP_DigestUpdate(ctx_, data, n); }
    std::vector<uint8_t> Done() {
        std::vector<uint8_t> digest(16);
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx_, digest.data(), &length);
        return digest;
    }

private:
    EVP_MD_CTX* ctx_;
};

std::vector<uint8_t> Md5Of(const std::vector<char>& bytes) {
    Md5 md5;
    md5.Add(bytes.data(), bytes.size());
    return md5.Done();
}

// A files host with the effective user's identity, no known folders and no file manager to show.
class Host : public service::FilesHost {
public:
    std::optional<platform::UserIdentity> DesktopUser() override { return platform::IdentityOf(geteuid(), getegid()); }
    UserFolders KnownFolders() override { return {}; }
    void ShowInFileManager(std::u16string_view) override {}
};

// Forwards the session calls to a host set after construction, since the session host is built
// from parts that already point at these sinks.
class Sinks : public service::PhoneMessageSinks {
public:
    bool StartTcpSession(const service::PhoneSessionRequest& r) override { return host->StartTcpSession(r); }
    void EndPhoneSessions() override { host->EndPhoneSessions(); }
    service::PhoneSessionHost* host = nullptr;
};

// Binds port 0 so the system picks a free port, and returns that number for another listener to
// bind.
uint16_t FreePort() {
    auto listener = platform::OpenTcpListener("127.0.0.1", 0, 1);
    return platform::BoundPort(listener.socket.fd());
}

// Retries for up to about 5 s (500 tries, 10 ms apart) while the listener comes up; returns an
// empty handle when none connects.
platform::SocketHandle Connect(uint16_t port) {
    platform::Ipv4Address address{};
    platform::MakeIpv4Address("127.0.0.1", port, address);
    for (int i = 0; i < 500; ++i) {
        auto connected = platform::ConnectTcp(address);
        if (!connected.error) return std::move(connected.socket);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// ReceiveAll reports success as 0.
bool ReadExactly(int fd, void* buffer, size_t n) { return platform::ReceiveAll(fd, buffer, n) == 0; }

// Receives bytes and checks their MD5, as a phone would.
bool ReceiveChecked(int fd, size_t bytes, const std::vector<uint8_t>& expected) {
    // Each read asks for at most what remains, so nothing past the file is consumed; end of stream
    // or an error before all bytes arrive fails the check.
    std::vector<char> buffer(1 << 16);
    Md5 md5;
    size_t got = 0;
    while (got < bytes) {
        const ssize_t n = read(fd, buffer.data(), std::min(buffer.size(), bytes - got));
        if (n <= 0) return false;
        md5.Add(buffer.data(), static_cast<size_t>(n));
        got += static_cast<size_t>(n);
    }
    return md5.Done() == expected;
}

// The reference for the phone download: the same bytes in the same 10240-byte writes over a bare
// loopback connection, checked the same way; the clock starts once the connection is accepted.
double BareCopySeconds(const std::vector<char>& content, const std::vector<uint8_t>& md5) {
    auto listener = platform::OpenTcpListener("127.0.0.1", 0, 1);
    const uint16_t port = platform::BoundPort(listener.socket.fd());
    auto client = Connect(port);
    auto server = platform::AcceptConnection(listener.socket.fd(), nullptr);
    const auto start = Clock::now();
    std::thread sender([&] {
        for (size_t at = 0; at < content.size(); at += 10240)
            platform::SendAll(server.socket.fd(), content.data() + at, std::min<size_t>(10240, content.size() - at));
    });
    const bool ok = ReceiveChecked(client.fd(), content.size(), md5);
    sender.join();
    return ok ? Seconds(Clock::now() - start) : -1;
}

// The MD5 of a written file matches; read after the clock stopped, for the upload and its
// bare copy alike.
bool FileMatches(const std::string& path, const std::vector<uint8_t>& md5) {
    std::ifstream written(path, std::ios::binary);
    std::vector<char> buffer(1 << 16);
    Md5 check;
    // The second condition takes the final partial read, whose stream state has failed but whose
    // gcount is still positive; the loop ends when a read yields nothing.
    while (written.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || written.gcount() > 0)
        check.Add(buffer.data(), static_cast<size_t>(written.gcount()));
    return check.Done() == md5;
}

// The copy a user would run for the same file: cp, then sync of the copy; timed until the
// sync returns.
double CopyThenSyncSeconds(const std::string& source, const std::vector<uint8_t>& md5, const std::string& path) {
    // The time includes starting both processes, as a user running them would see.
    const auto start = Clock::now();
    const bool copied = platform::RunCommand({"/usr/bin/cp", source, path}).exitCode == 0 &&
                        platform::RunCommand({"/usr/bin/sync", path}).exitCode == 0;
    const double seconds = Seconds(Clock::now() - start);
    const bool same = copied && FileMatches(path, md5);
    // Removed each trial, so every trial copies into a fresh file.
    std::remove(path.c_str());
    return same ? seconds : -1;
}

double SessionDownloadSeconds(const std::string& path, size_t size, const std::vector<uint8_t>& md5) {
    Host host;
    Sinks sinks;
    service::PhoneSessionParts parts;
    parts.input = &sinks;
    parts.files = &host;
    // The session host is built from these parts and handed back to the sinks, which is why the
    // sinks' host pointer is set after this.
    service::PhoneSessionHost sessionHost(parts);
    sinks.host = &sessionHost;
    const uint16_t port = FreePort();
    service::PhoneSessions sessions(sinks, "127.0.0.1", port, nullptr, nullptr, nullptr);
    if (!sessions.OpenTcp(false, 0, htonl(INADDR_LOOPBACK))) return -1;
    auto phone = Connect(port);
    // A request byte, then the UTF-16LE byte-order mark FF FE, then the path in UTF-16LE.
    std::vector<uint8_t> request = {1, 0xFF, 0xFE};
    for (const uint8_t b : Utf16LeBytes(Utf8ToUtf16(path), true)) request.push_back(b);
    // The clock runs from the request, so the server's opening of the file and its size header
    // count too.
    const auto start = Clock::now();
    platform::SendAll(phone.fd(), request.data(), request.size());
    uint8_t sizes[8];
    if (!ReadExactly(phone.fd(), sizes, sizeof sizes)) return -1;
    // Only the first four of the eight size bytes, read big-endian, are compared with the expected
    // size.
    const uint32_t low = uint32_t{sizes[0]} << 24 | uint32_t{sizes[1]} << 16 | uint32_t{sizes[2]} << 8 | sizes[3];
    if (low != size) return -1;
    const bool ok = ReceiveChecked(phone.fd(), size, md5);
    const double seconds = Seconds(Clock::now() - start);
    // Stopped before returning so the next trial's session port starts clear.
    sessions.Stop();
    return ok ? seconds : -1;
}

double SessionUploadSeconds(const std::vector<char>& content, const std::vector<uint8_t>& md5,
                            const std::string& folder) {
    service::FileReceiverOptions options;
    options.bindAddress = "127.0.0.1";
    options.port = FreePort();
    options.folder = [&] { return folder; };
    // The folder is given as a function, read by the receiver when it needs it.
    service::FileReceiver receiver(options);
    if (!receiver.Start(htonl(INADDR_LOOPBACK))) return -1;
    auto phone = Connect(options.port);
    const auto start = Clock::now();
    // The header names the file "u", which is where it lands in the folder.
    const uint8_t header[] = {0, 0, 0, 2, 'u', 0};
    platform::SendAll(phone.fd(), header, sizeof header);
    // The size goes big-endian in four bytes: 256 MiB, 0x10000000, is sent as 10 00 00 00.
    const uint32_t size = static_cast<uint32_t>(content.size());
    const uint8_t sizeBytes[] = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                                 static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    platform::SendAll(phone.fd(), sizeBytes, sizeof sizeBytes);
    for (size_t at = 0; at < content.size(); at += 10240)
        platform::SendAll(phone.fd(), content.data() + at, std::min<size_t>(10240, content.size() - at));
    // The receiver ends once the file is written and synced.
    while (receiver.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The clock stops only once running() turns false, polled every 1 ms, so the write and sync of
    // the file are inside the time.
    const double seconds = Seconds(Clock::now() - start);
    // The MD5 is read back after the clock has stopped, so it never counts in the time.
    const bool same = FileMatches(folder + "/u", md5);
    std::remove((folder + "/u").c_str());
    return same ? seconds : -1;
}

// --- the data channel -------------------------------------------------------------------

constexpr uint64_t kAnswererId = 0x42;
// State shared between the engines' callbacks and main, guarded by g_mutex; the engine pointers
// and caller id are set before the callbacks use them.
std::shared_ptr<channel::Engine> g_engines[2];
std::atomic<uint64_t> g_callerId{0};
std::mutex g_mutex;
std::condition_variable g_changed;
int g_open = 0;
uint64_t g_bytes = 0;          // raw message bytes, or file data bytes of an upload
bool g_countFileData = false;  // parse upload messages
Md5* g_md5 = nullptr;

// Loopback signalling: side 0 records its caller's peer id and hands the text to engine 1 under
// the fixed answerer id; side 1 hands its text back to engine 0 under that recorded id.
template <int Side>
int SendSignal(RtcPeer* peer, const char* text, uint32_t length) {
    if (Side == 0) {
        g_callerId = peer->peerId;
        g_engines[1]->MessageFromPeer(1, kAnswererId, std::string_view(text, length));
    } else {
        g_engines[0]->MessageFromPeer(0, g_callerId, std::string_view(text, length));
    }
    return 0;
}

int Data(RtcPeer*, const uint8_t* data, uint32_t length) {
    std::lock_guard lock(g_mutex);
    // With upload parsing off, every message counts whole; with it on, only messages starting 0B
    // 04 of at least 15 bytes count, and only their file data.
    if (!g_countFileData) {
        g_bytes += length;
    } else if (length >= 15 && data[0] == 11 && data[1] == 4) {
        // First: 0B 04 flag id md5 size pathlen path len data; following: 0B 04 01 id len data.
        size_t at = 11;
        // A first message carries a path whose length is at bytes 35 to 38; with a 20-byte path
        // the data length field sits at 59 and data starts at 63, so a 16384-byte message carries
        // 16321 file bytes; later messages start data at 15 and carry 16369.
        if (data[2] != 1) {
            const uint32_t pathBytes =
                uint32_t{data[35]} << 24 | uint32_t{data[36]} << 16 | uint32_t{data[37]} << 8 | data[38];
            at = 39 + pathBytes;
        }
        const size_t n = length - at - 4;
        g_md5->Add(data + at + 4, n);
        g_bytes += n;
    }
    g_changed.notify_all();
    return 0;
}

void State(RtcPeer*, int state) {
    std::lock_guard lock(g_mutex);
    if (state == kRtcPeerOpen) ++g_open;
    g_changed.notify_all();
}
int Alloc(RtcPeer*, int) { return 0; }

// Gives the file browser a channel that always sends through engine 0, the caller's side.
class EngineLink : public service::PeerChannel {
public:
    int Send(uint64_t peerId, std::span<const uint8_t> m) override {
        return g_engines[0]->Send(peerId, m.data(), m.size());
    }
    uint64_t BufferedAmount(uint64_t peerId) override { return g_engines[0]->BufferedAmount(peerId); }
};

// True once at least `bytes` have been counted; false after 120 s.
bool WaitBytes(uint64_t bytes) {
    std::unique_lock lock(g_mutex);
    return g_changed.wait_for(lock, std::chrono::seconds(120), [&] { return g_bytes >= bytes; });
}

// Raw 16 KiB messages on the channel, paced as a peer's upload is; seconds, or -1.
double RawChannelSeconds(uint64_t callerId, size_t bytes) {
    {
        std::lock_guard lock(g_mutex);
        g_bytes = 0;
        g_countFileData = false;
    }
    std::vector<uint8_t> message(kRtcMaxMessageSize, 0xA5);
    const size_t messages = bytes / message.size();
    const auto start = Clock::now();
    for (size_t i = 0; i < messages; ++i) {
        // Paced on the same buffered-amount limit a peer upload uses, polled every 200 µs.
        while (g_engines[0]->BufferedAmount(callerId) > service::PeerUploads::kMaxBufferedBytes)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        g_engines[0]->Send(callerId, message.data(), message.size());
    }
    if (!WaitBytes(messages * message.size())) return -1;
    // Scales the time to the whole of `bytes` when it isn't a whole number of messages; 64 MiB is
    // exactly 4096 messages of 16384 bytes, so the factor is then 1.
    return Seconds(Clock::now() - start) * (double(bytes) / double(messages * message.size()));
}

// A peer's download of the file through the file browser; seconds, or -1 when it did not
// arrive whole with the right MD5.
double PeerDownloadSeconds(uint64_t callerId, const std::string& path, const std::vector<uint8_t>& md5) {
    Host host;
    EngineLink link;
    Md5 received;
    {
        std::lock_guard lock(g_mutex);
        g_bytes = 0;
        g_countFileData = true;
        g_md5 = &received;
    }
    double seconds = -1;
    {
        // Scoped so the browser is destroyed before parsing is turned off and the digest pointer
        // cleared.
        service::PeerFileBrowser browser(host, link);
        // The same request bytes as the phone download: a request byte, FF FE, and the UTF-16LE
        // path.
        std::vector<uint8_t> request = {1, 0xFF, 0xFE};
        for (const uint8_t b : Utf16LeBytes(Utf8ToUtf16(path), true)) request.push_back(b);
        const auto start = Clock::now();
        browser.HandleFileBrowserMessage(callerId, request);
        // Counts file data only, so the time stops when all 64 MiB of the file's contents have
        // arrived.
        if (WaitBytes(kPeerFileBytes)) seconds = Seconds(Clock::now() - start);
    }
    std::lock_guard lock(g_mutex);
    g_countFileData = false;
    g_md5 = nullptr;
    // The digest is checked even after a timeout; either a timeout or a mismatch gives -1.
    return received.Done() == md5 ? seconds : -1;
}

double Median(std::vector<double> values) { return bench::Summarise(std::move(values)).median; }

}  // namespace

int main() {
    bench::PrintLoadAverage();
    // mkdtemp replaces the X's in place, so the template must be a writable array.
    char folderTemplate[] = "/tmp/files-bench-XXXXXX";
    const std::string folder = mkdtemp(folderTemplate);
    std::vector<char> content(kPhoneFileBytes);
    // Each byte comes from its index by a multiply and a shift, so the content is the same in
    // every run.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 2654435761u >> 13);
    const std::string path = folder + "/big.bin";
    // Written before any trial, so only the transfers themselves are timed.
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    const std::vector<uint8_t> md5 = Md5Of(content);

    // Rates in MB/s per trial, ratios per trial; -1 seconds (a failed check) counts as 0.
    auto rate = [](size_t bytes, double seconds) { return seconds > 0 ? MBps(bytes, seconds) : 0.0; };
    // A failed side gives 0 MB/s, and a zero reference gives a ratio of 0 rather than a division
    // by zero.
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::vector<double> bare, download, upload, copyThenSync, downloadRatio, uploadRatio, uploadToMemory;
    // With an odd trial count, one ordering of each pair runs once more than the other.
    for (int trial = 0; trial < kPhoneTrials; ++trial) {
        const size_t n = content.size();
        // Each side of a pair goes first in every other trial.
        if (trial % 2 == 0) {
            bare.push_back(rate(n, BareCopySeconds(content, md5)));
            download.push_back(rate(n, SessionDownloadSeconds(path, n, md5)));
            copyThenSync.push_back(rate(n, CopyThenSyncSeconds(path, md5, folder + "/bare.bin")));
            upload.push_back(rate(n, SessionUploadSeconds(content, md5, folder)));
        } else {
            download.push_back(rate(n, SessionDownloadSeconds(path, n, md5)));
            bare.push_back(rate(n, BareCopySeconds(content, md5)));
            upload.push_back(rate(n, SessionUploadSeconds(content, md5, folder)));
            copyThenSync.push_back(rate(n, CopyThenSyncSeconds(path, md5, folder + "/bare.bin")));
        }
        // Ratios are taken per trial before the median: 400 MB/s against 500 MB/s gives 0.8.
        downloadRatio.push_back(ratio(download.back(), bare.back()));
        uploadRatio.push_back(ratio(upload.back(), copyThenSync.back()));
        // The upload set against the bare TCP copy into memory, which writes no file.
        uploadToMemory.push_back(ratio(upload.back(), bare.back()));
    }
    printf("%d trials, medians (0 MB/s: the MD5 did not match)\n", kPhoneTrials);
    printf("bare TCP copy, MD5 checked while received: %.1f MB/s\n", Median(bare));
    printf("phone download (TCP session): %.1f MB/s = %.2f of the bare copy (goal >= 0.8)\n", Median(download),
           Median(downloadRatio));
    printf("cp of the file, then sync of the copy: %.1f MB/s\n", Median(copyThenSync));
    printf("phone upload (session port receiver): %.1f MB/s = %.2f of cp then sync (goal >= 0.8), "
           "%.2f of the copy into memory\n",
           Median(upload), Median(uploadRatio), Median(uploadToMemory));

    // A peer's download over the data channel against raw messages on it.
    channel::EngineOptions options;
    options.loopbackOnly = true;
    std::string error;
    // Both engines share the same callbacks; the template argument alone tells them apart in
    // signalling.
    g_engines[0] = channel::Engine::Start({SendSignal<0>, Data, State, Alloc, -1}, options, &error);
    g_engines[1] = channel::Engine::Start({SendSignal<1>, Data, State, Alloc, -1}, options, &error);
    if (!g_engines[0] || !g_engines[1]) {
        fprintf(stderr, "engine does not start: %s\n", error.c_str());
        return 1;
    }
    const uint64_t callerId = g_engines[0]->CreateCallerPeer(false);
    {
        std::unique_lock lock(g_mutex);
        // Each side's open state adds one, so 2 means both ends are open.
        if (!g_changed.wait_for(lock, std::chrono::seconds(10), [] { return g_open == 2; })) {
            fprintf(stderr, "the channel did not open\n");
            return 1;
        }
    }
    const std::string peerPath = folder + "/peer.bin";
    // The peer file is the first 64 MiB of the same content, and its MD5 is taken over just those
    // bytes.
    std::ofstream(peerPath, std::ios::binary).write(content.data(), static_cast<std::streamsize>(kPeerFileBytes));
    const std::vector<uint8_t> peerMd5 = Md5Of(std::vector<char>(content.begin(), content.begin() + kPeerFileBytes));
    std::vector<double> raw, peer, peerRatio;
    for (int trial = 0; trial < kChannelTrials; ++trial) {
        // Raw messages and the peer download alternate which goes first, as the phone pairs do.
        if (trial % 2 == 0) {
            raw.push_back(rate(kPeerFileBytes, RawChannelSeconds(callerId, kPeerFileBytes)));
            peer.push_back(rate(kPeerFileBytes, PeerDownloadSeconds(callerId, peerPath, peerMd5)));
        } else {
            peer.push_back(rate(kPeerFileBytes, PeerDownloadSeconds(callerId, peerPath, peerMd5)));
            raw.push_back(rate(kPeerFileBytes, RawChannelSeconds(callerId, kPeerFileBytes)));
        }
        peerRatio.push_back(ratio(peer.back(), raw.back()));
    }
    printf("%d trials, medians (0 MB/s: the MD5 did not match)\n", kChannelTrials);
    printf("data channel raw 16 KiB messages: %.1f MB/s\n", Median(raw));
    printf("peer download over the data channel: %.1f MB/s = %.2f of raw (goal >= 0.8)\n", Median(peer),
           Median(peerRatio));

    // Stopped before the files are removed; each stop waits up to 5 s.
    for (auto& engine : g_engines) {
        engine->Stop();
        engine->WaitStopped(std::chrono::seconds(5));
    }
    std::remove(path.c_str());
    std::remove(peerPath.c_str());
    // rmdir removes only an empty folder, which it is once big.bin and peer.bin are gone, since
    // every trial removes its own copies.
    rmdir(folder.c_str());
    return 0;
}

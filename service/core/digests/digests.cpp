/*
 * Computes a SHA-256 of a buffer and an MD5 of a file through OpenSSL's EVP interface. Md5OfFile
 * opens and checks the path, then hashes through Md5OfDescriptor, which reads 64 KiB blocks with
 * pread until end of file.
 */
#include "service/core/digests/digests.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "base/utf16.h"

namespace vantric::service {
namespace {

struct DigestContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

struct FileCloser {
    int fd;
    ~FileCloser() { close(fd); }
};

}  // namespace

bool Sha256Digest(const uint8_t* data, uint32_t length, uint8_t* digest, uint32_t& digestLength) {
    if (digestLength < 32) return false;
    unsigned int produced = 0;
    // The one-shot call must report exactly 32 bytes, or the output is not accepted.
    if (EVP_Digest(data, length, digest, &produced, EVP_sha256(), nullptr) != 1 || produced != 32) return false;
    digestLength = 32;
    return true;
}

int Md5OfFile(std::u16string_view path, uint8_t (&digest)[16]) {
    const std::string utf8 = Utf16ToUtf8(path);
    // O_NONBLOCK keeps the open of a FIFO from blocking while no writer is present.
    const int fd = open(utf8.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 1;
    FileCloser closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 1;
    // closer closes the descriptor after the digest returns, on every path.
    return Md5OfDescriptor(fd, digest);
}

int Md5OfDescriptor(int fd, uint8_t (&digest)[16], const std::function<bool()>& stopped) {
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return 2;
    std::vector<uint8_t> block(65536);
    off_t offset = 0;
    for (;;) {
        if (stopped && stopped()) return 3;
        const ssize_t got = pread(fd, block.data(), block.size(), offset);
        // An interrupted read is retried at the same offset.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return 2;
        // A read of zero bytes is end of file, and the digest is finished.
        if (got == 0) break;
        offset += got;
        if (EVP_DigestUpdate(ctx.get(), block.data(), static_cast<size_t>(got)) != 1) return 2;
    }
    unsigned int produced = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &produced) != 1 || produced != 16) return 2;
    return 0;
}

}  // namespace vantric::service

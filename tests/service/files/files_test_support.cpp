/*
 * Support code for the file-browser tests: it picks an unprivileged user and builds a temporary
 * tree owned by that user. It also encodes and reads the wire bytes tests compare:
 * byte-order-marked UTF-16LE paths, big-endian integers and MD5 digests.
 * PeerFileBrowserTest::SetUp wires these together in order. It finds the user, hands it to the
 * host, builds the tree, then creates the browser. When no user is found the test is skipped
 * before any of these exist.
 */
#include "tests/service/files/files_test_support.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/utf16.h"

namespace vantric::test {

std::optional<platform::UserIdentity> UnprivilegedUser() {
    // When not running as root, the test's own effective ids are used. Otherwise uid 65534 is
    // looked up, and a failed lookup yields no user.
    if (geteuid() != 0) return platform::IdentityOf(geteuid(), getegid());
    return platform::IdentityOf(65534);
}

UserTree::UserTree(const platform::UserIdentity& user) : user_(user) {
    // Mode 0755 lets the owner write and others enter the root. chown failure throws, because
    // later files depend on that ownership.
    chmod(dir_.path().c_str(), 0755);
    if (chown(dir_.path().c_str(), user.uid, user.gid) != 0) throw std::runtime_error("chown of a test tree failed");
}

std::string UserTree::File(const std::string& relative, const std::string& content) const {
    const std::string path = dir_.path() + "/" + relative;
    // Binary mode writes content byte for byte.
    std::ofstream(path, std::ios::binary) << content;
    if (chown(path.c_str(), user_.uid, user_.gid) != 0) throw std::runtime_error("chown of a test file failed");
    return path;
}

std::string UserTree::Folder(const std::string& relative) const {
    std::string path = dir_.path();
    // Each component is created and chowned in turn, so intermediate folders belong to the user as
    // well. For example, "a/b" makes <root>/a and then <root>/a/b.
    for (const auto& part : std::filesystem::path(relative)) {
        path += "/" + part.string();
        std::filesystem::create_directories(path);
        if (chown(path.c_str(), user_.uid, user_.gid) != 0) throw std::runtime_error("chown of a test folder failed");
    }
    return path;
}

void PeerFileBrowserTest::SetUp() {
    user_ = UnprivilegedUser();
    // GTEST_SKIP ends SetUp, leaving tree_ and browser_ empty for a skipped test.
    if (!user_) GTEST_SKIP() << "no unprivileged user";
    host_.user = user_;
    tree_.emplace(*user_);
    browser_.emplace(host_, link_);
}

Bytes WirePath(std::u16string_view path, bool terminated) {
    // FF FE is the little-endian byte-order mark that precedes the path text.
    Bytes out = {0xFF, 0xFE};
    const auto text = Utf16LeBytes(path, terminated);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

Bytes Md5(const std::string& content) {
    Bytes digest(16);
    unsigned int produced = 0;
    // An MD5 digest is 16 bytes, which fills digest exactly.
    EVP_Digest(content.data(), content.size(), digest.data(), &produced, EVP_md5(), nullptr);
    return digest;
}

uint32_t BigU32(const Bytes& b, size_t at) {
    // at() throws on a short buffer. The bytes are read most significant first, so 01 02 03 04
    // gives 0x01020304.
    return uint32_t{b.at(at)} << 24 | uint32_t{b.at(at + 1)} << 16 | uint32_t{b.at(at + 2)} << 8 | b.at(at + 3);
}

uint64_t BigU64(const Bytes& b, size_t at) { return uint64_t{BigU32(b, at)} << 32 | BigU32(b, at + 4); }

void AppendU32(Bytes& out, uint32_t v) {
    // Shifts of 24, 16, 8 and 0 append the bytes most significant first, matching BigU32.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void AppendU64(Bytes& out, uint64_t v) {
    AppendU32(out, static_cast<uint32_t>(v >> 32));
    AppendU32(out, static_cast<uint32_t>(v));
}

}  // namespace vantric::test

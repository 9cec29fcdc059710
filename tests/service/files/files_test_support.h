// Test support for the file browser: a host with a chosen desktop user and known folders, wire
// paths, temporary trees that a non-root user may use, and a fixture with all of them and a
// peer channel that records what the peer would receive.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/core/files/files_host.h"
#include "service/core/files/peer_file_browser.h"
#include "tests/support/child_process.h"
#include "tests/support/peer/recording_peer_channel.h"

namespace vantric::test {

using Bytes = std::vector<uint8_t>;

class TestFilesHost : public service::FilesHost {
public:
    std::optional<platform::UserIdentity> DesktopUser() override { return user; }
    UserFolders KnownFolders() override { return folders; }
    void ShowInFileManager(std::u16string_view path) override { shown.emplace_back(path); }

    std::optional<platform::UserIdentity> user;
    UserFolders folders{};
    std::vector<std::u16string> shown;
};

// The identity a test acts as: an unprivileged user (nobody) when the test runs as root,
// else the test's own user. nullopt (the test skips) when root has no such user.
std::optional<platform::UserIdentity> UnprivilegedUser();

// A temporary folder owned by and open to `user`.
class UserTree {
public:
    explicit UserTree(const platform::UserIdentity& user);
    const std::string& path() const { return dir_.path(); }
    // Makes a file with content, owned by the tree's user.
    std::string File(const std::string& relative, const std::string& content) const;
    std::string Folder(const std::string& relative) const;

private:
    TempDir dir_;
    platform::UserIdentity user_;
};

// A file browser acting for UnprivilegedUser() on a tree of that user's, what it sends the
// peer recorded; the test skips where there is no such user.
class PeerFileBrowserTest : public ::testing::Test {
protected:
    void SetUp() override;

    std::optional<platform::UserIdentity> user_;
    TestFilesHost host_;
    RecordingPeerChannel link_;
    std::optional<UserTree> tree_;
    std::optional<service::PeerFileBrowser> browser_;
};

// [2 bytes]["path" UTF-16LE][NUL]
Bytes WirePath(std::u16string_view path, bool terminated = true);
Bytes Concat(std::initializer_list<Bytes> parts);
std::string ReadFile(const std::string& path);
Bytes Md5(const std::string& content);
uint32_t BigU32(const Bytes& b, size_t at);
uint64_t BigU64(const Bytes& b, size_t at);
void AppendU32(Bytes& out, uint32_t v);
void AppendU64(Bytes& out, uint64_t v);

}  // namespace vantric::test

// A received file is written with the desktop user's rights: it belongs to that user, lands
// only where that user may write, and is refused when there is no desktop user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/net/ipv4.h"
#include "service/core/phone/file_receiver.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/phone/phone_link_fixture.h"
#include "tests/support/wait_until.h"

namespace vantric::test {
namespace {

namespace fs = std::filesystem;

// User and group ids given to the desktop user and to its folder in the cases that need root.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// "a" is one UTF-16 unit, so the name length is 2 bytes: 0,0,0,2 then 'a',0, then size 0,0,0,1 and
// the single data byte 'z'.
Bytes OneByteFile() {
    // [u32 BE name bytes]["a" UTF-16LE][u32 BE size][data]
    return {0, 0, 0, 2, 'a', 0, 0, 0, 0, 1, 'z'};
}

struct OwnerCase {
    const char* name;
    bool needsRoot;
    std::optional<platform::UserIdentity> owner;
    uid_t folderUid;
    // folderUid owns the folder; fileUid is the expected owner of "a".
    std::optional<uid_t> fileUid;  // nullopt: no file
};

TEST(FileOwnerTest, FileIsWrittenAsTheDesktopUser) {
    const platform::UserIdentity nobody{kNobody, kNogroup, {kNogroup}};
    const OwnerCase cases[] = {
        {"the user's folder", true, nobody, kNobody, kNobody},
        {"a folder the user may not write", true, nobody, 0, std::nullopt},
        {"no desktop user", false, std::nullopt, geteuid(), std::nullopt},
    };
    for (const OwnerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // chown to another user needs root, so those rows are skipped when not running as root.
        if (c.needsRoot && geteuid() != 0) continue;
        TempDir root;
        const std::string folder = root.path() + "/pictures";
        fs::create_directory(folder);
        // With 0755 only the folder's owner may write into it, so a root-owned folder shuts out
        // the desktop user.
        ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        ASSERT_EQ(chown(folder.c_str(), c.folderUid, c.folderUid == 0 ? 0 : kNogroup), 0);

        service::FileReceiverOptions options;
        options.bindAddress = "127.0.0.1";
        options.port = FreePort();
        // Both lambdas capture by reference; the receiver is stopped before c and folder go out of
        // scope at the end of the iteration.
        options.folder = [&] { return folder; };
        options.owner = [&] { return c.owner; };
        service::FileReceiver receiver(options);
        ASSERT_TRUE(receiver.Start(0));
        platform::SocketHandle phone;
        ASSERT_TRUE(vantric::test::WaitUntil([&] {
            phone = ConnectFrom("127.0.0.2", options.port);
            return phone.valid();
        }));
        const Bytes file = OneByteFile();
        ASSERT_EQ(platform::SendAll(phone.fd(), file.data(), file.size()), 0);
        // Waiting for the receiver to close the connection means the transfer has finished or been
        // refused before the folder is examined.
        EXPECT_TRUE(ClosedWithin(phone.fd(), 5000));
        receiver.Stop();

        struct stat st {};
        const bool exists = stat((folder + "/a").c_str(), &st) == 0;
        ASSERT_EQ(exists, c.fileUid.has_value());
        if (exists) {
            EXPECT_EQ(st.st_uid, *c.fileUid);
        } else {
            // A refused transfer leaves no file under any name, partial ones included.
            EXPECT_TRUE(fs::is_empty(folder));
        }
    }
}

}  // namespace
}  // namespace vantric::test

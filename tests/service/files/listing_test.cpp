// Listings: a folder's entries (with and without a trailing separator), the roots from a
// mount table and the known folders, and how a peer receives them in pieces.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "base/byte_io.h"
#include "base/utf16.h"
#include "service/core/files/directory_listing.h"
#include "service/core/files/mount_roots.h"
#include "service/core/files/peer_file_browser.h"
#include "tests/service/files/files_test_support.h"

namespace vantric::test {
namespace {

using service::FileEntry;

// Collects names into a set, so the order in which ListFolder returns entries does not matter and
// a name listed twice counts once.
std::set<std::string> Names(const std::vector<FileEntry>& entries) {
    std::set<std::string> names;
    for (const FileEntry& e : entries) names.insert(Utf16ToUtf8(e.name));
    return names;
}

// ListFolder reports "." and ".." as entries of their own. A trailing separator gives the same
// listing as none. A folder that does not exist yields an empty vector rather than an error.
TEST(ListingTest, FolderContentWithEitherEnding) {
    const auto user = UnprivilegedUser();
    ASSERT_TRUE(user);
    UserTree tree(*user);
    tree.Folder("a/b");
    tree.File("a/b/x.txt", "12345");
    tree.File("a/b/.hidden", "");
    tree.Folder("a/b/sub");
    const std::set<std::string> inB = {".", "..", "x.txt", ".hidden", "sub"};
    EXPECT_EQ(Names(service::ListFolder(tree.path() + "/a/b")), inB);
    EXPECT_EQ(Names(service::ListFolder(tree.path() + "/a/b/")), inB);
    EXPECT_EQ(Names(service::ListFolder(tree.path() + "/a/")), (std::set<std::string>{".", "..", "b"}));
    // An empty result here also means an unreadable folder cannot be told apart from a missing
    // one.
    EXPECT_TRUE(service::ListFolder(tree.path() + "/missing").empty());

    for (const FileEntry& e : service::ListFolder(tree.path() + "/a/b")) {
        const std::string name = Utf16ToUtf8(e.name);
        if (name == "x.txt") {
            // "12345" is five bytes; with sizeHigh zero, sizeLow alone holds the size.
            EXPECT_EQ(e.sizeLow, 5u);
            EXPECT_EQ(e.attributes, service::kAttributeNormal);
            EXPECT_NE(e.modified, 0u);
        } else if (name == "sub") {
            EXPECT_EQ(e.attributes, service::kAttributeDirectory);
        } else if (name == ".hidden") {
            // A name starting with a dot carries only the hidden bit: neither the normal nor the
            // directory value.
            EXPECT_EQ(e.attributes, service::kAttributeHidden);
        }
    }
}

// A record has a fixed size (548 bytes, as the per-message sizes in the peer test show), with
// big-endian 32-bit fields. The kind is at 0, the attributes at 4 and sizeHigh at 20. The name is
// UTF-16LE from byte 28 to the end, which is 520 bytes or 260 code units.
TEST(ListingTest, EntryRecordLayout) {
    FileEntry e;
    e.kind = service::FileEntryKind::Drive;
    e.attributes = 3;
    e.sizeHigh = 0x01020304;
    e.name = u"/";
    const Bytes bytes = service::FileEntryBytes(e);
    ASSERT_EQ(bytes.size(), service::kFileEntrySize);
    // FileEntryKind::Drive is written as the value 1.
    EXPECT_EQ(BigU32(bytes, 0), 1u);
    EXPECT_EQ(BigU32(bytes, 4), 3u);
    EXPECT_EQ(BigU32(bytes, 20), 0x01020304u);
    // UTF-16LE puts the low byte first, so '/' is followed by a zero byte. Bytes 30 and 31 are the
    // terminator.
    EXPECT_EQ(bytes[28], '/');
    EXPECT_EQ(bytes[29], 0);
    EXPECT_EQ(bytes[30], 0);

    e.name = std::u16string(300, u'n');  // cut, and still terminated
    const Bytes cut = service::FileEntryBytes(e);
    ASSERT_EQ(cut.size(), service::kFileEntrySize);
    // Bytes 546 and 547 are the last of the 260 name units. A 300-unit name is cut to 259 units so
    // that this unit stays a NUL.
    EXPECT_EQ(cut[546], 0);
    EXPECT_EQ(cut[547], 0);
}

// The table mixes real disks with pseudo and memory file systems (proc, tmpfs, cgroup2), which
// must not appear. It also repeats /home to check that a mount point is listed once.
TEST(ListingTest, RootsFromTheMountTableThenKnownFolders) {
    TempDir dir;
    const std::string table = dir.path() + "/mounts";
    std::ofstream(table) << "overlay / overlay rw 0 0\n"
                            "proc /proc proc rw 0 0\n"
                            "tmpfs /dev/shm tmpfs rw 0 0\n"
                            "tmpfs /run tmpfs rw 0 0\n"
                            "/dev/sdb1 /media/u/STICK vfat rw 0 0\n"
                            "/dev/sr0 /media/cd iso9660 ro 0 0\n"
                            "srv:/x /net/x nfs4 rw 0 0\n"
                            "/dev/sda2 /home ext4 rw 0 0\n"
                            "/dev/sda2 /home ext4 rw 0 0\n"
                            "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n";
    const std::string desktop = dir.path();
    const std::vector<std::u16string> folders = {Utf8ToUtf16(desktop), u"/no/such/folder"};
    // Known folders come after the drives. A known folder that does not exist is left out.
    const auto entries = service::ListRoots(table, folders, true);
    const struct {
        const char* name;
        service::DriveType type;
    } drives[] = {{"/", service::DriveType::Fixed},
                  {"/media/u/STICK", service::DriveType::Removable},
                  {"/media/cd", service::DriveType::CdRom},
                  {"/net/x", service::DriveType::Remote},
                  {"/home", service::DriveType::Fixed}};
    // Five drives plus the one existing known folder: the duplicate /home and "/no/such/folder"
    // add nothing.
    ASSERT_EQ(entries.size(), std::size(drives) + 1);
    for (size_t i = 0; i < std::size(drives); ++i) {
        EXPECT_EQ(entries[i].kind, service::FileEntryKind::Drive);
        EXPECT_EQ(Utf16ToUtf8(entries[i].name), drives[i].name);
        // For a drive, the attributes field carries its DriveType: vfat under /media is removable,
        // iso9660 is a CD, nfs4 is remote and ext4 or overlay is fixed.
        EXPECT_EQ(entries[i].attributes, static_cast<uint32_t>(drives[i].type));
    }
    EXPECT_GT(entries[0].sizeLow, 0u);  // "/" exists here: its total MiB
    const FileEntry& folder = entries.back();
    EXPECT_EQ(folder.kind, service::FileEntryKind::Object);
    EXPECT_EQ(Utf16ToUtf8(folder.name), desktop);
    // Known folders are Object entries with no time and the directory bit set, whatever else is in
    // their attributes.
    EXPECT_EQ(folder.modified, 0u);
    EXPECT_TRUE(folder.attributes & service::kAttributeDirectory);
}

TEST(ListingTest, PeerGetsTwentyNineEntriesPerMessage) {
    const auto user = UnprivilegedUser();
    ASSERT_TRUE(user);
    UserTree tree(*user);
    // 30 entries split as 29 and 1. The first message is 6 + 29 × 548 = 15898 bytes and the second
    // is 6 + 548.
    for (int i = 0; i < 28; ++i) tree.File("f" + std::to_string(i), "");  // 28 + "." + ".." = 30
    TestFilesHost host;
    host.user = user;
    RecordingPeerChannel link;
    service::PeerFileBrowser browser(host, link);
    // Subtype byte 0 followed by a wire path asks for a folder listing; 1 is the peer id.
    browser.HandleFileBrowserMessage(1, Concat({{0}, WirePath(Utf8ToUtf16(tree.path()))}));
    const auto messages = link.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].size(), 15898u);
    EXPECT_EQ(messages[1].size(), 6u + 548u);
    for (const Bytes& m : messages) {
        EXPECT_EQ(m[0], 11);
        EXPECT_EQ(m[1], 0);
        // The 6-byte header is 11, 0 and the big-endian total entry count. Every piece carries 30,
        // not its own count.
        EXPECT_EQ(BigU32(m, 2), 30u);
    }

    // An empty or unreadable listing sends nothing; so does a path of 260 characters.
    browser.HandleFileBrowserMessage(1, Concat({{0}, WirePath(u"/no/such/folder")}));
    browser.HandleFileBrowserMessage(1, Concat({{0}, WirePath(std::u16string(260, u'a'))}));
    EXPECT_EQ(link.Messages().size(), 2u);
}

TEST(ListingTest, KnownFoldersAndDisplayNames) {
    TestFilesHost host;
    host.user = UnprivilegedUser();
    CopyToField(host.folders.specialFolderDesktop, u"/home/u/Desktop");
    CopyToField(host.folders.specialFolderVideos, u"/home/u/Videos");
    RecordingPeerChannel link;
    service::PeerFileBrowser browser(host, link);
    // The host has only the desktop and videos folders set. Of the ids in the request, 1 and 6
    // come back and 9 is dropped, so the count byte is 2.
    browser.HandleFileBrowserMessage(1, Bytes{7, 0, 3, 1, 9, 6});
    // Each answered folder is its id byte, a big-endian byte length and the path in UTF-16LE
    // without a terminator. The 15-unit desktop path is 30 bytes; the 14-unit videos path is 28.
    Bytes expected = {11, 6, 2, 1};
    AppendU32(expected, 30);
    const Bytes desktop = Utf16LeBytes(u"/home/u/Desktop");
    expected.insert(expected.end(), desktop.begin(), desktop.end());
    expected.push_back(6);
    AppendU32(expected, 28);
    const Bytes videos = Utf16LeBytes(u"/home/u/Videos");
    expected.insert(expected.end(), videos.begin(), videos.end());
    ASSERT_EQ(link.Messages().size(), 1u);
    EXPECT_EQ(link.Messages()[0], expected);

    // Subtype 11 answers 11, 1 with the path and then its part after the last backslash. Each is
    // prefixed by its big-endian byte length.
    browser.HandleFileBrowserMessage(1, Concat({{11}, WirePath(u"C:\\dir\\name.txt")}));
    const Bytes info = link.Messages().at(1);
    const Bytes path = Utf16LeBytes(u"C:\\dir\\name.txt");
    const Bytes name = Utf16LeBytes(u"name.txt");
    Bytes expectedInfo = {11, 1};
    AppendU32(expectedInfo, static_cast<uint32_t>(path.size()));
    expectedInfo.insert(expectedInfo.end(), path.begin(), path.end());
    AppendU32(expectedInfo, static_cast<uint32_t>(name.size()));
    expectedInfo.insert(expectedInfo.end(), name.begin(), name.end());
    EXPECT_EQ(info, expectedInfo);

    // Subtype 3 does not answer the peer; it passes the path to the host's ShowInFileManager.
    browser.HandleFileBrowserMessage(1, Concat({{3}, WirePath(u"/home/u/Desktop")}));
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0], u"/home/u/Desktop");
}

}  // namespace
}  // namespace vantric::test

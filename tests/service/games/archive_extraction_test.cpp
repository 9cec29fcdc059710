// Extraction of 7z and zip archives: what is written, and the hostile entries that fail the
// whole archive without writing anything outside the destination.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <span>
#include <sstream>

#include "service/core/games/archive_extraction.h"
#include "tests/service/games/archive_builder.h"
#include "tests/service/games/encrypted_7z.h"
#include "tests/support/child_process.h"

namespace vantric::service {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntry;

// Returns the whole file as raw bytes. A file that cannot be opened yields an empty string.
std::string Read(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// Every path below root.
std::set<std::string> Tree(const std::string& root) {
    std::set<std::string> paths;
    // recursive_directory_iterator does not follow directory symlinks by default, so a link is
    // listed but the folder it names is not walked. A missing root throws.
    for (const auto& entry : fs::recursive_directory_iterator(root)) paths.insert(entry.path().string());
    return paths;
}

// Every path below root except those below `skip`.
std::set<std::string> Snapshot(const std::string& root, const std::string& skip) {
    std::set<std::string> paths;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // A prefix test on the path's text: skip and everything below it are left out, so a
        // Snapshot of the test folder ignores whatever extraction writes into the destination.
        if (it->path().string().starts_with(skip)) {
            // Keeps the walk from descending into the skipped folder at all, instead of visiting
            // and discarding each path below it.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        paths.insert(it->path().string());
    }
    return paths;
}

class ArchiveExtractionTest : public ::testing::TestWithParam<ArchiveFormat> {
protected:
    // Lays out dir/outside/keep as the target that hostile links aim at, and dir/unpack to hold
    // the archive file. dest itself is not created, so tests can check whether extraction made it
    // and removed it again.
    void SetUp() override {
        fs::create_directories(dir_.path() + "/outside");
        std::ofstream(dir_.path() + "/outside/keep") << "keep";
        destination_ = dir_.path() + "/unpack/dest";
        archive_ = dir_.path() + "/unpack/package";
        fs::create_directories(dir_.path() + "/unpack");
        test::WriteFile(archive_, "");
    }
    bool Extract(const std::vector<ArchiveEntry>& entries, const std::string& passphrase = {}) {
        const std::string bytes = test::BuildArchive(GetParam(), entries, passphrase);
        EXPECT_FALSE(bytes.empty()) << "the writer refused the archive";
        test::WriteFile(archive_, bytes);
        // GetParam() picks the format both for the writer and for the reader.
        return ExtractArchive(archive_, destination_, GetParam(), reports_);
    }

    vantric::test::TempDir dir_;
    std::string destination_;
    std::string archive_;
    ExtractionReports reports_;
};

TEST_P(ArchiveExtractionTest, FilesFoldersAndInsideLinksAreWritten) {
    std::vector<uint32_t> percents;
    std::vector<std::string> names;
    reports_.progress = [&](uint32_t p) { percents.push_back(p); };
    reports_.firstName = [&](std::string_view n) { names.emplace_back(n); };
    // All paths sit under one top folder, game, the single name firstName must report. The
    // symlink's target data/level1.bin lies inside the destination, so it is written rather than
    // refused.
    ASSERT_TRUE(Extract({{ArchiveEntry::Folder, "game/", ""},
                         {ArchiveEntry::File, "game/run.sh", "#!/bin/sh\n"},
                         {ArchiveEntry::File, "game/data/level1.bin", std::string(100000, 'x')},
                         {ArchiveEntry::File, "game/\xc3\xa9t\xc3\xa9.txt", "summer"},
                         {ArchiveEntry::Symlink, "game/current", "data/level1.bin"}}));
    EXPECT_EQ(Read(destination_ + "/game/run.sh"), "#!/bin/sh\n");
    EXPECT_EQ(Read(destination_ + "/game/data/level1.bin"), std::string(100000, 'x'));
    EXPECT_EQ(Read(destination_ + "/game/\xc3\xa9t\xc3\xa9.txt"), "summer");
    EXPECT_EQ(fs::read_symlink(destination_ + "/game/current"), "data/level1.bin");
    struct stat st {};
    ASSERT_EQ(stat((destination_ + "/game/run.sh").c_str(), &st), 0);
    // The builder gives files mode 0755, so the extracted script must keep S_IXUSR.
    EXPECT_TRUE(st.st_mode & S_IXUSR) << "the program keeps its execute bit";
    EXPECT_EQ(names, std::vector<std::string>{"game"});
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100u);
    // Whatever locale the extraction uses, the process-wide LC_CTYPE must still read C afterwards.
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C") << "the process's locale is left alone";
}

TEST_P(ArchiveExtractionTest, HostileEntriesFailTheArchiveAndWriteNothingOutside) {
    const std::string outside = dir_.path() + "/outside";
    struct Case {
        const char* what;
        std::vector<ArchiveEntry> entries;
    };
    // Paths are relative to dest, which is dir/unpack/dest. In the seventh case, d/e/l with target
    // ../.. resolves to dest itself. Read lexically, d/e/l/../../outside/keep collapses to
    // dest/d/outside/keep, which is inside. Following l gives dest/../../outside/keep, which is
    // dir/outside/keep, outside. The next case puts the same two links in the opposite order, so
    // the target names d/e/l before it exists.
    const std::vector<Case> cases = {
        {"../evil", {{ArchiveEntry::File, "../evil", "x"}}},
        {"an absolute path", {{ArchiveEntry::File, outside + "/evil", "x"}}},
        {"a/../../evil", {{ArchiveEntry::File, "a/../../evil", "x"}}},
        {"a link to an absolute folder, then a file through it",
         {{ArchiveEntry::Symlink, "link", outside}, {ArchiveEntry::File, "link/evil", "x"}}},
        {"a link up and out, then a file through it",
         {{ArchiveEntry::Symlink, "link", "../../outside"}, {ArchiveEntry::File, "link/evil", "x"}}},
        {"a link up and out, then nothing", {{ArchiveEntry::Symlink, "link", "../../outside/keep"}}},
        {"a link to the top, then a link up and out through it",
         {{ArchiveEntry::Symlink, "d/e/l", "../.."}, {ArchiveEntry::Symlink, "x", "d/e/l/../../outside/keep"}}},
        {"a link through a folder, then a link to the top in that folder's place",
         {{ArchiveEntry::Symlink, "x", "d/e/l/../../outside/keep"}, {ArchiveEntry::Symlink, "d/e/l", "../.."}}},
        {"a link through itself", {{ArchiveEntry::Symlink, "d/l", "l/../../../outside/keep"}}},
    };
    // Taken once, with the destination excluded, so each case is compared with the same state; a
    // case that writes anywhere else in the test folder changes the set.
    const std::set<std::string> before = Snapshot(dir_.path(), destination_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a destination, so an earlier case's leftovers cannot affect it.
        fs::remove_all(destination_);
        EXPECT_FALSE(Extract(c.entries));
        EXPECT_EQ(Snapshot(dir_.path(), destination_), before);
        // A write through a link would change keep without adding a path, which the set comparison
        // alone would miss.
        EXPECT_EQ(Read(outside + "/keep"), "keep");
    }
}

// A link that an earlier extraction left in the folder is not passed through either.
TEST_P(ArchiveExtractionTest, ALinkAlreadyInTheFolderIsNotPassedThrough) {
    // Allowed: d/e/l with target ../.. points at dest itself, inside the destination.
    ASSERT_TRUE(Extract({{ArchiveEntry::Symlink, "d/e/l", "../.."}, {ArchiveEntry::File, "d/e/f", "f"}}));
    ASSERT_TRUE(Extract({{ArchiveEntry::Symlink, "y", "d/e/f"}})) << "a link to a file stays possible";
    // The earlier link is already on disk. Followed, d/e/l/../../outside/keep is dir/outside/keep,
    // so this link must be refused even though this archive brings no link of its own to pass
    // through.
    EXPECT_FALSE(Extract({{ArchiveEntry::Symlink, "x", "d/e/l/../../outside/keep"}}));
    // symlink_status looks at x itself. exists() on a plain path would follow the link and answer
    // for its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination_ + "/x")));
    // The refused extraction leaves the earlier link untouched.
    EXPECT_EQ(fs::read_symlink(destination_ + "/d/e/l"), "../..");
}

// An archive that unpacks beyond its limits fails with the reason, and leaves nothing.
TEST_P(ArchiveExtractionTest, AnArchiveBeyondItsLimitsFailsAndLeavesNothing) {
    std::mt19937 random(11);
    std::string noise(300000, '\0');
    // Seeded mt19937 bytes are the same on every run and too random to compress, so their packed
    // size stays close to their size.
    for (char& c : noise) c = static_cast<char>(random());
    struct Case {
        const char* what;
        std::vector<ArchiveEntry> entries;
        // In the order the cases' names use them: a total, a ratio and a floor. The first two
        // cases differ only in the floor.
        ExtractionLimits limits;
        const char* reason;  // empty: the archive is extracted
    };
    // 8 MiB of zeros packs to far less than a hundredth of its size, and 8 MiB exceeds a 1 MiB
    // floor, so it fails. With the floor at 8 << 20 it is extracted. Three 300000-byte files make
    // 900000, above 800000, and 800000 bytes is 781.25 KiB, shown as 782 KiB. Two files make
    // 600000, equal to the total, which passes.
    const std::vector<Case> cases = {
        {"a tiny archive of a sparse file, beyond the ratio",
         {{ArchiveEntry::File, "zeros", std::string(8 << 20, '\0')}},
         {uint64_t{1} << 30, 100, 1 << 20},
         "it unpacks to more than 1 MiB"},
        {"the same within a higher floor",
         {{ArchiveEntry::File, "zeros", std::string(8 << 20, '\0')}},
         {uint64_t{1} << 30, 100, 8 << 20},
         ""},
        {"files that together pass the total",
         {{ArchiveEntry::File, "a", noise}, {ArchiveEntry::File, "b", noise}, {ArchiveEntry::File, "c", noise}},
         {800000, 100, 1 << 20},
         "it unpacks to more than 782 KiB"},
        {"files that together reach the total exactly",
         {{ArchiveEntry::File, "a", noise}, {ArchiveEntry::File, "b", noise}},
         {600000, 100, 1 << 20},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(destination_);
        std::string reason;
        reports_.tooLarge = [&](const std::string& why) { reason = why; };
        const std::string bytes = test::BuildArchive(GetParam(), c.entries);
        test::WriteFile(archive_, bytes);
        // An empty reason means the case expects success. tooLarge must then stay silent, since
        // reason starts empty on each pass.
        EXPECT_EQ(ExtractArchive(archive_, destination_, GetParam(), reports_, c.limits), *c.reason == '\0');
        EXPECT_EQ(reason, c.reason);
        // A failed extraction must also remove the destination it created.
        EXPECT_EQ(fs::exists(destination_), *c.reason == '\0');
    }
}

// A refused entry after good ones: what the extraction made is removed, what was there stays.
TEST_P(ArchiveExtractionTest, AFailedExtractionLeavesTheFolderAsItWas) {
    fs::create_directories(destination_ + "/game");
    test::WriteFile(destination_ + "/game/old.txt", "old");
    test::WriteFile(destination_ + "/keep", "keep");
    // Taken while the destination already holds game/old.txt and keep, so the comparison checks
    // both that new paths are removed and that old ones survive.
    const std::set<std::string> before = Tree(destination_);
    // The three good entries come before ../evil. They include a new nested folder fresh/deep and
    // an empty folder, and all must be rolled back. game existed before, so it keeps old.txt.
    EXPECT_FALSE(Extract({{ArchiveEntry::File, "game/new.txt", "new"},
                          {ArchiveEntry::File, "fresh/deep/a.txt", std::string(70000, 'a')},
                          {ArchiveEntry::Folder, "empty/", ""},
                          {ArchiveEntry::File, "../evil", "x"}}));
    EXPECT_EQ(Tree(destination_), before);
    EXPECT_EQ(Read(destination_ + "/game/old.txt"), "old");

    // Second scenario: with no destination, extraction has to create it. On failure that folder
    // goes too, but its existing parent unpack stays.
    fs::remove_all(destination_);
    EXPECT_FALSE(Extract({{ArchiveEntry::File, "a.txt", "a"}, {ArchiveEntry::File, "/abs/evil", "x"}}));
    EXPECT_FALSE(fs::exists(destination_)) << "a destination the extraction made is removed";
    EXPECT_TRUE(fs::exists(dir_.path() + "/unpack")) << "its parent was there before";
}

// An archive cut anywhere fails and leaves nothing, also a zip cut inside its central
// directory, whose entries are all whole.
TEST_P(ArchiveExtractionTest, ACutArchiveFails) {
    std::mt19937 random(3);
    std::string noise(100000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    const std::string bytes = test::BuildArchive(GetParam(), {{ArchiveEntry::File, "game/a.txt", "hello"},
                                                              {ArchiveEntry::File, "game/noise", noise},
                                                              {ArchiveEntry::File, "game/z.txt", "end"}});
    ASSERT_FALSE(bytes.empty());
    // Cuts close to the end, where a zip keeps its central directory, plus fifteen evenly spaced
    // cuts at size*i/16 for i from 1 to 15.
    std::vector<size_t> cuts = {bytes.size() - 1, bytes.size() - 22, bytes.size() - 60};
    for (size_t i = 1; i < 16; ++i) cuts.push_back(bytes.size() * i / 16);
    // The destination is not removed between cuts. Each failed extraction must leave no
    // destination itself, or the check after the next cut fails as well.
    for (size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(bytes.size()));
        test::WriteFile(archive_, bytes.substr(0, cut));
        EXPECT_FALSE(ExtractArchive(archive_, destination_, GetParam(), reports_));
        EXPECT_FALSE(fs::exists(destination_));
    }
    // The uncut bytes extract, which shows the failures came from the cuts and not from the
    // archive.
    test::WriteFile(archive_, bytes);
    EXPECT_TRUE(ExtractArchive(archive_, destination_, GetParam(), reports_));
    EXPECT_EQ(Read(destination_ + "/game/noise"), noise);
}

// An archive held in memory is extracted as from its file: whole, it is written; cut short or
// with a hostile entry, it fails and leaves nothing.
TEST_P(ArchiveExtractionTest, AnArchiveInMemoryIsExtractedAsFromItsFile) {
    const std::string whole = test::BuildArchive(
        GetParam(), {{ArchiveEntry::File, "game/a.txt", "hello"}, {ArchiveEntry::Symlink, "game/b", "a.txt"}});
    const std::string hostile = test::BuildArchive(
        GetParam(), {{ArchiveEntry::File, "game/a.txt", "hello"}, {ArchiveEntry::File, "../evil", "x"}});
    ASSERT_FALSE(whole.empty());
    ASSERT_FALSE(hostile.empty());
    const auto bytes = [](const std::string& text) {
        return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    };
    // first(size - 1) drops only the final byte.
    EXPECT_FALSE(ExtractArchiveBytes(bytes(whole).first(whole.size() - 1), destination_, GetParam(), reports_));
    EXPECT_FALSE(fs::exists(destination_));
    EXPECT_FALSE(ExtractArchiveBytes(bytes(hostile), destination_, GetParam(), reports_));
    EXPECT_FALSE(fs::exists(destination_));
    // Where ../evil would have landed: dest/../evil is dir/unpack/evil.
    EXPECT_FALSE(fs::exists(dir_.path() + "/unpack/evil"));
    ASSERT_TRUE(ExtractArchiveBytes(bytes(whole), destination_, GetParam(), reports_));
    EXPECT_EQ(Read(destination_ + "/game/a.txt"), "hello");
    EXPECT_EQ(fs::read_symlink(destination_ + "/game/b"), "a.txt");
}

TEST_P(ArchiveExtractionTest, MisnamedArchivesAndErrorPagesFail) {
    const std::string bytes = test::BuildArchive(GetParam(), {{ArchiveEntry::File, "a", std::string(5000, 'a')}});
    test::WriteFile(archive_, bytes);
    // The bytes are valid in one format; this picks the format they are not in.
    const ArchiveFormat other = GetParam() == ArchiveFormat::Zip ? ArchiveFormat::SevenZip : ArchiveFormat::Zip;
    EXPECT_FALSE(ExtractArchive(archive_, destination_, other, reports_)) << "only the requested format is read";
    test::WriteFile(archive_, "<html>404</html>");
    EXPECT_FALSE(ExtractArchive(archive_, destination_, GetParam(), reports_));
}

// The generator turns each parameter into a readable suffix, so tests run as
// Formats/ArchiveExtractionTest.Name/Zip and .../SevenZip.
INSTANTIATE_TEST_SUITE_P(Formats, ArchiveExtractionTest, ::testing::Values(ArchiveFormat::SevenZip, ArchiveFormat::Zip),
                         [](const auto& info) { return info.param == ArchiveFormat::Zip ? "Zip" : "SevenZip"; });

TEST(EncryptedArchiveTest, AnEncryptedArchiveIsRefused) {
    vantric::test::TempDir dir;
    // A non-empty passphrase makes BuildArchive write a zip with the zipcrypt encryption option.
    const std::string bytes =
        test::BuildArchive(ArchiveFormat::Zip, {{ArchiveEntry::File, "secret.txt", "hidden"}}, "password");
    ASSERT_FALSE(bytes.empty());
    test::WriteFile(dir.path() + "/locked.zip", bytes);
    EXPECT_FALSE(ExtractArchive(dir.path() + "/locked.zip", dir.path() + "/out", ArchiveFormat::Zip, {}));
    EXPECT_FALSE(fs::exists(dir.path() + "/out/secret.txt"));
}

// 7z archives as 7-Zip encrypts them: refused with an error that says so, and a plain file
// before the encrypted one is not left behind.
TEST(EncryptedArchiveTest, AnEncrypted7zIsRefusedAndLeavesNothing) {
    vantric::test::TempDir dir;
    const std::string archive = dir.path() + "/locked.7z";
    const std::string destination = dir.path() + "/out";
    const std::vector<std::pair<std::string, std::string>> files = {{"readme.txt", "plain"}, {"secret.txt", "hidden"}};
    struct Case {
        const char* what;
        test::Encrypted7z layout;
    };
    // Each layout is {files, firstEncrypted, encryptedHeader}. With firstEncrypted 1, readme.txt
    // is stored plain and secret.txt encrypted. With 0 both are encrypted. The third case also
    // encrypts the list of names.
    const std::vector<Case> cases = {
        {"a plain file, then an encrypted one", {files, 1, false}},
        {"every file encrypted", {files, 0, false}},
        {"the names encrypted too", {files, 1, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The destination holds keep before each case. The later tree check therefore shows both
        // that readme.txt, readable before the encrypted file, was not left behind, and that
        // earlier content survives.
        fs::create_directories(destination);
        test::WriteFile(destination + "/keep", "keep");
        test::WriteFile(archive, test::BuildEncrypted7z(c.layout, "password"));
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(ExtractArchive(archive, destination, ArchiveFormat::SevenZip, {}));
        // Everything the extraction wrote to stderr since the capture began. The refusal must name
        // the encryption.
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("encrypted"), std::string::npos) << log;
        EXPECT_EQ(Tree(destination), std::set<std::string>{destination + "/keep"});
    }
    // The same archive without encryption is read: the refusal is the encryption's.
    test::WriteFile(archive, test::BuildEncrypted7z({files, files.size(), false}, "password"));
    // firstEncrypted equal to files.size(), which is 2, encrypts no file and leaves the rest of
    // the layout the same. The destination still holds keep, so this also extracts into an
    // existing folder.
    ASSERT_TRUE(ExtractArchive(archive, destination, ArchiveFormat::SevenZip, {}));
    EXPECT_EQ(Read(destination + "/secret.txt"), "hidden");
}

}  // namespace
}  // namespace vantric::service

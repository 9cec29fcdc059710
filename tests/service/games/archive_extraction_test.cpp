// Extraction of 7z and zip archives: what is written, and the hostile entries that fail the
// whole archive without writing anything outside the destination.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "service/core/games/archive_extraction.h"
#include "tests/service/games/archive_builder.h"
#include "tests/support/child_process.h"

namespace vantric::service {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntry;

std::string Read(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// Every path below root except those below `skip`.
std::set<std::string> Snapshot(const std::string& root, const std::string& skip) {
    std::set<std::string> paths;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().string().starts_with(skip)) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        paths.insert(it->path().string());
    }
    return paths;
}

class ArchiveExtractionTest : public ::testing::TestWithParam<ArchiveFormat> {
protected:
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
    ASSERT_TRUE(Extract({{ArchiveEntry::Folder, "game/", ""},
                         {ArchiveEntry::File, "game/run.sh", "#!/bin/sh\n"},
                         {ArchiveEntry::File, "game/data/level1.bin", std::string(100000, 'x')},
                         {ArchiveEntry::File, "game/\xc3\xa9t\xc3\xa9.txt", "summer"},
                         {ArchiveEntry::Symlink, "game/current", "data/level1.bin"}}));
    EXPECT_EQ(Read(destination_ + "/game/run.sh"), "#!/bin/sh\n");
    EXPECT_EQ(Read(destination_ + "/game/data/level1.bin"), std::string(100000, 'x'));
    EXPECT_EQ(Read(destination_ + "/game/\xc3\xa9t\xc3\xa9.txt"), "summer");
    EXPECT_EQ(fs::read_symlink(destination_ + "/game/current"), "data/level1.bin");
    struct stat st{};
    ASSERT_EQ(stat((destination_ + "/game/run.sh").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR) << "the program keeps its execute bit";
    EXPECT_EQ(names, std::vector<std::string>{"game"});
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100u);
}

TEST_P(ArchiveExtractionTest, HostileEntriesFailTheArchiveAndWriteNothingOutside) {
    const std::string outside = dir_.path() + "/outside";
    struct Case {
        const char* what;
        std::vector<ArchiveEntry> entries;
    };
    const std::vector<Case> cases = {
        {"../evil", {{ArchiveEntry::File, "../evil", "x"}}},
        {"an absolute path", {{ArchiveEntry::File, outside + "/evil", "x"}}},
        {"a/../../evil", {{ArchiveEntry::File, "a/../../evil", "x"}}},
        {"a link to an absolute folder, then a file through it",
         {{ArchiveEntry::Symlink, "link", outside}, {ArchiveEntry::File, "link/evil", "x"}}},
        {"a link up and out, then a file through it",
         {{ArchiveEntry::Symlink, "link", "../../outside"}, {ArchiveEntry::File, "link/evil", "x"}}},
        {"a link up and out, then nothing", {{ArchiveEntry::Symlink, "link", "../../outside/keep"}}},
    };
    const std::set<std::string> before = Snapshot(dir_.path(), destination_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(destination_);
        EXPECT_FALSE(Extract(c.entries));
        EXPECT_EQ(Snapshot(dir_.path(), destination_), before);
        EXPECT_EQ(Read(outside + "/keep"), "keep");
    }
}

TEST_P(ArchiveExtractionTest, MisnamedArchivesAndErrorPagesFail) {
    const std::string bytes = test::BuildArchive(GetParam(), {{ArchiveEntry::File, "a", std::string(5000, 'a')}});
    test::WriteFile(archive_, bytes);
    const ArchiveFormat other = GetParam() == ArchiveFormat::Zip ? ArchiveFormat::SevenZip : ArchiveFormat::Zip;
    EXPECT_FALSE(ExtractArchive(archive_, destination_, other, reports_)) << "only the requested format is read";
    test::WriteFile(archive_, "<html>404</html>");
    EXPECT_FALSE(ExtractArchive(archive_, destination_, GetParam(), reports_));
}

INSTANTIATE_TEST_SUITE_P(Formats, ArchiveExtractionTest,
                         ::testing::Values(ArchiveFormat::SevenZip, ArchiveFormat::Zip),
                         [](const auto& info) { return info.param == ArchiveFormat::Zip ? "Zip" : "SevenZip"; });

TEST(EncryptedArchiveTest, AnEncryptedArchiveIsRefused) {
    vantric::test::TempDir dir;
    const std::string bytes =
        test::BuildArchive(ArchiveFormat::Zip, {{ArchiveEntry::File, "secret.txt", "hidden"}}, "password");
    ASSERT_FALSE(bytes.empty());
    test::WriteFile(dir.path() + "/locked.zip", bytes);
    EXPECT_FALSE(ExtractArchive(dir.path() + "/locked.zip", dir.path() + "/out", ArchiveFormat::Zip, {}));
    EXPECT_FALSE(fs::exists(dir.path() + "/out/secret.txt"));
}

}  // namespace
}  // namespace vantric::service

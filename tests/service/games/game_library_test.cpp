// Installs, removals and received archives end to end: packages from the in-test HTTPS
// server, the requester's game folder, and the messages for the UI program.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "base/json_util.h"
#include "service/core/games/game_library.h"
#include "tests/service/games/archive_builder.h"
#include "tests/support/child_process.h"
#include "tests/support/https_test_server.h"
#include "tests/support/wait_until.h"

namespace vantric::service {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntry;

// One report from the library: its type and the parsed JSON, null when the text did not parse.
struct Message {
    UiAppMsg type;
    Json::Value json;
};

class GameLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // root_ stands for the requester's game folder. gameFolder below hands it out for any uid.
        root_ = dir_.path() + "/home";
        fs::create_directories(root_ + "/games");
        caFile_ = ca_.WriteCaFile(dir_.path() + "/ca.pem");
        // A small, highly compressible 7z used as the normal package: a script and 300000 bytes of
        // d.
        package_ = test::BuildArchive(
            ArchiveFormat::SevenZip,
            {{ArchiveEntry::File, "bin/run", "#!/bin/sh\n"}, {ArchiveEntry::File, "data", std::string(300000, 'd')}});
        server_.Route("GET", "/files/pack.7z", test::TestResponse{200, package_});
        GameLibraryConfig config;
        config.gameFolder = [this](uid_t) { return std::optional<std::string>(root_); };
        // Called for each install. It records the package name and builds the URL from
        // packagePath_ at call time, so a test switches routes just by assigning packagePath_
        // before Install. Every package gets id 7, and the return of 0 means found.
        config.packageUrl = [this](std::string_view package, std::string& url, uint32_t& id) -> int32_t {
            std::lock_guard guard(lock_);
            asked_.emplace_back(package);
            url = server_.BaseUrl() + packagePath_;
            id = 7;
            return 0;
        };
        // Called with the package's id after a download; the waits below wake on changed_.
        config.reportDownloaded = [this](uint32_t id) {
            std::lock_guard guard(lock_);
            reported_.push_back(id);
            changed_.notify_all();
        };
        config.report = [this](UiAppMsg type, const std::string& json) {
            std::lock_guard guard(lock_);
            // Every message must end in a newline.
            EXPECT_EQ(json.back(), '\n');
            messages_.push_back({type, ParseJson(json).value_or(Json::Value())});
            changed_.notify_all();
        };
        config.download.caFile = caFile_;
        // Two seconds without progress end a download, so the stalled route, held for 30 seconds,
        // fails well before its bytes come.
        config.download.lowSpeedTime = std::chrono::seconds(2);
        // 1 << 20 = 1048576 bytes, the package limit behind the "larger than 1 MiB" reasons.
        config.download.maxBytes = 1 << 20;
        // The same figures as the extraction tests: ZeroBomb's 8 MiB exceeds the 1 MiB floor.
        config.extraction = {uint64_t{1} << 30, 100, 1 << 20};
        config.progressInterval = std::chrono::milliseconds(0);
        // Kept so a test can build a second library with one setting changed.
        config_ = config;
        library_ = std::make_unique<GameLibrary>(std::move(config));
    }
    // A 7z of a sparse file: 8 MiB of zeros in about a kilobyte.
    static std::string ZeroBomb() {
        return test::BuildArchive(ArchiveFormat::SevenZip, {{ArchiveEntry::File, "zeros", std::string(8 << 20, '\0')}});
    }

    std::string InstallJson(const std::string& name, const std::string& folder, const std::string& installer,
                            const std::string& path = {}) {
        Json::Value v(Json::objectValue);
        // An empty path means the default games folder under root_.
        v["install_path"] = path.empty() ? root_ + "/games" : path;
        v["name"] = name;
        v["display_name"] = "Pack";
        v["logo"] = "logo.png";
        v["folder"] = folder;
        v["program"] = "bin/run";
        v["installer"] = installer;
        v["roms"] = "";
        v["cmd"] = "";
        return WriteCompactJson(v);
    }
    // The status messages of that type and name, waiting until there is a final one.
    std::vector<std::string> WaitForStatus(UiAppMsg type, const std::string& name) {
        std::unique_lock guard(lock_);
        std::vector<std::string> statuses;
        // The list is rebuilt from all messages on each wake, so it holds every status in order.
        // After 60 s the partial list is returned and the caller's check fails on it.
        changed_.wait_for(guard, std::chrono::seconds(60), [&] {
            statuses.clear();
            for (const Message& m : messages_)
                if (m.type == type && m.json["name"].asString() == name && m.json.isMember("status"))
                    statuses.push_back(m.json["status"].asString());
            return !statuses.empty() && (statuses.back() == "success" || statuses.back() == "failed");
        });
        return statuses;
    }
    // The "reason" of the last message of that type and name (or archive path) with a status.
    std::string ReasonOf(UiAppMsg type, const char* key, const std::string& value) {
        std::lock_guard guard(lock_);
        std::string reason;
        // Later messages replace earlier ones, and a message without reason gives an empty string.
        for (const Message& m : messages_)
            if (m.type == type && m.json[key].asString() == value && m.json.isMember("status"))
                reason = m.json.get("reason", "").asString();
        return reason;
    }
    platform::PeerCredentials Requester() const { return {getpid(), geteuid(), getegid()}; }

    vantric::test::TempDir dir_;
    std::string root_;
    test::TestCertificateAuthority ca_;
    test::HttpsTestServer server_{ca_};
    std::string caFile_;
    std::string package_;
    std::string packagePath_ = "/files/pack.7z";
    GameLibraryConfig config_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> asked_;
    std::vector<uint32_t> reported_;
    std::vector<Message> messages_;
    std::unique_ptr<GameLibrary> library_;
};

TEST_F(GameLibraryTest, InstallDownloadsExtractsRecordsAndReports) {
    // A slow route keeps the first job running while the second request with the same name
    // arrives.
    server_.Route("GET", "/files/slow.7z", test::TestResponse{200, package_, false, std::chrono::milliseconds(1500)});
    packagePath_ = "/files/slow.7z";
    ASSERT_EQ(library_->Install(InstallJson("pack", "pack-folder", "pack.zip"), Requester()), 0);
    // Install answers 2 while a job with that name is still running; the different folder does not
    // matter.
    EXPECT_EQ(library_->Install(InstallJson("pack", "other", "pack.zip"), Requester()), 2) << "the same name runs";
    EXPECT_EQ(WaitForStatus(UiAppMsg::GameDownload, "pack"), (std::vector<std::string>{"decompressing", "success"}));
    const std::string game = root_ + "/games/pack-folder";
    EXPECT_TRUE(fs::exists(game + "/bin/run"));
    EXPECT_EQ(fs::file_size(game + "/data"), 300000u);
    // The request names pack.zip, but the package asked for, the file checked here and the index
    // all use pack.7z.
    EXPECT_FALSE(fs::exists(root_ + "/games/pack.7z")) << "the package is deleted";
    std::stringstream index;
    index << std::ifstream(root_ + "/games/config.json").rdbuf();
    const auto parsed = ParseJson(index.str());
    ASSERT_TRUE(parsed && parsed->isArray() && parsed->size() == 1);
    EXPECT_EQ((*parsed)[0]["installer"].asString(), "pack.7z");
    EXPECT_EQ((*parsed)[0]["folder"].asString(), "pack-folder");
    {
        std::unique_lock guard(lock_);
        // reportDownloaded is waited for on its own, since the status wait does not cover it.
        changed_.wait_for(guard, std::chrono::seconds(20), [&] { return !reported_.empty(); });
        EXPECT_EQ(asked_, std::vector<std::string>{"pack.7z"});
        EXPECT_EQ(reported_, std::vector<uint32_t>{7});
        // Download progress came first, with the file id and sizes as text.
        ASSERT_FALSE(messages_.empty());
        const Json::Value& first = messages_.front().json;
        EXPECT_EQ(first["id"].asUInt(), 7u);
        // Sizes travel as decimal strings, and the total is the package's exact byte count.
        EXPECT_EQ(first["totalSize"].asString(), std::to_string(package_.size()));
        EXPECT_TRUE(first["downloadedSize"].isString());
    }
    // Removal deletes the folder and the entry.
    Json::Value removal(Json::objectValue);
    removal["install_path"] = root_ + "/games";
    removal["name"] = "pack";
    ASSERT_EQ(library_->Remove(WriteCompactJson(removal), Requester()), 0);
    EXPECT_EQ(WaitForStatus(UiAppMsg::RemoveGameResult, "pack"), std::vector<std::string>{"success"});
    EXPECT_FALSE(fs::exists(game));
    // Once the first job ended, the same name is accepted again.
    packagePath_ = "/files/pack.7z";
    // After the removal the name is free again: the request is accepted with 0 instead of being
    // answered 2.
    ASSERT_EQ(library_->Install(InstallJson("pack", "pack-folder", "pack.zip"), Requester()), 0);
}

// Progress goes out on a clock, not only from the download's own reports: however long the
// interval, the last figures (every byte) come before the download is over, and between them
// and the first figures nothing is sent before the interval has passed.
TEST_F(GameLibraryTest, TheLastDownloadFiguresComeBeforeTheDownloadEnds) {
    // Random bytes do not compress: the package arrives in many pieces, each reported.
    std::mt19937 random(3);
    // 900000 random bytes stay about that size when packed, which is under the 1 MiB download
    // limit.
    std::string noise(900000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    const std::string package = test::BuildArchive(
        ArchiveFormat::SevenZip, {{ArchiveEntry::File, "bin/run", "#!/bin/sh\n"}, {ArchiveEntry::File, "data", noise}});
    server_.Route("GET", "/files/noise.7z", test::TestResponse{200, package});
    packagePath_ = "/files/noise.7z";
    GameLibraryConfig config = config_;
    // With an hour between reports the clock never fires during the download, so only the first
    // and the last figures can go out.
    config.progressInterval = std::chrono::hours(1);
    library_ = std::make_unique<GameLibrary>(std::move(config));
    ASSERT_EQ(library_->Install(InstallJson("pack", "pack-folder", "pack.zip"), Requester()), 0);
    EXPECT_EQ(WaitForStatus(UiAppMsg::GameDownload, "pack"), (std::vector<std::string>{"decompressing", "success"}));
    std::lock_guard guard(lock_);
    std::vector<std::string> downloaded;
    for (const Message& m : messages_) {
        if (m.type != UiAppMsg::GameDownload) continue;
        // Progress messages carry no status; the first status ends the download phase.
        if (m.json.isMember("status")) break;
        downloaded.push_back(m.json["downloadedSize"].asString());
    }
    ASSERT_FALSE(downloaded.empty());
    EXPECT_LE(downloaded.size(), 2u) << "the first figures and the last";
    // The last figure counts every byte of the package.
    EXPECT_EQ(downloaded.back(), std::to_string(package.size()));
}

TEST_F(GameLibraryTest, RequestsThatFail) {
    // A 302 to plain http, which must not be followed.
    server_.Route("GET", "/files/http", test::TestResponse{302, "", false, {}, {{"Location", "http://127.0.0.1:1/x"}}});
    server_.Route("GET", "/files/stalled", test::TestResponse{200, package_, false, std::chrono::seconds(30)});
    server_.Route("GET", "/files/html.7z", test::TestResponse{200, "<html>not a package</html>"});
    // Announces 10^12 bytes in Content-Length while sending the small package.
    server_.Route("GET", "/files/lying", test::TestResponse{200, package_, false, {}, {}, "1000000000000"});
    std::mt19937 random(7);
    // 3 << 19 = 1572864 random bytes, above the 1048576-byte limit, sent without Content-Length,
    // so the limit must be hit while reading.
    std::string noise(3 << 19, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    server_.Route("GET", "/files/unannounced", test::TestResponse{200, noise, false, {}, {}, ""});
    const std::string bomb = ZeroBomb();
    // The bomb must stay tiny, far under the download limit, so that only the extraction limit can
    // stop it.
    ASSERT_LT(bomb.size(), 8192u);
    server_.Route("GET", "/files/bomb.7z", test::TestResponse{200, bomb});
    struct Case {
        const char* what;
        std::string json;
        std::string packagePath;
        const char* reason = "";  // in the failed status; empty: none
    };
    const std::string outside = dir_.path() + "/elsewhere";
    // elsewhere, and link-out pointing to it, lie outside root_/games. Installs there or through
    // the link must fail, and elsewhere must stay empty.
    fs::create_directories(outside);
    fs::create_symlink(outside, root_ + "/link-out");
    // Cases a to m fail without a reason. n and o fail on the download limit, p on the extraction
    // limit. Each case has its own name, so its statuses are not mixed with another's.
    const std::vector<Case> cases = {
        {"404 page", InstallJson("a", "a", "pack.7z"), "/files/missing.7z"},
        {"a redirect to http", InstallJson("b", "b", "pack.7z"), "/files/http"},
        {"a stalled server", InstallJson("c", "c", "pack.7z"), "/files/stalled"},
        {"an error page that is no archive", InstallJson("d", "d", "pack.7z"), "/files/html.7z"},
        {"a folder outside the game folder", InstallJson("e", "e", "pack.7z", outside), "/files/pack.7z"},
        {"a folder through a link out", InstallJson("f", "f", "pack.7z", root_ + "/link-out"), "/files/pack.7z"},
        {"a relative folder", InstallJson("g", "g", "pack.7z", "games"), "/files/pack.7z"},
        {"folder ..", InstallJson("h", "..", "pack.7z"), "/files/pack.7z"},
        {"folder a/b", InstallJson("i", "a/b", "pack.7z"), "/files/pack.7z"},
        {"folder empty", InstallJson("j", "", "pack.7z"), "/files/pack.7z"},
        {"folder ..\\x", InstallJson("k", "..\\x", "pack.7z"), "/files/pack.7z"},
        {"installer ../x", InstallJson("l", "l", "../x.7z"), "/files/pack.7z"},
        {"installer .", InstallJson("m", "m", "."), "/files/pack.7z"},
        {"a lying Content-Length of 10^12", InstallJson("n", "n", "pack.7z"), "/files/lying",
         "the package is larger than 1 MiB"},
        {"no Content-Length and more than the limit", InstallJson("o", "o", "pack.7z"), "/files/unannounced",
         "the package is larger than 1 MiB"},
        {"a tiny 7z of a sparse file", InstallJson("p", "p", "pack.7z"), "/files/bomb.7z",
         "it unpacks to more than 1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        packagePath_ = c.packagePath;
        const Json::Value request = *ParseJson(c.json);
        const std::string name = request.get("name", "").asString();
        // Install accepts every request with 0. The failure arrives only as the final status
        // message.
        ASSERT_EQ(library_->Install(c.json, Requester()), 0);
        EXPECT_EQ(WaitForStatus(UiAppMsg::GameDownload, name).back(), "failed");
        EXPECT_EQ(ReasonOf(UiAppMsg::GameDownload, "name", name), c.reason);
        EXPECT_FALSE(fs::exists(root_ + "/games/pack.7z")) << "no package is left behind";
        EXPECT_FALSE(fs::exists(root_ + "/games/" + name)) << "nor a game folder";
    }
    EXPECT_TRUE(fs::is_empty(outside));
    // No case may add an entry to the index or report a download.
    EXPECT_FALSE(fs::exists(root_ + "/games/config.json"));
    std::lock_guard guard(lock_);
    EXPECT_TRUE(reported_.empty());
}

// A package announced larger than the free space is refused before a byte is written.
TEST_F(GameLibraryTest, APackageLargerThanTheFreeSpaceIsRefused) {
    server_.Route("GET", "/files/huge", test::TestResponse{200, package_, false, {}, {}, "1000000000000000"});
    // The old library is destroyed before the new one is made.
    library_.reset();
    GameLibraryConfig config = config_;
    // Raised so the 1 MiB package limit does not refuse the package first.
    config.download.maxBytes = UINT64_MAX / 2;
    library_ = std::make_unique<GameLibrary>(std::move(config));
    packagePath_ = "/files/huge";
    ASSERT_EQ(library_->Install(InstallJson("huge", "huge", "pack.7z"), Requester()), 0);
    EXPECT_EQ(WaitForStatus(UiAppMsg::GameDownload, "huge"), std::vector<std::string>{"failed"});
    const std::string reason = ReasonOf(UiAppMsg::GameDownload, "name", "huge");
    // 10^15 bytes divided by 2^40 is about 909.5, shown as 910 TiB. The free space named after it
    // depends on the machine.
    EXPECT_TRUE(reason.starts_with("there is not enough free space: the package needs 910 TiB, ")) << reason;
    EXPECT_FALSE(fs::exists(root_ + "/games/pack.7z"));
}

// Files may grow to 64 KiB only: a larger package fails its download (no extraction of a cut
// package), a small one that unpacks larger fails its extraction.
TEST_F(GameLibraryTest, AFullDiskFailsTheJob) {
    std::mt19937 random(5);
    std::string noise(200000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    server_.Route(
        "GET", "/files/big.7z",
        test::TestResponse{200, test::BuildArchive(ArchiveFormat::SevenZip, {{ArchiveEntry::File, "noise", noise}})});
    // Ignored, so a write past RLIMIT_FSIZE fails with an error instead of the signal ending the
    // test process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
    rlimit limited = original;
    // 64 KiB, 65536 bytes, for any file the process writes, the test's own included, until the
    // limit is restored below.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    packagePath_ = "/files/big.7z";
    // About 200000 random bytes packed, so the package itself outgrows 64 KiB while downloading.
    ASSERT_EQ(library_->Install(InstallJson("big", "big", "pack.7z"), Requester()), 0);
    const std::vector<std::string> download = WaitForStatus(UiAppMsg::GameDownload, "big");
    packagePath_ = "/files/pack.7z";
    // The small package fits, but its 300000-byte data file does not, so this job fails after
    // decompressing is reported.
    ASSERT_EQ(library_->Install(InstallJson("small", "small", "pack.7z"), Requester()), 0);
    const std::vector<std::string> extraction = WaitForStatus(UiAppMsg::GameDownload, "small");
    // Restored as soon as both jobs have ended.
    setrlimit(RLIMIT_FSIZE, &original);
    EXPECT_EQ(download, std::vector<std::string>{"failed"});
    EXPECT_EQ(extraction, (std::vector<std::string>{"decompressing", "failed"}));
    EXPECT_FALSE(fs::exists(root_ + "/games/config.json"));
}

TEST_F(GameLibraryTest, ReceivedArchives) {
    const std::string folder = root_ + "/received";
    // a.7z is the normal 7z package and b.zip a small zip. photos.ZIP and noextension hold one
    // byte that is no archive.
    test::WriteFile(root_ + "/a.7z", package_);
    test::WriteFile(root_ + "/b.zip", test::BuildArchive(ArchiveFormat::Zip, {{ArchiveEntry::File, "z.txt", "z"}}));
    test::WriteFile(root_ + "/photos.ZIP", "x");
    test::WriteFile(root_ + "/noextension", "x");
    auto request = [&](const std::string& file) {
        Json::Value v(Json::objectValue);
        v["filePath"] = file;
        v["folderPath"] = folder;
        return WriteCompactJson(v);
    };
    // The last message about that archive with a "status", waiting for it.
    auto statusOf = [&](const std::string& file) {
        std::unique_lock guard(lock_);
        std::string status;
        changed_.wait_for(guard, std::chrono::seconds(30), [&] {
            for (const Message& m : messages_)
                if (m.type == UiAppMsg::ArchiveExtraction && m.json["filePath"].asString() == file &&
                    m.json.isMember("status"))
                    status = m.json["status"].asString();
            return !status.empty();
        });
        return status;
    };
    auto extract = [&](const std::string& file) {
        // Only one extraction at a time: a request while one runs is answered busy.
        uint8_t answer = 0xFE;
        // 0xFE is the busy answer. Any other answer ends the retry, which lasts up to 30 s.
        vantric::test::WaitUntil([&] { return (answer = library_->Extract(request(file), Requester())) != 0xFE; },
                                 std::chrono::seconds(30));
        return answer;
    };
    ASSERT_EQ(extract(root_ + "/a.7z"), 0);
    // Sent while a.7z is still extracting, so it is answered busy.
    EXPECT_EQ(library_->Extract(request(root_ + "/b.zip"), Requester()), 0xFE);
    EXPECT_EQ(statusOf(root_ + "/a.7z"), "success");
    EXPECT_TRUE(fs::exists(folder + "/bin/run"));
    ASSERT_EQ(extract(root_ + "/b.zip"), 0);
    EXPECT_EQ(statusOf(root_ + "/b.zip"), "success");
    ASSERT_EQ(extract(root_ + "/photos.ZIP"), 0);
    // An upper-case .ZIP ending is answered file_not_support.
    EXPECT_EQ(statusOf(root_ + "/photos.ZIP"), "file_not_support");
    // ca.pem.zip is under dir_, not under root_, the requester's game folder, and it does not
    // exist.
    ASSERT_EQ(extract(dir_.path() + "/ca.pem.zip"), 0);
    EXPECT_EQ(statusOf(dir_.path() + "/ca.pem.zip"), "failed") << "an archive outside the game folder";
    test::WriteFile(root_ + "/bomb.7z", ZeroBomb());
    ASSERT_EQ(extract(root_ + "/bomb.7z"), 0);
    EXPECT_EQ(statusOf(root_ + "/bomb.7z"), "failed");
    EXPECT_EQ(ReasonOf(UiAppMsg::ArchiveExtraction, "filePath", root_ + "/bomb.7z"), "it unpacks to more than 1 MiB");
    EXPECT_FALSE(fs::exists(folder + "/zeros"));
    // A file without an extension is accepted with 0 but sends no message at all.
    ASSERT_EQ(extract(root_ + "/noextension"), 0);
    // Retrying until not busy means noextension's job has ended, so the check below sees all of
    // its messages.
    ASSERT_EQ(extract(root_ + "/b.zip"), 0);  // waits for the previous one to end
    std::lock_guard guard(lock_);
    for (const Message& m : messages_)
        EXPECT_NE(m.json["filePath"].asString(), root_ + "/noextension") << "no message without an extension";
}

// A requester that is not root, as the pipe's peer credentials name it: its files are its
// own, and what it may not read or write fails its request.
TEST_F(GameLibraryTest, ARequesterThatIsNotRootWorksWithItsOwnRights) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    constexpr uid_t kUser = 65534;
    constexpr gid_t kGroup = 65534;
    // The test's own pid with another uid and gid, as the pipe would name a different user.
    const platform::PeerCredentials user{getpid(), kUser, kGroup};
    auto ownerOf = [](const std::string& path) {
        struct stat st {};
        // lstat, so a link is judged by its own owner. A missing path gives -1.
        return lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
    };
    // Lets the other user reach root_ through the test folder.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    // The user owns its home and its games folder.
    for (const std::string& folder : {root_, root_ + "/games"}) ASSERT_EQ(chown(folder.c_str(), kUser, kGroup), 0);
    // Made by root after the chown, so it belongs to root and the user cannot write in it.
    fs::create_directories(root_ + "/games/locked");  // root's, readable by all
    test::WriteFile(root_ + "/own.zip", test::BuildArchive(ArchiveFormat::Zip, {{ArchiveEntry::File, "z.txt", "z"}}));
    ASSERT_EQ(chown((root_ + "/own.zip").c_str(), kUser, kGroup), 0);
    test::WriteFile(root_ + "/roots.zip", test::BuildArchive(ArchiveFormat::Zip, {{ArchiveEntry::File, "r.txt", "r"}}));
    // With root as owner and mode 0600, the user cannot read it.
    ASSERT_EQ(chmod((root_ + "/roots.zip").c_str(), 0600), 0);

    ASSERT_EQ(library_->Install(InstallJson("pack", "pack-folder", "pack.7z"), user), 0);
    EXPECT_EQ(WaitForStatus(UiAppMsg::GameDownload, "pack").back(), "success");
    // Everything the install made, the index included, belongs to the user, not to root.
    for (const char* made : {"/games/pack-folder", "/games/pack-folder/bin/run", "/games/config.json"})
        EXPECT_EQ(ownerOf(root_ + made), kUser) << made;
    // Same folder name with a different install path: locked is root's, so the job fails and
    // writes nothing there.
    ASSERT_EQ(library_->Install(InstallJson("locked", "pack-folder", "pack.7z", root_ + "/games/locked"), user), 0);
    EXPECT_EQ(WaitForStatus(UiAppMsg::GameDownload, "locked").back(), "failed") << "a folder it may not write";
    EXPECT_TRUE(fs::is_empty(root_ + "/games/locked"));

    // Received archives: its own is extracted as its files, root's unreadable one fails.
    auto extract = [&](const std::string& archive) {
        Json::Value v(Json::objectValue);
        v["filePath"] = archive;
        v["folderPath"] = root_ + "/received";
        // Retries while the answer is busy (0xFE); the wait below then looks for this archive's
        // final status.
        vantric::test::WaitUntil([&] { return library_->Extract(WriteCompactJson(v), user) != 0xFE; },
                                 std::chrono::seconds(30));
        std::unique_lock guard(lock_);
        std::string status;
        changed_.wait_for(guard, std::chrono::seconds(30), [&] {
            for (const Message& m : messages_)
                if (m.type == UiAppMsg::ArchiveExtraction && m.json["filePath"].asString() == archive &&
                    m.json.isMember("status"))
                    status = m.json["status"].asString();
            return !status.empty();
        });
        return status;
    };
    EXPECT_EQ(extract(root_ + "/own.zip"), "success");
    // The extracted file belongs to the user.
    EXPECT_EQ(ownerOf(root_ + "/received/z.txt"), kUser);
    EXPECT_EQ(extract(root_ + "/roots.zip"), "failed") << "an archive it may not read";
    EXPECT_FALSE(fs::exists(root_ + "/received/r.txt"));

    Json::Value removal(Json::objectValue);
    removal["install_path"] = root_ + "/games";
    removal["name"] = "pack";
    // Removal as the user deletes the folder it owns.
    ASSERT_EQ(library_->Remove(WriteCompactJson(removal), user), 0);
    EXPECT_EQ(WaitForStatus(UiAppMsg::RemoveGameResult, "pack"), std::vector<std::string>{"success"});
    EXPECT_FALSE(fs::exists(root_ + "/games/pack-folder"));
}

}  // namespace
}  // namespace vantric::service

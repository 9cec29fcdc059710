/*
 * Turns JSON requests from the pipe into background jobs that install, remove or extract games for
 * the requesting user. Install, Remove and Extract only parse the request, claim its slot (a game
 * name in downloads_ or removals_, or the single extracting_ flag) and start a thread through
 * StartJob; the Run methods do the work and free the slot when they end. Every file operation goes
 * through AsRequester, which looks up the user's game folder and runs the work with that user's
 * identity. Paths are checked with FolderBelow, once before the cloud is asked and again just
 * before the files are touched.
 */
#include "service/core/games/game_library.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "base/json_util.h"
#include "base/log.h"
#include "platform/process/user_identity.h"
#include "platform/sync/named_thread.h"
#include "service/core/games/archive_extraction.h"
#include "service/core/games/game_index.h"
#include "service/core/games/game_paths.h"
#include "service/core/games/progress_clock.h"

namespace vantric::service {
namespace {

namespace fs = std::filesystem;

// The answers of Install, Remove and Extract; only Extract returns kBusy.
constexpr uint8_t kStarted = 0;
constexpr uint8_t kNotStarted = 1;
constexpr uint8_t kRunning = 2;
constexpr uint8_t kBusy = 0xFE;
// The longest texts a job keeps: the game folder 259 bytes, the others 63.
constexpr size_t kMaxPathBytes = 259;
constexpr size_t kMaxFieldBytes = 63;

std::string Member(const std::optional<Json::Value>& json, const char* name) {
    return json ? GetJsonString(*json, name) : std::string();
}

// The package's name with everything from its last dot replaced by ".7z".
std::string PackageName(const std::string& installer) {
    // For example, "setup.exe" gives "setup.7z" and "a.b.c" gives "a.b.7z"; a name without any dot
    // is returned as it is.
    const size_t dot = installer.rfind('.');
    return dot == std::string::npos ? installer : installer.substr(0, dot) + ".7z";
}

}  // namespace

struct GameLibrary::InstallJob {
    Requester requester;
    std::string installPath;
    GameConfig game;
};

std::optional<std::string> HomeFolderOf(uid_t uid) {
    // If the record is longer than this buffer, getpwuid_r fails with ERANGE, which gives nullopt,
    // the same as an unknown user or a home folder that is not absolute.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
        found->pw_dir[0] != '/')
        return std::nullopt;
    return std::string(found->pw_dir);
}

GameLibrary::GameLibrary(GameLibraryConfig config) : config_(std::move(config)) {}

GameLibrary::~GameLibrary() {
    // A download that ends starts its report: joined in the next round.
    for (;;) {
        std::list<Job> jobs;
        {
            std::lock_guard guard(lock_);
            // Joining happens outside lock_, because an ending job takes lock_ itself, in StartJob
            // or when it frees its name, and would otherwise wait forever.
            jobs.swap(jobs_);
        }
        if (jobs.empty()) return;
        for (Job& job : jobs)
            if (job.thread.joinable()) job.thread.join();
    }
}

bool GameLibrary::StartJob(const char* name, std::function<void()> body) {
    std::lock_guard guard(lock_);
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        // The thread sets done as its last act, so a thread found done is joined at once; threads
        // still running are left in the list.
        if (!it->done->load()) {
            ++it;
            continue;
        }
        it->thread.join();
        it = jobs_.erase(it);
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread = platform::StartThread(name, [body = std::move(body), done] {
        body();
        done->store(true);
    });
    // A thread that could not start is not recorded and its body never runs, so the caller must
    // free any slot it claimed.
    if (!thread.joinable()) return false;
    jobs_.push_back({std::move(thread), done});
    return true;
}

bool GameLibrary::AsRequester(const Requester& requester, const std::function<void(const std::string&)>& work) {
    // An unset gameFolder hook refuses every user, the same as a user without a game folder.
    const std::optional<std::string> root = config_.gameFolder ? config_.gameFolder(requester.uid) : std::nullopt;
    if (!root) {
        VLOG_WARN("games", "user %u has no game folder; the request is refused", static_cast<unsigned>(requester.uid));
        return false;
    }
    const int error = platform::RunAsUser(platform::IdentityOf(requester.uid, requester.gid), [&] { work(*root); });
    if (error != 0)
        VLOG_WARN("games", "the rights of user %u cannot be taken (errno %d)", static_cast<unsigned>(requester.uid),
                  error);
    return error == 0;
}

// A request that does not parse gives an empty string for every member; it is still started and
// then fails in RunInstall, since an empty folder is not a plain component.
uint8_t GameLibrary::Install(const std::string& json, const platform::PeerCredentials& requester) {
    const std::optional<Json::Value> request = ParseJson(json);
    auto job = std::make_shared<InstallJob>();
    job->requester = {requester.uid, requester.gid};
    job->installPath = Member(request, "install_path");
    job->game = {Member(request, "name"),   Member(request, "display_name"), Member(request, "logo"),
                 Member(request, "folder"), Member(request, "program"),      Member(request, "installer"),
                 Member(request, "roms"),   Member(request, "cmd")};
    {
        std::lock_guard guard(lock_);
        // A second request for a game whose download is running is answered with kRunning and not
        // started.
        if (!downloads_.insert(job->game.name).second) return kRunning;
    }
    // The closure shares the job, so the job outlives this call.
    if (!StartJob("game download", [this, job] { RunInstall(*job); })) {
        std::lock_guard guard(lock_);
        downloads_.erase(job->game.name);
        return kNotStarted;
    }
    return kStarted;
}

void GameLibrary::RunInstall(const InstallJob& job) {
    const GameConfig& g = job.game;
    bool ok = job.installPath.size() <= kMaxPathBytes && IsPlainComponent(g.folder) && IsPlainComponent(g.installer);
    for (const std::string* field :
         {&g.name, &g.displayName, &g.logo, &g.folder, &g.program, &g.installer, &g.roms, &g.cmd})
        ok = ok && field->size() <= kMaxFieldBytes;
    if (!ok) VLOG_WARN("games", "an install request with a text too long or a folder or package that is no plain name");
    // The game folder is checked with the requester's rights before the cloud is asked.
    std::string root;
    // The lambda sets ok to the result of the folder check, and the trailing ok reads that value,
    // which && evaluates only after AsRequester has run. A refused identity or a folder outside
    // the root both end in false.
    ok = ok &&
         AsRequester(job.requester,
                     [&](const std::string& gameRoot) {
                         root = gameRoot;
                         ok = FolderBelow(gameRoot, job.installPath).has_value();
                     }) &&
         ok;
    // The same .7z name is asked of the cloud, used as the file on disk and written to the index.
    const std::string installer = PackageName(g.installer);
    std::string url;
    uint32_t fileId = 0;
    std::string tooLarge;
    // packageUrl answers 0 when the package is known; if the hook is unset, the install fails.
    if (ok) ok = config_.packageUrl && config_.packageUrl(installer, url, fileId) == 0;
    if (ok) ok = InstallAsUser(job, root, installer, url, fileId, tooLarge);
    if (ok && config_.reportDownloaded) {
        auto report = config_.reportDownloaded;
        // The report runs as a job of its own, so this thread ends without waiting for it; the
        // destructor's loop joins it.
        if (!StartJob("game report", [report, fileId] { report(fileId); }))
            VLOG_WARN("games", "the download of file %u is not reported", fileId);
    }
    // The result is sent before the name is freed, so until then a new request for this game still
    // gets kRunning.
    SendStatus(UiAppMsg::GameDownload, g.name, ok ? "success" : "failed", tooLarge);
    std::lock_guard guard(lock_);
    downloads_.erase(g.name);
}

bool GameLibrary::InstallAsUser(const InstallJob& job, const std::string& root, const std::string& installer,
                                const std::string& url, uint32_t fileId, std::string& tooLarge) {
    bool ok = false;
    // The root passed here is ignored; the root found by RunInstall's first check is used instead.
    const bool ran = AsRequester(job.requester, [&](const std::string&) {
        // Checked again with the files as they are now.
        const std::optional<std::string> folder = FolderBelow(root, job.installPath);
        if (!folder) return;
        const std::string package = *folder + "/" + installer;
        std::error_code error;
        // A package left by an earlier attempt is deleted first; the error is not checked.
        fs::remove(package, error);
        bool downloaded = false;
        {
            // The block ends the clock before the decompressing status is sent.
            ProgressClock clock(config_.progressInterval, [&](uint64_t done, uint64_t total) {
                SendDownloadProgress(fileId, job.game.name, done, total);
            });
            const DownloadProgress progress = [&clock](uint64_t done, uint64_t total) { clock.Update(done, total); };
            downloaded = DownloadPackage(url, package, config_.download, progress, &tooLarge);
        }
        if (!downloaded) return;
        SendStatus(UiAppMsg::GameDownload, job.game.name, "decompressing");
        ExtractionReports reports;
        reports.progress = [this](uint32_t percent) { SendExtractionProgress(percent); };
        reports.firstName = [this](std::string_view name) { SendExtractedName(name); };
        // A size refusal during extraction fills the same tooLarge text that the download uses.
        reports.tooLarge = [&](const std::string& why) { tooLarge = why; };
        const bool extracted = ExtractArchive(package, *folder + "/" + job.game.folder, ArchiveFormat::SevenZip,
                                              reports, config_.extraction);
        // A package that cannot be extracted is of no use: it goes too.
        fs::remove(package, error);
        if (!extracted) return;
        GameConfig recorded = job.game;
        // The index records the .7z package name, not the installer name the request gave.
        recorded.installer = installer;
        ok = GameIndex::Append(*folder, recorded);
    });
    return ran && ok;
}

uint8_t GameLibrary::Remove(const std::string& json, const platform::PeerCredentials& requester) {
    const std::optional<Json::Value> request = ParseJson(json);
    const std::string installPath = Member(request, "install_path");
    const std::string name = Member(request, "name");
    {
        std::lock_guard guard(lock_);
        // A request that does not parse gives an empty name, which is still claimed until its
        // removal fails.
        if (!removals_.insert(name).second) return kRunning;
    }
    const Requester who{requester.uid, requester.gid};
    if (!StartJob("game removal", [this, installPath, name, who] { RunRemoval(installPath, name, who); })) {
        std::lock_guard guard(lock_);
        removals_.erase(name);
        return kNotStarted;
    }
    return kStarted;
}

void GameLibrary::RunRemoval(const std::string& installPath, const std::string& name, const Requester& requester) {
    bool ok = false;
    // Texts over the limits fail without taking the user's identity; the failed status is still
    // sent and the name is freed.
    if (installPath.size() <= kMaxPathBytes && name.size() <= kMaxFieldBytes)
        AsRequester(requester, [&](const std::string& root) {
            const std::optional<std::string> folder = FolderBelow(root, installPath);
            if (!folder) return;
            // The folder the request names holds the index; the game's folder listed there is
            // deleted below it, and a failed delete leaves the index as it was.
            ok = GameIndex::Remove(*folder, name, [&](const std::string& gameFolder) {
                std::error_code error;
                fs::remove_all(*folder + "/" + gameFolder, error);
                if (error) VLOG_WARN("games", "the game's folder cannot be deleted: %s", error.message().c_str());
                return !error;
            });
        });
    SendStatus(UiAppMsg::RemoveGameResult, name, ok ? "success" : "failed");
    std::lock_guard guard(lock_);
    removals_.erase(name);
}

uint8_t GameLibrary::Extract(const std::string& json, const platform::PeerCredentials& requester) {
    const std::optional<Json::Value> request = ParseJson(json);
    const std::string archive = Member(request, "filePath");
    const std::string folder = Member(request, "folderPath");
    // Held until the job has started, so the job's end cannot come before it is marked.
    std::lock_guard guard(archiveLock_);
    // Only one extraction runs at a time, across all users.
    if (extracting_) return kBusy;
    {
        std::lock_guard progress(progressLock_);
        // progressLock_ guards the paths because the running extraction reads them from its own
        // thread when it reports.
        archivePath_ = archive;
        archiveFolder_ = folder;
    }
    const Requester who{requester.uid, requester.gid};
    extracting_ = StartJob("archive extraction", [this, archive, folder, who] { RunExtraction(archive, folder, who); });
    return extracting_ ? kStarted : kNotStarted;
}

void GameLibrary::RunExtraction(const std::string& archive, const std::string& folder, const Requester& requester) {
    // The extension runs from the last dot, so "a.tar.7z" gives ".7z", while "/d.x/archive" gives
    // ".x/archive", which is not supported; the comparison is case-sensitive.
    const size_t dot = archive.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : archive.substr(dot);
    const char* status = nullptr;
    std::string reason;
    if (dot == std::string::npos) {
        // No message for an archive without an extension.
    } else if (extension != ".7z" && extension != ".zip") {
        status = "file_not_support";
    } else {
        bool ok = false;
        if (archive.size() <= kMaxPathBytes && folder.size() <= kMaxPathBytes)
            AsRequester(requester, [&](const std::string& root) {
                const std::optional<std::string> source = FolderBelow(root, archive);
                const std::optional<std::string> destination = FolderBelow(root, folder);
                if (!source || !destination) {
                    VLOG_WARN("games", "an archive or destination outside the user's game folder was refused");
                    return;
                }
                ExtractionReports reports;
                reports.progress = [this](uint32_t percent) { SendExtractionProgress(percent); };
                reports.firstName = [this](std::string_view name) { SendExtractedName(name); };
                reports.tooLarge = [&](const std::string& why) { reason = why; };
                ok = ExtractArchive(*source, *destination,
                                    extension == ".7z" ? ArchiveFormat::SevenZip : ArchiveFormat::Zip, reports,
                                    config_.extraction);
            });
        // A refused path or identity also ends here as failed, with no reason.
        status = ok ? "success" : "failed";
    }
    // status stays null only for an archive name without a dot.
    if (status) SendExtractionStatus(status, reason);
    std::lock_guard guard(archiveLock_);
    // This is done under archiveLock_, so it cannot run before Extract has set the flag.
    extracting_ = false;
}

void GameLibrary::SendDownloadProgress(uint32_t fileId, const std::string& name, uint64_t downloaded, uint64_t total) {
    Json::Value message(Json::objectValue);
    message["id"] = fileId;
    message["name"] = name;
    // Sizes are sent as decimal strings, not as JSON numbers.
    message["totalSize"] = std::to_string(total);
    message["downloadedSize"] = std::to_string(downloaded);
    if (config_.report) config_.report(UiAppMsg::GameDownload, WriteCompactJson(message));
}

void GameLibrary::SendStatus(UiAppMsg type, const std::string& name, const char* status, const std::string& reason) {
    Json::Value message(Json::objectValue);
    message["name"] = name;
    message["status"] = status;
    if (!reason.empty()) message["reason"] = reason;
    if (config_.report) config_.report(type, WriteCompactJson(message));
}

void GameLibrary::SendExtractionProgress(uint32_t percent) {
    Json::Value message(Json::objectValue);
    {
        std::lock_guard guard(progressLock_);
        const auto now = std::chrono::steady_clock::now();
        // lastExtractionProgress_ is shared by every extraction, including those of installs, so a
        // message sent less than progressInterval after the last one from any of them is dropped.
        if (now - lastExtractionProgress_ < config_.progressInterval) return;
        lastExtractionProgress_ = now;
        message["filePath"] = archivePath_;
        message["folderPath"] = archiveFolder_;
    }
    message["progress"] = percent;
    if (config_.report) config_.report(UiAppMsg::ArchiveExtraction, WriteCompactJson(message));
}

void GameLibrary::SendExtractedName(std::string_view name) {
    Json::Value message(Json::objectValue);
    {
        std::lock_guard guard(progressLock_);
        message["filePath"] = archivePath_;
        message["folderPath"] = archiveFolder_;
    }
    // Unlike progress, the first-name message is never rate-limited.
    message["fileName"] = std::string(name);
    if (config_.report) config_.report(UiAppMsg::ArchiveExtraction, WriteCompactJson(message));
}

void GameLibrary::SendExtractionStatus(const char* status, const std::string& reason) {
    Json::Value message(Json::objectValue);
    {
        std::lock_guard guard(progressLock_);
        message["filePath"] = archivePath_;
        message["folderPath"] = archiveFolder_;
    }
    message["status"] = status;
    if (!reason.empty()) message["reason"] = reason;
    if (config_.report) config_.report(UiAppMsg::ArchiveExtraction, WriteCompactJson(message));
}

}  // namespace vantric::service

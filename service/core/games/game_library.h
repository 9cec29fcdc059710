// The game library of the service: installs games the cloud offers into a user's game
// folder, removes them, and extracts archives that came from the phone (ServiceOp
// InstallGame, RemoveGame, ExtractArchive). Each request names the requesting process's
// user, known from the pipe's peer credentials: every folder it names must lie below that
// user's game folder, and all file work runs with that user's rights. Progress and results
// go to the UI program as UiAppMsg::GameDownload, RemoveGameResult and ArchiveExtraction; a
// package or archive refused for its size or the free space fails with a "reason" text.
//
// Threads: one per download, removal and archive extraction, one progress clock per download
// and one per download report; each ends on its own (transfers are bounded by their
// time-outs). The destructor joins them.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "common/protocol/ui_app_msg.h"
#include "service/core/games/archive_extraction.h"
#include "service/core/games/package_download.h"
#include "service/core/ports/game_installer.h"

namespace vantric::service {

struct GameLibraryConfig {
    // A user's game folder; none refuses every request of that user.
    std::function<std::optional<std::string>(uid_t)> gameFolder;
    // The download address and file id of a package (0 when found, as the cloud API
    // answers), and the report of a finished download.
    std::function<int32_t(std::string_view package, std::string& url, uint32_t& fileId)> packageUrl;
    std::function<void(uint32_t fileId)> reportDownloaded;
    // One JSON message to the UI program.
    std::function<void(UiAppMsg type, const std::string& json)> report;
    DownloadOptions download;
    // What a package or a received archive may unpack to.
    ExtractionLimits extraction;
    // Progress messages of a download are sent on a clock this often while its figures move
    // (the last ones when it ends); those of extractions at most this often.
    std::chrono::milliseconds progressInterval{1000};
};

// The home folder of a user in the user database.
std::optional<std::string> HomeFolderOf(uid_t uid);

class GameLibrary : public GameInstaller {
public:
    explicit GameLibrary(GameLibraryConfig config);
    ~GameLibrary() override;
    GameLibrary(const GameLibrary&) = delete;
    GameLibrary& operator=(const GameLibrary&) = delete;

    // {"install_path", "name", "display_name", "logo", "folder", "program", "installer",
    // "roms", "cmd"}: 0 started, 1 not started, 2 a download of that name runs.
    uint8_t Install(const std::string& json, const platform::PeerCredentials& requester) override;
    // {"install_path", "name"}: 0 started, 1 not started, 2 a removal of that name runs.
    uint8_t Remove(const std::string& json, const platform::PeerCredentials& requester) override;
    // {"filePath", "folderPath"}: 0 started, 1 not started, 0xFE an extraction runs.
    uint8_t Extract(const std::string& json, const platform::PeerCredentials& requester) override;

private:
    struct InstallJob;
    struct Requester {
        uid_t uid;
        gid_t gid;
    };

    void RunInstall(const InstallJob& job);
    // True when the game was downloaded, extracted and recorded; `tooLarge` says why when
    // the package was refused for its size or the free space.
    bool InstallAsUser(const InstallJob& job, const std::string& root, const std::string& installer,
                       const std::string& url, uint32_t fileId, std::string& tooLarge);
    void RunRemoval(const std::string& installPath, const std::string& name, const Requester& requester);
    void RunExtraction(const std::string& archive, const std::string& folder, const Requester& requester);
    // Runs work as the requester with the requester's game folder; false when there is no
    // game folder or the identity cannot be taken.
    bool AsRequester(const Requester& requester, const std::function<void(const std::string& root)>& work);
    // Starts a job thread; false when it cannot start.
    bool StartJob(const char* name, std::function<void()> body);

    void SendDownloadProgress(uint32_t fileId, const std::string& name, uint64_t downloaded, uint64_t total);
    // A failed status carries "reason" when one is known.
    void SendStatus(UiAppMsg type, const std::string& name, const char* status, const std::string& reason = {});
    void SendExtractionProgress(uint32_t percent);
    void SendExtractedName(std::string_view name);
    void SendExtractionStatus(const char* status, const std::string& reason);

    const GameLibraryConfig config_;
    std::mutex lock_;  // the names of running jobs and the threads
    std::set<std::string> downloads_;
    std::set<std::string> removals_;
    std::mutex archiveLock_;
    bool extracting_ = false;  // under archiveLock_
    // The paths of the last archive extraction, reported with every extraction message.
    std::string archivePath_;
    std::string archiveFolder_;
    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Job> jobs_;
    std::mutex progressLock_;
    std::chrono::steady_clock::time_point lastExtractionProgress_{};
};

}  // namespace vantric::service

// Installing a game package of about 200 MiB: the game library downloads it from an HTTPS
// server on 127.0.0.1 and extracts it into the game folder, against `curl` and `bsdtar` doing
// the same with the same file in the same run, in all and from the server's first byte on.
// The same package as zip goes through a download and the received-archive extraction. Also
// the longest gap between two messages to the UI program while an install runs.
// Usage: games_bench [trials]
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/json_util.h"
#include "bench/screen/bench_stats.h"
#include "service/core/games/archive_extraction.h"
#include "service/core/games/game_library.h"
#include "service/core/games/package_download.h"
#include "tests/support/child_process.h"
#include "tests/support/https_test_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vantric::service::ArchiveFormat;

// Each entry holds exactly 5 MiB, so the 38 noise and 8 text files unpack to 46 × 5 = 230 MiB;
// noise made of random 64-bit words hardly shrinks under deflate, which keeps the package close to
// that size.
constexpr size_t kFileBytes = 5 * 1024 * 1024;
constexpr int kNoiseFiles = 38;  // compressed assets: they do not shrink
constexpr int kTextFiles = 8;    // level data: it does

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The package: a game folder of noise and text files, deflated (level 1).
std::string BuildPackage(ArchiveFormat format) {
    // The thread's character-type locale is switched to C.UTF-8 while libarchive writes the entry
    // names, and the previous locale is put back and this one freed once the archive is released.
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    const locale_t previous = uselocale(utf8);
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
    if (format == ArchiveFormat::SevenZip) {
        archive_write_set_format_7zip(a.get());
        archive_write_set_options(a.get(), "7zip:compression=deflate,7zip:compression-level=1");
    } else {
        archive_write_set_format_zip(a.get());
        archive_write_set_options(a.get(), "zip:compression=deflate,zip:compression-level=1");
    }
    // One byte in the last block means libarchive does not pad the final block, so `out` ends with
    // the archive's last real byte.
    archive_write_set_bytes_in_last_block(a.get(), 1);
    std::string out;
    // A capture-free lambda converts to libarchive's plain write callback; it appends each block
    // to the string passed as client data and reports the whole length as written.
    auto write = [](archive*, void* target, const void* buffer, size_t length) -> la_ssize_t {
        static_cast<std::string*>(target)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
    };
    archive_write_open2(a.get(), &out, nullptr, write, nullptr, nullptr);
    // A fixed seed in each call means the 7z and zip packages hold byte-identical files, and every
    // run builds the same content.
    std::mt19937_64 random(11);
    const char* words[] = {"level ", "enemy ", "tile ", "sprite ", "score ", "0 ", "1 ", "\n"};
    // One buffer is reused for all entries; 5 MiB is a multiple of 8, so the noise loop overwrites
    // every byte of it.
    std::string content(kFileBytes, '\0');
    for (int i = 0; i < kNoiseFiles + kTextFiles; ++i) {
        const bool noise = i < kNoiseFiles;
        if (noise) {
            for (size_t at = 0; at + 8 <= content.size(); at += 8) {
                const uint64_t value = random();
                std::memcpy(content.data() + at, &value, 8);
            }
        } else {
            content.clear();
            while (content.size() < kFileBytes) content += words[random() % 8];
            content.resize(kFileBytes);
        }
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
        // The index runs across both kinds, so names stay unique: i = 3 gives "game/assets3.bin"
        // and i = 40 gives "game/levels40.bin".
        const std::string name = "game/" + std::string(noise ? "assets" : "levels") + std::to_string(i) + ".bin";
        archive_entry_set_pathname(entry.get(), name.c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(content.size()));
        archive_write_header(a.get(), entry.get());
        archive_write_data(a.get(), content.data(), content.size());
    }
    archive_write_close(a.get());
    a.reset();
    uselocale(previous);
    freelocale(utf8);
    return out;
}

// Runs a program with its arguments and waits, its output going to `output` when given;
// true when it ended with 0.
bool Run(std::vector<std::string> args, const std::string& output = {}) {
    // The pointers refer into `args`, which is held by value and so outlives the spawn.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC leaves only this run's output in the file, which is where curl's -w figure is read
    // from.
    if (!output.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawnp looks the program up in PATH; a failed spawn, a failed wait, a death by signal
    // or a non-zero exit all give false.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Seconds in all, and from the server's first byte on.
struct Timing {
    // -1 marks a run that failed; the median step in main treats any negative total as a failed
    // trial.
    double total = -1;
    double afterFirstByte = -1;
};

// The folder is wiped first, and curl's -w writes time_starttransfer (seconds from curl's start to
// the first byte) to curl-times; afterFirstByte is the wall time minus that, so a total of 4.0 s
// with a first byte at 2.5 s gives 1.5 s of download and extraction.
Timing CurlAndBsdtar(const std::string& url, const std::string& caFile, const std::string& folder,
                     const std::string& fileName) {
    fs::remove_all(folder);
    fs::create_directories(folder + "/game-folder");
    const std::string times = folder + "/curl-times";
    const auto start = Clock::now();
    const bool ok = Run({"curl", "-sS", "--fail", "--cacert", caFile, "-w", "%{time_starttransfer}", "-o",
                         folder + "/" + fileName, url},
                        times) &&
                    Run({"bsdtar", "-xf", folder + "/" + fileName, "-C", folder + "/game-folder"});
    const double seconds = Seconds(Clock::now() - start);
    std::ifstream timesFile(times);
    double firstByte = -1;
    // Returns {-1, -1} when either tool failed or the time could not be read.
    if (!ok || !(timesFile >> firstByte)) return {};
    return {seconds, seconds - firstByte};
}

struct Install {
    Timing timing;
    double longestGap = 0;  // between two messages to the UI program once the download began
    size_t messages = 0;
};

// Messages to the UI program, with the time each arrived.
class UiRecord {
public:
    // An arrival time is kept for every message, even one that is not JSON; the last status
    // changes only when the message parses and has a "status" member.
    void Add(const std::string& json) {
        std::lock_guard guard(lock_);
        times_.push_back(Clock::now());
        const auto parsed = vantric::ParseJson(json);
        if (parsed && parsed->isMember("status")) last_ = (*parsed)["status"].asString();
        changed_.notify_all();
    }
    // Waits for "success" or "failed"; the times of every message since Clear.
    bool WaitForEnd(std::vector<Clock::time_point>& times) {
        std::unique_lock guard(lock_);
        // The wait gives up after 10 minutes; it then reports success only if the last status was
        // "success". The times are copied while the lock is held.
        changed_.wait_for(guard, std::chrono::minutes(10), [&] { return last_ == "success" || last_ == "failed"; });
        times = times_;
        return last_ == "success";
    }
    // This must run before each install: otherwise earlier times would enter the gap figures, and
    // a leftover "success" would end the next wait at once.
    void Clear() {
        std::lock_guard guard(lock_);
        times_.clear();
        last_.clear();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Clock::time_point> times_;
    std::string last_;
};

Install TheLibrary(vantric::service::GameLibrary& library, UiRecord& ui, const std::string& root) {
    fs::remove_all(root + "/games");
    fs::create_directories(root + "/games");
    ui.Clear();
    Json::Value request(Json::objectValue);
    request["install_path"] = root + "/games";
    for (const char* field : {"name", "display_name", "logo", "program", "roms", "cmd"}) request[field] = "bench";
    request["folder"] = "game-folder";
    request["installer"] = "package.zip";  // asked for as package.7z
    const auto start = Clock::now();
    // A non-zero result from Install gives the default Install, whose timing of -1 counts as a
    // failed trial; this process's pid, uid and gid are passed with the request.
    if (library.Install(vantric::WriteCompactJson(request), {getpid(), geteuid(), getegid()}) != 0) return {};
    std::vector<Clock::time_point> times;
    const bool ok = ui.WaitForEnd(times);
    Install result;
    if (!ok || times.empty()) return result;
    // The first message is the download's first progress, sent with the server's first byte.
    result.timing = {Seconds(Clock::now() - start), Seconds(Clock::now() - times.front())};
    result.messages = times.size();
    // The gap is the largest difference between consecutive arrivals: messages at 0.0, 0.4 and 1.3
    // s give 0.9 s.
    for (size_t i = 1; i < times.size(); ++i)
        result.longestGap = std::max(result.longestGap, Seconds(times[i] - times[i - 1]));
    return result;
}

// Only the first progress callback is recorded, as the moment the first byte arrived.
Timing DownloadAndExtractZip(const std::string& url, const std::string& caFile, const std::string& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    vantric::service::DownloadOptions options;
    options.caFile = caFile;
    const auto start = Clock::now();
    std::optional<Clock::time_point> firstByte;
    const bool ok =
        vantric::service::DownloadPackage(url, folder + "/package.zip", options,
                                          [&](uint64_t, uint64_t) {
                                              if (!firstByte) firstByte = Clock::now();
                                          }) &&
        vantric::service::ExtractArchive(folder + "/package.zip", folder + "/game-folder", ArchiveFormat::Zip, {});
    // No progress callback at all is treated as a failure, as is a failed download or extraction.
    if (!ok || !firstByte) return {};
    return {Seconds(Clock::now() - start), Seconds(Clock::now() - *firstByte)};
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for a non-numeric argument, which is raised to 1; without an argument 5 trials
    // run.
    const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    vantric::test::TempDir dir;
    vantric::test::TestCertificateAuthority ca;
    vantric::test::HttpsTestServer server(ca);
    const std::string caFile = ca.WriteCaFile(dir.path() + "/ca.pem");
    const auto built = Clock::now();
    const std::string package = BuildPackage(ArchiveFormat::SevenZip);
    const std::string zip = BuildPackage(ArchiveFormat::Zip);
    std::printf("packages built in %.1f s: 7z %.1f MiB, zip %.1f MiB, %d files of %zu MiB unpacked\n",
                Seconds(Clock::now() - built), package.size() / 1048576.0, zip.size() / 1048576.0,
                kNoiseFiles + kTextFiles, kFileBytes >> 20);
    // Each route answers with its own copy of the package bytes.
    for (const auto& [path, bytes] :
         {std::pair{"/files/package.7z", &package}, std::pair{"/files/package.zip", &zip}}) {
        vantric::test::TestResponse answer;
        answer.body = *bytes;
        server.Route("GET", path, std::move(answer));
    }

    UiRecord ui;
    vantric::service::GameLibraryConfig config;
    const std::string root = dir.path() + "/home";
    config.gameFolder = [root](uid_t) { return std::optional<std::string>(root); };
    // Whatever package name is asked for, the library is given the 7z URL with id 1 and a result
    // of 0.
    config.packageUrl = [&](std::string_view, std::string& url, uint32_t& id) -> int32_t {
        url = server.BaseUrl() + "/files/package.7z";
        id = 1;
        return 0;
    };
    // Every report is recorded, whatever its message kind.
    config.report = [&](vantric::UiAppMsg, const std::string& json) { ui.Add(json); };
    config.download.caFile = caFile;
    vantric::service::GameLibrary library(std::move(config));

    std::vector<Timing> tools, ours, toolsZip, oursZip;
    std::vector<double> gaps;
    size_t messages = 0;
    for (int trial = 0; trial < trials; ++trial) {
        // The sides take turns going first, so that neither always meets a warm or a cold cache.
        const bool toolsFirst = trial % 2 == 0;
        const auto runTools = [&] {
            tools.push_back(
                CurlAndBsdtar(server.BaseUrl() + "/files/package.7z", caFile, dir.path() + "/tools", "package.7z"));
            toolsZip.push_back(
                CurlAndBsdtar(server.BaseUrl() + "/files/package.zip", caFile, dir.path() + "/tools", "package.zip"));
        };
        const auto runOurs = [&] {
            const Install install = TheLibrary(library, ui, root);
            ours.push_back(install.timing);
            gaps.push_back(install.longestGap);
            // Overwritten on each trial, so the printed count comes from the last trial.
            messages = install.messages;
            oursZip.push_back(
                DownloadAndExtractZip(server.BaseUrl() + "/files/package.zip", caFile, dir.path() + "/received"));
        };
        if (toolsFirst) runTools();
        runOurs();
        if (!toolsFirst) runTools();
        std::printf(
            "trial %d, seconds in all (from the first byte): 7z install %.2f (%.2f), curl + bsdtar %.2f (%.2f); "
            "zip %.2f (%.2f), curl + bsdtar %.2f (%.2f); longest gap between messages %.2f\n",
            trial + 1, ours.back().total, ours.back().afterFirstByte, tools.back().total, tools.back().afterFirstByte,
            oursZip.back().total, oursZip.back().afterFirstByte, toolsZip.back().total, toolsZip.back().afterFirstByte,
            gaps.back());
    }
    bool failed = false;
    // Any trial whose total is below 0 sets `failed`, which makes the exit code 1.
    auto median = [&](const std::vector<Timing>& timings, double Timing::*field) {
        std::vector<double> values;
        for (const Timing& t : timings) {
            failed = failed || t.total < 0;
            values.push_back(t.*field);
        }
        return vantric::bench::Summarise(values).median;
    };
    std::printf("medians of %d trials, the ratio being the median of the trials' ratios; the in-test server\n"
                "takes seconds to build its 200 MiB answer, so the comparison that counts is from the first\n"
                "byte on\n",
                trials);
    for (const auto& [what, mine, theirs] :
         {std::tuple{"install of the 7z package", &ours, &tools},
          std::tuple{"download + extraction of the zip package", &oursZip, &toolsZip}}) {
        std::vector<double> ratios;
        for (size_t t = 0; t < mine->size(); ++t) {
            // The ratio pairs the two sides of the same trial, since each list gets one entry per
            // trial: 1.8 s against 1.5 s gives 1.2.
            ratios.push_back((*mine)[t].afterFirstByte / (*theirs)[t].afterFirstByte);
        }
        std::printf("%s: %.2f s (%.2f s in all), curl + bsdtar %.2f s (%.2f s in all): %.2fx (goal <= 1.2x)\n", what,
                    median(*mine, &Timing::afterFirstByte), median(*mine, &Timing::total),
                    median(*theirs, &Timing::afterFirstByte), median(*theirs, &Timing::total),
                    vantric::bench::Summarise(ratios).median);
    }
    // At least one trial always runs, so `gaps` is never empty.
    std::printf("messages to the UI program during an install: %zu, longest gap once the download began %.2f s "
                "in the slowest trial (goal: progress at least once a second)\n",
                messages, *std::max_element(gaps.begin(), gaps.end()));
    return failed ? 1 : 0;
}

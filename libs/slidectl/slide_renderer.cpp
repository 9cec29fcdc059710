#include "slide_renderer.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include "base/log.h"
#include "platform/process/run_command.h"
#include "platform/process/spawn.h"

namespace slidectl {
namespace {

// Well below the time the service gives the capture helper for one answer.
constexpr auto kAnswerBudget = std::chrono::milliseconds(7000);
// Left of the budget for pdftoppm, which takes a fraction of a second for one page.
constexpr auto kPageBudget = std::chrono::milliseconds(2000);
// A conversion running longer than this is taken for hung.
constexpr auto kConversionLimit = std::chrono::seconds(120);

// The absolute path of a program found through PATH; empty when it is not installed.
std::string FindProgram(const std::string& name) {
    const char* path = getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty() || folder.front() != '/') continue;
        const std::string candidate = folder + "/" + name;
        std::error_code error;
        if (access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate, error))
            return candidate;
    }
    return {};
}

// A file URL for an absolute path, every byte outside the unreserved set percent-encoded.
std::string FileUrl(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url.push_back(static_cast<char>(c));
        } else {
            url += {'%', kHex[c >> 4], kHex[c & 15]};
        }
    }
    return url;
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
}

}  // namespace

SlideRenderer::~SlideRenderer() {
    StopConversion();
    if (folder_.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
    if (error) VLOG_WARN("slidectl", "cannot remove %s: %s", folder_.c_str(), error.message().c_str());
}

bool SlideRenderer::EnsureFolder() {
    if (!folder_.empty()) return true;
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "slidectl-XXXXXX").string();
    if (error || !mkdtemp(pattern.data())) {
        VLOG_ERROR("slidectl", "cannot make a private folder for slide pictures");
        return false;
    }
    folder_ = pattern;
    return true;
}

void SlideRenderer::StopConversion() {
    if (!conversion_.valid() || conversion_.HasExited()) return;
    // soffice leads a session of its own; the office it started goes with its group. The
    // unreaped launcher keeps the group's id from being reused.
    kill(-conversion_.pid(), SIGKILL);
    conversion_.Kill();
    conversion_.Wait(-1);
}

bool SlideRenderer::StartConversion(const std::string& document, const struct stat& file, const std::string& soffice) {
    StopConversion();
    document_ = document;
    modified_ = file.st_mtim;
    size_ = file.st_size;
    pdf_.clear();
    const std::string out = folder_ + "/pdf";
    std::error_code error;
    std::filesystem::remove_all(out, error);
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    vantric::platform::SpawnOptions spawn;
    spawn.path = soffice;
    // Both paths are absolute, so neither can be taken for an option.
    spawn.arguments = {"-env:UserInstallation=" + FileUrl(folder_ + "/profile"),
                       "--headless",
                       "--norestore",
                       "--convert-to",
                       "pdf",
                       "--outdir",
                       out,
                       document};
    spawn.environment = vantric::platform::EnvironmentWith({});
    spawn.stdoutFd = quiet;
    int startError = 0;
    conversion_ = vantric::platform::Spawn(spawn, &startError);
    if (quiet >= 0) close(quiet);
    conversionStarted_ = Clock::now();
    if (!conversion_.valid()) {
        VLOG_ERROR("slidectl", "soffice could not start: %s", strerror(startError));
        document_.clear();
        return false;
    }
    return true;
}

std::optional<std::string> SlideRenderer::Pdf(const std::string& document, const std::string& soffice,
                                              Clock::time_point deadline) {
    struct stat file {};
    if (stat(document.c_str(), &file) != 0) {
        VLOG_ERROR("slidectl", "cannot read %s: %s", document.c_str(), strerror(errno));
        return std::nullopt;
    }
    const bool sameVersion = document == document_ && file.st_size == size_ &&
                             file.st_mtim.tv_sec == modified_.tv_sec && file.st_mtim.tv_nsec == modified_.tv_nsec;
    if (sameVersion && !pdf_.empty()) return pdf_;
    if (!sameVersion && !StartConversion(document, file, soffice)) return std::nullopt;
    if (!conversion_.Wait(MillisecondsUntil(deadline))) {
        if (Clock::now() - conversionStarted_ < kConversionLimit) {
            VLOG_INFO("slidectl", "%s is still being converted", document.c_str());
            return std::nullopt;
        }
        VLOG_ERROR("slidectl", "soffice ran out of time converting %s", document.c_str());
        StopConversion();
        document_.clear();
        return std::nullopt;
    }
    const std::string pdf = folder_ + "/pdf/" + std::filesystem::path(document).stem().string() + ".pdf";
    std::error_code error;
    if (conversion_.ExitCode() != 0 || !std::filesystem::is_regular_file(pdf, error)) {
        VLOG_ERROR("slidectl", "soffice made no PDF of %s (exit code %d)", document.c_str(),
                   conversion_.ExitCode().value_or(-1));
        // Tried again on the next call.
        document_.clear();
        return std::nullopt;
    }
    pdf_ = pdf;
    return pdf_;
}

std::optional<std::string> SlideRenderer::Render(const std::string& document, uint32_t slide, uint32_t width,
                                                 uint32_t height) {
    const Clock::time_point deadline = Clock::now() + kAnswerBudget;
    const std::string soffice = FindProgram("soffice");
    const std::string pdftoppm = FindProgram("pdftoppm");
    if (soffice.empty() || pdftoppm.empty()) {
        VLOG_WARN("slidectl", "slide pictures need LibreOffice (soffice) and pdftoppm");
        return std::nullopt;
    }
    if (slide == 0 || !EnsureFolder()) return std::nullopt;
    const auto pdf = Pdf(document, soffice, deadline - kPageBudget);
    if (!pdf) return std::nullopt;
    const std::string stem = folder_ + "/slide";
    std::error_code error;
    std::filesystem::remove(stem + ".png", error);
    const std::string page = std::to_string(slide);
    std::vector<std::string> argv = {pdftoppm, "-f", page, "-l", page, "-png", "-singlefile"};
    if (width != 0 || height != 0) {
        const auto scale = [](uint32_t pixels) { return pixels ? std::to_string(pixels) : std::string("-1"); };
        argv.insert(argv.end(), {"-scale-to-x", scale(width), "-scale-to-y", scale(height)});
    }
    argv.insert(argv.end(), {*pdf, stem});
    vantric::platform::RunOptions options;
    options.captureOutput = true;
    options.timeoutMs = std::max(MillisecondsUntil(deadline), 1);
    const auto result = vantric::platform::RunCommand(argv, options);
    if (result.timedOut) {
        VLOG_ERROR("slidectl", "pdftoppm ran out of time");
        return std::nullopt;
    }
    if (result.exitCode != 0 || !std::filesystem::is_regular_file(stem + ".png", error)) {
        VLOG_ERROR("slidectl", "no picture of slide %u of %s (pdftoppm exit code %d)", slide, document.c_str(),
                   result.exitCode);
        return std::nullopt;
    }
    return stem + ".png";
}

}  // namespace slidectl

// Projector figures on private Xvfb servers with the software renderer.
// 1. A peer's picture: PlayerOp::ShowImage of a 4000 x 3000 JPEG until its pixels are on the
//    screen, through the real QuorelPlayer in pipe mode, against bare SDL_image loading and
//    scaling of the same file into a window of the same size in the same run (goal <= 1.3x).
// 2. The media player: a 30 s 1080p H.264 file at 30 fps (with AAC sound) played on a 1920 x
//    1080 screen; every picture carries its number in blocks that the screen is sampled for,
//    so a picture never seen on the screen is a dropped one (goal: none). Where the unseen
//    ones went: those the player dropped by its own rule (its log says how many), those that
//    fell in a gap of the screen's sampling longer than a picture's time on the screen, and
//    the rest (shown shorter than the sampling, or never drawn); and each thread's time on a
//    CPU and waiting for one, of the player and of the X server.
#include <SDL.h>
#include <SDL_image.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/channel/thread_times.h"
#include "bench/screen/bench_stats.h"
#include "common/protocol/service_op.h"
#include "projector/pipe/player_protocol.h"
#include "tests/projector/test_media_file.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/pipe/fake_programs.h"
#include "tests/support/private_runtime_dir.h"
#include "tests/support/program_process.h"
#include "tests/support/x11/xvfb_display.h"

namespace {

using namespace std::chrono_literals;
using namespace vantric::test;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr int kPictureTrials = 9;
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

// Reads one pixel of a display's root window as 0xRRGGBB.
class PixelReader {
public:
    explicit PixelReader(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
    ~PixelReader() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    uint32_t At(int x, int y) {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0xFFFFFFFF;
        const uint32_t pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }
    // The luma-ish level (green) of `count` pixels of one row.
    std::vector<uint8_t> Row(int x, int y, int count) {
        std::vector<uint8_t> levels;
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, count, 1, AllPlanes, ZPixmap);
        if (!image) return levels;
        for (int i = 0; i < count; ++i) levels.push_back(static_cast<uint8_t>(XGetPixel(image, i, 0) >> 8));
        XDestroyImage(image);
        return levels;
    }

private:
    Display* display_;
};

bool NearColour(uint32_t pixel, uint32_t expected) {
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((pixel >> shift) & 0xFF);
        const int b = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - b) > 40) return false;
    }
    return true;
}

// Waits until the screen's centre shows `colour`; the seconds since `start`, or -1.
double SecondsUntilCentreShows(PixelReader& screen, uint32_t colour, Clock::time_point start) {
    while (Clock::now() - start < 20s) {
        if (NearColour(screen.At(kScreenWidth / 2, kScreenHeight / 2), colour))
            return std::chrono::duration<double>(Clock::now() - start).count();
    }
    return -1;
}

// A 4000 x 3000 JPEG with a textured body (so decoding costs what a photo costs) and a
// square of one colour in the middle.
bool WritePhoto(const std::string& path, uint8_t r, uint8_t g, uint8_t b) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 4000, 3000, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return false;
    auto* pixels = static_cast<uint32_t*>(surface->pixels);
    uint32_t noise = 12345;
    for (int y = 0; y < 3000; ++y) {
        for (int x = 0; x < 4000; ++x) {
            noise = noise * 1103515245 + 12345;
            const uint32_t grain = (noise >> 16) & 0x1F;
            const uint32_t level = ((x / 7) ^ (y / 5)) & 0xFF;
            pixels[y * (surface->pitch / 4) + x] = 0xFF000000 | ((level + grain) & 0xFF) << 16 |
                                                   ((level * 3 + grain) & 0xFF) << 8 | ((255 - level) & 0xFF);
        }
    }
    const SDL_Rect middle{1600, 1100, 800, 800};
    SDL_FillRect(surface, &middle, SDL_MapRGB(surface->format, r, g, b));
    const bool saved = IMG_SaveJPG(surface, path.c_str(), 90) == 0;
    SDL_FreeSurface(surface);
    return saved;
}

Bytes PathPayload(const std::string& path) {
    Bytes b{0, 0};
    for (char c : path) b.insert(b.end(), {static_cast<uint8_t>(c), 0});
    b.insert(b.end(), {0, 0});
    return b;
}

std::vector<double> ProjectorPictureTimes(const std::string photos[2], const uint32_t colours[2]) {
    std::vector<double> times;
    PrivateXvfb xvfb({}, "1280x800x24");
    FakeService service(vantric::kMediaCenterPipe, Unscripted::NoReply);
    if (xvfb.name().empty() || !service.started()) return times;
    ProgramProcess player(QUOREL_PLAYER_EXE, {"pipe"},
                          {{"DISPLAY", xvfb.name()},
                           {"SDL_RENDER_DRIVER", "software"},
                           {"SDL_VIDEODRIVER", "x11"},
                           {"SDL_AUDIODRIVER", "dummy"}});
    if (player.pid() <= 0 || !service.WaitForPeer(20s)) return times;
    // The pipe's name appears just before the player listens on it.
    const Bytes init{1, 0};
    bool sent = false;
    for (int attempt = 0; attempt < 50 && !sent; ++attempt) {
        sent = service.Send(vantric::projector::PlayerOp::Init, init);
        if (!sent) std::this_thread::sleep_for(100ms);
    }
    if (!sent || !service.Next(vantric::ServiceOp::ProjectorToPeer, 20s)) {
        std::printf("picture: the projector did not answer its Init\n");
        return times;
    }
    PixelReader screen(xvfb.name());
    if (!screen.ok()) return times;
    for (int trial = 0; trial < kPictureTrials; ++trial) {
        const int which = trial % 2;
        const Clock::time_point start = Clock::now();
        if (!service.Send(vantric::projector::PlayerOp::ShowImage, PathPayload(photos[which]))) break;
        const double seconds = SecondsUntilCentreShows(screen, colours[which], start);
        if (seconds < 0) break;
        times.push_back(seconds);
    }
    service.Send(vantric::projector::PlayerOp::Quit);
    player.WaitForExit(20s);
    return times;
}

// The same pictures loaded with SDL_image and drawn scaled into a 1280 x 800 window.
std::vector<double> BarePictureTimes(const std::string photos[2], const uint32_t colours[2]) {
    std::vector<double> times;
    PrivateXvfb xvfb({}, "1280x800x24");
    if (xvfb.name().empty()) return times;
    setenv("DISPLAY", xvfb.name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // Scaled and presented as the projector's window does.
    setenv("SDL_RENDER_SCALE_QUALITY", "2", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return times;
    IMG_Init(IMG_INIT_JPG);
    SDL_Window* window = SDL_CreateWindow("bare", 0, 0, kScreenWidth, kScreenHeight, SDL_WINDOW_SHOWN);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    PixelReader screen(xvfb.name());
    if (renderer && screen.ok()) {
        for (int trial = 0; trial < kPictureTrials; ++trial) {
            const int which = trial % 2;
            const Clock::time_point start = Clock::now();
            SDL_Surface* surface = IMG_Load(photos[which].c_str());
            SDL_Texture* texture = surface ? SDL_CreateTextureFromSurface(renderer, surface) : nullptr;
            if (!texture) break;
            // 4:3 fitted to the height of 1280 x 800: 1066 x 800 in the middle.
            const SDL_Rect target{(kScreenWidth - 1066) / 2, 0, 1066, kScreenHeight};
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, nullptr, &target);
            SDL_RenderPresent(renderer);
            SDL_DestroyTexture(texture);
            SDL_FreeSurface(surface);
            const double seconds = SecondsUntilCentreShows(screen, colours[which], start);
            if (seconds < 0) break;
            times.push_back(seconds);
        }
    }
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    IMG_Quit();
    SDL_Quit();
    return times;
}

void PictureFigures(const std::string& folder) {
    const std::string photos[2] = {folder + "/red.jpg", folder + "/green.jpg"};
    const uint32_t colours[2] = {0xE01010, 0x10C010};
    if (!WritePhoto(photos[0], 0xE0, 0x10, 0x10) || !WritePhoto(photos[1], 0x10, 0xC0, 0x10)) {
        std::printf("picture: the JPEGs could not be written\n");
        return;
    }
    // Alternating rounds, so both sides see the same machine load.
    std::vector<double> projector;
    std::vector<double> bare;
    for (int round = 0; round < 2; ++round) {
        for (double t : ProjectorPictureTimes(photos, colours)) projector.push_back(t);
        for (double t : BarePictureTimes(photos, colours)) bare.push_back(t);
    }
    if (projector.empty() || bare.empty()) {
        std::printf("picture: no figures (projector %zu, bare %zu trials)\n", projector.size(), bare.size());
        return;
    }
    const double p = vantric::bench::Summarise(projector).median;
    const double b = vantric::bench::Summarise(bare).median;
    std::printf(
        "picture 4000x3000 JPEG -> pixels: projector %.1f ms, bare SDL_image %.1f ms, ratio %.2f (goal <= 1.30)\n",
        p * 1000, b * 1000, p / b);
}

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// ProjectorMsg::PlayMedia with ProjectorPlayerMsg::Open of `path`.
Bytes OpenMedia(const std::string& path) {
    Bytes text;
    for (char c : path) text.insert(text.end(), {static_cast<uint8_t>(c), 0});
    const uint32_t n = static_cast<uint32_t>(text.size());
    Bytes b{0,
            0,
            static_cast<uint8_t>(n >> 24),
            static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 8),
            static_cast<uint8_t>(n),
            0,
            0};
    b.insert(b.end(), text.begin(), text.end());
    b.insert(b.end(), {0, 0});
    return b;
}

// Thread times of a process, kept up to date while it runs: a thread that ended keeps its
// last reading.
class ProcessThreads {
public:
    explicit ProcessThreads(pid_t pid) : pid_(pid), start_(vantric::bench::SnapshotThreadTimes(pid)) {
        latest_ = start_;
    }
    void Update() {
        for (const auto& [tid, time] : vantric::bench::SnapshotThreadTimes(pid_)) latest_[tid] = time;
    }
    void Print(const char* name, double seconds) const {
        std::printf("%s threads over %.1f s:\n", name, seconds);
        vantric::bench::PrintThreadTimes(vantric::bench::ThreadTimesBetween(start_, latest_), seconds, 0.01);
    }

private:
    pid_t pid_;
    vantric::bench::ThreadTimes start_;
    vantric::bench::ThreadTimes latest_;
};

// The player's own count of pictures dropped by its rule, from its log; 0 when it names none.
int PlayerDropped(const std::string& logPath) {
    std::ifstream log(logPath);
    const std::string marker = " pictures were dropped to keep up with the sound";
    int dropped = 0;
    for (std::string line; std::getline(log, line);) {
        const size_t at = line.find(marker);
        if (at == std::string::npos) continue;
        const size_t start = line.rfind(' ', at - 1);
        dropped += std::atoi(line.c_str() + (start == std::string::npos ? 0 : start + 1));
    }
    return dropped;
}

// One reading of the screen: when, and the picture number it showed (-1: none).
struct Sample {
    Clock::time_point at;
    int number;
};

// The unseen pictures between first and last that fell in a sampling gap longer than a
// picture's time on the screen: the sampler could have missed them while they showed.
int UnseenInSamplingGaps(const std::vector<Sample>& samples, const std::set<int>& seen, double framePeriod) {
    int inGaps = 0;
    for (int n = *seen.begin() + 1; n < *seen.rbegin(); ++n) {
        if (seen.count(n)) continue;
        // The samples between the last one showing an earlier picture and the first showing a later one.
        size_t after = 0;
        while (after < samples.size() && samples[after].number <= n) ++after;
        size_t before = after;
        while (before > 0 && (samples[before - 1].number < 0 || samples[before - 1].number > n)) --before;
        if (before == 0 || after == samples.size()) continue;
        for (size_t i = before; i <= after; ++i) {
            if (std::chrono::duration<double>(samples[i].at - samples[i - 1].at).count() > framePeriod) {
                ++inGaps;
                break;
            }
        }
    }
    return inGaps;
}

void PlaybackFigures(const std::string& folder) {
    TestMediaFile file;
    file.seconds = 30;
    file.width = 1920;
    file.height = 1080;
    file.fps = 30;
    file.numbered = true;
    const std::string movie = folder + "/movie-1080p.mp4";
    const Clock::time_point encodeStart = Clock::now();
    if (!WriteTestMp4(movie, file)) {
        std::printf("playback: the MP4 could not be written\n");
        return;
    }
    std::printf("(the 1080p file took %.1f s to make)\n",
                std::chrono::duration<double>(Clock::now() - encodeStart).count());
    PrivateXvfb xvfb({}, "1920x1080x24");
    const uint16_t control = FreePort();
    const std::string playerLog = folder + "/player.log";
    ProgramProcess player(QUOREL_PLAYER_EXE, {"use_sdl"},
                          {{"DISPLAY", xvfb.name()},
                           {"SDL_RENDER_DRIVER", "software"},
                           {"SDL_VIDEODRIVER", "x11"},
                           {"SDL_AUDIODRIVER", "disk"},
                           {"SDL_DISKAUDIOFILE", folder + "/sound.raw"},
                           {"HOME", folder},
                           {"XDG_DATA_HOME", folder + "/data"},
                           {"QUOREL_BIND_ADDRESS", "127.0.0.1"},
                           {"QUOREL_PORT_PROJECTOR_UDP", std::to_string(control)},
                           {"QUOREL_PORT_PROJECTOR_AUDIO", std::to_string(FreePort())},
                           {"QUOREL_PORT_PROJECTOR_HEARTBEAT", std::to_string(FreePort())},
                           {"QUOREL_PORT_PROJECTOR_WHITEBOARD", std::to_string(FreePort())}},
                          playerLog);
    const int phone = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in to = Loopback(control);
    bool answered = false;
    for (int attempt = 0; attempt < 100 && !answered; ++attempt) {
        const uint8_t ack = 127;
        sendto(phone, &ack, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        pollfd p{phone, POLLIN, 0};
        uint8_t answer = 0;
        answered = poll(&p, 1, 200) == 1 && recv(phone, &answer, 1, 0) == 1 && answer == 127;
    }
    PixelReader screen(xvfb.name());
    if (!answered || !screen.ok()) {
        std::printf("playback: the projector did not answer\n");
        close(phone);
        return;
    }
    ProcessThreads playerThreads(player.pid());
    ProcessThreads xThreads(xvfb.pid());
    ProcessThreads benchThreads(getpid());
    const Bytes open = OpenMedia(movie);
    sendto(phone, open.data(), open.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);

    std::set<int> seen;
    std::vector<Sample> samples;
    bool ended = false;
    const Clock::time_point start = Clock::now();
    Clock::time_point threadsRead = start;
    while (!ended && Clock::now() - start < 90s) {
        const std::optional<int> number = ReadPictureNumber(screen.Row(0, kNumberRow, 1920));
        samples.push_back({Clock::now(), number ? *number : -1});
        if (number) seen.insert(*number);
        if (Clock::now() - threadsRead > 500ms) {
            playerThreads.Update();
            xThreads.Update();
            benchThreads.Update();
            threadsRead = Clock::now();
        }
        pollfd p{phone, POLLIN, 0};
        uint8_t datagram[16];
        if (poll(&p, 1, 2) == 1) {
            const ssize_t n = recv(phone, datagram, sizeof datagram, 0);
            ended = n == 1 && datagram[0] == 4;
        }
    }
    const double playSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    playerThreads.Update();
    xThreads.Update();
    benchThreads.Update();
    close(phone);
    player.WaitForExit(20s);
    if (seen.empty()) {
        std::printf("playback: no numbered picture was seen on the screen\n");
        return;
    }
    const int first = *seen.begin();
    const int last = *seen.rbegin();
    const int frames = static_cast<int>(file.seconds * file.fps);
    const int dropped = (last - first + 1) - static_cast<int>(seen.size());
    std::printf("playback 1080p30 H.264, 30 s: %zu of %d pictures seen (first %d, last %d), %d dropped between them "
                "(goal: none)%s\n",
                seen.size(), frames, first, last, dropped, ended ? "" : " [no end byte]");
    const double framePeriod = 1.0 / file.fps;
    double longestGap = 0;
    int longGaps = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        const double gap = std::chrono::duration<double>(samples[i].at - samples[i - 1].at).count();
        longestGap = std::max(longestGap, gap);
        longGaps += gap > framePeriod;
    }
    const int byRule = PlayerDropped(playerLog);
    const int inGaps = UnseenInSamplingGaps(samples, seen, framePeriod);
    std::printf("  where: %d dropped by the player's rule (its log); of the %d unseen, %d fell in a gap of the "
                "screen's sampling longer than a picture's %.0f ms\n",
                byRule, dropped, inGaps, framePeriod * 1000);
    std::printf("  screen sampled %zu times, longest gap %.1f ms, %d gaps longer than a picture's time\n",
                samples.size(), longestGap * 1000, longGaps);
    playerThreads.Print("QuorelPlayer", playSeconds);
    xThreads.Print("Xvfb", playSeconds);
    benchThreads.Print("bench (the sampler)", playSeconds);
}

}  // namespace

// `projector_bench [picture|playback]`: one figure, or both.
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    UsePrivateRuntimeDir();
    TempDir folder;
    if (only.empty() || only == "picture") PictureFigures(folder.path());
    if (only.empty() || only == "playback") PlaybackFigures(folder.path());
    return 0;
}

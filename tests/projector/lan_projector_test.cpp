// QuorelPlayer for a phone on the LAN, run as the service runs it, with phones played by
// sockets on loopback: control answers and the mode machine, the heartbeat, raw sound
// through SDL's disk driver, and pictures uploaded on the picture connection and shown on a
// private Xvfb. Hostile names and parameters are refused; another address may not use the
// phone's activity.
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "base/byte_io.h"
#include "tests/projector/compositor.h"
#include "tests/projector/large_picture.h"
#include "tests/projector/person_input.h"
#include "tests/projector/screen_reader.h"
#include "tests/projector/test_media_file.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/phone/loopback_phone.h"
#include "tests/support/program_process.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/xvfb_display.h"

namespace {

using namespace std::chrono_literals;
using namespace vantric::test;
using vantric::ByteWriter;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

Bytes U32s(std::initializer_list<uint32_t> values) {
    Bytes b;
    ByteWriter w(b);
    for (uint32_t v : values) w.U32Be(v);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Utf16(const std::string& text) {
    Bytes b;
    for (char c : text) b.insert(b.end(), {static_cast<uint8_t>(c), 0});
    return b;
}

Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A BMP of one colour, as a phone would upload it.
Bytes SolidBmp(uint8_t r, uint8_t g, uint8_t b, const std::string& folder) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 160, 100, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, r, g, b));
    const std::string path = folder + "/upload.bmp";
    SDL_SaveBMP(surface, path.c_str());
    SDL_FreeSurface(surface);
    return FileBytes(path);
}

// The most memory the process has held (VmHWM), in bytes; 0 when it cannot be read.
uint64_t PeakMemory(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// What ThreadSanitizer adds to the memory a program holds: four bytes of shadow and some meta
// data beside each byte in use.
#if defined(__SANITIZE_THREAD__)
constexpr uint64_t kResidentPerHeldByte = 6;
#else
constexpr uint64_t kResidentPerHeldByte = 1;
#endif

// The upload after the answer byte 1: size, extension, data.
Bytes Upload(const Bytes& data, const std::string& extension, std::optional<uint64_t> declared = std::nullopt) {
    const uint64_t size = declared.value_or(data.size());
    Bytes b = U32s({static_cast<uint32_t>(size >> 32), static_cast<uint32_t>(size)});
    const Bytes ext = Utf16(extension);
    b.push_back(static_cast<uint8_t>(ext.size() >> 8));
    b.push_back(static_cast<uint8_t>(ext.size()));
    return Cat({b, ext, data});
}

class LanProjectorTest : public testing::Test {
protected:
    void Start(std::map<std::string, std::string> env = {}, const std::string& mode = "use_sdl",
               const std::string& logPath = {}) {
        controlPort_ = FreePort();
        audioPort_ = FreePort();
        beatPort_ = FreePort();
        ASSERT_TRUE(controlPort_ != audioPort_ && audioPort_ != beatPort_ && controlPort_ != beatPort_);
        env["DISPLAY"] = xvfb_.name();
        env["SDL_RENDER_DRIVER"] = "software";
        env["SDL_VIDEODRIVER"] = "x11";
        if (!env.count("SDL_AUDIODRIVER")) env["SDL_AUDIODRIVER"] = "dummy";
        env["HOME"] = home_.path();
        env["XDG_DATA_HOME"] = home_.path() + "/data";
        env["QUOREL_BIND_ADDRESS"] = "127.0.0.1";
        env["QUOREL_PORT_PROJECTOR_UDP"] = std::to_string(controlPort_);
        env["QUOREL_PORT_PROJECTOR_AUDIO"] = std::to_string(audioPort_);
        env["QUOREL_PORT_PROJECTOR_HEARTBEAT"] = std::to_string(beatPort_);
        boardPort_ = FreePort();
        env["QUOREL_PORT_PROJECTOR_WHITEBOARD"] = std::to_string(boardPort_);
        env["QT_QPA_PLATFORM"] = "offscreen";
        player_ = std::make_unique<ProgramProcess>(QUOREL_PLAYER_EXE, std::vector<std::string>{mode}, env, logPath);
        ASSERT_GT(player_->pid(), 0);
        // The control port answers once it is bound: an acknowledgement request alone. The
        // probes go from a socket of their own, so that the late answer to a probe sent again
        // meanwhile never reaches control_ as the answer to a later request.
        LoopbackPhone probe("127.0.0.1");
        bool bound = false;
        for (int attempt = 0; attempt < 100 && !bound; ++attempt) {
            probe.SendTo(controlPort_, Bytes{127});
            bound = probe.Receive(200ms) == Bytes{127};
        }
        ASSERT_TRUE(bound) << "the projector's control port did not answer";
    }

    void Control(const Bytes& datagram, std::initializer_list<uint8_t> answers) {
        ASSERT_TRUE(control_.SendTo(controlPort_, datagram));
        for (uint8_t answer : answers) EXPECT_EQ(control_.Receive(10s), Bytes{answer});
    }

    std::string CacheFolder() const { return home_.path() + "/data/Quorel/Host/projector/"; }
    std::string SaveFolder() const { return home_.path() + "/Pictures/"; }

    PrivateXvfb xvfb_{{}, "1280x800x24"};
    TempDir home_;
    uint16_t controlPort_ = 0;
    uint16_t audioPort_ = 0;
    uint16_t beatPort_ = 0;
    uint16_t boardPort_ = 0;
    LoopbackPhone control_{"127.0.0.1"};
    std::unique_ptr<ProgramProcess> player_;
};

TEST_F(LanProjectorTest, SoundParametersModesAndTheSwitchingPhonesSound) {
    TempDir folder;
    const std::string soundFile = folder.path() + "/sound.raw";
    Start({{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", soundFile}});
    Control(Cat({Bytes{5}, U32s({48000, 4096, 0})}), {126});
    Control(Cat({Bytes{5}, U32s({48000, 0xFFFFFFFF, 2})}), {126});
    Control(Cat({Bytes{127, 5}, U32s({48000, 4096, 2})}), {127, 127});
    Control(Bytes{4}, {126});
    Control(Bytes{2}, {126});

    Bytes stranger(4096, 0x66);
    Bytes phone(4096);
    for (size_t i = 0; i < phone.size(); ++i) phone[i] = static_cast<uint8_t>(i * 7 + 1);
    LoopbackPhone other("127.0.0.2");
    LoopbackPhone sound("127.0.0.1");
    bool played = false;
    for (const auto deadline = std::chrono::steady_clock::now() + 20s;
         !played && std::chrono::steady_clock::now() < deadline;) {
        // An empty datagram is no end of the sound.
        other.SendTo(audioPort_, Bytes{});
        other.SendTo(audioPort_, stranger);
        sound.SendTo(audioPort_, phone);
        std::this_thread::sleep_for(100ms);
        const Bytes file = FileBytes(soundFile);
        played = std::search(file.begin(), file.end(), phone.begin(), phone.end()) != file.end();
    }
    EXPECT_TRUE(played) << "the phone's packet was not played as sent";

    // Another host's sound stream is busy; the phone's sound plays on.
    ASSERT_TRUE(other.SendTo(controlPort_, Cat({Bytes{5}, U32s({48000, 4096, 2})})));
    EXPECT_EQ(other.Receive(10s), Bytes{126});
    Bytes later(4096);
    for (size_t i = 0; i < later.size(); ++i) later[i] = static_cast<uint8_t>(i * 11 + 3);
    played = false;
    for (const auto deadline = std::chrono::steady_clock::now() + 20s;
         !played && std::chrono::steady_clock::now() < deadline;) {
        other.SendTo(audioPort_, stranger);
        sound.SendTo(audioPort_, later);
        std::this_thread::sleep_for(100ms);
        const Bytes file = FileBytes(soundFile);
        played = std::search(file.begin(), file.end(), later.begin(), later.end()) != file.end();
    }
    EXPECT_TRUE(played) << "the phone's sound stopped after another host asked for the sound";
    Control(Bytes{3}, {});
    EXPECT_EQ(player_->WaitForExit(20s), 0);
    const Bytes file = FileBytes(soundFile);
    EXPECT_EQ(std::search(file.begin(), file.end(), stranger.begin(), stranger.end()), file.end())
        << "another host's sound was played";
}

TEST_F(LanProjectorTest, CheckIdleOnAFreshProjectorIsAcceptedAndEndsIt) {
    Start();
    Control(Bytes{2}, {127});
    EXPECT_EQ(player_->WaitForExit(20s), 0);
}

TEST_F(LanProjectorTest, HeartbeatAnswersAndKeepsBeating) {
    Start();
    // Another host's empty datagram neither ends the heartbeat nor is answered.
    LoopbackPhone stranger("127.0.0.2");
    ASSERT_TRUE(stranger.SendTo(beatPort_, Bytes{}));
    LoopbackPhone beat("127.0.0.1");
    ASSERT_TRUE(beat.SendTo(beatPort_, Bytes{1}));
    EXPECT_EQ(beat.Receive(10s), Bytes{0xFF});
    // Nothing sent any more: the beat still comes, about once a second.
    EXPECT_EQ(beat.Receive(10s), Bytes{0xFF});
    EXPECT_EQ(beat.Receive(10s), Bytes{0xFF});
    EXPECT_FALSE(stranger.Receive(100ms));
    Control(Bytes{3}, {});
    EXPECT_EQ(player_->WaitForExit(20s), 0);
}

TEST_F(LanProjectorTest, PicturesAreUploadedCachedShownAndSavedUnderAFreeName) {
    Start();
    Control(Bytes{1}, {});
    // Another host may not take the picture connection.
    {
        PhoneConnection stranger("127.0.0.2", controlPort_);
        ASSERT_TRUE(stranger.connected());
        EXPECT_EQ(stranger.Receive(), Bytes{});
    }
    auto pictures = std::make_unique<PhoneConnection>("127.0.0.1", controlPort_);
    ASSERT_TRUE(pictures->connected());
    TempDir folder;
    const Bytes bmp = SolidBmp(200, 100, 0, folder.path());

    ASSERT_TRUE(pictures->Send(Cat({Bytes{1}, U32s({0, 5, 0})})));
    ASSERT_EQ(pictures->Receive(), Bytes{1});
    ASSERT_TRUE(pictures->Send(Upload(bmp, "bmp")));
    EXPECT_TRUE(ScreenShows(xvfb_.name(), "lan-picture", [](const Screen& s) { return s.At(640, 400) == 0xC86400; }));
    EXPECT_EQ(FileBytes(CacheFolder() + "5.bmp"), bmp);
    // Cached: answered 0 and shown without an upload; two requests in one segment.
    ASSERT_TRUE(pictures->Send(Cat({Bytes{1}, U32s({0, 5, 90}), Bytes{0}, U32s({0, 5, 0})})));
    EXPECT_EQ(pictures->Receive(), Bytes{0});

    // Named: only the last component, never over an existing file.
    fs::create_directories(SaveFolder());
    std::ofstream(SaveFolder() + "evil.bmp") << "the user's own";
    const Bytes name = Cat({Bytes{0, 0}, Utf16("../../evil.bmp")});
    ASSERT_TRUE(pictures->Send(Cat({Bytes{2}, U32s({static_cast<uint32_t>(name.size())}), name, U32s({0, 6, 0})})));
    ASSERT_EQ(pictures->Receive(), Bytes{1});
    ASSERT_TRUE(pictures->Send(Upload(bmp, "bmp")));
    ASSERT_TRUE(pictures->Send(Cat({Bytes{0}, U32s({0, 6, 0})})));
    EXPECT_TRUE(WaitUntil([&] { return FileBytes(SaveFolder() + "evil (1).bmp") == bmp; }));
    const std::string own = "the user's own";
    EXPECT_EQ(FileBytes(SaveFolder() + "evil.bmp"), Bytes(own.begin(), own.end()));
    EXPECT_FALSE(fs::exists(home_.path() + "/evil.bmp"));

    // The phone leaves: the projector ends and its cache goes.
    pictures.reset();
    EXPECT_EQ(player_->WaitForExit(20s), 0);
    EXPECT_FALSE(fs::exists(CacheFolder()));
}

// What the picture connection refuses costs no more memory than a picture, and the next
// picture is still shown: an over-long name, a PNG whose header asks for 200 megapixels, an
// upload larger than any photo.
TEST_F(LanProjectorTest, OversizedRequestsAreRefusedAndTheNextPictureIsShown) {
    Start();
    Control(Bytes{1}, {});
    PhoneConnection pictures("127.0.0.1", controlPort_);
    ASSERT_TRUE(pictures.connected());
    TempDir folder;
    constexpr uint64_t kOverLimit = 128ull * 1024 * 1024 + 1;
    const Bytes longName(600, 'a');
    const struct {
        const char* name;
        Bytes request;
        std::optional<uint8_t> answer;  // to the request, when one comes
        Bytes upload;
        std::string absentFromCache;
    } cases[] = {
        {"a name of 598 bytes", Cat({Bytes{2}, U32s({600}), longName, U32s({0, 10, 0})}), std::nullopt, {}, "10.bmp"},
        {"a 20000x10000 PNG", Cat({Bytes{1}, U32s({0, 11, 0})}), 1, Upload(BlackGreyPng(20000, 10000), "png"), ""},
        {"an upload of 128 MiB and a byte", Cat({Bytes{1}, U32s({0, 12, 0})}), 1,
         Upload(Bytes(kOverLimit, 0), "bmp", kOverLimit), "12.bmp"},
    };
    uint8_t shade = 40;
    uint32_t id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t before = PeakMemory(player_->pid());
        ASSERT_TRUE(pictures.Send(c.request));
        if (c.answer) {
            ASSERT_EQ(pictures.Receive(), Bytes{*c.answer});
            ASSERT_TRUE(pictures.Send(c.upload));
        }
        shade += 40;
        ASSERT_TRUE(pictures.Send(Cat({Bytes{1}, U32s({0, ++id, 0})})));
        ASSERT_EQ(pictures.Receive(), Bytes{1});
        ASSERT_TRUE(pictures.Send(Upload(SolidBmp(shade, 0, 0, folder.path()), "bmp")));
        const uint32_t colour = static_cast<uint32_t>(shade) << 16;
        EXPECT_TRUE(
            ScreenShows(xvfb_.name(), "lan-refused", [colour](const Screen& s) { return s.At(640, 400) == colour; }));
        EXPECT_LT(PeakMemory(player_->pid()), before + 100u * 1024 * 1024);
        if (!c.absentFromCache.empty()) {
            EXPECT_FALSE(fs::exists(CacheFolder() + c.absentFromCache));
        }
    }
    EXPECT_TRUE(player_->Running());
    Control(Bytes{3}, {});
    EXPECT_EQ(player_->WaitForExit(20s), 0);
}

TEST_F(LanProjectorTest, AnUploadWhoseExtensionIsAPathEndsTheConnection) {
    Start();
    Control(Bytes{1}, {});
    PhoneConnection pictures("127.0.0.1", controlPort_);
    ASSERT_TRUE(pictures.connected());
    ASSERT_TRUE(pictures.Send(Cat({Bytes{1}, U32s({0, 7, 0})})));
    ASSERT_EQ(pictures.Receive(), Bytes{1});
    ASSERT_TRUE(pictures.Send(Upload(Bytes(100, 1), "../../x")));
    EXPECT_EQ(pictures.Receive(), Bytes{});
    EXPECT_EQ(player_->WaitForExit(20s), 0);
    EXPECT_FALSE(fs::exists(home_.path() + "/data/Quorel/x"));
    EXPECT_FALSE(fs::exists(home_.path() + "/data/Quorel/Host/x"));
}

// The service stops the projector with SIGTERM: it ends as its own quit would, the picture
// cache removed, the whiteboard closed.
TEST_F(LanProjectorTest, TheStopSignalEndsItAsItsQuitWould) {
    Start();
    Control(Bytes{1}, {});
    PhoneConnection pictures("127.0.0.1", controlPort_);
    ASSERT_TRUE(pictures.connected());
    TempDir folder;
    ASSERT_TRUE(pictures.Send(Cat({Bytes{1}, U32s({0, 5, 0})})));
    ASSERT_EQ(pictures.Receive(), Bytes{1});
    ASSERT_TRUE(pictures.Send(Upload(SolidBmp(0, 100, 200, folder.path()), "bmp")));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(CacheFolder() + "5.bmp"); }));
    player_->Kill(SIGTERM);
    EXPECT_EQ(player_->WaitForExit(20s), 0);
    EXPECT_FALSE(fs::exists(CacheFolder()));
}

// The stop signal or ProjectorMsg::Quit while a large picture is being decoded: the
// projector ends as its quit would, without waiting for the decode.
TEST_F(LanProjectorTest, AQuitDuringADecodeEndsIt) {
    const Bytes large = BlackGreyPng(7000, 7000);
    for (const bool signal : {true, false}) {
        SCOPED_TRACE(signal ? "stop signal" : "Quit");
        Start();
        Control(Bytes{1}, {});
        PhoneConnection pictures("127.0.0.1", controlPort_);
        ASSERT_TRUE(pictures.connected());
        ASSERT_TRUE(pictures.Send(Cat({Bytes{1}, U32s({0, 5, 0})})));
        ASSERT_EQ(pictures.Receive(), Bytes{1});
        ASSERT_TRUE(pictures.Send(Upload(large, "png")));
        ASSERT_TRUE(WaitForThread(player_->pid(), "picture-decode", 20s)) << "no decode was seen";
        if (signal)
            player_->Kill(SIGTERM);
        else
            Control(Bytes{3}, {});
        EXPECT_EQ(player_->WaitForExit(20s), 0);
        EXPECT_FALSE(fs::exists(CacheFolder()));
    }
}

TEST_F(LanProjectorTest, TheStopSignalEndsTheWhiteboard) {
    WithCompositor compositor(xvfb_.name());
    Start({}, "use_gdi");
    Control(Bytes{4}, {127});
    PhoneConnection phone("127.0.0.1", boardPort_);
    ASSERT_TRUE(phone.connected());
    EXPECT_EQ(phone.ReceiveExactly(4), (Bytes{0, 0, 0, 0}));
    player_->Kill(SIGTERM);
    EXPECT_EQ(player_->WaitForExit(20s), 0);
}

Bytes FloatBe(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return U32s({bits});
}

// Without a compositing manager the whiteboard's window would be opaque: it is not shown,
// and the whiteboard is refused. What the screen shows stays in sight.
TEST_F(LanProjectorTest, WithoutACompositingManagerTheWhiteboardIsRefusedAndTheScreenStays) {
    const Desktop desktop(xvfb_.name(), 1280, 800, 0x3366CC);
    Start({}, "use_gdi");
    Control(Bytes{4}, {126});
    EXPECT_FALSE(desktop.ShowsWindowNamed("Board", 3s)) << "the whiteboard's window was shown";
    const Screen screen = ReadScreen(xvfb_.name());
    SaveScreenshot(screen, "whiteboard-no-compositor");
    ASSERT_FALSE(screen.pixels.empty());
    EXPECT_EQ(screen.At(640, 400), 0x3366CCu);
    EXPECT_EQ(screen.At(10, 10), 0x3366CCu);
    EXPECT_EQ(player_->WaitForExit(20s), 0);
}

// An idle projector asked for an activity it cannot serve ends. One that refuses the
// whiteboard has let its control and heartbeat ports go by the time the phone hears the
// refusal: the projector the phone asks for next can take them.
TEST_F(LanProjectorTest, AnIdleProjectorAskedForWhatItCannotServeEndsAndLetsItsPortsGo) {
    const struct {
        const char* what;
        const char* mode;
        Bytes datagram;
        std::initializer_list<uint8_t> answers;
    } rows[] = {
        {"the whiteboard without a compositing manager", "use_gdi", Bytes{127, 4}, {127, 126}},
        {"the whiteboard of a picture projector", "use_sdl", Bytes{4}, {126}},
        {"pictures of a whiteboard projector", "use_gdi", Bytes{1}, {}},
        {"the player of a whiteboard projector", "use_gdi", Bytes{0, 2}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Start({}, row.mode);
        Control(row.datagram, row.answers);
        if (row.answers.size() == 0) {
            EXPECT_EQ(player_->WaitForExit(20s), 0);
        }
        const LoopbackPhone control("127.0.0.1", controlPort_);
        EXPECT_TRUE(control.bound()) << "the control port is still held";
        const LoopbackPhone beat("127.0.0.1", beatPort_);
        EXPECT_TRUE(beat.bound()) << "the heartbeat port is still held";
        EXPECT_EQ(player_->WaitForExit(20s), 0);
    }
}

// Eight hosts may ask for the whiteboard; a ninth is answered busy, one of the eight again not.
TEST_F(LanProjectorTest, AtMostEightHostsMayAskForTheWhiteboard) {
    WithCompositor compositor(xvfb_.name());
    Start({}, "use_gdi");
    std::vector<std::unique_ptr<LoopbackPhone>> hosts;
    for (int host = 1; host <= 9; ++host) {
        const std::string address = "127.0.0." + std::to_string(host);
        hosts.push_back(std::make_unique<LoopbackPhone>(address));
        ASSERT_TRUE(hosts.back()->SendTo(controlPort_, Bytes{4}));
        EXPECT_EQ(hosts.back()->Receive(10s), Bytes{static_cast<uint8_t>(host <= 8 ? 127 : 126)}) << address;
    }
    ASSERT_TRUE(hosts.front()->SendTo(controlPort_, Bytes{4}));
    EXPECT_EQ(hosts.front()->Receive(10s), Bytes{127});
    Control(Bytes{3}, {});
    EXPECT_EQ(player_->WaitForExit(20s), 0);
}

TEST_F(LanProjectorTest, WhiteboardPhonesSeeEachOthersStrokesAndClearAll) {
    WithCompositor compositor(xvfb_.name());
    Start({}, "use_gdi");
    Control(Bytes{5, 0}, {126});
    Control(Bytes{4}, {127});
    LoopbackPhone second("127.0.0.1");
    ASSERT_TRUE(second.SendTo(controlPort_, Bytes{4}));
    EXPECT_EQ(second.Receive(10s), Bytes{127});
    // A host that never asked for the whiteboard is refused.
    {
        PhoneConnection stranger("127.0.0.2", boardPort_);
        ASSERT_TRUE(stranger.connected());
        EXPECT_EQ(stranger.Receive(), Bytes{});
    }

    PhoneConnection a("127.0.0.1", boardPort_);
    ASSERT_TRUE(a.connected());
    EXPECT_EQ(a.ReceiveExactly(4), (Bytes{0, 0, 0, 0}));
    PhoneConnection b("127.0.0.1", boardPort_);
    ASSERT_TRUE(b.connected());
    EXPECT_EQ(b.ReceiveExactly(4), (Bytes{0, 0, 0, 0}));
    const uint32_t width = [] {
        const float w = 0.01f;
        uint32_t bits = 0;
        std::memcpy(&bits, &w, sizeof bits);
        return bits;
    }();

    // A's stroke reaches B as 21 bytes (little-endian fields), its point as 13 (01, the
    // stroke index big-endian, x and y little-endian).
    ASSERT_TRUE(a.Send(Cat({Bytes{0}, U32s({width, 0xFF00FF00, 0}), FloatBe(0.1f), FloatBe(0.2f)})));
    ASSERT_TRUE(a.Send(Cat({Bytes{1}, FloatBe(0.3f), FloatBe(0.4f)})));
    const Bytes stroke = b.ReceiveExactly(21);
    ASSERT_EQ(stroke.size(), 21u);
    EXPECT_EQ(stroke[0], 0);
    EXPECT_EQ(Bytes(stroke.begin() + 5, stroke.begin() + 9), (Bytes{0x00, 0xFF, 0x00, 0xFF}));
    const Bytes point = b.ReceiveExactly(13);
    ASSERT_EQ(point.size(), 13u);
    EXPECT_EQ(Bytes(point.begin(), point.begin() + 5), (Bytes{1, 0, 0, 0, 0}));

    // C joins after the stroke: it gets it in its snapshot.
    PhoneConnection c("127.0.0.1", boardPort_);
    ASSERT_TRUE(c.connected());
    const Bytes snapshot = c.ReceiveExactly(4 + 16 + 2 * 8);
    ASSERT_EQ(snapshot.size(), 4u + 16 + 2 * 8);
    EXPECT_EQ(Bytes(snapshot.begin(), snapshot.begin() + 4), (Bytes{0, 0, 0, 1}));
    EXPECT_EQ(Bytes(snapshot.begin() + 16, snapshot.begin() + 20), (Bytes{0, 0, 0, 2}));

    // B's eraser stroke reaches A and C.
    ASSERT_TRUE(b.Send(Cat({Bytes{0}, U32s({width, 0xFFFF0000, 1}), FloatBe(0.5f), FloatBe(0.5f)})));
    const Bytes eraser = a.ReceiveExactly(21);
    ASSERT_EQ(eraser.size(), 21u);
    EXPECT_EQ(Bytes(eraser.begin() + 9, eraser.begin() + 13), (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(c.ReceiveExactly(21).size(), 21u);

    // ClearAll from B: A and C get 03; A's points after it extend nothing and reach no one.
    ASSERT_TRUE(b.Send(Bytes{3}));
    EXPECT_EQ(a.ReceiveExactly(1), Bytes{3});
    EXPECT_EQ(c.ReceiveExactly(1), Bytes{3});
    ASSERT_TRUE(a.Send(Cat({Bytes{1}, FloatBe(0.7f), FloatBe(0.7f)})));
    EXPECT_FALSE(b.Receive(1s));

    // One phone leaves: the whiteboard and the projector end.
    ASSERT_TRUE(a.Send(Bytes{2}));
    EXPECT_EQ(player_->WaitForExit(20s), 0);
}

// Reads a whiteboard phone's connection in the background: the snapshot, then the items
// forwarded to it, until ClearAll (03) arrives or the connection ends.
class BoardWatcher {
public:
    explicit BoardWatcher(int fd) : thread_([this, fd] { Run(fd); }) {}
    ~BoardWatcher() { thread_.join(); }
    // Waits until ClearAll arrived; false when the connection ended first.
    bool SawClearAll() {
        thread_.join();
        thread_ = std::thread([] {});
        return clearAll_;
    }

private:
    static uint32_t U32Be(const Bytes& b, size_t at) {
        return static_cast<uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
    }
    void Run(int fd) {
        constexpr int kWaitMs = 120000;
        const Bytes count = ReadBytes(fd, 4, kWaitMs);
        if (count.size() != 4) return;
        for (uint32_t stroke = 0; stroke < U32Be(count, 0); ++stroke) {
            const Bytes header = ReadBytes(fd, 16, kWaitMs);
            if (header.size() != 16) return;
            const size_t points = U32Be(header, 12) * size_t{8};
            if (ReadBytes(fd, points, kWaitMs).size() != points) return;
        }
        for (;;) {
            const Bytes type = ReadBytes(fd, 1, kWaitMs);
            if (type.size() != 1) return;
            if (type[0] == 3) break;
            const size_t rest = type[0] == 0 ? 20 : 12;
            if (ReadBytes(fd, rest, kWaitMs).size() != rest) return;
        }
        clearAll_ = true;
    }

    bool clearAll_ = false;
    std::thread thread_;
};

// A full board, then a thousand background changes (5 bytes each, each a redraw of the whole
// board): what waits for the whiteboard's GUI thread stays bounded, so the projector's memory
// grows by no more than a few copies of the board; the control port answers meanwhile, and
// the stop signal ends the projector.
TEST_F(LanProjectorTest, AFullBoardAndAThousandBackgroundsKeepTheMemoryBounded) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed blocks back (its quarantine), so the figure says nothing,
    // and it unwinds each allocation in full here (for the leak suppressions): a million
    // points drawn again and again outlast the test's limit on a loaded machine.
    GTEST_SKIP() << "not measurable under AddressSanitizer";
#endif
    WithCompositor compositor(xvfb_.name());
    Start({}, "use_gdi");
    Control(Bytes{4}, {127});
    PhoneConnection drawer("127.0.0.1", boardPort_);
    ASSERT_TRUE(drawer.connected());
    ASSERT_EQ(drawer.ReceiveExactly(4), (Bytes{0, 0, 0, 0}));
    const uint64_t before = PeakMemory(player_->pid());
    ASSERT_GT(before, 0u);

    // Strokes of 2000 points until the board holds a million points, thin and across the screen.
    constexpr size_t kStrokePoints = 2000;
    constexpr size_t kStrokes = 1'000'000 / kStrokePoints + 1;
    for (size_t s = 0; s < kStrokes; ++s) {
        const float y = static_cast<float>(s) / kStrokes;
        Bytes stroke = Cat({Bytes{0}, U32s({0x3A83126F, 0xFF00FF00, 0}), FloatBe(0.0f), FloatBe(y)});
        for (size_t p = 1; p < kStrokePoints; ++p) {
            const Bytes point = Cat({Bytes{1}, FloatBe(static_cast<float>(p) / kStrokePoints), FloatBe(y)});
            stroke.insert(stroke.end(), point.begin(), point.end());
        }
        ASSERT_TRUE(drawer.Send(stroke)) << "stroke " << s;
    }
    PhoneConnection watcherConnection("127.0.0.1", boardPort_);
    ASSERT_TRUE(watcherConnection.connected());
    BoardWatcher watcher(watcherConnection.fd());
    Bytes backgrounds;
    for (uint32_t i = 0; i < 1000; ++i) {
        const Bytes background = Cat({Bytes{4}, U32s({0x80000000u | i})});
        backgrounds.insert(backgrounds.end(), background.begin(), background.end());
    }
    ASSERT_TRUE(drawer.Send(backgrounds));
    Control(Bytes{127}, {127});
    ASSERT_TRUE(drawer.Send(Bytes{3}));
    ASSERT_TRUE(watcher.SawClearAll()) << "the whiteboard did not handle every command";
    Control(Bytes{4}, {127});

    const uint64_t grown = PeakMemory(player_->pid()) - before;
    EXPECT_LT(grown, kResidentPerHeldByte * (4 * 8'000'000u + 64u * 1024 * 1024))
        << "grew by " << grown / (1024 * 1024) << " MiB";
    player_->Kill(SIGTERM);
    EXPECT_EQ(player_->WaitForExit(20s), 0);
}

// ProjectorMsg::PlayMedia with a ProjectorPlayerMsg.
Bytes PlayMedia(const Bytes& message) { return Cat({Bytes{0}, message}); }

Bytes OpenMedia(const std::string& url) {
    const Bytes text = Utf16(url);
    return PlayMedia(Cat({Bytes{0}, U32s({static_cast<uint32_t>(text.size())}), Bytes{0, 0}, text, Bytes{0, 0}}));
}

struct Report {
    float seconds = 0;
    uint32_t duration = 0;
};

std::optional<Report> AsReport(const Bytes& datagram) {
    if (datagram.size() != 9 || datagram[0] != 2) return std::nullopt;
    Report r;
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(datagram[1 + i]) << (8 * i);
    std::memcpy(&r.seconds, &bits, sizeof bits);
    r.duration = static_cast<uint32_t>(datagram[5]) << 24 | datagram[6] << 16 | datagram[7] << 8 | datagram[8];
    return r;
}

// The next position report a phone receives (other datagrams are skipped, the end byte too).
std::optional<Report> NextReportOn(LoopbackPhone& phone, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::optional<Bytes> datagram = phone.Receive(100ms);
        if (!datagram) continue;
        if (std::optional<Report> report = AsReport(*datagram)) return report;
    }
    return std::nullopt;
}

class MediaPlayerTest : public LanProjectorTest {
protected:
    std::optional<Report> NextReport(std::chrono::milliseconds timeout) { return NextReportOn(control_, timeout); }
    // Receives until the end byte; false when it did not come. `last`: the last position
    // report before it.
    bool Ended(std::chrono::milliseconds timeout, bool* reported = nullptr, std::optional<Report>* last = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::optional<Bytes> datagram = control_.Receive(100ms);
            if (!datagram) continue;
            if (*datagram == Bytes{4}) return true;
            const std::optional<Report> report = AsReport(*datagram);
            if (reported && report) *reported = true;
            if (last && report) *last = report;
        }
        return false;
    }
    void Drain() {
        while (control_.Receive(100ms)) {
        }
    }
    // After a pause asked for: true once `quiet` passes without a position report (playing,
    // one comes each second), false when `within` passes first or the end byte comes.
    bool ReportsStop(std::chrono::milliseconds quiet, std::chrono::milliseconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        auto quietSince = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < deadline) {
            const std::optional<Bytes> datagram = control_.Receive(100ms);
            if (datagram && *datagram == Bytes{4}) return false;
            if (datagram && AsReport(*datagram)) quietSince = std::chrono::steady_clock::now();
            if (std::chrono::steady_clock::now() - quietSince >= quiet) return true;
        }
        return false;
    }
};

TEST_F(MediaPlayerTest, PlaysReportsEverySecondSeeksPausesAndEnds) {
    TempDir folder;
    const std::string movie = folder.path() + "/movie.mp4";
    ASSERT_TRUE(WriteTestMp4(movie, {.seconds = 6}));
    Start({{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", folder.path() + "/sound.raw"}});
    Control(OpenMedia(movie), {});

    const std::optional<Report> first = NextReport(15s);
    ASSERT_TRUE(first) << "no position report";
    EXPECT_EQ(first->duration, 6u);

    // Paused before the screen is read, so however long the reading takes the movie has
    // not ended when it resumes.
    Control(PlayMedia(Bytes{2}), {});
    // Red (Y 81, Cb 90, Cr 240) fills the middle of the screen.
    EXPECT_TRUE(
        ScreenShows(xvfb_.name(), "media-player", [](const Screen& s) { return Near(s.At(640, 400), 0xFF0000, 12); }));
    EXPECT_TRUE(ReportsStop(2500ms, 10s)) << "position reports went on while paused";
    Control(PlayMedia(Bytes{2}), {});
    ASSERT_TRUE(NextReport(5s)) << "no report after resuming";

    Control(PlayMedia(Cat({Bytes{1}, U32s({75})})), {});
    bool seeked = false;
    for (int i = 0; i < 5 && !seeked; ++i)
        if (const std::optional<Report> r = NextReport(5s)) seeked = r->seconds >= 4.0f;
    EXPECT_TRUE(seeked) << "no report at or after 4.5 s of 6 after seeking to 75%";

    EXPECT_TRUE(Ended(20s)) << "no end byte";
    EXPECT_EQ(player_->WaitForExit(20s), 0);
}

// One activity follows another at a control datagram from another phone: the running one
// stops before its window goes, the projector goes on, and the new activity answers.
TEST_F(MediaPlayerTest, ASwitchToAnotherActivityStopsTheRunningOneAndTheProjectorGoesOn) {
    TempDir folder;
    const std::string movie = folder.path() + "/movie.mp4";
    ASSERT_TRUE(WriteTestMp4(movie, {.seconds = 30}));
    const Bytes soundParameters = Cat({Bytes{5}, U32s({48000, 4096, 2})});
    // The first activity, started by the phone on 127.0.0.1; its picture connection stays
    // open (the projector would end with it).
    std::unique_ptr<PhoneConnection> firstPictures;
    const std::map<std::string, std::function<void()>> first{
        {"playing",
         [&] {
             Control(OpenMedia(movie), {});
             ASSERT_TRUE(NextReport(15s)) << "no position report";
         }},
        {"pictures",
         [&] {
             Control(Bytes{1}, {});
             firstPictures = std::make_unique<PhoneConnection>("127.0.0.1", controlPort_);
             ASSERT_TRUE(firstPictures->connected());
             ASSERT_TRUE(firstPictures->Send(Cat({Bytes{1}, U32s({0, 5, 0})})));
             ASSERT_EQ(firstPictures->Receive(), Bytes{1});
             ASSERT_TRUE(firstPictures->Send(Upload(SolidBmp(0, 200, 0, folder.path()), "bmp")));
             ASSERT_TRUE(ScreenShows(xvfb_.name(), "switch-first-picture",
                                     [](const Screen& s) { return s.At(640, 400) == 0x00C800; }));
         }},
        {"sound", [&] { Control(soundParameters, {127}); }},
        {"whiteboard", [&] { Control(Bytes{4}, {127}); }},
    };
    // What shows that the new activity, asked for from 127.0.0.2, answers.
    LoopbackPhone* other = nullptr;
    const std::map<std::string, std::function<void()>> answers{
        {"pictures",
         [&] {
             PhoneConnection pictures("127.0.0.2", controlPort_);
             ASSERT_TRUE(pictures.connected());
             ASSERT_TRUE(pictures.Send(Cat({Bytes{1}, U32s({0, 6, 0})})));
             ASSERT_EQ(pictures.Receive(), Bytes{1});
             ASSERT_TRUE(pictures.Send(Upload(SolidBmp(0, 0, 200, folder.path()), "bmp")));
             EXPECT_TRUE(ScreenShows(xvfb_.name(), "switch-picture",
                                     [](const Screen& s) { return s.At(640, 400) == 0x0000C8; }));
         }},
        {"player", [&] { EXPECT_TRUE(NextReportOn(*other, 15s)) << "no position report"; }},
        {"whiteboard only",
         [&] {
             EXPECT_FALSE(NextReportOn(*other, 3s)) << "a whiteboard projector played";
             PhoneConnection board("127.0.0.1", boardPort_);
             ASSERT_TRUE(board.connected());
             EXPECT_EQ(board.ReceiveExactly(4), (Bytes{0, 0, 0, 0}));
         }},
    };
    const struct {
        const char* mode;
        const char* first;
        Bytes second;
        const char* answer;
    } rows[] = {
        {"use_sdl", "playing", Bytes{1}, "pictures"},
        {"use_sdl", "pictures", OpenMedia(movie), "player"},
        {"use_sdl", "sound", Bytes{1}, "pictures"},
        {"use_sdl", "sound", OpenMedia(movie), "player"},
        {"use_gdi", "whiteboard", OpenMedia(movie), "whiteboard only"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.first) + " then " + row.answer);
        // The whiteboard's transparent window needs a compositing manager.
        std::unique_ptr<WithCompositor> compositor;
        if (std::string(row.mode) == "use_gdi") compositor = std::make_unique<WithCompositor>(xvfb_.name());
        Start({{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", folder.path() + "/sound.raw"}}, row.mode);
        first.at(row.first)();
        LoopbackPhone second("127.0.0.2");
        other = &second;
        ASSERT_TRUE(second.SendTo(controlPort_, row.second));
        answers.at(row.answer)();
        EXPECT_TRUE(player_->Running()) << "the projector ended";
        Control(Bytes{3}, {});
        EXPECT_EQ(player_->WaitForExit(20s), 0);
        firstPictures.reset();
        Drain();
    }
}

// A seek drops the pictures decoded before it: back by 1, 4 and 8 seconds and forward by 10
// on a file with a keyframe every second, the reports soon tell the new place and go on.
TEST_F(MediaPlayerTest, AfterEachSeekTheReportsTellTheTargetAndGoOn) {
    TempDir folder;
    const std::string movie = folder.path() + "/movie.mp4";
    constexpr double kSeconds = 40;
    ASSERT_TRUE(WriteTestMp4(movie, {.seconds = kSeconds}));
    Start({{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", folder.path() + "/sound.raw"}});
    Control(OpenMedia(movie), {});
    std::optional<Report> last;
    for (int i = 0; i < 30 && !(last && last->seconds >= 12); ++i) last = NextReport(5s);
    ASSERT_TRUE(last && last->seconds >= 12) << "playback did not reach 12 s";
    for (const double step : {-1.0, -4.0, -8.0, 10.0}) {
        SCOPED_TRACE(step);
        const auto percent = static_cast<uint32_t>(std::lround((last->seconds + step) / kSeconds * 100));
        const double target = kSeconds * percent / 100;
        Control(PlayMedia(Cat({Bytes{1}, U32s({percent})})), {});
        // The picture shown is the keyframe before the target or one after it.
        std::optional<Report> near;
        for (const auto deadline = std::chrono::steady_clock::now() + 3s;
             !near && std::chrono::steady_clock::now() < deadline;)
            if (const std::optional<Report> r = NextReport(1500ms); r && std::abs(r->seconds - target) <= 1.5) near = r;
        ASSERT_TRUE(near) << "no report near " << target << " s";
        last = NextReport(3s);
        ASSERT_TRUE(last);
        EXPECT_GT(last->seconds, near->seconds) << "playback stands still at " << near->seconds << " s";
    }
    Control(Bytes{3}, {});
    EXPECT_EQ(player_->WaitForExit(20s), 0);
}

// FFmpeg's own conversion of a limited-range Y'CbCr colour to RGB with the matrix.
uint32_t FfmpegRgb(const Yuv& yuv, bool bt709) {
    constexpr int kSide = 16;
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = frame->height = kSide;
    av_frame_get_buffer(frame, 0);
    for (int plane = 0; plane < 3; ++plane) {
        const int side = plane == 0 ? kSide : kSide / 2;
        const int value = plane == 0 ? yuv.y : plane == 1 ? yuv.u : yuv.v;
        for (int row = 0; row < side; ++row)
            std::memset(frame->data[plane] + row * frame->linesize[plane], value, side);
    }
    SwsContext* converter = sws_getContext(kSide, kSide, AV_PIX_FMT_YUV420P, kSide, kSide, AV_PIX_FMT_RGB24, SWS_POINT,
                                           nullptr, nullptr, nullptr);
    const int* coefficients = sws_getCoefficients(bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    sws_setColorspaceDetails(converter, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    uint8_t rgb[kSide * kSide * 3];
    uint8_t* planes[4] = {rgb, nullptr, nullptr, nullptr};
    const int pitches[4] = {kSide * 3, 0, 0, 0};
    sws_scale(converter, frame->data, frame->linesize, 0, kSide, planes, pitches);
    sws_freeContext(converter);
    av_frame_free(&frame);
    const uint8_t* middle = rgb + (kSide / 2 * kSide + kSide / 2) * 3;
    return static_cast<uint32_t>(middle[0]) << 16 | middle[1] << 8 | middle[2];
}

// Each picture is shown with its own matrix: HD colour bars made with BT.709 and with BT.601,
// read off the screen, are within a few levels of FFmpeg's conversion.
TEST_F(MediaPlayerTest, ColourBarsAreShownWithTheirOwnMatrix) {
    for (const bool bt709 : {true, false}) {
        SCOPED_TRACE(bt709 ? "BT.709" : "BT.601");
        TempDir folder;
        const std::string movie = folder.path() + "/bars.mp4";
        ASSERT_TRUE(
            WriteTestMp4(movie, {.seconds = 20, .width = 1280, .height = 720, .colourBars = true, .bt709 = bt709}));
        uint32_t expected[6];
        for (int bar = 0; bar < 6; ++bar) expected[bar] = FfmpegRgb(RgbToYuv(kBarColours[bar], bt709), bt709);
        Start({{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", folder.path() + "/sound.raw"}});
        Control(OpenMedia(movie), {});
        // 1280 x 720 in the middle of the 1280 x 800 screen; the bars' middles.
        EXPECT_TRUE(ScreenShows(xvfb_.name(), bt709 ? "colour-bars-bt709" : "colour-bars-bt601", [&](const Screen& s) {
            for (int bar = 0; bar < 6; ++bar)
                if (!Near(s.At(1280 * (2 * bar + 1) / 12, 400), expected[bar], 6)) return false;
            return true;
        }));
        Control(Bytes{3}, {});
        EXPECT_EQ(player_->WaitForExit(20s), 0);
    }
}

// A person at the PC: F leaves and re-enters full screen, P pauses, space resumes, a click
// seeks to its place across the window.
TEST_F(MediaPlayerTest, KeysAndClicksAtThePcSwitchFullScreenPauseAndSeek) {
    TempDir folder;
    const std::string movie = folder.path() + "/movie.mp4";
    ASSERT_TRUE(WriteTestMp4(movie, {.seconds = 12}));
    Start({{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", folder.path() + "/sound.raw"}});
    Control(OpenMedia(movie), {});
    ASSERT_TRUE(NextReport(15s)) << "no position report";

    // Full screen the 4:3 video is 1066 wide in the middle; in a window of its own size it
    // is 320 x 240 in the middle of the screen.
    auto redAt = [](const Screen& s, int x) { return Near(s.At(x, 400), 0xFF0000, 12); };
    ASSERT_TRUE(PressKeyOn(xvfb_.name(), "f"));
    EXPECT_TRUE(ScreenShows(xvfb_.name(), "media-player-window",
                            [&](const Screen& s) { return redAt(s, 640) && redAt(s, 500) && !redAt(s, 200); }));
    ASSERT_TRUE(PressKeyOn(xvfb_.name(), "f"));
    EXPECT_TRUE(ScreenShows(xvfb_.name(), "media-player-full-screen",
                            [&](const Screen& s) { return redAt(s, 640) && redAt(s, 200); }));

    ASSERT_TRUE(PressKeyOn(xvfb_.name(), "p"));
    EXPECT_TRUE(ReportsStop(2500ms, 10s)) << "position reports went on after the pause key";
    ASSERT_TRUE(PressKeyOn(xvfb_.name(), "space"));
    ASSERT_TRUE(NextReport(5s)) << "no report after resuming";

    ASSERT_TRUE(ClickOn(xvfb_.name(), 960, 400));
    bool seeked = false;
    for (int i = 0; i < 5 && !seeked; ++i)
        if (const std::optional<Report> r = NextReport(5s)) seeked = r->seconds >= 8.5f;
    EXPECT_TRUE(seeked) << "no report at or after 9 s of 12 after a click at three quarters";
    EXPECT_TRUE(Ended(30s)) << "no end byte";
    EXPECT_EQ(player_->WaitForExit(20s), 0);
}

// A phone's portrait video is stored sideways; its display matrix says to turn it 90 degrees.
TEST_F(MediaPlayerTest, ASidewaysVideoIsShownTurnedAsItsDisplayMatrixSays) {
    TempDir folder;
    const std::string movie = folder.path() + "/portrait.mp4";
    ASSERT_TRUE(WriteTestMp4(movie, {.seconds = 6, .blueRightHalf = true, .rotation = 90}));
    Start({{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", folder.path() + "/sound.raw"}});
    Control(OpenMedia(movie), {});
    // Turned upright it is 240 x 320, fitted to 600 x 800 in the middle: the left half as
    // stored (red) on top, the right half (blue) below.
    EXPECT_TRUE(ScreenShows(xvfb_.name(), "media-player-turned", [](const Screen& s) {
        return Near(s.At(640, 200), 0xFF0000, 40) && Near(s.At(400, 200), 0xFF0000, 40) &&
               Near(s.At(640, 600), 0x0000FF, 40) && Near(s.At(880, 600), 0x0000FF, 40) &&
               Near(s.At(300, 400), 0x000000, 8) && Near(s.At(980, 400), 0x000000, 8);
    }));
    Control(Bytes{3}, {});
    EXPECT_EQ(player_->WaitForExit(20s), 0);
}

TEST_F(MediaPlayerTest, ASoundOnlyFileEndsWithoutPositionReports) {
    TempDir folder;
    const std::string sound = folder.path() + "/tone.mp4";
    ASSERT_TRUE(WriteTestMp4(sound, {.seconds = 2, .video = false}));
    Start({{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", folder.path() + "/sound.raw"}});
    Control(OpenMedia(sound), {});
    bool reported = false;
    EXPECT_TRUE(Ended(20s, &reported));
    EXPECT_FALSE(reported);
    EXPECT_EQ(player_->WaitForExit(20s), 0);
}

// One stream ends before the other. After a shorter sound the pictures go on (on the wall
// clock from the sound's last time, also after a seek past the sound's end); the end comes
// with the longer stream: the last reports tell the last pictures, and the whole sound has
// been played out (SDL's disk driver writes it as it plays).
TEST_F(MediaPlayerTest, PlaybackGoesOnToTheEndOfTheLongerStream) {
    const struct {
        const char* name;
        double pictureSeconds;
        double soundSeconds;
        // Once the reports passed the sound's end, a seek to this percent (0: none).
        uint32_t seekPercent;
    } rows[] = {
        {"sound shorter than the pictures", 6, 2, 0},
        {"a seek past the sound's end", 10, 2, 70},
        {"sound longer than the pictures", 2, 5, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir folder;
        const std::string movie = folder.path() + "/movie.mp4";
        ASSERT_TRUE(WriteTestMp4(movie, {.seconds = row.pictureSeconds, .soundSeconds = row.soundSeconds}));
        const std::string sound = folder.path() + "/sound.raw";
        Start({{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", sound}});
        Control(OpenMedia(movie), {});
        if (row.pictureSeconds > row.soundSeconds) {
            std::optional<Report> report;
            for (int i = 0; i < 20 && !(report && report->seconds >= row.soundSeconds + 1); ++i)
                report = NextReport(5s);
            ASSERT_TRUE(report && report->seconds >= row.soundSeconds + 1) << "the pictures stopped with the sound";
        }
        if (row.seekPercent != 0) {
            Control(PlayMedia(Cat({Bytes{1}, U32s({row.seekPercent})})), {});
            const double target = row.pictureSeconds * row.seekPercent / 100;
            std::optional<Report> near;
            for (int i = 0; i < 10 && !near; ++i)
                if (const std::optional<Report> r = NextReport(5s); r && std::abs(r->seconds - target) <= 1.5) near = r;
            ASSERT_TRUE(near) << "no report near " << target << " s";
        }
        std::optional<Report> last;
        ASSERT_TRUE(Ended(30s, nullptr, &last)) << "no end byte";
        if (row.pictureSeconds > row.soundSeconds) {
            ASSERT_TRUE(last);
            EXPECT_GE(last->seconds, row.pictureSeconds - 1.5);
        }
        EXPECT_EQ(player_->WaitForExit(20s), 0);
        constexpr double kBytesPerSecond = 48000 * 2 * 2;
        EXPECT_GE(static_cast<double>(fs::file_size(sound)), row.soundSeconds * kBytesPerSecond * 0.95);
    }
}

// Video larger than 8K UHD (7680x4320 either way round) is not played, with a log line: the
// sound of the file plays alone. At the bound it plays.
TEST_F(MediaPlayerTest, VideoLargerThanTheBoundIsNotPlayed) {
    const struct {
        int width;
        int height;
        bool played;
    } rows[] = {{7696, 64, false}, {64, 7696, false}, {4336, 4336, false}, {7680, 64, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        TempDir folder;
        const std::string movie = folder.path() + "/large.mp4";
        ASSERT_TRUE(WriteTestMp4(movie, {.seconds = 2, .width = row.width, .height = row.height, .fps = 5}));
        Start({{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", folder.path() + "/sound.raw"}}, "use_sdl",
              folder.path() + "/player.log");
        Control(OpenMedia(movie), {});
        bool reported = false;
        EXPECT_TRUE(Ended(30s, &reported));
        EXPECT_EQ(reported, row.played);
        EXPECT_EQ(player_->WaitForExit(20s), 0);
        const std::string refused = "video stream of " + std::to_string(row.width) + "x" + std::to_string(row.height) +
                                    " is larger than 7680x4320";
        EXPECT_EQ(player_->Log().find(refused) != std::string::npos, !row.played) << player_->Log();
    }
}

// A channel count the sound device refuses is followed by the next count that may work.
TEST_F(MediaPlayerTest, ARefusedChannelCountFallsBackToAnotherOne) {
    TempDir folder;
    const std::string sound = folder.path() + "/tone.mp4";
    ASSERT_TRUE(WriteTestMp4(sound, {.seconds = 1, .video = false}));
    const std::string log = folder.path() + "/player.log";
    Start({{"SDL_AUDIODRIVER", "disk"},
           {"SDL_DISKAUDIOFILE", folder.path() + "/sound.raw"},
           {"SDL_AUDIO_CHANNELS", "12"}},
          "use_sdl", log);
    Control(OpenMedia(sound), {});
    EXPECT_TRUE(Ended(20s));
    EXPECT_EQ(player_->WaitForExit(20s), 0);
    const std::string text = player_->Log();
    EXPECT_NE(text.find("SDL_OpenAudio (12 channels)"), std::string::npos) << text;
    EXPECT_NE(text.find("sound device: 48000 Hz, 6 channels"), std::string::npos) << text;
}

TEST_F(MediaPlayerTest, AddressesOfOtherProtocolsAreNotOpened) {
    TempDir folder;
    const std::string movie = folder.path() + "/movie.mp4";
    ASSERT_TRUE(WriteTestMp4(movie, {.seconds = 2}));
    Start();
    // The same file through FFmpeg's subfile protocol: not one a phone may use.
    Control(OpenMedia("subfile:,start,0,end,0,:" + movie), {});
    EXPECT_FALSE(NextReport(4s));
    EXPECT_TRUE(player_->Running());
    Control(Bytes{3}, {});
    EXPECT_EQ(player_->WaitForExit(20s), 0);
}

}  // namespace

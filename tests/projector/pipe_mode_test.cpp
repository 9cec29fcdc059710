// QuorelPlayer in pipe mode, run as the service runs it, with a stand-in for the service on
// the real pipes: pictures with their Exif orientation, an H.264 stream encoded here, raw
// PCM through SDL's disk driver, and the answers the peer gets.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/media/packet_fragmenter.h"
#include "common/protocol/service_op.h"
#include "platform/ipc/message_socket.h"
#include "projector/pipe/player_protocol.h"
#include "tests/projector/large_picture.h"
#include "tests/projector/screen_reader.h"
#include "tests/support/child_process.h"
#include "tests/support/media/test_video.h"
#include "tests/support/pipe/fake_programs.h"
#include "tests/support/program_process.h"
#include "tests/support/raw_pipe.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/xvfb_display.h"

namespace {

using namespace std::chrono_literals;
using namespace vantric::test;
using vantric::kMediaCenterPipe;
using vantric::PacketFragmenter;
using vantric::ServiceOp;
using vantric::projector::PlayerOp;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kBlack = 0x000000;

Bytes PathPayload(const std::string& path) {
    Bytes b{0, 0};
    for (char c : path) b.insert(b.end(), {static_cast<uint8_t>(c), 0});
    b.insert(b.end(), {0, 0});
    return b;
}

// A JPEG twice as wide as high, its left half `left` and right half `right` (0xRRGGBB),
// whose Exif segment says Orientation 6 (the camera was turned: the picture must be turned
// 90 degrees clockwise to stand upright).
Bytes JpegWithOrientation6(const std::string& folder, int height, uint32_t left, uint32_t right) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 2 * height, height, 32, SDL_PIXELFORMAT_ARGB8888);
    const SDL_Rect leftHalf{0, 0, height, height};
    const SDL_Rect rightHalf{height, 0, height, height};
    SDL_FillRect(surface, &leftHalf, SDL_MapRGB(surface->format, left >> 16, (left >> 8) & 0xFF, left & 0xFF));
    SDL_FillRect(surface, &rightHalf, SDL_MapRGB(surface->format, right >> 16, (right >> 8) & 0xFF, right & 0xFF));
    const std::string plain = folder + "/plain.jpg";
    EXPECT_EQ(IMG_SaveJPG(surface, plain.c_str(), 95), 0) << IMG_GetError();
    SDL_FreeSurface(surface);
    std::ifstream in(plain, std::ios::binary);
    Bytes jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Bytes exif{'E',  'x',  'i', 'f', 0, 0, 'M', 'M', 0, 0x2A, 0, 0, 0, 8,  // big-endian TIFF header, IFD0 at 8
                     0,    1,                                                    // one entry
                     0x01, 0x12, 0,   3,   0, 0, 0,   1,   0, 6,    0, 0,        // Orientation, SHORT, 6
                     0,    0,    0,   0};
    Bytes app1{0xFF, 0xE1, 0, static_cast<uint8_t>(exif.size() + 2)};
    app1.insert(app1.end(), exif.begin(), exif.end());
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

class PipeModeTest : public testing::Test {
protected:
    // Starts the projector on a private 1280x800 screen with the software renderer.
    void StartPlayer(std::map<std::string, std::string> env = {}) {
        ASSERT_TRUE(service_.started());
        env["DISPLAY"] = xvfb_.name();
        env["SDL_RENDER_DRIVER"] = "software";
        env["SDL_VIDEODRIVER"] = "x11";
        if (!env.count("SDL_AUDIODRIVER")) env["SDL_AUDIODRIVER"] = "dummy";
        player_ = std::make_unique<ProgramProcess>(QUOREL_PLAYER_EXE, std::vector<std::string>{"pipe"}, env);
        ASSERT_GT(player_->pid(), 0);
        ASSERT_TRUE(service_.WaitForPeer(20s));
    }

    void Init(const Bytes& payload) {
        ASSERT_TRUE(service_.Send(PlayerOp::Init, payload));
        EXPECT_EQ(NextAnswer(), (Bytes{0x0A, 0x02}));
    }

    bool ScreenShows(const std::string& name, const std::function<bool(const Screen&)>& check) {
        return vantric::test::ScreenShows(xvfb_.name(), name, check);
    }

    // The next answer the projector sent for the peer.
    std::optional<Bytes> NextAnswer(std::chrono::milliseconds timeout = 20s) {
        return service_.Next(ServiceOp::ProjectorToPeer, timeout);
    }

    void QuitAndExpectExit() {
        ASSERT_TRUE(service_.Send(PlayerOp::Quit));
        EXPECT_EQ(player_->WaitForExit(20s), 0);
    }

    PrivateXvfb xvfb_{{}, "1280x800x24"};
    FakeService service_{kMediaCenterPipe, Unscripted::NoReply};
    std::unique_ptr<ProgramProcess> player_;
};

// A small picture, and a large one that is decoded at a quarter of its size for this screen.
TEST_F(PipeModeTest, PictureWithOrientation6IsShownUprightAndFitted) {
    StartPlayer();
    Init({2, 0, 3});
    TempDir folder;
    const struct {
        const char* name;
        int height;
        uint32_t top, bottom;
    } pictures[] = {{"picture-orientation-6", 200, kRed, kBlue}, {"large-picture-orientation-6", 2000, kBlue, kRed}};
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name);
        const Bytes jpeg = JpegWithOrientation6(folder.path(), p.height, p.top, p.bottom);
        const std::string path = folder.path() + "/" + p.name + ".jpg";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
        ASSERT_TRUE(service_.Send(PlayerOp::ShowImage, PathPayload(path)));
        // Turned upright the picture is as high as twice its width: fitted to the height it
        // is 400 x 800 in the middle, the left half as stored on top.
        EXPECT_TRUE(ScreenShows(p.name, [&p](const Screen& s) {
            return Near(s.At(640, 150), p.top, 40) && Near(s.At(450, 150), p.top, 40) &&
                   Near(s.At(640, 650), p.bottom, 40) && Near(s.At(830, 650), p.bottom, 40) &&
                   Near(s.At(200, 400), kBlack, 8) && Near(s.At(1080, 400), kBlack, 8);
        }));
    }
    QuitAndExpectExit();
}

TEST_F(PipeModeTest, MissingPictureIsReportedWithItsPath) {
    StartPlayer();
    Init({1, 0});
    ASSERT_TRUE(service_.Send(PlayerOp::ShowImage, PathPayload("/no/such")));
    Bytes expected{0x0A, 0x04, 0, 0, 0, 0x10};
    for (char c : std::string("/no/such")) expected.insert(expected.end(), {static_cast<uint8_t>(c), 0});
    EXPECT_EQ(NextAnswer(), expected);
    QuitAndExpectExit();
}

TEST_F(PipeModeTest, RepeatedInitIsAnsweredAndSoundStreamsCountUp) {
    StartPlayer();
    Init({1, 3});
    Init({1, 3});
    const Bytes opus{3, 0, 0, 0xBB, 0x80, 2, 0, 0, 0x0F, 0};
    ASSERT_TRUE(service_.Send(PlayerOp::OpenAudioStream, opus));
    EXPECT_EQ(NextAnswer(), (Bytes{0x0A, 0x05, 0, 0, 0, 0}));
    ASSERT_TRUE(service_.Send(PlayerOp::OpenAudioStream, opus));
    EXPECT_EQ(NextAnswer(), (Bytes{0x0A, 0x05, 0, 0, 0, 1}));
    // Unknown stream ids, streams of no channel and short messages are dropped.
    ASSERT_TRUE(service_.Send(PlayerOp::AudioStreamData, Bytes{0, 0, 0, 9, 1, 2, 3}));
    ASSERT_TRUE(service_.Send(PlayerOp::OpenAudioStream, Bytes{3, 0, 0, 0xBB, 0x80, 0, 0, 0, 0x0F, 0}));
    ASSERT_TRUE(service_.SendType(9, Bytes{1}));
    ASSERT_TRUE(service_.Send(PlayerOp::OpenAudioStream, opus));
    EXPECT_EQ(NextAnswer(), (Bytes{0x0A, 0x05, 0, 0, 0, 2}));
    QuitAndExpectExit();
}

struct PacketSink {
    FakeService* service;
    PlayerOp op;
};

int SendPacket(const uint8_t* packet, uint32_t length, void* user) {
    auto* sink = static_cast<PacketSink*>(user);
    return sink->service->Send(sink->op, std::span(packet, length)) ? 0 : -1;
}

TEST_F(PipeModeTest, H264StreamIsShownLetterboxedInItsColour) {
    // 1280 x 720 in the 1280 x 800 window: bands of 40 rows above and below.
    const YuvPicture picture = SolidPicture(1280, 720, 145, 54, 34);
    const Rgb rgb = Bt601ToRgb(145, 54, 34, false);
    const uint32_t expected = static_cast<uint32_t>(rgb.r << 16 | rgb.g << 8 | rgb.b);
    const auto units = EncodeUnits("libx264", picture, 5);

    StartPlayer();
    Init({1, 4});
    PacketSink sink{&service_, PlayerOp::VideoData};
    PacketFragmenter fragmenter(&SendPacket, &sink);
    for (const auto& unit : units) ASSERT_EQ(fragmenter.Send(unit.data(), unit.size()), 0);
    EXPECT_TRUE(ScreenShows("h264-stream", [expected](const Screen& s) {
        return Near(s.At(640, 400), expected, 6) && Near(s.At(10, 50), expected, 6) && Near(s.At(640, 20), kBlack, 4) &&
               Near(s.At(640, 780), kBlack, 4);
    }));
    QuitAndExpectExit();
}

TEST_F(PipeModeTest, PcmPacketsArePlayedInOrderAsSent) {
    TempDir folder;
    const std::string soundFile = folder.path() + "/sound.raw";
    StartPlayer({{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", soundFile}});
    // 48 kHz stereo, 4096-byte packets: each device callback plays one packet (1024 samples).
    Init({1, 5, 0, 0, 0xBB, 0x80, 0, 0, 0x10, 0, 0, 0, 0, 2});

    Bytes sent;
    PacketSink sink{&service_, PlayerOp::PcmData};
    PacketFragmenter fragmenter(&SendPacket, &sink);
    for (int packet = 0; packet < 12; ++packet) {
        Bytes pcm(4096);
        // Big-endian 16-bit samples counting up, a different run in every packet.
        for (size_t i = 0; i < pcm.size() / 2; ++i) {
            const uint16_t sample = static_cast<uint16_t>(packet * 2048 + i + 1);
            pcm[2 * i] = static_cast<uint8_t>(sample >> 8);
            pcm[2 * i + 1] = static_cast<uint8_t>(sample);
        }
        ASSERT_EQ(fragmenter.Send(pcm.data(), pcm.size()), 0);
        sent.insert(sent.end(), pcm.begin(), pcm.end());
    }
    // The disk driver writes what the device plays as it plays it.
    size_t playedBytes = 0;
    EXPECT_TRUE(WaitUntil([&] {
        std::ifstream in(soundFile, std::ios::binary);
        const Bytes played((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        playedBytes = played.size();
        return std::search(played.begin(), played.end(), sent.begin(), sent.end()) != played.end();
    })) << "the device played "
        << playedBytes << " bytes without the packets in order";
    QuitAndExpectExit();
}

TEST_F(PipeModeTest, QuitBeforeInitLeavesThePlayerRunning) {
    StartPlayer();
    ASSERT_TRUE(service_.Send(PlayerOp::Quit));
    EXPECT_EQ(player_->WaitForExit(500ms), -1);
    Init({1, 0});
    QuitAndExpectExit();
}

// A record of the pipe's header byte alone carries no message: it is dropped, and the same
// connection still carries the next one.
TEST_F(PipeModeTest, AnEmptyRecordIsDroppedAndTheConnectionServedOn) {
    StartPlayer();
    const int fd = ConnectRawPipe(vantric::platform::MessageSocketPath("quorel_pipe_media_center"));
    ASSERT_GE(fd, 0);
    const uint8_t headerOnly = vantric::platform::kRecordKindData;
    ASSERT_EQ(send(fd, &headerOnly, 1, MSG_NOSIGNAL), 1);
    // Init for pictures, written by hand: header byte, type and length little-endian, payload.
    const Bytes init{vantric::platform::kRecordKindData, 0, 0, 2, 0, 0, 0, 1, 0};
    EXPECT_EQ(send(fd, init.data(), init.size(), MSG_NOSIGNAL), static_cast<ssize_t>(init.size()));
    EXPECT_EQ(NextAnswer(10s), (Bytes{0x0A, 0x02}));
    close(fd);
    QuitAndExpectExit();
}

// The service stops the projector with SIGTERM: it ends as on Quit, before Init too.
TEST_F(PipeModeTest, TheStopSignalEndsThePlayer) {
    for (const bool initialised : {false, true}) {
        SCOPED_TRACE(initialised);
        StartPlayer();
        if (initialised) Init({1, 0});
        player_->Kill(SIGTERM);
        EXPECT_EQ(player_->WaitForExit(20s), 0);
    }
}

// The stop signal while a large picture is being decoded: the player ends without waiting
// for the decode.
TEST_F(PipeModeTest, TheStopSignalDuringADecodeEndsThePlayer) {
    TempDir folder;
    const std::string path = folder.path() + "/large.png";
    const Bytes png = BlackGreyPng(7000, 7000);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    StartPlayer();
    Init({1, 0});
    ASSERT_TRUE(service_.Send(PlayerOp::ShowImage, PathPayload(path)));
    ASSERT_TRUE(WaitForThread(player_->pid(), "picture-decode", 20s)) << "no decode was seen";
    player_->Kill(SIGTERM);
    EXPECT_EQ(player_->WaitForExit(20s), 0);
}

}  // namespace

// Pictures decoded from streams encoded here, drawn by ViewerRenderer with SDL's software
// renderer into a window on a private Xvfb, and read back: the colour by BT.601, the black
// bands of the letterbox, a size change in the middle of a stream. Every drawing is saved to
// build/screenshots/.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/playback/viewer_decoder.h"
#include "common/playback/viewer_renderer.h"
#include "tests/support/media/test_video.h"
#include "tests/support/x11/xvfb_display.h"

namespace {

using vantric::FrameMailbox;
using vantric::PictureRect;
using vantric::ViewerDecoder;
using vantric::ViewerRenderer;
using namespace vantric::test;

constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 800;

class ViewerRendererTest : public testing::Test {
protected:
    void SetUp() override {
        SharedXvfbDisplay();
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("playback test", 0, 0, kWindowWidth, kWindowHeight, SDL_WINDOW_SHOWN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        ASSERT_EQ(renderer().Init(window_), 0);
    }
    void TearDown() override {
        renderer_.reset();
        if (window_) SDL_DestroyWindow(window_);
        // SDL video stays up for the process, as in the programs: quitting it unloads the X
        // libraries SDL loaded, and what they still held would show as leaks of no module.
    }

    // Decodes the units and draws after each; what the last drawing shows is read back.
    void DecodeAndDraw(const std::vector<std::vector<uint8_t>>& units, ViewerDecoder& decoder) {
        for (const auto& unit : units) {
            decoder.DecodeUnit(unit.data(), unit.size(), mailbox_);
            renderer().DrawFrame(mailbox_);
        }
    }

    // Reads the window back and saves it as build/screenshots/playback-<name>.png.
    void ReadBack(const std::string& name) {
        int width = 0;
        int height = 0;
        ASSERT_EQ(SDL_GetRendererOutputSize(renderer().renderer(), &width, &height), 0);
        pixels_.assign(static_cast<size_t>(width) * height, 0);
        width_ = width;
        ASSERT_EQ(
            SDL_RenderReadPixels(renderer().renderer(), nullptr, SDL_PIXELFORMAT_ARGB8888, pixels_.data(), width * 4),
            0)
            << SDL_GetError();
        std::filesystem::create_directories(VANTRIC_SCREENSHOT_DIR);
        SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormatFrom(pixels_.data(), width, height, 32, width * 4, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(IMG_SavePNG(surface, (std::string(VANTRIC_SCREENSHOT_DIR) + "/playback-" + name + ".png").c_str()),
                  0);
        SDL_FreeSurface(surface);
        SDL_RenderPresent(renderer().renderer());
    }

    Rgb At(int x, int y) const {
        const uint32_t p = pixels_[static_cast<size_t>(y) * width_ + x];
        return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
    }

    void ExpectColour(int x, int y, Rgb expected) const {
        const Rgb got = At(x, y);
        EXPECT_NEAR(got.r, expected.r, 3) << "at " << x << "," << y;
        EXPECT_NEAR(got.g, expected.g, 3) << "at " << x << "," << y;
        EXPECT_NEAR(got.b, expected.b, 3) << "at " << x << "," << y;
    }

    // Inside the rectangle the picture's colour, outside of it black.
    void ExpectPictureIn(const PictureRect& rect, Rgb colour) const {
        const int midX = (rect.left + rect.right) / 2;
        const int midY = (rect.top + rect.bottom) / 2;
        for (auto [x, y] : {std::pair{rect.left + 2, midY}, std::pair{rect.right - 3, midY},
                            std::pair{midX, rect.top + 2}, std::pair{midX, rect.bottom - 3}, std::pair{midX, midY}})
            ExpectColour(x, y, colour);
        if (rect.left > 0) {
            ExpectColour(rect.left - 2, midY, {0, 0, 0});
            ExpectColour(rect.right + 1, midY, {0, 0, 0});
        }
        if (rect.top > 0) {
            ExpectColour(midX, rect.top - 2, {0, 0, 0});
            ExpectColour(midX, rect.bottom + 1, {0, 0, 0});
        }
    }

    ViewerRenderer& renderer() { return *renderer_; }

    SDL_Window* window_ = nullptr;
    std::unique_ptr<ViewerRenderer> renderer_ = std::make_unique<ViewerRenderer>();
    FrameMailbox mailbox_;
    std::vector<uint32_t> pixels_;
    int width_ = 0;
};

struct ColourCase {
    const char* name;
    uint8_t y, u, v;
    bool fullRange;
};

TEST_F(ViewerRendererTest, ColoursFollowBt601) {
    const ColourCase cases[] = {
        {"grey", 126, 128, 128, false}, {"warm", 120, 100, 160, false},      {"blue", 60, 200, 110, false},
        {"green", 150, 70, 60, false},  {"full-range", 120, 100, 160, true},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerDecoder decoder(false);
        DecodeAndDraw(EncodeUnits("libx264", SolidPicture(kWindowWidth, kWindowHeight, c.y, c.u, c.v, c.fullRange), 2),
                      decoder);
        ReadBack(std::string("colour-") + c.name);
        ExpectPictureIn({0, 0, kWindowWidth, kWindowHeight}, Bt601ToRgb(c.y, c.u, c.v, c.fullRange));
    }
}

// A stream tagged BT.709 is drawn with BT.709's matrix, in either range, and an untagged one
// after it with BT.601's again.
TEST_F(ViewerRendererTest, ColoursFollowEachStreamsOwnMatrix) {
    const struct {
        const char* name;
        uint8_t y, u, v;
        bool fullRange, bt709;
    } cases[] = {
        {"bt709-red", 63, 102, 240, false, true},
        {"bt709-cyan", 188, 154, 16, false, true},
        {"bt709-full-range", 120, 100, 160, true, true},
        {"bt601-after-bt709", 81, 90, 240, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerDecoder decoder(false);
        YuvPicture picture = SolidPicture(kWindowWidth, kWindowHeight, c.y, c.u, c.v, c.fullRange);
        picture.bt709 = c.bt709;
        DecodeAndDraw(EncodeUnits("libx264", picture, 2), decoder);
        ReadBack(std::string("colour-") + c.name);
        ExpectPictureIn({0, 0, kWindowWidth, kWindowHeight},
                        c.bt709 ? Bt709ToRgb(c.y, c.u, c.v, c.fullRange) : Bt601ToRgb(c.y, c.u, c.v, c.fullRange));
    }
}

TEST_F(ViewerRendererTest, OnlyBlackBeforeTheFirstPicture) {
    renderer().DrawFrame(mailbox_);
    ReadBack("before-picture");
    for (auto [x, y] : {std::pair{0, 0}, std::pair{640, 400}, std::pair{1279, 799}}) ExpectColour(x, y, {0, 0, 0});
    EXPECT_FALSE(renderer().hasPicture());
}

TEST_F(ViewerRendererTest, APictureOfTheWindowSizeIsShownFirstTime) {
    ViewerDecoder decoder(false);
    const auto units = EncodeUnits("libx264", SolidPicture(kWindowWidth, kWindowHeight, 120, 100, 160), 1);
    ASSERT_EQ(units.size(), 1u);
    DecodeAndDraw(units, decoder);
    ReadBack("window-size");
    EXPECT_TRUE(renderer().hasPicture());
    ExpectPictureIn({0, 0, kWindowWidth, kWindowHeight}, Bt601ToRgb(120, 100, 160, false));
}

// The decoder's planes are uploaded as they are, into a planar texture, whatever their pitches:
// pictures whose widths are off every alignment show their colour, letterboxed.
TEST_F(ViewerRendererTest, PlanesOfAnyPitchAreUploadedAsTheyAre) {
    const struct {
        int width, height;
        PictureRect rect;
    } cases[] = {{1040, 650, {0, 0, 1280, 800}}, {650, 366, {0, 39, 1280, 761}}};
    ViewerDecoder decoder(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        DecodeAndDraw(EncodeUnits("libx264", SolidPicture(c.width, c.height, 120, 100, 160), 2), decoder);
        ReadBack("pitch-" + std::to_string(c.width));
        ASSERT_NE(renderer().texture(), nullptr);
        Uint32 format = 0;
        int width = 0;
        int height = 0;
        ASSERT_EQ(SDL_QueryTexture(renderer().texture(), &format, nullptr, &width, &height), 0);
        EXPECT_EQ(format, SDL_PIXELFORMAT_IYUV) << SDL_GetPixelFormatName(format);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(renderer().pictureRect(), c.rect);
        ExpectPictureIn(c.rect, Bt601ToRgb(120, 100, 160, false));
    }
}

// A picture larger than its rectangle is drawn scaled down to it: the first one, handed over
// before the renderer told the rectangle's size, by the renderer; the next ones by the
// decoder. The texture has the rectangle's size and the drawing copies it.
TEST_F(ViewerRendererTest, PicturesLargerThanTheirRectangleComeScaledToIt) {
    ViewerDecoder decoder(false);
    const auto units = EncodeUnits("libx264", SolidPicture(1920, 1080, 150, 70, 60), 3);
    ASSERT_EQ(units.size(), 3u);
    DecodeAndDraw({units[0]}, decoder);
    ReadBack("scaled-by-the-renderer");
    int width = 0;
    int height = 0;
    ASSERT_EQ(SDL_QueryTexture(renderer().texture(), nullptr, nullptr, &width, &height), 0);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    ExpectPictureIn({0, 40, 1280, 760}, Bt601ToRgb(150, 70, 60, false));
    ASSERT_TRUE(decoder.DecodeUnit(units[1].data(), units[1].size(), mailbox_));
    const vantric::I420Picture* scaled = mailbox_.TakeNewest();
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->width, 1280);
    EXPECT_EQ(scaled->height, 720);
    DecodeAndDraw({units[2]}, decoder);
    ReadBack("scaled-by-the-decoder");
    ASSERT_EQ(SDL_QueryTexture(renderer().texture(), nullptr, nullptr, &width, &height), 0);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    EXPECT_EQ(renderer().pictureRect(), (PictureRect{0, 40, 1280, 760}));
    ExpectPictureIn({0, 40, 1280, 760}, Bt601ToRgb(150, 70, 60, false));
}

// Decoded faster than drawn, pictures wait at their own size; the drawing shows the newest,
// scaled to its rectangle by the decoder when nothing waited behind it, else by the renderer,
// and goes on showing it when the stream stops.
TEST_F(ViewerRendererTest, TheNewestPictureIsDrawnWhenTheDecoderRunsAhead) {
    const uint8_t shades[] = {60, 110, 160, 210};
    std::vector<YuvPicture> pictures;
    for (uint8_t shade : shades) pictures.push_back(SolidPicture(1920, 1080, shade, 100, 160));
    const auto units = EncodeSequence("libx264", pictures);
    ASSERT_EQ(units.size(), std::size(shades));
    for (bool lastWithMoreWaiting : {false, true}) {
        SCOPED_TRACE(lastWithMoreWaiting ? "scaled by the renderer" : "scaled by the decoder");
        ViewerDecoder decoder(false);
        DecodeAndDraw({units[0]}, decoder);
        for (size_t i = 1; i < units.size(); ++i)
            ASSERT_TRUE(decoder.DecodeUnit(units[i].data(), units[i].size(), mailbox_,
                                           i + 1 < units.size() || lastWithMoreWaiting));
        for (int draw = 0; draw < 2; ++draw) {
            SCOPED_TRACE("drawing " + std::to_string(draw));
            renderer().DrawFrame(mailbox_);
            ReadBack("decoder-ahead-" + std::to_string(lastWithMoreWaiting) + std::to_string(draw));
            int width = 0;
            ASSERT_EQ(SDL_QueryTexture(renderer().texture(), nullptr, nullptr, &width, nullptr), 0);
            EXPECT_EQ(width, 1280);
            ExpectPictureIn({0, 40, 1280, 760}, Bt601ToRgb(shades[std::size(shades) - 1], 100, 160, false));
        }
    }
}

// The decoding thread and the drawing thread side by side, as in the viewer, in a window that
// shows the pictures at their own size and one that scales them: when the stream stops, the
// last picture is the one drawn.
TEST_F(ViewerRendererTest, ADecodingThreadBesideTheDrawingLeavesItsLastPictureShown) {
    const struct {
        int width, height;
        PictureRect rect;
    } cases[] = {{kWindowWidth, kWindowHeight, {0, 0, kWindowWidth, kWindowHeight}}, {1920, 1080, {0, 40, 1280, 760}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<YuvPicture> pictures;
        for (int i = 0; i < 24; ++i)
            pictures.push_back(SolidPicture(c.width, c.height, static_cast<uint8_t>(40 + 7 * i), 100, 160));
        const auto units = EncodeSequence("libx264", pictures);
        ASSERT_EQ(units.size(), pictures.size());
        ViewerDecoder decoder(false);
        std::atomic<bool> done{false};
        std::thread reader([&] {
            for (size_t i = 0; i < units.size(); ++i)
                decoder.DecodeUnit(units[i].data(), units[i].size(), mailbox_, i + 1 < units.size());
            done = true;
        });
        while (!done) renderer().DrawFrame(mailbox_);
        reader.join();
        renderer().DrawFrame(mailbox_);
        ReadBack("beside-" + std::to_string(c.width));
        ExpectPictureIn(c.rect, Bt601ToRgb(pictures.back().y[0], 100, 160, false));
    }
}

// Xvfb's only OpenGL is a CPU rasteriser (or there is none): left to choose, the renderer
// draws with SDL's software renderer, which is several times faster there.
TEST_F(ViewerRendererTest, ChoosesTheSoftwareRendererWhereOpenGlRunsOnTheCpu) {
    SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
    SDL_Window* window = SDL_CreateWindow("renderer choice", 0, 0, 320, 200, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        ViewerRenderer chosen;
        ASSERT_EQ(chosen.Init(window), 0);
        SDL_RendererInfo info{};
        ASSERT_EQ(SDL_GetRendererInfo(chosen.renderer(), &info), 0);
        EXPECT_STREQ(info.name, "software");
    }
    SDL_DestroyWindow(window);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
}

struct LetterboxCase {
    const char* name;
    const char* encoder;
    bool hevc;
    int width, height;
    PictureRect rect;
};

TEST_F(ViewerRendererTest, BandsAroundPicturesOfAnotherShapeAndSizeChangesMidStream) {
    // One decoder for the whole run: each new size arrives in the middle of the stream.
    const LetterboxCase cases[] = {
        {"wide", "libx264", false, 1280, 720, {0, 40, 1280, 760}},
        {"narrow", "libx264", false, 640, 480, {106, 0, 1174, 800}},
        {"wide-again", "libx264", false, 1920, 1080, {0, 40, 1280, 760}},
        {"same-shape", "libx264", false, 640, 400, {0, 0, 1280, 800}},
    };
    ViewerDecoder decoder(false);
    uint8_t shade = 80;
    for (const LetterboxCase& c : cases) {
        SCOPED_TRACE(c.name);
        shade = static_cast<uint8_t>(shade + 30);
        DecodeAndDraw(EncodeUnits(c.encoder, SolidPicture(c.width, c.height, shade, 100, 160), 2), decoder);
        ReadBack(std::string("letterbox-") + c.name);
        EXPECT_EQ(renderer().pictureRect(), c.rect);
        ExpectPictureIn(c.rect, Bt601ToRgb(shade, 100, 160, false));
    }
}

TEST_F(ViewerRendererTest, HevcStreamsAreDrawnToo) {
    ViewerDecoder decoder(true);
    DecodeAndDraw(EncodeUnits("libx265", SolidPicture(640, 360, 150, 70, 60), 2), decoder);
    ReadBack("hevc");
    ExpectPictureIn({0, 40, 1280, 760}, Bt601ToRgb(150, 70, 60, false));
}

TEST_F(ViewerRendererTest, AResizedWindowMovesTheBands) {
    ViewerDecoder decoder(false);
    DecodeAndDraw(EncodeUnits("libx264", SolidPicture(1280, 720, 120, 100, 160), 1), decoder);
    SDL_SetWindowSize(window_, 800, 800);
    // The window manager-less server applies the size at once; drawing follows it.
    for (int pass = 0; pass < 50 && renderer().pictureRect().right != 800; ++pass) {
        SDL_PumpEvents();
        renderer().DrawFrame(mailbox_);
        SDL_Delay(20);
    }
    ReadBack("resized");
    EXPECT_EQ(renderer().pictureRect(), (PictureRect{0, 175, 800, 625}));
    ExpectPictureIn({0, 175, 800, 625}, Bt601ToRgb(120, 100, 160, false));
}

// A still desktop sends nothing after its picture: when the window grows, the picture the
// decoder had scaled for the smaller window is scaled again from the decoded one, not
// stretched from the smaller texture.
TEST_F(ViewerRendererTest, AGrownWindowScalesTheLastPictureAgainFromTheDecodedOne) {
    ViewerDecoder decoder(false);
    const auto units = EncodeUnits("libx264", SolidPicture(1920, 1080, 150, 70, 60), 2);
    ASSERT_EQ(units.size(), 2u);
    DecodeAndDraw(units, decoder);  // the second comes scaled by the decoder
    int width = 0;
    int height = 0;
    ASSERT_EQ(SDL_QueryTexture(renderer().texture(), nullptr, nullptr, &width, &height), 0);
    ASSERT_EQ(std::pair(width, height), std::pair(1280, 720));
    SDL_SetWindowSize(window_, 1600, 1000);
    for (int pass = 0; pass < 50 && renderer().pictureRect().right != 1600; ++pass) {
        SDL_PumpEvents();
        renderer().DrawFrame(mailbox_);
        SDL_Delay(20);
    }
    ASSERT_EQ(renderer().pictureRect(), (PictureRect{0, 50, 1600, 950}));
    renderer().DrawFrame(mailbox_);
    ReadBack("grown-still");
    ASSERT_EQ(SDL_QueryTexture(renderer().texture(), nullptr, nullptr, &width, &height), 0);
    EXPECT_EQ(std::pair(width, height), std::pair(1600, 900)) << "stretched from the smaller picture";
    ExpectPictureIn({0, 50, 1600, 950}, Bt601ToRgb(150, 70, 60, false));
}

TEST_F(ViewerRendererTest, UnitsThatAreNotVideoLeaveTheWindowBlack) {
    ViewerDecoder decoder(false);
    std::vector<uint8_t> noise(3000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 37 + 1);
    DecodeAndDraw({noise, noise}, decoder);
    ReadBack("noise");
    ExpectColour(640, 400, {0, 0, 0});
}

}  // namespace

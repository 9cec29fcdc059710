// libslidectl.so's slide pictures: a real LibreOffice converts a three-slide presentation of
// three colours. The Impress window is published on the shared Xvfb by the test, naming the
// test process as its owner, which holds the document open as LibreOffice would. Skipped
// where LibreOffice or pdftoppm is not installed.
#include <gtest/gtest.h>
// After gtest: Xlib's macros clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/utf16.h"
#include "libs/slidectl/binding/slidectl_binding.h"
#include "tests/support/child_process.h"
#include "tests/support/x11/xvfb_display.h"

namespace {

// The shown window's title is this name plus the Impress suffix, and the deck file is written
// under the same name, space and non-ASCII letter included.
constexpr char kDeckName[] = "Quartal Überblick.fodp";

struct Rgb {
    int r, g, b;
};

// A flat presentation of three pages of Impress's default size (16:9), each filled by one colour.
std::string ThreeColourDeck(const Rgb (&colours)[3]) {
    // 28 cm × 15.75 cm is 16:9, so a slide asked at width 320 and height 0 comes out as 320 × 180.
    // Each page holds one rectangle filling it, styled fill0 to fill2.
    std::ostringstream xml;
    xml << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:automatic-styles>
)";
    // Eight chars hold the '#', six hex digits and the terminating NUL.
    char colour[8];
    for (int i = 0; i < 3; ++i) {
        snprintf(colour, sizeof colour, "#%02x%02x%02x", colours[i].r, colours[i].g, colours[i].b);
        xml << "<style:style style:name=\"fill" << i << "\" style:family=\"graphic\"><style:graphic-properties "
            << "draw:stroke=\"none\" draw:fill=\"solid\" draw:fill-color=\"" << colour << "\"/></style:style>\n";
    }
    xml << R"(</office:automatic-styles>
<office:master-styles><style:master-page style:name="plain"/></office:master-styles>
<office:body><office:presentation>
)";
    for (int i = 0; i < 3; ++i)
        xml << "<draw:page draw:name=\"s" << i << "\" draw:master-page-name=\"plain\"><draw:rect draw:style-name=\"fill"
            << i << "\" svg:x=\"0cm\" svg:y=\"0cm\" svg:width=\"28cm\" svg:height=\"15.75cm\"/></draw:page>\n";
    xml << "</office:presentation></office:body></office:document>\n";
    return xml.str();
}

// Splits PATH at ':' and looks for an executable of that name in each folder. Empty entries are
// skipped, not treated as the current folder.
bool OnPath(const std::string& program) {
    std::istringstream folders(getenv("PATH") ? getenv("PATH") : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

struct Picture {
    unsigned width = 0, height = 0;
    Rgb centre{};
};

// Reads the file through libpng's simplified API as 8-bit RGB and keeps only the size and the
// centre pixel. For 160 × 120 the centre pixel starts at byte (60 × 160 + 80) × 3 = 29040.
std::optional<Picture> ReadPng(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return std::nullopt;
    png.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) return std::nullopt;
    const size_t at = (static_cast<size_t>(png.height / 2) * png.width + png.width / 2) * 3;
    return Picture{png.width, png.height, {pixels[at], pixels[at + 1], pixels[at + 2]}};
}

class SlidectlSlideImage : public ::testing::Test {
protected:
    static constexpr Rgb kColours[3] = {{220, 30, 30}, {30, 200, 40}, {40, 60, 230}};

    void SetUp() override {
        // A skip here leaves display_, dispos_ and deck_ unset, and TearDown checks each of them
        // before use.
        if (!OnPath("soffice") || !OnPath("pdftoppm")) GTEST_SKIP() << "LibreOffice or pdftoppm is not installed";
        vantric::test::SharedXvfbDisplay();
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        // Binds the library from its build folder and takes three entry points, all of which must
        // be present.
        std::optional<vantric::SlidectlBinding> bound = vantric::BindSlidectl(SLIDECTL_LIBRARY_DIR);
        ASSERT_TRUE(bound);
        slidectl_ = std::move(*bound);
        init_ = slidectl_.api.initPpt;
        image_ = slidectl_.api.getSlideImage;
        dispos_ = slidectl_.api.dispos;
        ASSERT_TRUE(init_ && image_ && dispos_);
        init_(u"");

        deckPath_ = folder_.path() + "/" + kDeckName;
        // The deck is written into the test's temporary folder, then opened and kept open for the
        // whole test, because the window's _NET_WM_PID names this process as the one holding the
        // document.
        std::ofstream(deckPath_) << ThreeColourDeck(kColours);
        deck_ = open(deckPath_.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(deck_, 0);
        // The first window's process holds no file of its name.
        stray_ = MakeImpressWindow("Entwurf.odp - LibreOffice Impress");
        shown_ = MakeImpressWindow(std::string(kDeckName) + " - LibreOffice Impress");
        // The order of the client list makes stray_ window 1 and shown_ window 2, which are the
        // numbers the tests pass; 0 and 3 name no window.
        const long clients[] = {static_cast<long>(stray_), static_cast<long>(shown_)};
        XChangeProperty(display_, DefaultRootWindow(display_), Intern("_NET_CLIENT_LIST"), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(clients), 2);
        // XSync makes sure the properties have been sent before the library is called.
        XSync(display_, False);
    }

    void TearDown() override {
        if (dispos_) dispos_();
        if (deck_ >= 0) close(deck_);
        // The early return covers a SetUp that stopped before the display was opened. The client
        // list is removed so that later tests on the shared display no longer see these windows.
        if (!display_) return;
        XDeleteProperty(display_, DefaultRootWindow(display_), Intern("_NET_CLIENT_LIST"));
        for (const Window window : {stray_, shown_})
            if (window != None) XDestroyWindow(display_, window);
        XCloseDisplay(display_);
    }

    Atom Intern(const char* name) const { return XInternAtom(display_, name, False); }

    Window MakeImpressWindow(const std::string& title) {
        // The windows are not mapped; the test relies only on their class hint, title and pid
        // properties.
        const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 100, 100, 0, 0, 0);
        std::string name = "libreoffice", cls = "libreoffice-impress";
        XClassHint hint{name.data(), cls.data()};
        XSetClassHint(display_, window, &hint);
        XChangeProperty(display_, window, Intern("_NET_WM_NAME"), Intern("UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        // Xlib passes format-32 property data as longs, hence a long for the pid.
        const long pid = getpid();
        XChangeProperty(display_, window, Intern("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        return window;
    }

    // The picture's path, or empty when the call failed (then out must be an empty text).
    std::string SlideImage(uint32_t slide, uint32_t window, uint32_t width, uint32_t height, int capacity = 260) {
        // One char past the capacity is preset to 'x' to catch any write beyond it. On failure (a
        // negative length) the buffer must hold an empty text; on success there must be a NUL at
        // the returned length.
        std::vector<char16_t> out(static_cast<size_t>(capacity) + 1, u'x');
        const int length = image_(slide, window, width, height, out.data(), capacity);
        EXPECT_EQ(out[static_cast<size_t>(capacity)], u'x') << "wrote past the capacity";
        if (length < 0) {
            EXPECT_EQ(out[0], u'\0');
            return {};
        }
        EXPECT_EQ(out[static_cast<size_t>(length)], u'\0');
        return vantric::Utf16ToUtf8(std::u16string_view(out.data(), static_cast<size_t>(length)));
    }

    // The first call for a document may fail while LibreOffice converts it; asks again.
    std::string SlideImageOnceConverted(uint32_t slide, uint32_t window, uint32_t width, uint32_t height) {
        // Retries every 500 ms for up to 90 s and returns the last result, which is empty if the
        // conversion never finished in time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        for (;;) {
            std::string path = SlideImage(slide, window, width, height);
            if (!path.empty() || std::chrono::steady_clock::now() > deadline) return path;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }

    vantric::test::TempDir folder_;
    Display* display_ = nullptr;
    vantric::SlidectlBinding slidectl_;
    InitPPTProc init_ = nullptr;
    GetSlideImageProc image_ = nullptr;
    DisposProc dispos_ = nullptr;
    std::string deckPath_;
    int deck_ = -1;
    Window stray_ = None, shown_ = None;
};

void ExpectNear(const Rgb& got, const Rgb& wanted, const std::string& what) {
    // Each channel may differ by up to 8 from the colour written into the deck.
    EXPECT_NEAR(got.r, wanted.r, 8) << what;
    EXPECT_NEAR(got.g, wanted.g, 8) << what;
    EXPECT_NEAR(got.b, wanted.b, 8) << what;
}

TEST_F(SlidectlSlideImage, EachSlideIsRenderedAtTheAskedSize) {
    struct Case {
        uint32_t slide, width, height;
        unsigned wantedWidth, wantedHeight;
    };
    // Slides are numbered from 1 and matched to kColours[slide - 1]. Height 0 follows the 16:9
    // ratio (320 → 180), while 64 × 96 shows that a given size is used exactly, even against the
    // ratio.
    const Case cases[] = {
        {2, 160, 120, 160, 120},
        {3, 160, 120, 160, 120},
        {1, 320, 0, 320, 180},
        {2, 64, 96, 64, 96},
    };
    std::string folder;
    for (const auto& c : cases) {
        const std::string what = "slide " + std::to_string(c.slide);
        const std::string path = SlideImageOnceConverted(c.slide, 2, c.width, c.height);
        ASSERT_FALSE(path.empty()) << what;
        const auto picture = ReadPng(path);
        ASSERT_TRUE(picture) << what << ": " << path;
        EXPECT_EQ(picture->width, c.wantedWidth) << what;
        EXPECT_EQ(picture->height, c.wantedHeight) << what;
        ExpectNear(picture->centre, kColours[c.slide - 1], what);
        // All pictures share one folder. The last picture's folder is checked for mode 0700 and
        // for being gone once dispos_ has run.
        folder = std::filesystem::path(path).parent_path().string();
    }
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    dispos_();
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the pictures outlive the library's use";
}

TEST_F(SlidectlSlideImage, FailsCleanlyWhenTheSlideOrItsFileIsNotKnown) {
    // Waiting for the conversion first means the failures below come from their arguments, not
    // from a conversion still running.
    ASSERT_NE(SlideImageOnceConverted(2, 2, 160, 120), "");
    struct Case {
        const char* what;
        uint32_t slide, window;
        int capacity;
    };
    // Window 1 is stray_, whose title names a file this process does not hold. A capacity of 8
    // chars is too short for any picture path.
    const Case cases[] = {
        {"no window 0", 2, 0, 260},
        {"no third window", 2, 3, 260},
        {"the window's process holds no such file", 1, 1, 260},
        {"no slide 0", 0, 2, 260},
        {"no slide 4", 4, 2, 260},
        {"no room for the path", 2, 2, 8},
    };
    for (const auto& c : cases) EXPECT_EQ(SlideImage(c.slide, c.window, 160, 120, c.capacity), "") << c.what;

    // A second open file of the same name leaves it open which one the window shows.
    const std::string twinFolder = folder_.path() + "/copy";
    ASSERT_TRUE(std::filesystem::create_directory(twinFolder));
    std::filesystem::copy_file(deckPath_, twinFolder + "/" + kDeckName);
    const int twin = open((twinFolder + "/" + kDeckName).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(twin, 0);
    // While a twin of the same name is open, the title no longer points to a single file, so the
    // call fails; once the twin is closed it succeeds again.
    EXPECT_EQ(SlideImage(2, 2, 160, 120), "") << "two files could be meant";
    close(twin);
    EXPECT_NE(SlideImage(2, 2, 160, 120), "") << "once one is closed, the other is shown";
}

}  // namespace

// libslidectl.so's window queries against real windows on the shared Xvfb. There is no
// window manager, so the test publishes _NET_CLIENT_LIST and _NET_ACTIVE_WINDOW itself.
#include <gtest/gtest.h>
// After gtest: Xlib's macros clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/utf16.h"
#include "libs/slidectl/binding/slidectl_binding.h"
#include "tests/support/x11/xvfb_display.h"

namespace {

// Mixes an em dash, a German umlaut and CJK characters, so the UTF-8 title must come back
// re-encoded as UTF-16 rather than copied byte for byte.
constexpr char kDeckTitle[] = "Quartalszahlen — Überblick 幻灯片.odp";
constexpr char kShowTitle[] = "Roadmap.pptx";
// The editor's title never appears in the title list, but detail 0 still returns it while the
// editor is the active window.
constexpr char kEditorTitle[] = "notes.txt — Editor";

class SlidectlWindows : public ::testing::Test {
protected:
    void SetUp() override {
        // Called before XOpenDisplay(nullptr) so the shared server is up when the default display
        // is opened.
        vantric::test::SharedXvfbDisplay();
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        std::optional<vantric::SlidectlBinding> bound = vantric::BindSlidectl(SLIDECTL_LIBRARY_DIR);
        ASSERT_TRUE(bound);
        slidectl_ = std::move(*bound);
        init_ = slidectl_.api.initPpt;
        titles_ = slidectl_.api.getOpenedPptTitles;
        detail_ = slidectl_.api.getPresentationDetail;
        dispos_ = slidectl_.api.dispos;
        // A fatal assertion here skips the test body, but TearDown still runs, which is why it
        // checks each member for null or None.
        ASSERT_TRUE(init_ && titles_ && detail_ && dispos_);
        // Called once, with an empty string, before any query.
        init_(u"");

        deck_ = MakeWindow("libreoffice", "libreoffice-impress", kDeckTitle);
        editor_ = MakeWindow("gedit", "Gedit", kEditorTitle);
        show_ = MakeWindow("powerpnt.exe", "PowerPoint", kShowTitle);
        // Format-32 property data is handed to Xlib as an array of long, also on 64-bit hosts. The
        // order deck, editor, show is the order the listed titles must come back in.
        const long clients[] = {static_cast<long>(deck_), static_cast<long>(editor_), static_cast<long>(show_)};
        XChangeProperty(display_, Root(), Intern("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(clients), 3);
        // Flushes the properties to the server so the library's queries see them.
        XSync(display_, False);
    }

    void TearDown() override {
        if (dispos_) dispos_();
        if (!display_) return;
        XDeleteProperty(display_, Root(), Intern("_NET_CLIENT_LIST"));
        XDeleteProperty(display_, Root(), Intern("_NET_ACTIVE_WINDOW"));
        // A window is still None when SetUp stopped before creating it.
        for (const Window window : {deck_, editor_, show_})
            if (window != None) XDestroyWindow(display_, window);
        XCloseDisplay(display_);
    }

    Window Root() const { return DefaultRootWindow(display_); }
    Atom Intern(const char* name) const { return XInternAtom(display_, name, False); }

    // Sets WM_CLASS and puts the title only in _NET_WM_NAME as UTF-8. XClassHint takes non-const
    // char pointers, so the literals are first copied into strings whose buffers it can point at;
    // those strings must outlive XSetClassHint.
    Window MakeWindow(const char* resName, const char* resClass, const std::string& title) {
        const Window window = XCreateSimpleWindow(display_, Root(), 0, 0, 100, 100, 0, 0, 0);
        std::string name = resName, cls = resClass;
        XClassHint hint{name.data(), cls.data()};
        XSetClassHint(display_, window, &hint);
        XChangeProperty(display_, window, Intern("_NET_WM_NAME"), Intern("UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        return window;
    }

    // Replaces _NET_ACTIVE_WINDOW with a single window and syncs, so the next detail_ call sees
    // the new active window.
    void SetActive(Window window) {
        const long value = static_cast<long>(window);
        XChangeProperty(display_, Root(), Intern("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(display_, False);
    }

    // Calls titles_ on a buffer 8 bytes longer than capacity, pre-filled with 0xEE; the byte at
    // index capacity must still be 0xEE afterwards. Returns only the written prefix, or an empty
    // vector if the count was negative. For capacity 0 the buffer holds only the 8 guard bytes,
    // and out[0] is the byte checked.
    std::vector<uint8_t> Titles(int capacity) {
        std::vector<uint8_t> out(static_cast<size_t>(capacity) + 8, 0xEE);
        const int written = titles_(out.data(), capacity);
        EXPECT_GE(written, 0);
        EXPECT_LE(written, capacity);
        EXPECT_EQ(out[static_cast<size_t>(capacity)], 0xEE) << "wrote past the capacity";
        out.resize(static_cast<size_t>(std::max(written, 0)));
        return out;
    }

    Display* display_ = nullptr;
    vantric::SlidectlBinding slidectl_;
    InitPPTProc init_ = nullptr;
    GetOpenedPPTTitlesProc titles_ = nullptr;
    GetPresentationDetailProc detail_ = nullptr;
    DisposProc dispos_ = nullptr;
    Window deck_ = None, editor_ = None, show_ = None;
};

// Only the deck and the show window are listed, in client-list order, each as UTF-16LE with its
// terminator (the true flag, where the detail title below uses false); the editor is left out.
TEST_F(SlidectlWindows, ListsOnlyPresentationWindowsAsTerminatedUtf16) {
    auto expected = vantric::Utf16LeBytes(u"Quartalszahlen — Überblick 幻灯片.odp", true);
    const auto second = vantric::Utf16LeBytes(u"Roadmap.pptx", true);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Titles(4096), expected);
}

TEST_F(SlidectlWindows, WritesOnlyWholeTitlesThatFit) {
    const auto first = vantric::Utf16LeBytes(u"Quartalszahlen — Überblick 幻灯片.odp", true);
    const auto second = vantric::Utf16LeBytes(u"Roadmap.pptx", true);
    auto both = first;
    both.insert(both.end(), second.begin(), second.end());
    const int firstSize = static_cast<int>(first.size());
    const int bothSize = static_cast<int>(both.size());
    struct Case {
        int capacity;
        std::vector<uint8_t> expected;
    };
    // firstSize - 1 is odd, so it also checks that no half UTF-16 unit is written; firstSize - 2
    // cuts the first title before its terminator; bothSize - 1 leaves room only for the first
    // title. Any cut inside a title drops that whole title.
    const Case cases[] = {
        {0, {}},          {2, {}}, {firstSize - 1, {}}, {firstSize - 2, {}}, {firstSize, first}, {bothSize - 1, first},
        {bothSize, both},
    };
    for (const auto& c : cases) EXPECT_EQ(Titles(c.capacity), c.expected) << "capacity " << c.capacity;
}

TEST_F(SlidectlWindows, DetailZeroIsTheActiveWindowsTitle) {
    struct Case {
        Window* window;
        std::u16string title;
    };
    const Case cases[] = {
        {&deck_, u"Quartalszahlen — Überblick 幻灯片.odp"},
        {&editor_, u"notes.txt — Editor"},
    };
    for (const auto& c : cases) {
        SetActive(*c.window);
        std::vector<uint8_t> out(1024, 0xEE);
        // Detail 0 is the active window's title whether or not it is a presentation, written
        // without a terminator.
        const int written = detail_(0, out.data(), static_cast<int>(out.size()));
        ASSERT_GE(written, 0);
        out.resize(static_cast<size_t>(written));
        EXPECT_EQ(out, vantric::Utf16LeBytes(c.title, false));
    }
    std::vector<uint8_t> out(64);
    // Index 1 writes nothing in this setup and returns 0.
    EXPECT_EQ(detail_(1, out.data(), static_cast<int>(out.size())), 0);
}

// A window that names itself only the old way has a Latin-1 title.
TEST_F(SlidectlWindows, AnOldStyleTitleIsReadAsLatin1) {
    // This window has no WM_CLASS and no _NET_WM_NAME, and it is not in _NET_CLIENT_LIST; only its
    // WM_NAME of type STRING holds a title.
    const Window legacy = XCreateSimpleWindow(display_, Root(), 0, 0, 100, 100, 0, 0, 0);
    // Byte 0xE4 must come back as the single UTF-16 unit U+00E4, as in the expected string below.
    const unsigned char title[] = {'P', 'r', 0xE4, 's', 'e', 'n', 't', 'a', 't', 'i', 'o', 'n'};
    XChangeProperty(display_, legacy, XA_WM_NAME, XA_STRING, 8, PropModeReplace, title, sizeof title);
    SetActive(legacy);
    std::vector<uint8_t> out(256);
    const int written = detail_(0, out.data(), static_cast<int>(out.size()));
    ASSERT_GE(written, 0);
    out.resize(static_cast<size_t>(written));
    EXPECT_EQ(out, vantric::Utf16LeBytes(u"Pr\u00e4sentation", false));
    // Destroyed here because TearDown only destroys the three fixture windows; _NET_ACTIVE_WINDOW
    // still names this window until TearDown deletes that property.
    XDestroyWindow(display_, legacy);
}

}  // namespace

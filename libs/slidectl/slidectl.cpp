// The exports of libslidectl.so. One display connection, opened by InitPPT and closed by
// Dispos; the keys go to whichever window has the focus, as a presenter's remote would.
#include "slidectl/slidectl.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/log.h"
#include "base/utf16.h"
#include "document_path.h"
#include "slide_renderer.h"
#include "window_titles.h"

namespace {

std::mutex gMutex;
Display* gDisplay = nullptr;
// Held while a picture is made (seconds), apart from the display's lock.
std::mutex gRenderMutex;
std::unique_ptr<slidectl::SlideRenderer> gRenderer;

void PressKey(KeySym keysym) {
    if (!gDisplay) return;
    const KeyCode keycode = XKeysymToKeycode(gDisplay, keysym);
    if (keycode == 0) return;
    XTestFakeKeyEvent(gDisplay, keycode, True, CurrentTime);
    XTestFakeKeyEvent(gDisplay, keycode, False, CurrentTime);
    XFlush(gDisplay);
}

// Writes the UTF-16LE bytes of a text, cut to at most capacity bytes; returns the bytes written.
int WriteUtf16(std::u16string_view wide, uint8_t* out, int capacity) {
    const size_t bytes = std::min(wide.size() * 2, static_cast<size_t>(std::max(capacity, 0)) & ~size_t{1});
    for (size_t i = 0; i < bytes / 2; ++i) {
        out[2 * i] = static_cast<uint8_t>(wide[i] & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(wide[i] >> 8);
    }
    return static_cast<int>(bytes);
}

}  // namespace

extern "C" {

void InitPPT(const char16_t*) {
    std::lock_guard lock(gMutex);
    if (gDisplay) return;
    gDisplay = XOpenDisplay(nullptr);
    if (!gDisplay) VLOG_ERROR("slidectl", "cannot open the X display");
}

void RunPPT(uint32_t, uint32_t) {
    std::lock_guard lock(gMutex);
    PressKey(XK_F5);
}

void ExitRunPPT(void) {
    std::lock_guard lock(gMutex);
    PressKey(XK_Escape);
}

void SelectSlide(uint32_t, uint32_t slide) {
    std::lock_guard lock(gMutex);
    if (slide == 0) return;
    for (const char digit : std::to_string(slide)) PressKey(XK_0 + (digit - '0'));
    PressKey(XK_Return);
}

int GetSlideImage(uint32_t slide, uint32_t n, uint32_t width, uint32_t height, char16_t* out, int capacity) {
    if (!out || capacity <= 0) return -1;
    out[0] = u'\0';
    std::optional<std::string> document;
    {
        std::lock_guard lock(gMutex);
        if (!gDisplay) return -1;
        const std::vector<Window> windows = slidectl::PresentationWindows(gDisplay);
        if (n == 0 || n > windows.size()) return -1;
        const Window window = windows[n - 1];
        document = slidectl::OpenDocumentPath(slidectl::WindowProcess(gDisplay, window),
                                              slidectl::WindowTitle(gDisplay, window));
    }
    if (!document) {
        VLOG_WARN("slidectl", "the file shown by presentation window %u is not known", n);
        return -1;
    }
    std::lock_guard lock(gRenderMutex);
    if (!gRenderer) gRenderer = std::make_unique<slidectl::SlideRenderer>();
    const auto picture = gRenderer->Render(*document, slide, width, height);
    if (!picture) return -1;
    const std::u16string path = vantric::Utf8ToUtf16(*picture);
    if (path.size() >= static_cast<size_t>(capacity)) return -1;
    std::copy(path.begin(), path.end(), out);
    out[path.size()] = u'\0';
    return static_cast<int>(path.size());
}

int GetOpenedPPTTitles(uint8_t* out, int capacity) {
    std::lock_guard lock(gMutex);
    if (!gDisplay || !out) return 0;
    int written = 0;
    for (const std::string& title : slidectl::PresentationWindowTitles(gDisplay)) {
        // Whole titles only, each with its NUL.
        std::u16string wide = vantric::Utf8ToUtf16(title);
        wide.push_back(u'\0');
        if (wide.size() * 2 > static_cast<size_t>(std::max(capacity - written, 0))) break;
        written += WriteUtf16(wide, out + written, capacity - written);
    }
    return written;
}

int GetPresentationDetail(uint8_t selector, uint8_t* out, int capacity) {
    std::lock_guard lock(gMutex);
    if (!gDisplay || !out || selector != 0) return 0;
    return WriteUtf16(vantric::Utf8ToUtf16(slidectl::FocusedWindowTitle(gDisplay)), out, capacity);
}

void Dispos(void) {
    {
        std::lock_guard renderLock(gRenderMutex);
        gRenderer.reset();
    }
    std::lock_guard lock(gMutex);
    if (gDisplay) XCloseDisplay(gDisplay);
    gDisplay = nullptr;
}

}  // extern "C"

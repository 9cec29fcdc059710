#include "window_titles.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "base/utf16.h"

namespace slidectl {
namespace {

std::vector<unsigned char> Property(Display* display, Window window, Atom property, Atom type, int& format,
                                    unsigned long& items) {
    Atom actualType = None;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    items = 0;
    if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actualType, &format, &items, &after,
                           &data) != Success ||
        !data) {
        items = 0;
        return {};
    }
    const size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
    std::vector<unsigned char> bytes(data, data + items * unit);
    XFree(data);
    return bytes;
}

bool IsPresentationWindow(Display* display, Window window) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return false;
    std::string names = std::string(hint.res_name ? hint.res_name : "") + " " + (hint.res_class ? hint.res_class : "");
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    std::transform(names.begin(), names.end(), names.begin(), [](unsigned char c) { return std::tolower(c); });
    return names.find("impress") != std::string::npos || names.find("powerpoint") != std::string::npos;
}

}  // namespace

std::string WindowTitle(Display* display, Window window) {
    int format = 0;
    unsigned long items = 0;
    const auto name = Property(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                               XInternAtom(display, "UTF8_STRING", False), format, items);
    if (!name.empty()) return std::string(name.begin(), name.end());
    // WM_NAME of type STRING is Latin-1: every byte is its own code point.
    const auto legacy = Property(display, window, XA_WM_NAME, XA_STRING, format, items);
    return vantric::Utf16ToUtf8(std::u16string(legacy.begin(), legacy.end()));
}

std::vector<Window> PresentationWindows(Display* display) {
    std::vector<Window> found;
    int format = 0;
    unsigned long items = 0;
    const auto list = Property(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False),
                               XA_WINDOW, format, items);
    if (format != 32) return found;
    const auto* windows = reinterpret_cast<const long*>(list.data());
    for (unsigned long i = 0; i < items; ++i) {
        const Window window = static_cast<Window>(windows[i]);
        if (IsPresentationWindow(display, window)) found.push_back(window);
    }
    return found;
}

std::vector<std::string> PresentationWindowTitles(Display* display) {
    std::vector<std::string> titles;
    for (const Window window : PresentationWindows(display)) titles.push_back(WindowTitle(display, window));
    return titles;
}

pid_t WindowProcess(Display* display, Window window) {
    int format = 0;
    unsigned long items = 0;
    const auto pid = Property(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, format, items);
    if (format != 32 || items != 1) return 0;
    const long value = *reinterpret_cast<const long*>(pid.data());
    return value > 0 && value <= INT32_MAX ? static_cast<pid_t>(value) : 0;
}

std::string FocusedWindowTitle(Display* display) {
    int format = 0;
    unsigned long items = 0;
    const auto active = Property(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False),
                                 XA_WINDOW, format, items);
    Window window = None;
    if (format == 32 && items == 1) window = static_cast<Window>(*reinterpret_cast<const long*>(active.data()));
    if (window == None) {
        int revert = 0;
        XGetInputFocus(display, &window, &revert);
    }
    if (window == None || window == PointerRoot) return {};
    return WindowTitle(display, window);
}

}  // namespace slidectl

// A test X client: a mapped, focused window over a screen area that records the key,
// button and motion events it receives, on a thread of its own.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantric::test {

struct RecordedEvent {
    int type = 0;              // KeyPress, KeyRelease, ButtonPress, ButtonRelease, MotionNotify
    KeySym keysym = NoSymbol;  // KeyPress/KeyRelease: the key's unshifted symbol
    KeySym typed = NoSymbol;   // KeyPress: the symbol with the modifiers applied
    unsigned keycode = 0;
    unsigned button = 0;
    int rootX = 0;
    int rootY = 0;
};

class EventWindow {
public:
    // On the given display (empty: the test binary's shared one).
    EventWindow(int x, int y, int width, int height, const std::string& displayName = {});
    ~EventWindow();

    // Waits until `done` holds for the recorded events (checked after each new event).
    bool WaitFor(const std::function<bool(const std::vector<RecordedEvent>&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::vector<RecordedEvent> Events();
    void Clear();

    // Pointer position on the root window, asked with XQueryPointer.
    std::pair<int, int> PointerPosition();

private:
    void Run();

    Display* display_ = nullptr;
    Window window_ = None;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
    bool stopping_ = false;
    std::thread thread_;
};

// The Unicode character a typed keysym stands for (Latin-1 and 0x01000000 + code point).
char32_t KeysymCharacter(KeySym keysym);
// The unshifted keysym of a keycode in the server's keyboard map as it is now, read on a
// fresh connection (a client's cached map can lag behind quick remappings).
KeySym CurrentKeysym(unsigned keycode);

}  // namespace vantric::test

// Clipboard text on X11: a thread with its own connection and a small unmapped window that
// owns the CLIPBOARD and PRIMARY selections and answers other clients' requests for them
// (TARGETS, UTF8_STRING, TEXT, STRING) until another client takes ownership.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vantric::platform::x11 {

class ClipboardOwner {
public:
    // Null with `error` filled when the display cannot be opened or the thread not started.
    static std::unique_ptr<ClipboardOwner> Open(std::string_view displayName, std::string& error);
    ~ClipboardOwner();
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    // Offers the UTF-8 text on both selections. True once the server confirms this
    // window as their owner.
    bool SetText(std::string utf8);

    struct State;

private:
    explicit ClipboardOwner(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vantric::platform::x11

// What the phone-session fuzz targets share: a files host without a desktop user, so every
// file action is refused before it touches a file (only the messages are read), and input
// sinks that read every byte they are given.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/phone_dispatch_support.h"
#include "service/core/files/files_host.h"

namespace vantric::service {

class NoUserFilesHost : public FilesHost {
public:
    std::optional<platform::UserIdentity> DesktopUser() override { return std::nullopt; }
    UserFolders KnownFolders() override { return {}; }
    void ShowInFileManager(std::u16string_view path) override { touched += path.size(); }
    size_t touched = 0;
};

// The input sinks of every session of the run; logging is off from the first use.
inline TouchingSinks& SessionSinks() {
    static TouchingSinks& sinks = *[] {
        SetLogLevel(LogLevel::Off);
        return new TouchingSinks;
    }();
    return sinks;
}

// The input as the messages of a session ([u8 n][n bytes] each, one receive each) to
// `handle` until it returns false.
template <typename Handle>
void ForEachMessage(const uint8_t* data, size_t size, Handle handle) {
    for (size_t at = 0; at < size;) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        const std::span<const uint8_t> message(data + at + 1, length);
        at += 1 + length;
        if (!message.empty() && !handle(message)) return;
    }
}

}  // namespace vantric::service

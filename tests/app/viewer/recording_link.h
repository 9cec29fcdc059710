// The viewer's link over the recording stand-in of libchannel.so (tests/support/channel): a
// LAN host on loopback that acknowledges the hello, the peer opened (or failed) when the test
// says, the host's messages handed in, and every message the viewer sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/viewer/client.h"
#include "tests/app/viewer/host_responders.h"

namespace vantric::viewer::test {

using Bytes = std::vector<uint8_t>;

class RecordingLink {
public:
    // Loads the stand-in (it stays loaded, so its records outlive each binding) and starts
    // the acknowledging host.
    RecordingLink();
    ~RecordingLink();
    RecordingLink(const RecordingLink&) = delete;
    RecordingLink& operator=(const RecordingLink&) = delete;

    // Options that take a session's link to the host and the stand-in.
    ClientOptions options() const;
    // Waits until a new calling peer exists (one more than `before`), then opens it or reports
    // it gone. False when none came.
    bool Settle(uint32_t before, bool open);
    // The newest peer goes away, as when the host vanished: its state turns to closed.
    bool Close() const;
    uint32_t peers() const;
    // One host message, type byte first.
    bool Deliver(const Bytes& message) const;
    std::vector<Bytes> Sent() const;
    // Waits until a sent message satisfies `match`; its index, or -1.
    template <typename Match>
    int WaitSent(Match match, std::chrono::milliseconds timeout) const;
    void ClearSent() const;

private:
    void* library_ = nullptr;
    uint16_t port_ = 0;
    std::unique_ptr<vantric::test::HostResponders> host_;
};

template <typename Match>
int RecordingLink::WaitSent(Match match, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::vector<Bytes> sent = Sent();
        for (size_t i = 0; i < sent.size(); ++i)
            if (match(sent[i])) return static_cast<int>(i);
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace vantric::viewer::test

// The viewer's link over the recording stand-in of libchannel.so (tests/support/channel): a
// LAN host on loopback that acknowledges the hello, the peer opened (or failed) when the test
// says, the host's messages handed in, and every message the viewer sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/viewer/client.h"
#include "tests/app/viewer/host_responders.h"
#include "tests/support/wait_until.h"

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
    int found = -1;
    vantric::test::WaitUntil(
        [&] {
            const std::vector<Bytes> sent = Sent();
            for (size_t i = 0; i < sent.size() && found < 0; ++i)
                if (match(sent[i])) found = static_cast<int>(i);
            return found >= 0;
        },
        timeout);
    return found;
}

}  // namespace vantric::viewer::test

// A stand-in for the outside UI program: serves `quorel_pipe_ui_app` with a plain message
// listener (not the pipe code under test) and records every message it reads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ipc/message_listener.h"

namespace vantric::test {

struct UiMessage {
    uint16_t type = 0;
    std::vector<uint8_t> payload;
};

class FakeUiPeer {
public:
    FakeUiPeer();
    ~FakeUiPeer();

    // Waits until `count` messages came (or the time-out passed) and returns them.
    std::vector<UiMessage> WaitFor(size_t count, int timeoutMs);

private:
    void Serve();

    platform::MessageListener listener_;
    std::vector<std::thread> readers_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<UiMessage> messages_;
    std::vector<platform::MessageSocket*> open_;
};

}  // namespace vantric::test

// A stand-in capture helper for the input tests: a child process that serves the capture
// pipe with the real pipe module and appends every message it gets to a file.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace vantric::test {

struct RecordedMessage {
    uint32_t length = 0;  // bytes of the pipe message as received
    uint16_t type = 0;
    uint32_t lengthField = 0;
    std::vector<uint8_t> payload;  // the payload (at most 256 bytes kept)
};

class CaptureRecorder {
public:
    // clipboardReply: the byte answered to SetClipboardText.
    explicit CaptureRecorder(const std::string& logPath, uint8_t clipboardReply = 1);
    ~CaptureRecorder();

    bool started() const { return child_ != nullptr; }
    void Kill();

    // The messages logged so far in logPath (by this and earlier recorders on the file).
    static std::vector<RecordedMessage> Read(const std::string& logPath);
    // Waits until at least `count` messages are logged.
    static std::vector<RecordedMessage> WaitFor(const std::string& logPath, size_t count,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    std::unique_ptr<ChildProcess> child_;
};

// The monitor list the recorder answers to ListMonitors.
std::vector<uint8_t> RecorderMonitorReply();

}  // namespace vantric::test

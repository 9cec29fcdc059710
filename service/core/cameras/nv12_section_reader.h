// A reader of a virtual camera's NV12 section, as outside readers see it: the three objects
// opened by name, the newest frame copied out under the named mutex after each frame event.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sync/named_event.h"
#include "platform/sync/named_mutex.h"
#include "platform/sync/section.h"

namespace vantric::service {

struct Nv12Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;  // Y rows packed, then the interleaved UV rows
};

// Threads: used by one thread.
class Nv12SectionReader {
public:
    // nullptr when one of the camera's objects does not exist.
    static std::unique_ptr<Nv12SectionReader> Open(uint64_t handle);

    // Waits up to timeoutMs for the frame event, then copies the frame into `frame`; false
    // when no new frame came or the header does not describe a whole frame.
    bool WaitForFrame(int timeoutMs, Nv12Frame& frame);

private:
    Nv12SectionReader(platform::NamedMutex mutex, platform::Section section, platform::NamedEvent event)
        : mutex_(std::move(mutex)), section_(std::move(section)), event_(std::move(event)) {}

    platform::NamedMutex mutex_;
    platform::Section section_;
    platform::NamedEvent event_;
};

}  // namespace vantric::service

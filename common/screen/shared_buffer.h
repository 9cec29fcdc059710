// One shared hand-over buffer of the screen stream: a section that starts with
// SharedBufferHeader, its named mutex and its named event. The service creates it and
// empties it; the capture helper opens it by name and fills it.
//
// Hand-over: the writer takes the mutex; when State is non-zero (free) it stores Length and
// the data, sets State to 0 and signals the event; when the buffer is still full it signals,
// lets go and sleeps until the reader has reset the event, then tries again, so data is never
// dropped while the writer runs and a slow reader slows the writer down. The reader takes the
// mutex after the event, hands the data on, sets State to 1 and resets the event. Both sides
// hold the mutex only for the copy. A reader that takes nothing for a long time is gone: the
// writer then gives up instead of waiting for ever.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "platform/sync/named_event.h"
#include "platform/sync/named_mutex.h"
#include "platform/sync/section.h"

namespace vantric::screen {

struct SharedBufferNames {
    const char* section;
    const char* mutex;
    const char* event;
    size_t size;
    bool manualResetEvent;
};

SharedBufferNames EncodingBufferNames();
SharedBufferNames CursorBufferNames();

enum class WriteResult {
    Written,
    Stopped,     // the stop flag was raised while the buffer stayed full
    ReaderGone,  // the reader took nothing for the reader time-out: never written
    TooLarge,    // longer than the section's data area: never written
    Failed,      // the mutex could not be taken
};

enum class TakeResult {
    Taken,    // data was handed to the consumer
    Empty,    // State was non-zero: nothing to take
    Dropped,  // Length exceeded the section, or the writer died mid-write: freed unread
    Failed,   // the mutex could not be taken
};

class SharedBuffer {
public:
    // The service side: replaces stale objects of these names with fresh ones (0600, owned
    // by ownerUid when given), the event not signalled, State set to 1.
    static std::optional<SharedBuffer> Create(const SharedBufferNames& names,
                                              std::optional<uint32_t> ownerUid = std::nullopt);
    // The helper side: opens the three objects; nullopt when any is missing.
    static std::optional<SharedBuffer> Open(const SharedBufferNames& names);
    // Removes the names; mappings already open stay usable until closed.
    static void Unlink(const SharedBufferNames& names);

    size_t capacity() const { return section_.size() - kHeaderSize; }

    // A reader paces itself on its peer for far less than this (see the service's readers).
    static constexpr int kReaderTimeoutMs = 10000;

    // Writer side. Waits while the buffer is full until `stop` is raised or the reader took
    // nothing for readerTimeoutMs.
    WriteResult Write(std::span<const uint8_t> data, const std::atomic<bool>& stop,
                      int readerTimeoutMs = kReaderTimeoutMs);

    // Reader side: waits for the event (kWaitForever for no limit).
    platform::WaitStatus WaitForData(int timeoutMs) { return event_.Wait(timeoutMs); }
    // Takes the data out under the mutex; `consume` runs with the mutex held and sees the
    // bytes in the section. State is 1 afterwards in every case but Failed.
    TakeResult Take(const std::function<void(std::span<const uint8_t>)>& consume);
    // Signals the event (wakes a reader waiting in WaitForData).
    void Signal() { event_.Set(); }

private:
    static constexpr size_t kHeaderSize = 5;
    SharedBuffer(platform::Section section, platform::NamedMutex mutex, platform::NamedEvent event)
        : section_(std::move(section)), mutex_(std::move(mutex)), event_(std::move(event)) {}

    platform::Section section_;
    platform::NamedMutex mutex_;
    platform::NamedEvent event_;
};

}  // namespace vantric::screen

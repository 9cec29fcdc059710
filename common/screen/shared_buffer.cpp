/*
 * Implements the hand-over buffer. On the service side, Create replaces stale objects and marks
 * the section free; on the helper side, Open attaches to objects that already exist. Write fills
 * the section when it is free and otherwise waits for the reader; Take empties it. The State byte
 * at offset 0 is read and changed only while the named mutex is held. The event tells the reader
 * that data is ready, and its reset tells a waiting writer that the buffer was emptied.
 */
#include "common/screen/shared_buffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/byte_io.h"
#include "base/log.h"
#include "common/screen/screen_layout.h"

namespace vantric::screen {

using platform::kWaitForever;
using platform::LockStatus;

SharedBufferNames EncodingBufferNames() {
    return {kEncodingSectionName, kEncodingMutexName, kEncodingEventName, kEncodedFrameSectionSize, true};
}

SharedBufferNames CursorBufferNames() {
    return {kCursorSectionName, kCursorMutexName, kCursorEventName, kCursorSectionSize, false};
}

std::optional<SharedBuffer> SharedBuffer::Create(const SharedBufferNames& names, std::optional<uint32_t> ownerUid) {
    platform::SharedObjectAccess access;
    access.ownerUid = ownerUid;
    auto event = platform::NamedEvent::CreateOrOpen(names.event, names.manualResetEvent, false, access,
                                                    platform::OnExisting::Replace);
    auto mutex = platform::NamedMutex::CreateOrOpen(names.mutex, access, platform::OnExisting::Replace);
    auto section = platform::Section::Create(names.section, names.size, access);
    if (!event || !mutex || !section) {
        VLOG_ERROR("screen", "cannot create the shared buffer %s", names.section);
        return std::nullopt;
    }
    // The reset keeps a reader that starts in WaitForData from waking on an old signal; State 1
    // marks the section free so the first Write stores at once.
    event->Reset();
    section->data()[kStateOffset] = 1;
    return SharedBuffer(std::move(*section), std::move(*mutex), std::move(*event));
}

std::optional<SharedBuffer> SharedBuffer::Open(const SharedBufferNames& names) {
    auto event = platform::NamedEvent::OpenExisting(names.event);
    auto mutex = platform::NamedMutex::OpenExisting(names.mutex);
    auto section = platform::Section::Open(names.section, names.size);
    if (!event || !mutex || !section) return std::nullopt;
    return SharedBuffer(std::move(*section), std::move(*mutex), std::move(*event));
}

void SharedBuffer::Unlink(const SharedBufferNames& names) {
    platform::UnlinkSharedObject(names.section);
    platform::UnlinkSharedObject(names.mutex);
    platform::UnlinkSharedObject(names.event);
}

WriteResult SharedBuffer::Write(std::span<const uint8_t> data, const std::atomic<bool>& stop, int readerTimeoutMs) {
    // Checked before locking, so an oversized unit never touches the section; for the encoding
    // buffer the limit is 0x1000000 - 5 = 16777211 bytes.
    if (data.size() > capacity()) return WriteResult::TooLarge;
    using Clock = std::chrono::steady_clock;
    // The writer sleeps a slice at a time, so that a raised stop flag ends it soon.
    constexpr int kSliceMs = 50;
    // The deadline is fixed once, so the reader time-out counts from the first attempt, not from
    // each retry.
    const auto giveUpAt = Clock::now() + std::chrono::milliseconds(readerTimeoutMs);
    uint8_t* base = section_.data();
    while (!stop.load()) {
        const LockStatus status = mutex_.Lock(kWaitForever);
        // Abandoned is accepted: the lock is held all the same, and the State byte below still
        // decides what happens.
        if (status != LockStatus::Acquired && status != LockStatus::Abandoned) return WriteResult::Failed;
        if (base[kStateOffset] != 0) {
            // Length and data are stored before State goes to 0, all under the mutex, so a reader
            // never sees State 0 with a stale length.
            ByteWriter(base + kLengthOffset, 4).U32Le(static_cast<uint32_t>(data.size()));
            if (!data.empty()) std::memcpy(base + kDataOffset, data.data(), data.size());
            base[kStateOffset] = 0;
            event_.Set();
            mutex_.Unlock();
            return WriteResult::Written;
        }
        // The buffer is still full: the writer signals again so that a reader which missed the
        // first signal wakes, then releases the mutex so that reader can take it.
        event_.Set();
        mutex_.Unlock();
        // For example, with a 10000 ms time-out of which 9980 ms are gone, left is 20 and the wait
        // below lasts 20 ms instead of a full 50 ms slice.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUpAt - Clock::now()).count();
        if (left <= 0) return WriteResult::ReaderGone;
        // The reader resets the event once it has emptied the buffer.
        if (event_.WaitUntilClear(static_cast<int>(std::min<int64_t>(left, kSliceMs))) == platform::WaitStatus::Failed)
            return WriteResult::Failed;
    }
    // The flag is checked before every attempt, so a stop raised before the first one returns
    // Stopped without writing anything.
    return WriteResult::Stopped;
}

TakeResult SharedBuffer::Take(const std::function<void(std::span<const uint8_t>)>& consume) {
    const LockStatus status = mutex_.Lock(kWaitForever);
    if (status != LockStatus::Acquired && status != LockStatus::Abandoned) return TakeResult::Failed;
    uint8_t* base = section_.data();
    TakeResult result = TakeResult::Empty;
    // An abandoned lock drops the data even when State is 0, because the length or the bytes may
    // be half-written.
    if (status == LockStatus::Abandoned) {
        // The writer died inside its copy: whatever the section holds may be half-written.
        VLOG_WARN("screen", "the writer died holding the buffer lock; its data is dropped");
        result = TakeResult::Dropped;
    } else if (base[kStateOffset] == 0) {
        const uint32_t length = ByteReader(base + kLengthOffset, 4).U32Le();
        // Length comes from the other process's memory; this bound keeps the span handed to
        // consume inside the section.
        if (length > capacity()) {
            VLOG_WARN("screen", "dropped data claiming %u bytes in a %zu-byte buffer", length, capacity());
            result = TakeResult::Dropped;
        } else {
            consume(std::span<const uint8_t>(base + kDataOffset, length));
            result = TakeResult::Taken;
        }
    }
    // Reached for Taken, Empty and Dropped alike, so the buffer is free after every Take that got
    // the mutex.
    base[kStateOffset] = 1;
    // Wakes a writer waiting for the buffer (and clears an auto-reset signal it left).
    event_.Reset();
    mutex_.Unlock();
    return result;
}

}  // namespace vantric::screen

#include "common/screen/shared_buffer.h"

#include <sched.h>

#include <cstring>

#include "common/byte_io.h"
#include "common/log.h"
#include "common/screen/screen_layout.h"

namespace vantric::screen {

using platform::LockStatus;
using platform::kWaitForever;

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
    event->Reset();
    section->data()[kStateOffset] = 1;
    return SharedBuffer(std::move(*section), std::move(*mutex), std::move(*event), names.manualResetEvent);
}

std::optional<SharedBuffer> SharedBuffer::Open(const SharedBufferNames& names) {
    auto event = platform::NamedEvent::OpenExisting(names.event);
    auto mutex = platform::NamedMutex::OpenExisting(names.mutex);
    auto section = platform::Section::Open(names.section, names.size);
    if (!event || !mutex || !section) return std::nullopt;
    return SharedBuffer(std::move(*section), std::move(*mutex), std::move(*event), names.manualResetEvent);
}

void SharedBuffer::Unlink(const SharedBufferNames& names) {
    platform::UnlinkSharedObject(names.section);
    platform::UnlinkSharedObject(names.mutex);
    platform::UnlinkSharedObject(names.event);
}

WriteResult SharedBuffer::Write(std::span<const uint8_t> data, const std::atomic<bool>& stop) {
    if (data.size() > capacity()) return WriteResult::TooLarge;
    uint8_t* base = section_.data();
    while (!stop.load()) {
        const LockStatus status = mutex_.Lock(kWaitForever);
        if (status != LockStatus::Acquired && status != LockStatus::Abandoned) return WriteResult::Failed;
        if (base[kStateOffset] != 0) {
            ByteWriter(base + kLengthOffset, 4).U32Le(static_cast<uint32_t>(data.size()));
            if (!data.empty()) std::memcpy(base + kDataOffset, data.data(), data.size());
            base[kStateOffset] = 0;
            event_.Set();
            mutex_.Unlock();
            return WriteResult::Written;
        }
        event_.Set();
        mutex_.Unlock();
        // The reader holds the data: give it the processor rather than spin on the mutex.
        sched_yield();
    }
    return WriteResult::Stopped;
}

TakeResult SharedBuffer::Take(const std::function<void(std::span<const uint8_t>)>& consume) {
    const LockStatus status = mutex_.Lock(kWaitForever);
    if (status != LockStatus::Acquired && status != LockStatus::Abandoned) return TakeResult::Failed;
    uint8_t* base = section_.data();
    TakeResult result = TakeResult::Empty;
    if (status == LockStatus::Abandoned) {
        // The writer died inside its copy: whatever the section holds may be half-written.
        VLOG_WARN("screen", "the writer died holding the buffer lock; its data is dropped");
        result = TakeResult::Dropped;
    } else if (base[kStateOffset] == 0) {
        const uint32_t length = ByteReader(base + kLengthOffset, 4).U32Le();
        if (length > capacity()) {
            VLOG_WARN("screen", "dropped data claiming %u bytes in a %zu-byte buffer", length, capacity());
            result = TakeResult::Dropped;
        } else {
            consume(std::span<const uint8_t>(base + kDataOffset, length));
            result = TakeResult::Taken;
        }
    }
    base[kStateOffset] = 1;
    if (manualReset_) event_.Reset();
    mutex_.Unlock();
    return result;
}

}  // namespace vantric::screen

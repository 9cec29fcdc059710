/*
 * Opens an existing camera's mutex, section and event by name and copies frames out. WaitForFrame
 * first waits for the event and then takes the mutex with the same timeout, so one call can take
 * up to about twice timeoutMs. It reads the header under the mutex and copies the planes only when
 * the stored size equals Nv12FrameBytes of the stored sides. A zeroed or inconsistent header
 * leaves `frame` unchanged.
 */
#include "service/core/cameras/nv12_section_reader.h"

#include <cstring>

#include "base/byte_io.h"
#include "service/core/cameras/nv12_frame_section.h"

namespace vantric::service {

std::unique_ptr<Nv12SectionReader> Nv12SectionReader::Open(uint64_t handle) {
    const Nv12FrameNames names = Nv12FrameNamesFor(handle);
    std::optional<platform::NamedMutex> mutex = platform::NamedMutex::OpenExisting(names.mutex);
    std::optional<platform::Section> section = platform::Section::Open(names.section, kNv12SectionBytes);
    std::optional<platform::NamedEvent> event = platform::NamedEvent::OpenExisting(names.event);
    // All three objects must already exist, so this fails until the writer's Create has succeeded.
    if (!mutex || !section || !event) return nullptr;
    return std::unique_ptr<Nv12SectionReader>(
        new Nv12SectionReader(std::move(*mutex), std::move(*section), std::move(*event)));
}

bool Nv12SectionReader::WaitForFrame(int timeoutMs, Nv12Frame& frame) {
    if (event_.Wait(timeoutMs) != platform::WaitStatus::Signalled) return false;
    const platform::LockStatus lock = mutex_.Lock(timeoutMs);
    if (lock != platform::LockStatus::Acquired && lock != platform::LockStatus::Abandoned) return false;
    ByteReader header(section_.data(), kNv12HeaderBytes);
    // A stored side above INT_MAX turns negative here, and Nv12FrameBytes then refuses it.
    const int width = static_cast<int>(header.U32Le());
    const int height = static_cast<int>(header.U32Le());
    const uint32_t size = header.U32Le();
    const std::optional<uint32_t> expected = Nv12FrameBytes(width, height);
    // A header zeroed by a failed fill gives no expected size and is rejected.
    const bool whole = expected && *expected == size;
    if (whole) {
        frame.width = width;
        frame.height = height;
        frame.bytes.assign(section_.data() + kNv12HeaderBytes, section_.data() + kNv12HeaderBytes + size);
    }
    mutex_.Unlock();
    return whole;
}

}  // namespace vantric::service

#include "service/core/cameras/nv12_frame_section.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/byte_io.h"
#include "base/log.h"
#include "platform/sync/shared_file.h"

namespace vantric::service {
namespace {

constexpr const char* kLog = "cameras";

std::string NameOf(const char* format, uint64_t handle) {
    char name[96];
    std::snprintf(name, sizeof name, format, handle);
    return name;
}

void CopyRows(uint8_t* out, const uint8_t* in, int pitch, int rowBytes, int rows) {
    for (int row = 0; row < rows; ++row) std::memcpy(out + static_cast<size_t>(row) * rowBytes, in + static_cast<ptrdiff_t>(row) * pitch, rowBytes);
}

}  // namespace

Nv12FrameNames Nv12FrameNamesFor(uint64_t handle) {
    return {NameOf("Global\\quorel_nv12_buflock_%" PRIu64, handle), NameOf("Global\\Quorel_NV12Buffer_%" PRIu64, handle),
            NameOf("Global\\quorel_nv12_bufevent_%" PRIu64, handle)};
}

std::optional<uint32_t> Nv12FrameBytes(int width, int height) {
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0) return std::nullopt;
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 3 / 2;
    if (bytes > kNv12MaxFrameBytes) return std::nullopt;
    return static_cast<uint32_t>(bytes);
}

std::unique_ptr<Nv12FrameSection> Nv12FrameSection::Create(uint64_t handle) {
    Nv12FrameNames names = Nv12FrameNamesFor(handle);
    const platform::SharedObjectAccess access{};  // 0600: the camera images are the user's alone
    std::optional<platform::NamedMutex> mutex =
        platform::NamedMutex::CreateOrOpen(names.mutex, access, platform::OnExisting::Replace);
    std::optional<platform::Section> section =
        mutex ? platform::Section::Create(names.section, kNv12SectionBytes, access) : std::nullopt;
    std::optional<platform::NamedEvent> event =
        section ? platform::NamedEvent::CreateOrOpen(names.event, false, false, access, platform::OnExisting::Replace)
                : std::nullopt;
    if (!event) {
        VLOG_ERROR(kLog, "cannot create the frame objects of camera %" PRIu64, handle);
        platform::UnlinkSharedObject(names.mutex);
        platform::UnlinkSharedObject(names.section);
        return nullptr;
    }
    return std::unique_ptr<Nv12FrameSection>(
        new Nv12FrameSection(std::move(names), std::move(*mutex), std::move(*section), std::move(*event)));
}

Nv12FrameSection::Nv12FrameSection(Nv12FrameNames names, platform::NamedMutex mutex, platform::Section section,
                                   platform::NamedEvent event)
    : names_(std::move(names)), mutex_(std::move(mutex)), section_(std::move(section)), event_(std::move(event)) {}

Nv12FrameSection::~Nv12FrameSection() {
    platform::UnlinkSharedObject(names_.event);
    platform::UnlinkSharedObject(names_.section);
    platform::UnlinkSharedObject(names_.mutex);
}

Nv12WriteResult Nv12FrameSection::Write(const Nv12Planes& frame) {
    // The size is settled before the section is touched, so a frame that does not fit
    // never leaves a header over half-written planes.
    const std::optional<uint32_t> bytes = Nv12FrameBytes(frame.width, frame.height);
    if (!bytes || !frame.luma || !frame.chroma || frame.lumaPitch < frame.width || frame.chromaPitch < frame.width)
        return Nv12WriteResult::Refused;
    const platform::LockStatus lock = mutex_.Lock(0);
    if (lock != platform::LockStatus::Acquired && lock != platform::LockStatus::Abandoned) return Nv12WriteResult::Busy;

    uint8_t* out = section_.data();
    ByteWriter header(out, kNv12HeaderBytes);
    header.U32Le(static_cast<uint32_t>(frame.width));
    header.U32Le(static_cast<uint32_t>(frame.height));
    header.U32Le(*bytes);
    const size_t lumaBytes = static_cast<size_t>(frame.width) * frame.height;
    CopyRows(out + kNv12HeaderBytes, frame.luma, frame.lumaPitch, frame.width, frame.height);
    CopyRows(out + kNv12HeaderBytes + lumaBytes, frame.chroma, frame.chromaPitch, frame.width, frame.height / 2);
    mutex_.Unlock();
    event_.Set();
    return Nv12WriteResult::Written;
}

}  // namespace vantric::service

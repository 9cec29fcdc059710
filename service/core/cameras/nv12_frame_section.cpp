/*
 * Creates a virtual camera's three named shared objects and writes frames into them. Create
 * derives the mutex, section and event names from the camera handle and makes them in that order,
 * each only when the one before exists. The destructor unlinks all three names. Write checks the
 * frame size first, then takes the mutex without waiting and lets the caller's fill write the
 * planes straight into the mapping. It then writes the header and signals the event only when the
 * fill succeeded. Nv12SectionReader opens the same names and checks the same header.
 */
#include "service/core/cameras/nv12_frame_section.h"

#include <cinttypes>
#include <cstdio>

#include "base/byte_io.h"
#include "base/log.h"
#include "platform/sync/shared_file.h"

namespace vantric::service {
namespace {

constexpr const char* kLog = "cameras";

// snprintf cuts a longer result to 95 characters plus the terminator, so the name always fits the
// buffer.
std::string NameOf(const char* format, uint64_t handle) {
    char name[96];
    std::snprintf(name, sizeof name, format, handle);
    return name;
}

}  // namespace

// The writer and Nv12SectionReader both call this, so both sides derive identical names from a
// handle.
Nv12FrameNames Nv12FrameNamesFor(uint64_t handle) {
    return {NameOf("Global\\quorel_nv12_buflock_%" PRIu64, handle),
            NameOf("Global\\Quorel_NV12Buffer_%" PRIu64, handle),
            NameOf("Global\\quorel_nv12_bufevent_%" PRIu64, handle)};
}

std::optional<uint32_t> Nv12FrameBytes(int width, int height) {
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0) return std::nullopt;
    // The product is taken in 64 bits so large sides cannot overflow before the cap check.
    // Example: 1280×720 gives 1,382,400 bytes, and 4096×4096 gives exactly kNv12MaxFrameBytes,
    // 25,165,824 bytes.
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 3 / 2;
    if (bytes > kNv12MaxFrameBytes) return std::nullopt;
    return static_cast<uint32_t>(bytes);
}

std::unique_ptr<Nv12FrameSection> Nv12FrameSection::Create(uint64_t handle) {
    Nv12FrameNames names = Nv12FrameNamesFor(handle);
    const platform::SharedObjectAccess access{};  // 0600: the camera images are the user's alone
    // Each object is created only when the one before it exists, so the first failure leaves the
    // later optionals empty.
    std::optional<platform::NamedMutex> mutex =
        platform::NamedMutex::CreateOrOpen(names.mutex, access, platform::OnExisting::Replace);
    std::optional<platform::Section> section =
        mutex ? platform::Section::Create(names.section, kNv12SectionBytes, access) : std::nullopt;
    std::optional<platform::NamedEvent> event =
        section ? platform::NamedEvent::CreateOrOpen(names.event, false, false, access, platform::OnExisting::Replace)
                : std::nullopt;
    if (!event) {
        VLOG_ERROR(kLog, "cannot create the frame objects of camera %" PRIu64, handle);
        // Only the mutex and section names are unlinked, since the event is the step that failed.
        // The optionals close their handles when they go out of scope.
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

Nv12WriteResult Nv12FrameSection::Write(int width, int height, const Nv12Fill& fill) {
    // The size is settled before the section is touched, so a frame that does not fit
    // never leaves a header over half-written planes.
    const std::optional<uint32_t> bytes = Nv12FrameBytes(width, height);
    if (!bytes) return Nv12WriteResult::Refused;
    // Abandoned counts as taken, because a reader that died holding the mutex must not block the
    // camera forever. Any other status drops the frame rather than wait.
    const platform::LockStatus lock = mutex_.Lock(0);
    if (lock != platform::LockStatus::Acquired && lock != platform::LockStatus::Abandoned) return Nv12WriteResult::Busy;

    uint8_t* out = section_.data();
    uint8_t* luma = out + kNv12HeaderBytes;
    // Chroma starts right after width×height luma bytes. For example, 1280×720 puts it 921,600
    // bytes past luma.
    const bool filled = fill(luma, luma + static_cast<size_t>(width) * height);
    // The header follows the planes; planes a failed fill left half written are shown as
    // no frame at all.
    ByteWriter header(out, kNv12HeaderBytes);
    // A zero header makes Nv12FrameBytes refuse the frame on the reader side, so half-written
    // planes are never copied out.
    header.U32Le(filled ? static_cast<uint32_t>(width) : 0);
    header.U32Le(filled ? static_cast<uint32_t>(height) : 0);
    header.U32Le(filled ? *bytes : 0);
    mutex_.Unlock();
    if (!filled) return Nv12WriteResult::Failed;
    // Readers are woken only after a complete frame and its header are in place.
    event_.Set();
    return Nv12WriteResult::Written;
}

}  // namespace vantric::service

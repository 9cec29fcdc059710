// The shared section a virtual camera reads its picture from, with its named mutex and
// frame event: [u32 width][u32 height][u32 size][size bytes of NV12: Y rows packed, then
// the interleaved UV rows]. It always holds the newest complete frame; the header is zero
// until the first one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/sync/named_event.h"
#include "platform/sync/named_mutex.h"
#include "platform/sync/section.h"

namespace vantric::service {

inline constexpr size_t kNv12HeaderBytes = 12;
inline constexpr uint32_t kNv12MaxFrameBytes = 0x1800000;
inline constexpr size_t kNv12SectionBytes = kNv12HeaderBytes + kNv12MaxFrameBytes;
static_assert(kNv12SectionBytes == 0x180000C);

struct Nv12FrameNames {
    std::string mutex;
    std::string section;
    std::string event;
};
Nv12FrameNames Nv12FrameNamesFor(uint64_t handle);

// Width × height × 3 / 2, or nullopt when the frame cannot be stored: a side that is zero or
// odd (packed NV12 has no layout for it) or a frame larger than the section.
std::optional<uint32_t> Nv12FrameBytes(int width, int height);

// Writes a picture into the section's planes: the Y rows (width bytes each) at luma, the
// interleaved UV rows at chroma. False when the picture could not be written.
using Nv12Fill = std::function<bool(uint8_t* luma, uint8_t* chroma)>;

enum class Nv12WriteResult {
    Written,  // header and planes written, event set
    Busy,     // a reader holds the mutex: the frame is dropped
    Refused,  // the frame does not fit the layout: nothing written
    Failed,   // the picture could not be written: the header is left zero
};

// Threads: Write is called by one thread (the camera's decoder); readers in other processes
// take the named mutex.
class Nv12FrameSection {
public:
    // Creates the mutex, the section and the event of the handle (mode 0600, stale names
    // replaced); nullptr (logged) when one of them cannot be made.
    static std::unique_ptr<Nv12FrameSection> Create(uint64_t handle);
    // Removes the three names; readers that hold them keep their mappings.
    ~Nv12FrameSection();
    Nv12FrameSection(const Nv12FrameSection&) = delete;
    Nv12FrameSection& operator=(const Nv12FrameSection&) = delete;

    // Checks the size first, then, under the mutex taken without waiting for it, lets fill
    // write the planes straight into the section, writes the header and sets the event.
    Nv12WriteResult Write(int width, int height, const Nv12Fill& fill);

private:
    Nv12FrameSection(Nv12FrameNames names, platform::NamedMutex mutex, platform::Section section,
                     platform::NamedEvent event);

    Nv12FrameNames names_;
    platform::NamedMutex mutex_;
    platform::Section section_;
    platform::NamedEvent event_;
};

}  // namespace vantric::service

/*
 * Wraps a dynamically bound presentation library behind one mutex: each call locks, checks that
 * the needed export is bound and forwards to it. Open rebinds from the library folder and records
 * the opening connection as owner. Close releases the library only for that owner, while the
 * destructor always releases it. The calls that fill a reply cap what the library writes so the
 * returned length never exceeds the output span.
 */
#include "capture/presentation_library.h"

#include <algorithm>
#include <cstring>

#include "common/protocol/capture_op.h"

namespace vantric::capture {

PresentationLibrary::PresentationLibrary(std::string libraryFolder) : libraryFolder_(std::move(libraryFolder)) {}

PresentationLibrary::~PresentationLibrary() {
    std::lock_guard lock(mutex_);
    CloseLocked();
}

void PresentationLibrary::Open(std::span<const uint8_t> folderField, uint64_t connection) {
    std::lock_guard lock(mutex_);
    // A previous load is released first, even when the new bind then fails, which leaves the
    // library closed.
    CloseLocked();
    std::optional<SlidectlBinding> bound = BindSlidectl(libraryFolder_);
    if (!bound) return;
    slidectl_ = std::move(*bound);
    owner_ = connection;
    if (slidectl_.api.initPpt) {
        // The field is copied so that the text always ends within it.
        char16_t folder[kPresentationFolderFieldSize / 2 + 1] = {};
        std::memcpy(folder, folderField.data(), std::min<size_t>(folderField.size(), kPresentationFolderFieldSize));
        slidectl_.api.initPpt(folder);
    }
}

void PresentationLibrary::Run(uint32_t a, uint32_t b) {
    std::lock_guard lock(mutex_);
    if (slidectl_.api.runPpt) slidectl_.api.runPpt(a, b);
}

void PresentationLibrary::ExitRun() {
    std::lock_guard lock(mutex_);
    if (slidectl_.api.exitRunPpt) slidectl_.api.exitRunPpt();
}

void PresentationLibrary::SelectSlide(uint32_t a, uint32_t b) {
    std::lock_guard lock(mutex_);
    if (slidectl_.api.selectSlide) slidectl_.api.selectSlide(a, b);
}

void PresentationLibrary::Close(uint64_t connection) {
    std::lock_guard lock(mutex_);
    if (connection == owner_) CloseLocked();
}

void PresentationLibrary::CloseLocked() {
    if (slidectl_.api.dispos) slidectl_.api.dispos();
    slidectl_ = {};
    owner_ = 0;
}

uint32_t PresentationLibrary::SlideImage(uint32_t a, uint32_t b, uint32_t c, uint32_t d, std::span<uint8_t> out) {
    std::lock_guard lock(mutex_);
    if (!slidectl_.api.getSlideImage) return 0;
    char16_t path[kSlideImagePathChars + 1] = {};
    // A negative result from the export means failure; otherwise the path is measured up to its
    // NUL or the buffer's capacity.
    if (slidectl_.api.getSlideImage(a, b, c, d, path, static_cast<int>(kSlideImagePathChars)) < 0) return 0;
    size_t length = 0;
    while (length < kSlideImagePathChars && path[length] != 0) ++length;
    // The length is rounded down to whole UTF-16 units: a 20-unit path written into a 31-byte span
    // gives 30 bytes, 15 units.
    const size_t bytes = std::min(length * 2, out.size() & ~size_t{1});
    for (size_t i = 0; i < bytes / 2; ++i) {
        out[2 * i] = static_cast<uint8_t>(path[i] & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(path[i] >> 8);
    }
    return static_cast<uint32_t>(bytes);
}

uint32_t PresentationLibrary::Titles(std::span<uint8_t> out) {
    std::lock_guard lock(mutex_);
    if (!slidectl_.api.getOpenedPptTitles) return 0;
    // The capacity offered is the smaller of out and kPresentationReplyCapacity; the count the
    // library reports is capped again at out.size().
    const int capacity = static_cast<int>(std::min<size_t>(out.size(), kPresentationReplyCapacity));
    const int written = slidectl_.api.getOpenedPptTitles(out.data(), capacity);
    return written > 0 ? static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(written), out.size())) : 0;
}

uint32_t PresentationLibrary::Detail(uint8_t selector, std::span<uint8_t> out) {
    std::lock_guard lock(mutex_);
    if (!slidectl_.api.getPresentationDetail) return 0;
    const int capacity = static_cast<int>(std::min<size_t>(out.size(), kPresentationReplyCapacity));
    const int written = slidectl_.api.getPresentationDetail(selector, out.data(), capacity);
    return written > 0 ? static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(written), out.size())) : 0;
}

}  // namespace vantric::capture

#include "capture/presentation_library.h"

#include <algorithm>
#include <cstring>

#include "common/protocol/capture_op.h"

namespace vantric::capture {

PresentationLibrary::PresentationLibrary(std::string libraryFolder) : libraryFolder_(std::move(libraryFolder)) {}

PresentationLibrary::~PresentationLibrary() { Close(); }

void PresentationLibrary::Open(std::span<const uint8_t> folderField) {
    std::lock_guard lock(mutex_);
    CloseLocked();
    library_ = libraryFolder_.empty() ? LoadLibraryFromExeFolder("slidectl")
                                      : LoadLibraryFromFolder(libraryFolder_, "slidectl");
    if (!library_) return;
    initPpt_ = library_->Export<void(const char16_t*)>("InitPPT");
    dispos_ = library_->Export<void()>("Dispos");
    getTitles_ = library_->Export<int(uint8_t*, int)>("GetOpenedPPTTitles");
    getSlideImage_ = library_->Export<int(uint32_t, uint32_t, uint32_t, uint32_t, char16_t*, int)>("GetSlideImage");
    selectSlide_ = library_->Export<void(uint32_t, uint32_t)>("SelectSlide");
    getDetail_ = library_->Export<int(uint8_t, uint8_t*, int)>("GetPresentationDetail");
    runPpt_ = library_->Export<void(uint32_t, uint32_t)>("RunPPT");
    exitRunPpt_ = library_->Export<void()>("ExitRunPPT");
    if (initPpt_) {
        // The field is copied so that the text always ends within it.
        char16_t folder[kPresentationFolderFieldSize / 2 + 1] = {};
        std::memcpy(folder, folderField.data(), std::min<size_t>(folderField.size(), kPresentationFolderFieldSize));
        initPpt_(folder);
    }
}

void PresentationLibrary::Run(uint32_t a, uint32_t b) {
    std::lock_guard lock(mutex_);
    if (runPpt_) runPpt_(a, b);
}

void PresentationLibrary::ExitRun() {
    std::lock_guard lock(mutex_);
    if (exitRunPpt_) exitRunPpt_();
}

void PresentationLibrary::SelectSlide(uint32_t a, uint32_t b) {
    std::lock_guard lock(mutex_);
    if (selectSlide_) selectSlide_(a, b);
}

void PresentationLibrary::Close() {
    std::lock_guard lock(mutex_);
    CloseLocked();
}

void PresentationLibrary::CloseLocked() {
    if (dispos_) dispos_();
    library_.reset();
    initPpt_ = nullptr;
    dispos_ = nullptr;
    getTitles_ = nullptr;
    getSlideImage_ = nullptr;
    selectSlide_ = nullptr;
    getDetail_ = nullptr;
    runPpt_ = nullptr;
    exitRunPpt_ = nullptr;
}

uint32_t PresentationLibrary::SlideImage(uint32_t a, uint32_t b, uint32_t c, uint32_t d, std::span<uint8_t> out) {
    std::lock_guard lock(mutex_);
    if (!getSlideImage_) return 0;
    char16_t path[kSlideImagePathChars + 1] = {};
    if (getSlideImage_(a, b, c, d, path, static_cast<int>(kSlideImagePathChars)) < 0) return 0;
    size_t length = 0;
    while (length < kSlideImagePathChars && path[length] != 0) ++length;
    const size_t bytes = std::min(length * 2, out.size() & ~size_t{1});
    for (size_t i = 0; i < bytes / 2; ++i) {
        out[2 * i] = static_cast<uint8_t>(path[i] & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(path[i] >> 8);
    }
    return static_cast<uint32_t>(bytes);
}

uint32_t PresentationLibrary::Titles(std::span<uint8_t> out) {
    std::lock_guard lock(mutex_);
    if (!getTitles_) return 0;
    const int written = getTitles_(out.data(), static_cast<int>(std::min<size_t>(out.size(), kPresentationReplyCapacity)));
    return written > 0 ? static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(written), out.size())) : 0;
}

uint32_t PresentationLibrary::Detail(uint8_t selector, std::span<uint8_t> out) {
    std::lock_guard lock(mutex_);
    if (!getDetail_) return 0;
    const int written =
        getDetail_(selector, out.data(), static_cast<int>(std::min<size_t>(out.size(), kPresentationReplyCapacity)));
    return written > 0 ? static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(written), out.size())) : 0;
}

}  // namespace vantric::capture

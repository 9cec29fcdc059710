// The one way programs and tests reach libslidectl.so: the library loaded from a folder and
// its exports resolved by name. Every export is optional: binding fails only when the
// library cannot be loaded, and the caller skips a call whose export is missing. The loader
// logs the missing library or export.
#pragma once

#include <optional>
#include <string_view>

#include "platform/process/library_binding.h"
#include "slidectl/slidectl.h"

namespace vantric {

// The exports as bound; null where the library lacks one.
struct SlidectlApi {
    InitPPTProc initPpt = nullptr;
    RunPPTProc runPpt = nullptr;
    ExitRunPPTProc exitRunPpt = nullptr;
    SelectSlideProc selectSlide = nullptr;
    GetSlideImageProc getSlideImage = nullptr;
    GetOpenedPPTTitlesProc getOpenedPptTitles = nullptr;
    GetPresentationDetailProc getPresentationDetail = nullptr;
    DisposProc dispos = nullptr;
};

using SlidectlBinding = platform::LibraryBinding<SlidectlApi>;

// Loads libslidectl.so from `folder` (empty: the program's own folder) and resolves every
// export; nullopt when the library cannot be loaded.
std::optional<SlidectlBinding> BindSlidectl(std::string_view folder);

}  // namespace vantric

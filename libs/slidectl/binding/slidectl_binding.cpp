/*
 * Loads libslidectl.so through the platform's generic library binder and resolves the eight
 * exports by their names from the header, each into its matching SlidectlApi field.
 */
#include "libs/slidectl/binding/slidectl_binding.h"

namespace vantric {

std::optional<SlidectlBinding> BindSlidectl(std::string_view folder) {
    return platform::BindLibrary<SlidectlApi>(folder, "slidectl", [](platform::ExportResolver& r, SlidectlApi& a) {
        // Every export is resolved as optional, so a missing one leaves its field null instead of
        // failing the whole bind.
        constexpr auto kOptional = platform::ExportNeed::Optional;
        r.Resolve("InitPPT", a.initPpt, kOptional);
        r.Resolve("Dispos", a.dispos, kOptional);
        r.Resolve("GetOpenedPPTTitles", a.getOpenedPptTitles, kOptional);
        r.Resolve("GetSlideImage", a.getSlideImage, kOptional);
        r.Resolve("SelectSlide", a.selectSlide, kOptional);
        r.Resolve("GetPresentationDetail", a.getPresentationDetail, kOptional);
        r.Resolve("RunPPT", a.runPpt, kOptional);
        r.Resolve("ExitRunPPT", a.exitRunPpt, kOptional);
    });
}

}  // namespace vantric

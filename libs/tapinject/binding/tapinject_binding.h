// The one way programs and tests reach libtapinject.so: the library loaded from a folder and
// its exports resolved by name. Every export is optional: binding fails only when the
// library cannot be loaded, and the caller gives up touch or pen injection when one of its
// three exports is missing. The loader logs the missing library or export.
#pragma once

#include <optional>
#include <string_view>

#include "platform/process/library_binding.h"
#include "tapinject/tapinject.h"

namespace vantric {

// The exports as bound; null where the library lacks one.
struct TapinjectApi {
    UpdateVirtualScreenProc* updateVirtualScreen = nullptr;
    InitTouchProc* initTouch = nullptr;
    SendTapInjectProc* sendTapInject = nullptr;
    DisposeTouchProc* disposeTouch = nullptr;
    InitStylusProc* initStylus = nullptr;
    SendStylusInputProc* sendStylusInput = nullptr;
    DisposeStylusProc* disposeStylus = nullptr;
};

using TapinjectBinding = platform::LibraryBinding<TapinjectApi>;

// Loads libtapinject.so from `folder` (empty: the program's own folder) and resolves every
// export; nullopt when the library cannot be loaded.
std::optional<TapinjectBinding> BindTapinject(std::string_view folder);

}  // namespace vantric

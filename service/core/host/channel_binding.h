// Binding the data-channel library (libchannel.so from the program's own folder) export
// by export.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "common/library_loader.h"
#include "service/core/host/channel_api.h"

namespace vantric::service {

struct ChannelBinding {
    std::unique_ptr<LoadedLibrary> library;
    ChannelApi api;
};

// nullopt (logged) when the library or one of the exports the service cannot run without
// is missing; the others may be null.
std::optional<ChannelBinding> BindChannelLibrary(std::string_view folder);

}  // namespace vantric::service

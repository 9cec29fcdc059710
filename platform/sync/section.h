// A named block of shared memory (`Global\Quorel_EncodingBuffer`, ...), zeroed when created.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/sync/shared_file.h"

namespace vantric::platform {

class Section {
public:
    // Creates a fresh section of `size` bytes; a stale section of that name is replaced.
    // Give ownerUid when another user's process must open it (the mode defaults to 0600).
    static std::optional<Section> Create(std::string_view name, size_t size, const SharedObjectAccess& access = {});
    // Opens an existing section at its own size, which must be at least `requiredSize`;
    // nullopt when it is absent or smaller.
    static std::optional<Section> Open(std::string_view name, size_t requiredSize = 0);

    uint8_t* data() const { return static_cast<uint8_t*>(mapping_.data()); }
    size_t size() const { return mapping_.size(); }

private:
    explicit Section(SharedMapping mapping) : mapping_(std::move(mapping)) {}

    SharedMapping mapping_;
};

}  // namespace vantric::platform

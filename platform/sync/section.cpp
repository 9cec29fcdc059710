/*
 * Creates or opens fixed-size shared memory through the shared-file helpers; creation always
 * replaces and needs no initialiser, since CreateSharedFile starts the new file out zeroed.
 */
#include "platform/sync/section.h"

#include "base/log.h"

namespace vantric::platform {

std::optional<Section> Section::Create(std::string_view name, size_t size, const SharedObjectAccess& access) {
    // A zero size is refused here because OpenSharedFile rejects empty files anyway.
    if (size == 0) {
        VLOG_ERROR("sync", "refusing an empty section '%.*s'", static_cast<int>(name.size()), name.data());
        return std::nullopt;
    }
    auto path = SharedObjectPath(name);
    if (!path) return std::nullopt;
    SharedFile file = CreateSharedFile(*path, size, access, OnExisting::Replace, [](void*) { return true; });
    if (file.error != 0) return std::nullopt;
    return Section(std::move(file.mapping));
}

std::optional<Section> Section::Open(std::string_view name, size_t requiredSize) {
    auto path = SharedObjectPath(name);
    if (!path) return std::nullopt;
    SharedFile file = OpenSharedFile(*path);
    if (file.error != 0) return std::nullopt;
    // With the default requiredSize of 0, any non-empty section passes.
    if (file.mapping.size() < requiredSize) {
        VLOG_ERROR("sync", "section %s holds %zu bytes, %zu needed", path->c_str(), file.mapping.size(), requiredSize);
        return std::nullopt;
    }
    return Section(std::move(file.mapping));
}

}  // namespace vantric::platform

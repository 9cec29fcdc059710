/*
 * Loads shared libraries by folder and short name with dlopen. Each handle is owned by a
 * LoadedLibrary, which looks up exports with dlsym, logs any miss, and calls dlclose on
 * destruction. When no folder is given, the executable's own folder is used.
 */
#include "platform/process/library_loader.h"

#include <dlfcn.h>

#include "base/log.h"
#include "platform/process/exe_path.h"

namespace vantric::platform {

LoadedLibrary::~LoadedLibrary() { dlclose(handle_); }

void* LoadedLibrary::Symbol(const char* name) const {
    void* address = dlsym(handle_, name);
    if (!address) VLOG_WARN("loader", "%s has no export %s", path_.c_str(), name);
    return address;
}

std::unique_ptr<LoadedLibrary> LoadLibraryFromFolder(std::string_view folder, std::string_view name) {
    // An empty folder or name, or a name containing a slash, is refused, so the path always stays
    // lib<name>.so inside the folder. An empty ExeDir also ends here.
    if (folder.empty() || name.empty() || name.find('/') != std::string_view::npos) {
        VLOG_WARN("loader", "refusing to load library '%.*s'", static_cast<int>(name.size()), name.data());
        return nullptr;
    }
    std::string path = std::string(folder) + "/lib" + std::string(name) + ".so";
    // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here rather than
    // at a later call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        VLOG_WARN("loader", "cannot load %s: %s", path.c_str(), dlerror());
        return nullptr;
    }
    return std::make_unique<LoadedLibrary>(handle, std::move(path));
}

std::unique_ptr<LoadedLibrary> LoadLibraryFromExeFolder(std::string_view name) {
    return LoadLibraryFromFolder(ExeDir(), name);
}

std::unique_ptr<LoadedLibrary> LoadLibraryFromFolderOrExeFolder(std::string_view folder, std::string_view name) {
    return folder.empty() ? LoadLibraryFromExeFolder(name) : LoadLibraryFromFolder(folder, name);
}

}  // namespace vantric::platform

// Loading the outside libraries from the program's own folder, never through the search
// path: `<exe dir>/lib<name>.so` by absolute path, resolved export by export. A missing
// library or export makes the feature that needs it do nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vantric::platform {

class LoadedLibrary {
public:
    explicit LoadedLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // The address of an export, or nullptr (logged) when the library lacks it.
    void* Symbol(const char* name) const;
    template <typename Fn>
    Fn* Export(const char* name) const {
        return reinterpret_cast<Fn*>(Symbol(name));
    }
    const std::string& path() const { return path_; }

private:
    void* handle_;
    std::string path_;
};

// name is the library's short name: "channel" loads <exe dir>/libchannel.so.
std::unique_ptr<LoadedLibrary> LoadLibraryFromExeFolder(std::string_view name);
// The same from a given folder (tests, tools that keep libraries elsewhere).
std::unique_ptr<LoadedLibrary> LoadLibraryFromFolder(std::string_view folder, std::string_view name);
// From `folder`, or from the program's own folder when `folder` is empty.
std::unique_ptr<LoadedLibrary> LoadLibraryFromFolderOrExeFolder(std::string_view folder, std::string_view name);

}  // namespace vantric::platform

// Binding an outside library: the library loaded from a folder and its exports resolved by
// name into a struct of typed function pointers, the `Api` of that library's binding.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process/library_loader.h"

namespace vantric::platform {

// A loaded library and its exports as bound; the library keeps the exports valid.
template <typename Api>
struct LibraryBinding {
    std::unique_ptr<LoadedLibrary> library;
    Api api;
};

enum class ExportNeed { Required, Optional };

// Fills a binding's typed slots export by export and remembers the first required export
// the library lacks.
class ExportResolver {
public:
    explicit ExportResolver(const LoadedLibrary& library) : library_(library) {}

    // slot is a function-pointer variable; it is null afterwards when the export is missing.
    template <typename FnPointer>
    void Resolve(const char* name, FnPointer& slot, ExportNeed need = ExportNeed::Required) {
        slot = reinterpret_cast<FnPointer>(library_.Symbol(name));
        if (!slot && need == ExportNeed::Required && missing_.empty()) missing_ = name;
    }
    // The first required export that was missing; empty when none was.
    const std::string& missing() const { return missing_; }

private:
    const LoadedLibrary& library_;
    std::string missing_;
};

// Loads lib<name>.so from `folder` (empty: the program's own folder) and has
// `resolve(ExportResolver&, Api&)` fill the exports. nullopt when the library cannot be
// loaded or lacks a required export; the loader's log names which.
template <typename Api, typename Resolve>
std::optional<LibraryBinding<Api>> BindLibrary(std::string_view folder, std::string_view name, Resolve resolve) {
    LibraryBinding<Api> binding;
    binding.library = LoadLibraryFromFolderOrExeFolder(folder, name);
    if (!binding.library) return std::nullopt;
    ExportResolver resolver(*binding.library);
    resolve(resolver, binding.api);
    if (!resolver.missing().empty()) return std::nullopt;
    return binding;
}

}  // namespace vantric::platform

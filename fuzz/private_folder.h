// A fresh folder under /tmp for one fuzz run, removed with everything in it when the
// fuzzer exits.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vantric::fuzz {

inline std::string PrivateFolder(const char* prefix) {
    // Kept past the static destructors, for the exit handler.
    static std::vector<std::string>* const folders = [] {
        auto* list = new std::vector<std::string>;
        std::atexit([] {
            std::error_code ignored;
            for (const std::string& folder : *folders) std::filesystem::remove_all(folder, ignored);
        });
        return list;
    }();
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    folders->push_back(pattern);
    return pattern;
}

}  // namespace vantric::fuzz

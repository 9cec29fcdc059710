// Keeps the links an archive makes pointing inside its destination. A link's target is
// judged by its words, so it may not pass through any symbolic link: neither one already on
// disk nor one the archive makes later where an earlier target passes.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace vantric::service {

class LinkGuard {
public:
    explicit LinkGuard(std::filesystem::path root);

    // Why a symbolic link at `path` (relative to the root, plain names only) to `target` is
    // refused; null when it may be made. An accepted link's folders are remembered.
    const char* SymlinkRefusal(std::string_view path, std::string_view target);

private:
    bool IsSymlink(const std::string& relative) const;

    std::filesystem::path root_;
    // Folders, relative to the root, that accepted links' targets pass through.
    std::set<std::string> passed_;
};

}  // namespace vantric::service

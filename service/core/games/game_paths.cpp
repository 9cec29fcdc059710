/*
 * Checks the paths in requests: names that must be a single component, and absolute folders that
 * must stay inside a user's root once links are resolved.
 */
#include "service/core/games/game_paths.h"

#include <filesystem>
#include <system_error>

namespace vantric::service {
namespace {

namespace fs = std::filesystem;

bool IsBelow(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    // Compares element by element, so "/home/ab" is not below "/home/a" even though the text
    // starts the same; both paths come in already resolved.
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // the empty element of a trailing '/'
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

}  // namespace

bool IsPlainComponent(std::string_view name) {
    // The view of length 3 makes NUL one of the refused characters.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<std::string> FolderBelow(const std::string& root, std::string_view path) {
    if (root.empty() || path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    fs::path given(path);
    for (const fs::path& part : given)
        if (part == "." || part == "..") return std::nullopt;
    std::error_code error;
    const fs::path realRoot = fs::canonical(root, error);
    if (error) return std::nullopt;
    // The longest existing start of the path, resolved; the rest is created below it.
    fs::path existing = given;
    // For "/r/games/new/x" where only "/r/games" exists, that folder is the one resolved and
    // checked; the walk fails at the file system root, whose parent is itself.
    while (!fs::exists(existing, error)) {
        if (error || existing == existing.parent_path()) return std::nullopt;
        existing = existing.parent_path();
    }
    const fs::path resolved = fs::canonical(existing, error);
    if (error || !IsBelow(resolved, realRoot)) return std::nullopt;
    std::string out = given.lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace vantric::service

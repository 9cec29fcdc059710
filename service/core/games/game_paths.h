// The names and folders of the game library as outside requests and the index give them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantric::service {

// One plain path component: not empty, not "." or "..", without '/', '\' or NUL.
bool IsPlainComponent(std::string_view name);

// The folder a request names, when it lies at or below root: an absolute path without "."
// or ".." components whose existing part, with its links resolved, stays below the resolved
// root. The path as given (without a trailing '/'); nullopt otherwise. Runs with the
// caller's rights, so a folder the caller cannot see is refused.
std::optional<std::string> FolderBelow(const std::string& root, std::string_view path);

}  // namespace vantric::service

/*
 * Decides whether a symbolic link that an archive wants to make stays inside the extraction root.
 * It walks the target word by word from the link's folder and asks the disk only whether each
 * folder passed is itself a link. Folders that accepted targets pass through are kept in passed_,
 * so later links cannot be placed on them.
 */
#include "service/core/games/link_guard.h"

#include <system_error>
#include <vector>

namespace vantric::service {
namespace {

namespace fs = std::filesystem;

std::string Join(const std::vector<std::string>& parts) {
    std::string text;
    // Join({"a", "b"}) gives "a/b".
    for (const std::string& part : parts) text += (text.empty() ? "" : "/") + part;
    return text;
}

}  // namespace

LinkGuard::LinkGuard(fs::path root) : root_(std::move(root)) {}

bool LinkGuard::IsSymlink(const std::string& relative) const {
    std::error_code error;
    // symlink_status does not follow the final link; a path that cannot be examined counts as no
    // link.
    return fs::is_symlink(fs::symlink_status(root_ / relative, error));
}

const char* LinkGuard::SymlinkRefusal(std::string_view path, std::string_view target) {
    if (target.empty() || target.front() == '/') return "it is a link leading out of the folder";
    const std::string self = fs::path(path).lexically_normal().string();
    if (passed_.contains(self)) return "it is a link where an earlier link's target passes";
    std::vector<std::string> words;
    // For path "d/l" and target "../x", the words are d, .., x, which end at x in the root;
    // "../../x" would leave the root.
    for (const fs::path& part : fs::path(path).parent_path()) words.push_back(part.string());
    for (const fs::path& part : fs::path(target)) words.push_back(part.string());
    // Walks the target word by word from the link's folder; every folder passed on the way
    // must be a real one, so that the words mean what the disk does.
    std::vector<std::string> at;
    std::vector<std::string> passed;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.empty() || word == ".") continue;
        if (word == "..") {
            if (at.empty()) return "it is a link leading out of the folder";
            at.pop_back();
            continue;
        }
        at.push_back(word);
        // The last word is the target itself and is neither checked nor remembered.
        if (i + 1 == words.size()) break;
        const std::string folder = Join(at);
        if (folder == self) return "it is a link whose target passes through itself";
        if (IsSymlink(folder)) return "it is a link whose target passes through another link";
        passed.push_back(folder);
    }
    // Folders are remembered only once the link is accepted.
    passed_.insert(passed.begin(), passed.end());
    return nullptr;
}

}  // namespace vantric::service

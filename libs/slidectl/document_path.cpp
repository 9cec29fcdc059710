/*
 * Finds the document a presentation window shows by reading the links in /proc/<pid>/fd of the
 * window's process. Each absolute link target that is a regular file whose name begins the title
 * is collected, and a path is returned only when exactly one distinct file matches.
 */
#include "document_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

namespace slidectl {
namespace {

// For "deck.odp - LibreOffice Impress", the name "deck.odp" matches because the rest is " -
// LibreOffice Impress"; "deck.od" fails because the rest is "p - …". An empty name never matches.
bool TitleNamesFile(const std::string& title, const std::string& name) {
    if (name.empty() || title.compare(0, name.size(), name) != 0) return false;
    const std::string_view rest = std::string_view(title).substr(name.size());
    return rest.empty() || rest.starts_with(" - ");
}

}  // namespace

std::optional<std::string> OpenDocumentPath(pid_t pid, const std::string& title) {
    if (pid <= 0) return std::nullopt;
    const std::string process = "/proc/" + std::to_string(pid);
    struct stat owner {};
    // Only a process of this user: its windows may claim any id.
    if (stat(process.c_str(), &owner) != 0 || owner.st_uid != geteuid()) return std::nullopt;
    // The set counts a file once even when several descriptors hold it open.
    std::set<std::string> matches;
    std::error_code error;
    // If the fd folder cannot be read, the loop runs zero times and nothing matches.
    for (const auto& entry : std::filesystem::directory_iterator(process + "/fd", error)) {
        std::error_code linkError;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), linkError);
        // Targets that are not absolute paths, such as sockets and pipes, are skipped.
        if (linkError || !target.is_absolute()) continue;
        struct stat file {};
        if (stat(target.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) continue;
        if (TitleNamesFile(title, target.filename().string())) matches.insert(target.string());
    }
    // No match, or two different files, gives none.
    if (matches.size() != 1) return std::nullopt;
    return *matches.begin();
}

}  // namespace slidectl

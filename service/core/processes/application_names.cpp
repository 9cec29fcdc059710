/*
 * Builds a lookup from a program's base name to the display name of the desktop entry that starts
 * it. Load walks the folders in the given order, reading each folder's .desktop files in sorted
 * path order. ProgramOf reduces each Exec value to a base name. emplace keeps the first entry seen
 * for a program, so an earlier folder or an earlier-sorting file wins. NameOf searches with a
 * string_view through the transparent comparator, without building a string.
 */
#include "service/core/processes/application_names.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/desktop/desktop_entry.h"

namespace vantric::service {
namespace {

// Entries are small; anything larger is not one.
constexpr std::uintmax_t kMaxEntryBytes = 256 * 1024;

}  // namespace

std::string ApplicationNames::ProgramOf(std::string_view exec) {
    bool afterEnv = false;
    for (const std::string& word : SplitExec(exec)) {
        if (word.empty()) continue;
        const std::string base = std::filesystem::path(word).filename().string();
        // The env check uses the base name, so "/usr/bin/env" counts too. For example, "env LANG=C
        // -i /usr/bin/gedit %U" yields "gedit".
        if (!afterEnv && base == "env") {
            afterEnv = true;
            continue;
        }
        // Assignments and options are skipped only after env. Before env, a word such as "A=b"
        // would be returned as the program.
        if (afterEnv && (word.find('=') != std::string::npos || word.front() == '-')) continue;
        return base;
    }
    return {};
}

ApplicationNames ApplicationNames::Load(const std::vector<std::string>& folders) {
    ApplicationNames names;
    for (const std::string& folder : folders) {
        std::error_code error;
        std::vector<std::filesystem::path> files;
        // With the error_code overload, a missing or unreadable folder yields no entries instead
        // of throwing.
        for (const auto& file : std::filesystem::directory_iterator(folder, error)) {
            std::error_code fileError;
            if (file.path().extension() == ".desktop" && file.is_regular_file(fileError) &&
                file.file_size(fileError) <= kMaxEntryBytes && !fileError)
                files.push_back(file.path());
        }
        std::sort(files.begin(), files.end());  // the same choice on every load
        for (const std::filesystem::path& file : files) {
            const auto entry = ReadDesktopEntry(file.string());
            if (!entry) continue;
            const auto value = [&entry](const char* key) {
                const auto found = entry->find(key);
                return found == entry->end() ? std::string() : found->second;
            };
            const std::string name = value("Name");
            const std::string program = ProgramOf(value("Exec"));
            // Entries that are hidden, unnamed, or whose Exec names no program never enter the
            // map.
            if (value("Hidden") == "true" || name.empty() || program.empty()) continue;
            names.names_.emplace(program, name);  // the first folder's entry stays
        }
    }
    return names;
}

std::optional<std::string> ApplicationNames::NameOf(std::string_view executable) const {
    const auto found = names_.find(executable);
    if (found == names_.end()) return std::nullopt;
    return found->second;
}

}  // namespace vantric::service

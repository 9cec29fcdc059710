/*
 * Finds the XDG user folders by reading user-dirs.dirs, falling back to the English defaults under
 * $HOME, and writes them into the settings copy's UTF-16 fields, creating each folder where
 * needed. XdgUserFolder resolves one name. FillUserFolders resolves each field through it, creates
 * the folder and stores the path, so a field whose folder cannot be found or made keeps its value.
 */
#include "app/shell/user_folders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/utf16.h"

namespace vantric::app {
namespace {

std::string Home() {
    const char* home = std::getenv("HOME");
    // An unset HOME and an empty HOME both give the empty string, which callers treat as having no
    // home.
    return home && *home ? home : "";
}

// The default English folder of each name, as xdg-user-dirs makes it.
std::string_view DefaultFolder(std::string_view name) {
    if (name == "DESKTOP") return "Desktop";
    if (name == "PICTURES") return "Pictures";
    if (name == "DOCUMENTS") return "Documents";
    if (name == "DOWNLOAD") return "Downloads";
    if (name == "MUSIC") return "Music";
    if (name == "VIDEOS") return "Videos";
    return {};
}

// A value of user-dirs.dirs: "$HOME/Pictures" or "/absolute" in double quotes.
std::optional<std::string> ParseUserDirValue(std::string_view value, const std::string& home) {
    // A value without surrounding double quotes is refused, so the caller goes on to the next
    // matching line.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    value = value.substr(1, value.size() - 2);
    std::string path;
    if (value.starts_with("$HOME")) {
        path = home;
        // Drops the five characters of "$HOME": with home "/home/a", "$HOME/Pictures" becomes
        // "/home/a/Pictures".
        value.remove_prefix(5);
    } else if (!value.starts_with("/")) {
        return std::nullopt;
    }
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        path.push_back(value[i]);
    }
    return path;
}

std::optional<std::string> FolderMade(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // Success is judged by the folder existing afterwards, not by ec.
    if (!std::filesystem::is_directory(path, ec)) return std::nullopt;
    return path;
}

template <size_t N>
void Store(char16_t (&field)[N], const std::optional<std::string>& path) {
    if (path) CopyToField(field, Utf8ToUtf16(*path));
}

}  // namespace

std::optional<std::string> XdgUserFolder(std::string_view name) {
    const std::string home = Home();
    if (home.empty()) return std::nullopt;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::ifstream file((config && *config ? std::string(config) : home + "/.config") + "/user-dirs.dirs");
    const std::string key = "XDG_" + std::string(name) + "_DIR=";
    std::string line;
    // The first matching line with a usable value wins. A file that cannot be opened yields no
    // lines, and the lookup goes straight to the default.
    while (std::getline(file, line)) {
        if (!line.starts_with(key)) continue;
        if (std::optional<std::string> path = ParseUserDirValue(std::string_view(line).substr(key.size()), home))
            return path;
    }
    const std::string_view fallback = DefaultFolder(name);
    // Names outside the six known ones have no default.
    if (fallback.empty()) return std::nullopt;
    return home + "/" + std::string(fallback);
}

void FillUserFolders(UserFolders& folders) {
    const auto made = [](std::string_view name) -> std::optional<std::string> {
        const std::optional<std::string> path = XdgUserFolder(name);
        return path ? FolderMade(*path) : std::nullopt;
    };
    // Resolved once and stored in both the save path and the pictures field.
    const std::optional<std::string> pictures = made("PICTURES");
    Store(folders.szPicSavePath, pictures);
    std::optional<std::string> data;
    if (const char* xdgData = std::getenv("XDG_DATA_HOME"); xdgData && *xdgData) {
        data = FolderMade(xdgData);
    } else if (!Home().empty()) {
        data = FolderMade(Home() + "/.local/share");
    }
    // Appended only when the data base folder exists or could be made.
    if (data) *data += "/Quorel/Vantric";
    Store(folders.specialFolderAppData, data);
    Store(folders.specialFolderDesktop, made("DESKTOP"));
    Store(folders.specialFolderPictures, pictures);
    Store(folders.specialFolderDocuments, made("DOCUMENTS"));
    Store(folders.specialFolderDownloads, made("DOWNLOAD"));
    Store(folders.specialFolderMusic, made("MUSIC"));
    Store(folders.specialFolderVideos, made("VIDEOS"));
}

}  // namespace vantric::app

/*
 * Provides the desktop-entry helpers: quoting and escaping for Exec values, the XDG application
 * folders, and finding the default application of a menu category. A category first maps to a MIME
 * type, whose default is looked up in the mimeapps.list files. Failing that, the visible entries
 * in the application folders that list the category are scanned, and the one with the smallest
 * file name wins. Environment variables fall back to the XDG default values when they are unset or
 * empty.
 */
#include "app/shell/desktop_entry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace vantric::app {
namespace {

std::string Env(const char* name, std::string fallback) {
    const char* v = std::getenv(name);
    // An empty value counts as unset, so XDG_CONFIG_HOME="" falls back the same way a missing one
    // does.
    return v && *v ? std::string(v) : fallback;
}

std::string Home() { return Env("HOME", "/"); }

std::vector<std::string> SplitList(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    // Empty pieces are dropped, so "a::b" and trailing separators give only the non-empty parts.
    while (std::getline(in, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// The MIME type whose default application stands for a category.
std::string_view MimeTypeFor(std::string_view category) {
    if (category == "FileManager") return "inode/directory";
    if (category == "Player") return "audio/mpeg";
    if (category == "Spreadsheet") return "application/vnd.oasis.opendocument.spreadsheet";
    // Categories without a MIME type go straight to the folder scan.
    return {};
}

// The desktop file named in the [Default Applications] group of the mimeapps.list files.
std::optional<std::string> MimeDefault(std::string_view mimeType) {
    // The lists are read in order: the user's config, then each config dir, then the application
    // folders. The first matching line that names an existing file wins.
    std::vector<std::string> lists = {Env("XDG_CONFIG_HOME", Home() + "/.config") + "/mimeapps.list"};
    for (const std::string& dir : SplitList(Env("XDG_CONFIG_DIRS", "/etc/xdg"), ':'))
        lists.push_back(dir + "/mimeapps.list");
    for (const std::string& dir : ApplicationFolders()) lists.push_back(dir + "/mimeapps.list");
    for (const std::string& list : lists) {
        // A missing list file simply reads no lines.
        std::ifstream file(list);
        std::string line;
        bool inDefaults = false;
        while (std::getline(file, line)) {
            const std::string_view l = TrimEntryLine(line);
            if (!l.empty() && l.front() == '[') {
                // Every section header resets the state, so only keys inside [Default
                // Applications] count.
                inDefaults = l == "[Default Applications]";
                continue;
            }
            const size_t eq = l.find('=');
            if (!inDefaults || eq == std::string_view::npos || TrimEntryLine(l.substr(0, eq)) != mimeType) continue;
            // Each desktop id in the value is tried in order, and for each id the folders in
            // order, returning the first file that exists. An id whose file is missing everywhere
            // falls through to the next id. For inode/directory=a.desktop;b.desktop; the ids tried
            // are a.desktop, then b.desktop.
            for (const std::string& id : SplitList(std::string(TrimEntryLine(l.substr(eq + 1))), ';'))
                for (const std::string& dir : ApplicationFolders())
                    if (std::filesystem::exists(dir + "/" + id)) return dir + "/" + id;
        }
    }
    return std::nullopt;
}

bool Visible(const std::map<std::string, std::string>& entry) {
    const auto flag = [&](const char* key) {
        const auto it = entry.find(key);
        return it != entry.end() && it->second == "true";
    };
    const auto type = entry.find("Type");
    // An entry needs Type=Application and an Exec key. NoDisplay or Hidden hide it only when set
    // to exactly "true".
    return !flag("NoDisplay") && !flag("Hidden") && type != entry.end() && type->second == "Application" &&
           entry.count("Exec");
}

bool HasCategory(const std::map<std::string, std::string>& entry, std::string_view category) {
    const auto it = entry.find("Categories");
    if (it == entry.end()) return false;
    // Categories is a semicolon list, and the match is exact and case-sensitive.
    for (const std::string& c : SplitList(it->second, ';'))
        if (c == category) return true;
    return false;
}

}  // namespace

std::string QuoteExecArgument(std::string_view argument) {
    // An argument with none of the reserved characters goes unquoted. An empty argument always
    // gets quotes, giving "".
    if (!argument.empty() && argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`%") == std::string_view::npos)
        return std::string(argument);
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
        if (c == '%') out.push_back('%');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string EscapeDesktopValue(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            // This is the second layer of escaping, for string values of the desktop file, and is
            // separate from the Exec quoting.
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::vector<std::string> ApplicationFolders() {
    // The user's data folder comes first, so it ranks above the system folders.
    std::vector<std::string> folders = {Env("XDG_DATA_HOME", Home() + "/.local/share") + "/applications"};
    for (const std::string& dir : SplitList(Env("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':'))
        folders.push_back(dir + "/applications");
    return folders;
}

std::optional<std::string> DefaultApplicationFor(std::string_view category) {
    // A MIME default, when found, takes precedence over the category scan.
    if (const std::string_view mime = MimeTypeFor(category); !mime.empty())
        if (std::optional<std::string> file = MimeDefault(mime)) return file;
    // An entry id found in a more important folder hides the same id further down.
    std::set<std::string> seen;
    std::optional<std::string> best;
    std::string bestId;
    for (const std::string& folder : ApplicationFolders()) {
        std::error_code ec;
        for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
            const std::string id = item.path().filename().string();
            // An id enters seen before its file is read. A higher folder's file therefore hides
            // the same id below it, even when that file is hidden or lacks the category.
            if (item.path().extension() != ".desktop" || !seen.insert(id).second) continue;
            const auto entry = ReadDesktopEntry(item.path().string());
            if (!entry || !Visible(*entry) || !HasCategory(*entry, category)) continue;
            // Among the candidates, the lexicographically smallest id wins, whatever the folder
            // order or directory listing order.
            if (!best || id < bestId) {
                best = item.path().string();
                bestId = id;
            }
        }
    }
    return best;
}

}  // namespace vantric::app

#include "app/shell/desktop_entry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace vantric::app {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string UnescapeValue(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out.push_back(value[i]);
            continue;
        }
        switch (value[++i]) {
            case 's': out.push_back(' '); break;
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case '\\': out.push_back('\\'); break;
            default: out.push_back('\\'); out.push_back(value[i]); break;
        }
    }
    return out;
}

std::string Env(const char* name, std::string fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

std::string Home() { return Env("HOME", "/"); }

std::vector<std::string> SplitList(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// The MIME type whose default application stands for a category.
std::string_view MimeTypeFor(std::string_view category) {
    if (category == "FileManager") return "inode/directory";
    if (category == "Player") return "audio/mpeg";
    if (category == "Spreadsheet") return "application/vnd.oasis.opendocument.spreadsheet";
    return {};
}

// The desktop file named in the [Default Applications] group of the mimeapps.list files.
std::optional<std::string> MimeDefault(std::string_view mimeType) {
    std::vector<std::string> lists = {Env("XDG_CONFIG_HOME", Home() + "/.config") + "/mimeapps.list"};
    for (const std::string& dir : SplitList(Env("XDG_CONFIG_DIRS", "/etc/xdg"), ':')) lists.push_back(dir + "/mimeapps.list");
    for (const std::string& dir : ApplicationFolders()) lists.push_back(dir + "/mimeapps.list");
    for (const std::string& list : lists) {
        std::ifstream file(list);
        std::string line;
        bool inDefaults = false;
        while (std::getline(file, line)) {
            const std::string_view l = Trim(line);
            if (!l.empty() && l.front() == '[') {
                inDefaults = l == "[Default Applications]";
                continue;
            }
            const size_t eq = l.find('=');
            if (!inDefaults || eq == std::string_view::npos || Trim(l.substr(0, eq)) != mimeType) continue;
            for (const std::string& id : SplitList(std::string(Trim(l.substr(eq + 1))), ';'))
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
    return !flag("NoDisplay") && !flag("Hidden") && type != entry.end() && type->second == "Application" &&
           entry.count("Exec");
}

bool HasCategory(const std::map<std::string, std::string>& entry, std::string_view category) {
    const auto it = entry.find("Categories");
    if (it == entry.end()) return false;
    for (const std::string& c : SplitList(it->second, ';'))
        if (c == category) return true;
    return false;
}

}  // namespace

std::map<std::string, std::string> ParseDesktopEntry(std::string_view text) {
    std::map<std::string, std::string> keys;
    bool inGroup = false;
    size_t pos = 0;
    while (pos <= text.size()) {
        const size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        const size_t eq = line.find('=');
        if (!inGroup || eq == std::string_view::npos) continue;
        const std::string_view key = Trim(line.substr(0, eq));
        if (key.find('[') != std::string_view::npos) continue;
        keys.emplace(std::string(key), UnescapeValue(Trim(line.substr(eq + 1))));
    }
    return keys;
}

std::optional<std::map<std::string, std::string>> ReadDesktopEntry(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return ParseDesktopEntry(text);
}

std::vector<std::string> SplitExec(std::string_view exec) {
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size()) {
                current.push_back(exec[++i]);
            } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
                current.push_back(exec[++i]);
            } else {
                current.push_back(c);
            }
            continue;
        }
        if (c == ' ' || c == '\t') {
            if (inArgument) args.push_back(current);
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == '"') {
            quoted = true;
        } else if (c == '%' && i + 1 < exec.size()) {
            if (exec[++i] == '%') current.push_back('%');
        } else {
            current.push_back(c);
        }
    }
    if (quoted) return {};
    if (inArgument && !current.empty()) args.push_back(current);
    return args;
}

std::string QuoteExecArgument(std::string_view argument) {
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
    std::vector<std::string> folders = {Env("XDG_DATA_HOME", Home() + "/.local/share") + "/applications"};
    for (const std::string& dir : SplitList(Env("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':'))
        folders.push_back(dir + "/applications");
    return folders;
}

std::optional<std::string> DefaultApplicationFor(std::string_view category) {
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
            if (item.path().extension() != ".desktop" || !seen.insert(id).second) continue;
            const auto entry = ReadDesktopEntry(item.path().string());
            if (!entry || !Visible(*entry) || !HasCategory(*entry, category)) continue;
            if (!best || id < bestId) {
                best = item.path().string();
                bestId = id;
            }
        }
    }
    return best;
}

}  // namespace vantric::app

/*
 * Reads desktop entries line by line: ParseDesktopEntry trims each line, tracks whether it lies
 * inside the [Desktop Entry] group, and stores the unescaped values of its unlocalised keys, while
 * ReadDesktopEntry feeds it a whole file. SplitExec separately turns an Exec value into arguments
 * in a single pass over quotes and field codes.
 */
#include "common/desktop/desktop_entry.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace vantric {
namespace {

std::string UnescapeValue(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the end of the value is kept as it is.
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
            // An unknown escape keeps both characters, so \x stays \x.
            default:
                out.push_back('\\');
                out.push_back(value[i]);
                break;
        }
    }
    return out;
}

}  // namespace

std::string_view TrimEntryLine(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::map<std::string, std::string> ParseDesktopEntry(std::string_view text) {
    std::map<std::string, std::string> keys;
    bool inGroup = false;
    size_t pos = 0;
    // The <= lets the final line without a newline be parsed; find then returns npos and min
    // clamps it to the text's end.
    while (pos <= text.size()) {
        const size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = TrimEntryLine(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other group header ends the group; a later [Desktop Entry] header reopens it.
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        const size_t eq = line.find('=');
        if (!inGroup || eq == std::string_view::npos) continue;
        const std::string_view key = TrimEntryLine(line.substr(0, eq));
        if (key.find('[') != std::string_view::npos) continue;
        // emplace keeps the first value when a key repeats.
        keys.emplace(std::string(key), UnescapeValue(TrimEntryLine(line.substr(eq + 1))));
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
    // The last argument is added only when it holds characters.
    if (inArgument && !current.empty()) args.push_back(current);
    return args;
}

}  // namespace vantric

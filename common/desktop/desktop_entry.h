// Freedesktop desktop entries (.desktop files): the keys of their [Desktop Entry] group and
// the argument vector of their Exec key.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantric {

// The [Desktop Entry] group's keys with their values unescaped; localised keys
// (Name[de]) are skipped.
std::map<std::string, std::string> ParseDesktopEntry(std::string_view text);
std::optional<std::map<std::string, std::string>> ReadDesktopEntry(const std::string& path);

// An Exec value as an argument vector: quoted arguments unquoted, field codes (%f, %U, ...)
// dropped, "%%" kept as "%". Empty for an unterminated quote.
std::vector<std::string> SplitExec(std::string_view exec);

// A line of a desktop entry or of a file of the same form without its surrounding blanks.
std::string_view TrimEntryLine(std::string_view line);

}  // namespace vantric

// Freedesktop desktop entries (.desktop files): the keys of their [Desktop Entry] group and
// the argument vector of their Exec key.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantric::app {

// The [Desktop Entry] group's keys with their values unescaped; localised keys
// (Name[de]) are skipped.
std::map<std::string, std::string> ParseDesktopEntry(std::string_view text);
std::optional<std::map<std::string, std::string>> ReadDesktopEntry(const std::string& path);

// An Exec value as an argument vector: quoted arguments unquoted, field codes (%f, %U, ...)
// dropped, "%%" kept as "%". Empty for an unterminated quote.
std::vector<std::string> SplitExec(std::string_view exec);
// One argument as an Exec value holds it (quoted when it needs to be), before the
// desktop-entry escaping of the value as a whole.
std::string QuoteExecArgument(std::string_view argument);
// A value as a desktop entry stores it (\\, \n, \t, \r escaped).
std::string EscapeDesktopValue(std::string_view value);

// Where desktop entries of installed applications are looked for, most important first:
// $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS/applications.
std::vector<std::string> ApplicationFolders();

// The file of the application that launches for `category` (FileManager, Player,
// Spreadsheet, Calculator, ...): the default application of the MIME type that stands for
// it (mimeapps.list), else the first visible entry of that category by file name.
std::optional<std::string> DefaultApplicationFor(std::string_view category);

}  // namespace vantric::app

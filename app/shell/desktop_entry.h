// Freedesktop desktop entries as the desktop app uses them: Exec arguments and values
// written, the application folders and the default application of a category.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/desktop/desktop_entry.h"

namespace vantric::app {

using vantric::ParseDesktopEntry;
using vantric::ReadDesktopEntry;
using vantric::SplitExec;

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

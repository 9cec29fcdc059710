/*
 * Writes and removes the XDG autostart desktop entry that starts the program in a given folder
 * with "silent". Writing always creates Vantric.desktop in the autostart folder. Removal and the
 * presence check instead take the first entry there, by sorted path, whose Exec program is the
 * target. SwitchAutostartEntry reports the state by searching the folder again after the change,
 * so the settings switch reflects what is on disk rather than what was asked for.
 */
#include "app/shell/autostart.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/shell/desktop_entry.h"
#include "base/log.h"

namespace vantric::app {
namespace {

constexpr char kEntryName[] = "Vantric.desktop";
constexpr char kProgramName[] = "Vantric";

std::string EntryText(const std::string& target) {
    // Quoting comes before escaping. A target such as /opt/my app/Vantric becomes "/opt/my
    // app/Vantric" silent, and EscapeDesktopValue then doubles any backslash that the quoting
    // added.
    const std::string exec = QuoteExecArgument(target) + " silent";
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vantric\n"
           "Comment=\n"
           "Exec=" +
           EscapeDesktopValue(exec) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace

std::string AutostartFolder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/autostart";
    const char* home = std::getenv("HOME");
    // With HOME unset or empty the result is "/.config/autostart", rooted at /.
    return std::string(home && *home ? home : "") + "/.config/autostart";
}

std::string AutostartTarget(const std::string& programFolder) { return programFolder + "/" + kProgramName; }

std::optional<std::string> FindAutostartEntry(const std::string& target) {
    std::vector<std::filesystem::path> entries;
    std::error_code ec;
    // A missing or unreadable folder sets ec and yields no items, so the search ends in nullopt
    // instead of throwing. Sorting makes "first" mean first by path, whatever order the directory
    // lists its files in.
    for (const auto& item : std::filesystem::directory_iterator(AutostartFolder(), ec)) entries.push_back(item.path());
    std::sort(entries.begin(), entries.end());
    for (const auto& path : entries) {
        const auto entry = ReadDesktopEntry(path.string());
        if (!entry) continue;
        const auto exec = entry->find("Exec");
        if (exec == entry->end()) continue;
        const std::vector<std::string> args = SplitExec(exec->second);
        // Only the program word of Exec is compared, as an exact string, and later words such as
        // "silent" are ignored. An entry that names the same file by a different path does not
        // match.
        if (!args.empty() && args.front() == target) return path.string();
    }
    return std::nullopt;
}

bool SetAutostartEntry(bool enable, const std::string& programFolder) {
    const std::string target = AutostartTarget(programFolder);
    if (!enable) {
        const std::optional<std::string> found = FindAutostartEntry(target);
        // With no entry there is nothing to remove, which counts as success.
        if (!found) return true;
        std::error_code ec;
        // remove returns false without an error when the file is already gone; only a set error
        // code counts as a failure.
        if (!std::filesystem::remove(*found, ec) && ec) {
            VLOG_WARN("autostart", "cannot remove %s: %s", found->c_str(), ec.message().c_str());
            return false;
        }
        return true;
    }
    const std::string folder = AutostartFolder();
    std::error_code ec;
    // Errors here are ignored; a folder that cannot be made shows up as the write below failing.
    std::filesystem::create_directories(folder, ec);
    // The file name is fixed, so enabling twice overwrites one file. An existing entry for the
    // same target under another name is left as it is.
    const std::string path = folder + "/" + kEntryName;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << EntryText(target);
    file.close();
    // The stream is checked after close, so a failure while flushing also counts.
    if (!file) {
        VLOG_WARN("autostart", "cannot write %s", path.c_str());
        return false;
    }
    return true;
}

bool SwitchAutostartEntry(bool enable, const std::string& programFolder) {
    if (!SetAutostartEntry(enable, programFolder))
        VLOG_WARN("autostart", "the autostart entry could not be %s", enable ? "written" : "removed");
    // The result is read back from disk, so it can be true after a failed write when an older
    // entry for the target still exists.
    return FindAutostartEntry(AutostartTarget(programFolder)).has_value();
}

std::function<bool(bool enable)> AutostartSwitchFor(const std::string& programFolder) {
    // programFolder is captured by value, so the switch does not depend on the caller's string
    // staying alive.
    return [programFolder](bool enable) { return SwitchAutostartEntry(enable, programFolder); };
}

}  // namespace vantric::app

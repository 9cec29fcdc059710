// The names installed applications show, from their freedesktop desktop entries
// (<folder>/*.desktop), looked up by the base name of the program their Exec line starts.
// The process list describes a process by it, as a desktop's task manager would.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantric::service {

// Where the system's applications keep their entries.
inline const std::vector<std::string> kSystemApplicationFolders = {"/usr/local/share/applications",
                                                                   "/usr/share/applications"};

class ApplicationNames {
public:
    // Reads the entries of the folders; an earlier folder wins for the same program.
    static ApplicationNames Load(const std::vector<std::string>& folders);
    // The Name of the [Desktop Entry] group of an entry that starts `executable` (a base
    // name); none when no entry does.
    std::optional<std::string> NameOf(std::string_view executable) const;

    // The base name of the program an Exec value starts ("env VAR=x prog ..." starts prog);
    // empty when there is none.
    static std::string ProgramOf(std::string_view exec);

private:
    std::map<std::string, std::string, std::less<>> names_;
};

}  // namespace vantric::service

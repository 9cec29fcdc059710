// What the desktop app does on the user's desktop for the service: open files, start and
// show programs and folders, and the session actions. The real actions start desktop tools
// (xdg-open, loginctl, xset) with argument vectors, never through a shell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantric::app {

// ShellExecute-style results: above 32 means started.
inline constexpr uint32_t kShellStarted = 42;
inline constexpr uint32_t kShellFileNotFound = 2;
inline constexpr uint32_t kShellNoAssociation = 31;

class DesktopActions {
public:
    virtual ~DesktopActions() = default;
    // The file with its default application; `folder` is the working folder (may be empty).
    virtual void OpenFile(const std::string& path, const std::string& folder) = 0;
    // The program with its arguments, started in `folder`.
    virtual void LaunchProgram(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& folder) = 0;
    // A file-manager window on the path.
    virtual void ShowInFileManager(const std::string& path) = 0;
    virtual void MonitorsOff() = 0;
    virtual void LockSession() = 0;
    virtual void LogOff() = 0;
    // A verb on a file ("open", "runas", ...); the result above 32 when something started.
    virtual uint32_t Execute(const std::string& verb, const std::string& file, const std::string& parameters,
                             const std::string& folder) = 0;
    // The desktop's default application of a freedesktop menu category (FileManager opens
    // the home folder); kShellNoAssociation (logged) when the desktop has none.
    virtual uint32_t LaunchCategory(const std::string& category) = 0;
};

}  // namespace vantric::app

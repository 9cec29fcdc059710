// The desktop actions through desktop tools, each started detached with an argument vector:
// xdg-open for files and folders, loginctl for the session, xset for the monitors, pkexec
// for "runas".
#pragma once

#include <QString>
#include <QStringList>

#include "app/shell/desktop_actions.h"

namespace vantric::desktop {

class QtDesktopActions : public app::DesktopActions {
public:
    void OpenFile(const std::string& path, const std::string& folder) override;
    void LaunchProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder) override;
    void ShowInFileManager(const std::string& path) override;
    void MonitorsOff() override;
    void LockSession() override;
    void LogOff() override;
    uint32_t Execute(const std::string& verb, const std::string& file, const std::string& parameters,
                     const std::string& folder) override;
    uint32_t LaunchCategory(const std::string& category) override;

private:
    // kShellStarted when the program started, else kShellNoAssociation (logged).
    uint32_t Start(const QString& program, const QStringList& arguments, const QString& folder = {});
};

}  // namespace vantric::desktop

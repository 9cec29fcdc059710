/*
 * Carries out the shell's desktop actions by starting desktop tools detached through Start, which
 * maps success to kShellStarted and failure to kShellNoAssociation. Execute maps a verb and file
 * to a tool, and LaunchCategory runs the Exec command of the desktop's default application.
 */
#include "app/desktop/qt_desktop_actions.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cstdlib>

#include "app/shell/app_message_dispatcher.h"
#include "app/shell/desktop_entry.h"
#include "base/log.h"

namespace vantric::desktop {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QStringList QList(const std::vector<std::string>& words) {
    QStringList list;
    for (const std::string& w : words) list << Q(w);
    return list;
}

bool IsUrl(const std::string& file) { return file.find("://") != std::string::npos; }

}  // namespace

uint32_t QtDesktopActions::Start(const QString& program, const QStringList& arguments, const QString& folder) {
    if (QProcess::startDetached(program, arguments, folder)) return app::kShellStarted;
    VLOG_WARN("desktop", "cannot start %s", program.toStdString().c_str());
    return app::kShellNoAssociation;
}

void QtDesktopActions::OpenFile(const std::string& path, const std::string& folder) {
    Start("xdg-open", {Q(path)}, Q(folder));
}

void QtDesktopActions::LaunchProgram(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::string& folder) {
    Start(Q(program), QList(arguments), Q(folder));
}

void QtDesktopActions::ShowInFileManager(const std::string& path) {
    const QFileInfo info(Q(path));
    // For a folder xdg-open opens that folder; for a file it opens the folder holding it.
    Start("xdg-open", {info.isDir() ? info.absoluteFilePath() : info.absolutePath()});
}

void QtDesktopActions::MonitorsOff() { Start("xset", {"dpms", "force", "off"}); }

void QtDesktopActions::LockSession() { Start("loginctl", {"lock-session"}); }

void QtDesktopActions::LogOff() {
    const char* session = std::getenv("XDG_SESSION_ID");
    // An unset or empty XDG_SESSION_ID falls back to loginctl's "self" session.
    Start("loginctl", {"terminate-session", session && *session ? QString(session) : QString("self")});
}

uint32_t QtDesktopActions::Execute(const std::string& verb, const std::string& file, const std::string& parameters,
                                   const std::string& folder) {
    const QStringList arguments = QList(app::SplitCommandLine(parameters));
    // runas hands the file and its parameters to pkexec without checking the file exists.
    if (verb == "runas") return Start("pkexec", QStringList{Q(file)} + arguments, Q(folder));
    // An empty verb counts as open; any verb but open, explore or runas is refused.
    if (!verb.empty() && verb != "open" && verb != "explore") return app::kShellNoAssociation;
    if (IsUrl(file)) return Start("xdg-open", {Q(file)});
    const QFileInfo info(Q(file));
    if (!info.exists()) return app::kShellFileNotFound;
    // Example: open on /usr/bin/xterm starts xterm with the parameters; explore on it goes to
    // xdg-open instead, without parameters.
    if (info.isFile() && info.isExecutable() && verb != "explore")
        return Start(info.absoluteFilePath(), arguments, Q(folder));
    return Start("xdg-open", {info.absoluteFilePath()}, Q(folder));
}

uint32_t QtDesktopActions::LaunchCategory(const std::string& category) {
    if (category == "FileManager") return Start("xdg-open", {QDir::homePath()});
    const std::optional<std::string> entryFile = app::DefaultApplicationFor(category);
    if (!entryFile) {
        VLOG_WARN("desktop", "no application of the category %s on this desktop", category.c_str());
        return app::kShellNoAssociation;
    }
    const auto entry = app::ReadDesktopEntry(*entryFile);
    const std::vector<std::string> command =
        entry && entry->count("Exec") ? app::SplitExec(entry->at("Exec")) : std::vector<std::string>{};
    if (command.empty()) {
        VLOG_WARN("desktop", "%s has no command to start", entryFile->c_str());
        return app::kShellNoAssociation;
    }
    // The first Exec word is the program, the rest its arguments.
    return Start(Q(command.front()), QList({command.begin() + 1, command.end()}), QDir::homePath());
}

}  // namespace vantric::desktop

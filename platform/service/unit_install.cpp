/*
 * Writes and removes a systemd unit file for the service. BuildUnitText produces the unit text.
 * InstallUnit creates the file exclusively and links it into the target's .wants folder, and it
 * removes the file again if the write or the link fails. UninstallUnit removes the link, then the
 * file. The effective uid at call time decides between a system unit and a user unit, and so the
 * target and its .wants folder; after either change systemd is asked to reload only when it runs
 * and unitDir is its own unit folder.
 */
#include "platform/service/unit_install.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "base/log.h"

extern char** environ;

namespace vantric::platform {
namespace {

namespace fs = std::filesystem;

std::string UnitFileName() { return std::string(kServiceName) + ".service"; }

const char* TargetName(bool systemUnit) { return systemUnit ? "multi-user.target" : "default.target"; }

// A root service installs a system unit; any other user a unit of its own user manager.
bool IsSystemUnit() { return geteuid() == 0; }

UnitResult Fail(UnitStep step, int error) { return UnitResult{step, error}; }

bool MakeFolders(const std::string& dir, int& error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        error = ec.value();
        return false;
    }
    // create_directories also succeeds on an existing folder, so write access is checked
    // separately, and a read-only folder is reported as a Folder failure rather than a Write one.
    if (access(dir.c_str(), W_OK) != 0) {
        error = errno;
        return false;
    }
    return true;
}

// systemd reads the folder only when it runs and the folder is one of its own.
void ReloadSystemdIfWatching(const std::string& unitDir, bool systemUnit) {
    struct stat st {};
    // /run/systemd/system exists only when systemd runs as the init system, so elsewhere no reload
    // is attempted.
    if (stat("/run/systemd/system", &st) != 0) return;
    std::string own = "/etc/systemd/system";
    if (!systemUnit) {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        const char* home = std::getenv("HOME");
        // A user manager's folder is $XDG_CONFIG_HOME/systemd/user, else
        // $HOME/.config/systemd/user; with neither variable set, no reload happens.
        own = config && *config ? std::string(config) + "/systemd/user"
              : home            ? std::string(home) + "/.config/systemd/user"
                                : std::string();
    }
    std::error_code ec;
    // equivalent compares the actual files, so a differently spelled or symlinked unitDir still
    // matches; an error, such as a missing path, skips the reload.
    if (own.empty() || !fs::equivalent(unitDir, own, ec)) return;
    std::string program = "/bin/systemctl";
    std::string user = "--user";
    std::string verb = "daemon-reload";
    // A system unit runs "systemctl daemon-reload" and a user unit runs "systemctl --user
    // daemon-reload"; in the first case the third slot is null and ends the vector early.
    char* argv[] = {program.data(), systemUnit ? verb.data() : user.data(), systemUnit ? nullptr : verb.data(),
                    nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        VLOG_WARN("service", "cannot run systemctl daemon-reload");
        return;
    }
    int status = 0;
    // The reload is awaited, so systemd has read the change before the caller goes on; its exit
    // status is not examined.
    waitpid(pid, &status, 0);
}

}  // namespace

std::string QuoteExecPath(std::string_view exePath) {
    std::string out = "\"";
    for (char c : exePath) {
        // Example: a"b%c$d becomes "a\"b%%c$$d", since systemd would otherwise read % as a
        // specifier and $ as a variable.
        if (c == '\\' || c == '"') out += '\\';
        if (c == '%') out += '%';
        if (c == '$') out += '$';
        out += c;
    }
    out += '"';
    return out;
}

std::string BuildUnitText(std::string_view exePath, bool systemUnit) {
    for (unsigned char c : exePath) {
        // Control characters, newline included, would break the line-based unit format, so such a
        // path yields empty text, which InstallUnit reports as BadPath.
        if (c < 0x20 || c == 0x7F) return {};
    }
    std::string text;
    text += "[Unit]\n";
    text += "Description=" + std::string(kServiceName) + "\n";
    text += "After=network.target\n\n";
    text += "[Service]\n";
    text += "Type=notify\n";
    text += "ExecStart=" + QuoteExecPath(exePath) + "\n";
    text += "Restart=on-failure\n";
    text += "RestartSec=5\n";
    // Exit code 1 is the tray's Exit (the quit event): it must not be undone by a restart.
    text += "RestartPreventExitStatus=1\n";
    // The folder of a session file where logind does not run (README): made at every start,
    // so a log-in hook always finds it.
    if (systemUnit) text += "ConfigurationDirectory=quorel/session\n";
    text += "\n";
    text += "[Install]\n";
    text += std::string("WantedBy=") + TargetName(systemUnit) + "\n";
    return text;
}

std::string UnitPath(const std::string& unitDir) { return unitDir + "/" + UnitFileName(); }

UnitResult InstallUnit(const std::string& unitDir, std::string_view exePath) {
    const bool systemUnit = IsSystemUnit();
    const std::string text = BuildUnitText(exePath, systemUnit);
    // The text is built before anything touches the disk, so a bad path leaves no folder behind.
    if (text.empty()) return Fail(UnitStep::BadPath, EINVAL);
    int error = 0;
    if (!MakeFolders(unitDir, error)) return Fail(UnitStep::Folder, error);

    const std::string unitPath = UnitPath(unitDir);
    // O_EXCL turns an existing entry at the unit's path into an Exists failure instead of
    // overwriting it.
    const int fd = open(unitPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        const int e = errno;
        return Fail(e == EEXIST ? UnitStep::Exists : UnitStep::Write, e);
    }
    const ssize_t written = write(fd, text.data(), text.size());
    const int writeError = errno;
    // A short or failed write, or a failed close, removes the file again; only a negative write
    // keeps its errno, and every other case is reported as ENOSPC.
    if (close(fd) != 0 || written != static_cast<ssize_t>(text.size())) {
        unlink(unitPath.c_str());
        return Fail(UnitStep::Write, written < 0 ? writeError : ENOSPC);
    }

    const std::string wants = unitDir + "/" + TargetName(systemUnit) + ".wants";
    std::error_code ec;
    fs::create_directories(wants, ec);
    // The link target is relative, "../QuorelService.service", so it resolves inside unitDir
    // wherever that folder lives.
    if (!ec) fs::create_symlink("../" + UnitFileName(), wants + "/" + UnitFileName(), ec);
    // A link that is already there is accepted; any other error from the folder or the link undoes
    // the unit file.
    if (ec && ec != std::errc::file_exists) {
        unlink(unitPath.c_str());
        return Fail(UnitStep::Write, ec.value());
    }
    ReloadSystemdIfWatching(unitDir, systemUnit);
    return {};
}

UnitResult UninstallUnit(const std::string& unitDir) {
    const bool systemUnit = IsSystemUnit();
    struct stat st {};
    // A unitDir that cannot be examined for a reason other than absence is a Folder failure; a
    // missing one falls through and becomes Absent below.
    if (stat(unitDir.c_str(), &st) != 0 && errno != ENOENT) return Fail(UnitStep::Folder, errno);
    const std::string unitPath = UnitPath(unitDir);
    // lstat examines the entry itself, so a symlink at the unit path counts as present, and the
    // link is what gets removed, not its target.
    if (lstat(unitPath.c_str(), &st) != 0) {
        const int e = errno;
        return Fail(e == ENOENT ? UnitStep::Absent : UnitStep::Folder, e);
    }
    const std::string link = unitDir + "/" + TargetName(systemUnit) + ".wants/" + UnitFileName();
    // The link goes first and a missing link is tolerated, so a unit without its link can still be
    // removed.
    if (unlink(link.c_str()) != 0 && errno != ENOENT) return Fail(UnitStep::Remove, errno);
    if (unlink(unitPath.c_str()) != 0) return Fail(UnitStep::Remove, errno);
    ReloadSystemdIfWatching(unitDir, systemUnit);
    return {};
}

}  // namespace vantric::platform

/*
 * Carries out the set-up steps by running drvcheck64, QuorelService, modprobe and systemctl
 * through the context's runner. Success is judged by exit codes, by drvcheck64's closing line, by
 * re-reading the unit file, or by folders under rootDir. context_ is a reference, so the
 * PrecheckContext must outlive the SetupTools. Load checks that both sibling programs are
 * executable before constructing one.
 */
#include "tools/precheck/setup_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/service/unit_install.h"
#include "tools/drvcheck/driver_tool.h"

namespace vantric::precheck {
namespace {

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

SetupTools::SetupTools(const PrecheckContext& context) : context_(context), folder_(ProgramFolder(context)) {}

std::optional<SetupTools> SetupTools::Load(const PrecheckContext& context) {
    const std::string folder = ProgramFolder(context);
    for (const char* program : {kDriverTool, kServiceProgram}) {
        // Both programs must be executable; the first one that is not ends the check with nothing.
        if (access((folder + "/" + program).c_str(), X_OK) != 0) return std::nullopt;
    }
    return SetupTools(context);
}

int SetupTools::Run(const std::vector<std::string>& argv, const platform::RunOptions& options) {
    // A program that cannot start is reported by the runner.
    return context_.run(argv, options).exitCode;
}

bool SetupTools::RunDriverTool(std::vector<std::string> args, std::string_view closingLine) {
    // The runner needs an absolute argv[0], so drvcheck64's full path is put in front of the verb
    // words.
    args.insert(args.begin(), folder_ + "/" + kDriverTool);
    platform::RunOptions options;
    // The session's DISPLAY and XAUTHORITY let drvcheck64 reach the X display even when the
    // checker's own environment lacks them.
    options.environment = context_.sessionDisplay();
    options.captureOutput = true;
    const platform::RunResult result = context_.run(args, options);
    // The captured output is passed on in one piece after the program has ended.
    std::fputs(result.output.c_str(), context_.out);
    // drvcheck64 exits with 0 whatever happened; its closing line tells.
    return result.exitCode == 0 && result.output.find(closingLine) != std::string::npos;
}

bool SetupTools::VerifyDriver() {
    // Success needs a zero exit code and kVerifiedLine somewhere in the output.
    if (RunDriverTool({}, drvcheck::kVerifiedLine)) return true;
    std::fprintf(context_.out, "the input devices (uinput) could not be made usable; %s says why\n", kDriverTool);
    return false;
}

bool SetupTools::UninstallDriver() {
    if (RunDriverTool({"-uninstall"}, drvcheck::kUninstalledLine)) return true;
    std::fprintf(context_.out, "the udev rule or the virtual monitor could not be removed; %s says why\n", kDriverTool);
    return false;
}

std::string SetupTools::UnitPath() const {
    return context_.unitDir + "/" + std::string(platform::kServiceName) + ".service";
}

bool SetupTools::SystemdRuns() const { return IsFolder(context_.rootDir + "/run/systemd/system"); }

bool SetupTools::VerifyService() {
    const std::string service = folder_ + "/" + kServiceProgram;
    const std::string expected = platform::BuildUnitText(service, context_.systemUnit);
    const std::optional<std::string> current = ReadFile(UnitPath());
    // A missing file (nullopt) differs from the expected text, so it also causes a rewrite.
    const bool rewrite = current != expected;
    if (rewrite) {
        // A unit of the service in another folder is replaced by this folder's.
        if (current) Run({service, "uninstall"});
        Run({service, "install"});
        // Success means the file now holds exactly the expected text, whatever "install" returned.
        if (ReadFile(UnitPath()) != expected) {
            std::fprintf(context_.out, "the service's unit could not be installed in %s\n", context_.unitDir.c_str());
            return false;
        }
    }
    // systemd is taken to run when <rootDir>/run/systemd/system is a folder.
    if (!SystemdRuns()) {
        std::fprintf(context_.out, "systemd does not run here: the service is installed but not started\n");
        return false;
    }
    std::vector<std::string> argv{kSystemctl};
    if (!context_.systemUnit) argv.push_back("--user");
    // A rewritten unit names another program: a copy still running from the old one goes.
    argv.push_back(rewrite ? "restart" : "start");
    argv.push_back(std::string(platform::kServiceName) + ".service");
    // Example: a user unit that was rewritten runs "systemctl --user restart <name>.service".
    if (Run(argv) == 0) return true;
    std::fprintf(context_.out, "systemctl could not start the service\n");
    return false;
}

bool SetupTools::CameraModuleLoaded() const { return IsFolder(context_.rootDir + "/sys/module/" + kCameraModule); }

bool SetupTools::EnsureCameraDriver() {
    // The loaded state is read from <rootDir>/sys/module/v4l2loopback; modprobe's exit code is not
    // used, and a second look decides.
    if (CameraModuleLoaded()) return true;
    Run({kModprobe, kCameraModule});
    if (CameraModuleLoaded()) return true;
    std::fprintf(context_.out, "%s could not be loaded: virtual cameras stay off\n", kCameraModule);
    return false;
}

bool SetupTools::RemoveCameraDriver() {
    if (!CameraModuleLoaded()) return true;
    // modprobe leaves a module that is in use alone.
    Run({kModprobe, "-r", kCameraModule});
    // Success again means the module folder is gone after modprobe -r.
    if (!CameraModuleLoaded()) return true;
    std::fprintf(context_.out, "%s stays loaded (in use or not removable)\n", kCameraModule);
    return false;
}

}  // namespace vantric::precheck

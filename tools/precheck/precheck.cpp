/*
 * Chooses between two runs by the first word. "uninstall" removes the drivers and the camera
 * module. Anything else prepares the drivers, camera and service, records AppPath, then adds
 * firewall rules. Each path loads the setup tools itself, and missing tools are reported the same
 * way.
 */
#include "tools/precheck/precheck.h"

#include "tools/precheck/checker_settings.h"
#include "tools/precheck/firewall_rules.h"
#include "tools/precheck/setup_tools.h"

namespace vantric::precheck {
namespace {

constexpr int kDone = 0;
constexpr int kUninstalled = 1;
constexpr int kFailed = 2;

void ReportMissingTools(const PrecheckContext& context) {
    std::fprintf(context.out, "Error: load setup tools failed! (%s and %s must lie beside this program in %s)\n",
                 kDriverTool, kServiceProgram, ProgramFolder(context).c_str());
}

int Uninstall(const PrecheckContext& context) {
    std::optional<SetupTools> tools = SetupTools::Load(context);
    if (!tools) {
        ReportMissingTools(context);
        return kFailed;
    }
    // Both removals run even when the first fails, because each result is stored before they are
    // combined.
    const bool drivers = tools->UninstallDriver();
    const bool camera = tools->RemoveCameraDriver();
    return drivers && camera ? kUninstalled : kFailed;
}

// True when the service runs afterwards.
bool PrepareDriversAndService(const PrecheckContext& context) {
    std::optional<SetupTools> tools = SetupTools::Load(context);
    if (!tools) {
        ReportMissingTools(context);
        return false;
    }
    std::string error;
    // A settings store that cannot be opened reads as not disabled, so the drivers are verified;
    // its error is reported later, in RunPrecheck.
    const bool disabled = CheckerSettings(context.storePath, error).DriversDisabled();
    // The results of the driver and camera steps are not used; only VerifyService decides the
    // return.
    disabled ? tools->UninstallDriver() : tools->VerifyDriver();
    tools->EnsureCameraDriver();
    return tools->VerifyService();
}

}  // namespace

int RunPrecheck(const std::vector<std::string>& args, const PrecheckContext& context) {
    // Only the first word is checked; any other word, or none, takes the normal path.
    if (!args.empty() && args.front() == "uninstall") return Uninstall(context);

    const bool serviceRuns = PrepareDriversAndService(context);

    std::string error;
    CheckerSettings settings(context.storePath, error);
    if (!error.empty()) std::fprintf(context.out, "%s\n", error.c_str());
    // An absent value (nullopt) never equals the path, so it gets written; a matching one is left
    // alone.
    if (settings.IsOpen() && settings.AppPath() != context.exePath && !settings.WriteAppPath(context.exePath))
        std::fprintf(context.out, "\"AppPath\" could not be written\n");
    // Firewall rules are added even when the service did not start.
    AddFirewallRules(context);
    if (serviceRuns) return kDone;
    std::fprintf(context.out, "the service could not be started\n");
    return kFailed;
}

}  // namespace vantric::precheck

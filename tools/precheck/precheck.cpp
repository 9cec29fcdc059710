#include "tools/precheck/precheck.h"

#include "tools/precheck/checker_settings.h"
#include "tools/precheck/firewall_rules.h"
#include "tools/precheck/setup_tools.h"

namespace vantric::precheck {
namespace {

constexpr int kUninstallExit = 1;

void ReportMissingTools(const PrecheckContext& context) {
    std::fprintf(context.out, "Error: load setup tools failed! (%s and %s must lie beside this program in %s)\n",
                 kDriverTool, kServiceProgram, ProgramFolder(context).c_str());
}

int Uninstall(const PrecheckContext& context) {
    std::optional<SetupTools> tools = SetupTools::Load(context);
    if (!tools) {
        ReportMissingTools(context);
        return kUninstallExit;
    }
    tools->UninstallDriver();
    tools->RemoveCameraDriver();
    return kUninstallExit;
}

void PrepareDriversAndService(const PrecheckContext& context) {
    std::optional<SetupTools> tools = SetupTools::Load(context);
    if (!tools) {
        ReportMissingTools(context);
        return;
    }
    std::string error;
    const bool disabled = CheckerSettings(context.storePath, error).DriversDisabled();
    disabled ? tools->UninstallDriver() : tools->VerifyDriver();
    tools->EnsureCameraDriver();
    tools->VerifyService();
}

}  // namespace

int RunPrecheck(const std::vector<std::string>& args, const PrecheckContext& context) {
    if (!args.empty() && args.front() == "uninstall") return Uninstall(context);

    PrepareDriversAndService(context);

    std::string error;
    CheckerSettings settings(context.storePath, error);
    if (!error.empty()) std::fprintf(context.out, "%s\n", error.c_str());
    if (settings.AppPath() == context.exePath) return 0;
    if (settings.IsOpen() && !settings.WriteAppPath(context.exePath))
        std::fprintf(context.out, "\"AppPath\" could not be written\n");
    AddFirewallRules(context);
    return 0;
}

}  // namespace vantric::precheck

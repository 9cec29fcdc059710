// The set-up steps the checker has done by other programs of its folder and of the system:
// drvcheck64 verifies or removes the input drivers, the service's own "install" writes and
// enables its systemd unit, modprobe loads or unloads v4l2loopback for virtual cameras.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/precheck/precheck_context.h"

namespace vantric::precheck {

inline constexpr char kDriverTool[] = "drvcheck64";
inline constexpr char kServiceProgram[] = "QuorelService";
inline constexpr char kModprobe[] = "/usr/sbin/modprobe";
inline constexpr char kSystemctl[] = "/bin/systemctl";
inline constexpr char kCameraModule[] = "v4l2loopback";

class SetupTools {
public:
    // The tools when drvcheck64 and QuorelService lie in the checker's folder, else nothing.
    static std::optional<SetupTools> Load(const PrecheckContext& context);

    // Each step reports its failure on the context's output and returns whether it worked.
    bool VerifyDriver();
    bool UninstallDriver();
    // The unit names the service of this folder (written anew when it names another
    // program or is missing) and the service runs.
    bool VerifyService();
    bool EnsureCameraDriver();
    bool RemoveCameraDriver();

private:
    explicit SetupTools(const PrecheckContext& context);

    int Run(const std::vector<std::string>& argv, const platform::RunOptions& options = {});
    // Runs drvcheck64 with its output passed on; true when it ended with closingLine.
    bool RunDriverTool(std::vector<std::string> args, std::string_view closingLine);
    bool CameraModuleLoaded() const;
    bool SystemdRuns() const;
    std::string UnitPath() const;

    const PrecheckContext& context_;
    std::string folder_;
};

}  // namespace vantric::precheck

/*
 * Builds a private installation of Vantric under a temporary root: the binary in bin/, the
 * language files in bin/lang, and home and XDG folders beside them. It also collects the
 * environment overrides that Start hands to ProgramProcess.
 */
#include "tests/support/private_vantric.h"

#include <filesystem>

#include "base/runtime_config.h"

namespace vantric::test {

namespace fs = std::filesystem;

PrivateVantric::PrivateVantric(const std::string& program, const std::string& languageDir) {
    fs::create_directories(root_.path() + "/bin");
    fs::copy_file(program, this->program());
    fs::copy(languageDir, root_.path() + "/bin/lang");
    // Uses the runtime folder this process resolved, so the copy finds the same service pipes as
    // the test.
    env_["QUOREL_RUNTIME_DIR"] = RuntimeConfig::Get().runtimeDir;
    env_["HOME"] = root_.path() + "/home";
    env_["XDG_CONFIG_HOME"] = root_.path() + "/home/.config";
    env_["XDG_DATA_HOME"] = root_.path() + "/home/.local/share";
}

std::string PrivateVantric::program() const { return root_.path() + "/bin/Vantric"; }

void PrivateVantric::WithoutService() {
    env_["QUOREL_CHECKER_WAIT_MS"] = "100";
    env_["QUOREL_SERVICE_READY_WAIT_MS"] = "100";
}

std::unique_ptr<ProgramProcess> PrivateVantric::Start(const std::vector<std::string>& args,
                                                      const std::string& log) const {
    // The log path is taken under the temporary root, so each run's log stays inside the test's
    // folder.
    return std::make_unique<ProgramProcess>(program(), args, env_, root_.path() + "/" + log);
}

}  // namespace vantric::test

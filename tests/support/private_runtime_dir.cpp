/*
 * Sets QUOREL_RUNTIME_DIR once per process to a static temporary folder, then to the folder the
 * runtime configuration resolved.
 */
#include "tests/support/private_runtime_dir.h"

#include <sys/stat.h>

#include <cstdlib>

#include "base/runtime_config.h"
#include "tests/support/child_process.h"

namespace vantric::test {

void UsePrivateRuntimeDir() {
    static TempDir dir;
    // A static initializer, so these steps run only on the first call.
    static const bool done = [] {
        chmod(dir.path().c_str(), 0755);
        setenv("QUOREL_RUNTIME_DIR", dir.path().c_str(), 1);
        setenv("QUOREL_RUNTIME_DIR", RuntimeConfig::Get().runtimeDir.c_str(), 1);
        return true;
    }();
    (void)done;
}

}  // namespace vantric::test

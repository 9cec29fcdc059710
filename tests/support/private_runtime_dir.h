// Test support: a runtime folder private to this test process.
#pragma once

namespace vantric::test {

// Points QUOREL_RUNTIME_DIR at a fresh folder (mode 0755) for this process and its
// children, so the system's fixed pipe and object names never collide between tests that run
// side by side. When the configuration was already read, children follow the folder this
// process uses.
void UsePrivateRuntimeDir();

}  // namespace vantric::test

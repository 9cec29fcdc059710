/*
 * Checks that the runtime configuration reads the projector heartbeat and whiteboard ports from
 * the environment under both the new and the former variable names, and that the new name wins
 * when both are set. Each case runs inside a PortEnvironment, so no setting leaks into the next
 * case or test.
 */
#include "base/runtime_config.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantric {
namespace {

// The former names pair with the new ones in order: BOARD stands in for HEARTBEAT and TCP for
// WHITEBOARD, as the "former names" row shows.
constexpr const char* kRenamedPorts[] = {"QUOREL_PORT_PROJECTOR_HEARTBEAT", "QUOREL_PORT_PROJECTOR_BOARD",
                                         "QUOREL_PORT_PROJECTOR_WHITEBOARD", "QUOREL_PORT_PROJECTOR_TCP"};

// Sets the given variables for one case and clears every renamed port setting afterwards.
class PortEnvironment {
public:
    explicit PortEnvironment(std::initializer_list<std::pair<const char*, const char*>> variables) {
        // Clearing first means variables already present in the test's environment cannot change
        // the result.
        Clear();
        for (const auto& [name, value] : variables) setenv(name, value, 1);
    }
    ~PortEnvironment() { Clear(); }

private:
    static void Clear() {
        for (const char* name : kRenamedPorts) unsetenv(name);
    }
};

TEST(RuntimeConfigTest, ProjectorPortsAreReadUnderTheirNewAndFormerNames) {
    struct Case {
        const char* what;
        std::initializer_list<std::pair<const char*, const char*>> variables;
        uint16_t heartbeat;
        uint16_t whiteboard;
    };
    // The "defaults" row gives 28457 and 28460, the ports read when none of the variables is set.
    const Case cases[] = {
        {"defaults", {}, 28457, 28460},
        {"new names",
         {{"QUOREL_PORT_PROJECTOR_HEARTBEAT", "40001"}, {"QUOREL_PORT_PROJECTOR_WHITEBOARD", "40002"}},
         40001,
         40002},
        {"former names",
         {{"QUOREL_PORT_PROJECTOR_BOARD", "40003"}, {"QUOREL_PORT_PROJECTOR_TCP", "40004"}},
         40003,
         40004},
        {"both: the new name wins",
         {{"QUOREL_PORT_PROJECTOR_HEARTBEAT", "40005"},
          {"QUOREL_PORT_PROJECTOR_BOARD", "40006"},
          {"QUOREL_PORT_PROJECTOR_WHITEBOARD", "40007"},
          {"QUOREL_PORT_PROJECTOR_TCP", "40008"}},
         40005,
         40007},
    };
    for (const Case& c : cases) {
        // The variables are set before FromEnvironment reads them, and cleared when the loop body
        // ends and the object is destroyed.
        PortEnvironment environment(c.variables);
        const ServicePorts ports = RuntimeConfig::FromEnvironment().ports;
        EXPECT_EQ(ports.projectorHeartbeat, c.heartbeat) << c.what;
        EXPECT_EQ(ports.projectorWhiteboard, c.whiteboard) << c.what;
    }
}

}  // namespace
}  // namespace vantric

// Test support: what a test process leaves in the log and behind it when it goes wrong.
// - A test still running shortly before its time limit prints the stacks of all its threads,
//   so that a hang seen only on a loaded machine can be read from the log.
// - A test process that crashes prints them too.
// - However the test process ends (a crash, or exit() called from deep inside a library),
//   the programs it started and theirs are ended with it: left running they would keep the
//   test's output open, and ctest would wait for them until the time limit.
#pragma once

namespace vantric::test {

// Call once from a test binary's main, after its child roles. The hang's time comes from
// VANTRIC_STACKS_AFTER_SECONDS (unset: no hang report).
void GuardTestProcess();

}  // namespace vantric::test

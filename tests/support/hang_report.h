// Test support: a test that is still running shortly before its time limit prints the stacks
// of all its threads, so that a hang seen only on a loaded machine can be read from the log.
#pragma once

namespace vantric::test {

// Reads VANTRIC_STACKS_AFTER_SECONDS; when it is set, a watcher thread prints every thread's
// stack to stderr (through gdb) once this process has run that long.
void ReportStacksOfAHangingTest();

}  // namespace vantric::test

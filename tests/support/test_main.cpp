#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/private_runtime_dir.h"
#include "tests/support/test_process_guard.h"

int main(int argc, char** argv) {
    // A child role runs in the folders its parent test gave it.
    if (int rc = vantric::test::RunChildRoleFromArgs(argc, argv); rc >= 0) return rc;
    // Every test process gets its own runtime folder: the system's fixed pipe, event and
    // section names must not meet those of tests running beside it.
    vantric::test::UsePrivateRuntimeDir();
    testing::InitGoogleTest(&argc, argv);
    vantric::test::GuardTestProcess();
    return RUN_ALL_TESTS();
}

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

int main(int argc, char** argv) {
    if (int rc = vantric::test::RunChildRoleFromArgs(argc, argv); rc >= 0) return rc;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

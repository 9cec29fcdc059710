#include "tests/support/thread_state.h"

#include <fstream>

#include "tests/support/wait_until.h"

namespace vantric::test {

bool WaitUntilInSyscall(const std::string& procFolder, long number) {
    return WaitUntil(
        [&] {
            std::ifstream file(procFolder + "/syscall");
            long current = -1;
            return file >> current && current == number;
        },
        std::chrono::seconds(10));
}

}  // namespace vantric::test

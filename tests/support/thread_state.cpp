#include "tests/support/thread_state.h"

#include <fstream>

#include "tests/support/wait_until.h"

namespace vantric::test {

long CurrentSyscall(const std::string& procFolder) {
    std::ifstream file(procFolder + "/syscall");
    long current = -1;
    return file >> current ? current : -1;
}

bool WaitUntilInSyscall(const std::string& procFolder, long number) {
    return WaitUntil([&] { return CurrentSyscall(procFolder) == number; }, std::chrono::seconds(10));
}

}  // namespace vantric::test

#include "tests/support/thread_state.h"

#include <filesystem>
#include <fstream>

#include "tests/support/wait_until.h"

namespace vantric::test {

long CurrentSyscall(const std::string& procFolder) {
    std::ifstream file(procFolder + "/syscall");
    long current = -1;
    return file >> current ? current : -1;
}

std::string ProcFolderOfThreadNamed(pid_t pid, const std::string& name) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(ProcFolderOfProcess(pid) + "/task", error)) {
        std::string comm;
        if (std::getline(std::ifstream(task.path() / "comm"), comm) && comm == name) return task.path().string();
    }
    return {};
}

bool WaitUntilInSyscall(const std::string& procFolder, long number) {
    return WaitUntil([&] { return CurrentSyscall(procFolder) == number; }, std::chrono::seconds(10));
}

}  // namespace vantric::test

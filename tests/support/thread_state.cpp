/*
 * Reads the /proc syscall file of a thread or process to tell which system call it is blocked in
 * and with which arguments. WaitUntilInSyscall polls this until a given call is reached.
 */
#include "tests/support/thread_state.h"

#include <filesystem>
#include <fstream>

#include "tests/support/wait_until.h"

namespace vantric::test {

long CurrentSyscall(const std::string& procFolder) {
    std::ifstream file(procFolder + "/syscall");
    long current = -1;
    // The file reads "running" while the thread runs. That fails the numeric read and gives -1.
    return file >> current ? current : -1;
}

std::vector<unsigned long> CurrentSyscallArguments(const std::string& procFolder) {
    // "number arg1 ... arg6 stack-pointer program-counter", the numbers after the first in hex.
    std::ifstream file(procFolder + "/syscall");
    long number = -1;
    std::vector<unsigned long> arguments(6);
    if (!(file >> number)) return {};
    for (unsigned long& argument : arguments)
        if (!(file >> std::hex >> argument)) return {};
    return arguments;
}

std::string ProcFolderOfThreadNamed(pid_t pid, const std::string& name) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(ProcFolderOfProcess(pid) + "/task", error)) {
        std::string comm;
        // Compared with the whole comm line, and the first matching thread in directory order
        // wins.
        if (std::getline(std::ifstream(task.path() / "comm"), comm) && comm == name) return task.path().string();
    }
    return {};
}

bool WaitUntilInSyscall(const std::string& procFolder, long number) {
    return WaitUntil([&] { return CurrentSyscall(procFolder) == number; }, std::chrono::seconds(10));
}

}  // namespace vantric::test

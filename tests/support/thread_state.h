// Knowing that a thread or process really sleeps in the kernel before a test acts on it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vantric::test {

// The system call the thread or process whose /proc folder is given sleeps in; -1 when it
// runs or cannot be read.
long CurrentSyscall(const std::string& procFolder);
// The arguments of the system call it sleeps in (six of them); empty when it runs or cannot
// be read.
std::vector<unsigned long> CurrentSyscallArguments(const std::string& procFolder);
// Waits (up to 10 s) until the thread or process whose /proc folder is given sleeps in the
// system call `number`.
bool WaitUntilInSyscall(const std::string& procFolder, long number);

// The /proc folder of the first thread of process `pid` named `name`; empty when there is none.
std::string ProcFolderOfThreadNamed(pid_t pid, const std::string& name);

inline std::string ProcFolderOfThread(pid_t tid) { return "/proc/self/task/" + std::to_string(tid); }
inline std::string ProcFolderOfProcess(pid_t pid) { return "/proc/" + std::to_string(pid); }

}  // namespace vantric::test

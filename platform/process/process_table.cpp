#include "platform/process/process_table.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/process/process_handle.h"
#include "platform/process/process_scan.h"

namespace vantric::platform {
namespace {

std::string ProcPath(pid_t pid, const char* file) { return "/proc/" + std::to_string(pid) + "/" + file; }

// The first number after the label of a "Label:\tvalue ..." line of /proc/<pid>/status.
bool ReadStatusNumber(const std::string& line, std::string_view label, uint64_t& value) {
    if (line.rfind(label, 0) != 0) return false;
    const char* begin = line.c_str() + label.size();
    const char* end = line.c_str() + line.size();
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    return std::from_chars(begin, end, value).ec == std::errc();
}

// utime + stime of /proc/<pid>/stat: fields 14 and 15, counted after the command name,
// which is in parentheses and may itself hold spaces and parentheses.
bool ReadCpuTicks(pid_t pid, uint64_t& ticks) {
    // One line. Read through getline, which reports a process that ended after the open
    // (the read fails with ESRCH) as a failed stream; reading the buffer directly would throw.
    std::ifstream file(ProcPath(pid, "stat"));
    std::string text;
    std::getline(file, text);
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    uint64_t utime = 0;
    uint64_t stime = 0;
    // Field 3 (state) is the first after the name; utime is field 14.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14 && std::from_chars(field.data(), field.data() + field.size(), utime).ec != std::errc())
            return false;
        if (index == 15) {
            if (std::from_chars(field.data(), field.data() + field.size(), stime).ec != std::errc()) return false;
            ticks = utime + stime;
            return true;
        }
    }
    return false;
}

std::string ProcessName(pid_t pid) {
    const std::string exe = ProcessExePath(pid);
    if (!exe.empty()) return exe.substr(exe.rfind('/') + 1);
    std::ifstream comm(ProcPath(pid, "comm"));
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

std::optional<ProcessInfo> ReadProcess(pid_t pid) {
    ProcessInfo info;
    info.pid = pid;
    std::ifstream status(ProcPath(pid, "status"));
    if (!status) return std::nullopt;
    bool haveUid = false;
    std::string line;
    while (std::getline(status, line)) {
        uint64_t value = 0;
        if (ReadStatusNumber(line, "Uid:", value)) {
            info.uid = static_cast<uid_t>(value);
            haveUid = true;
        } else if (ReadStatusNumber(line, "RssAnon:", value)) {
            info.privateBytes = value * 1024;  // the kernel counts in kB
        }
    }
    if (!haveUid || !ReadCpuTicks(pid, info.cpuTicks)) return std::nullopt;
    info.name = ProcessName(pid);
    return info;
}

std::vector<ProcessInfo> ListProcesses() {
    std::vector<ProcessInfo> found;
    for (const pid_t pid : ListProcessIds()) {
        if (std::optional<ProcessInfo> info = ReadProcess(pid)) found.push_back(std::move(*info));
    }
    return found;
}

uint64_t CpuTicksPerSecond() {
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? static_cast<uint64_t>(ticks) : 100;
}

int KillProcessIfStill(pid_t pid, std::string_view name, uid_t uid) {
    ProcessHandle process = ProcessHandle::Open(pid);
    if (!process.valid()) return ESRCH;
    // Read while the pidfd is held and the process has not ended: the entry is that process's.
    const std::optional<ProcessInfo> info = ReadProcess(pid);
    if (!info || process.HasExited()) return ESRCH;
    if (info->name != name || info->uid != uid) return EPERM;
    return process.Kill() ? 0 : errno;
}

}  // namespace vantric::platform

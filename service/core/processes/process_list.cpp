/*
 * Builds and serves the process list for one user. Build filters the platform's process table by
 * uid, names each process through ApplicationNames, and computes processor use from the tick
 * counts saved at the previous Build. EncodeAnswer serialises the records with one-byte tags.
 * Terminate accepts only pids present in the last Build and runs the kill under the owner's
 * identity.
 */
#include "service/core/processes/process_list.h"

#include <cerrno>
#include <cstring>

#include "base/byte_io.h"
#include "base/log.h"
#include "base/utf16.h"
#include "platform/process/process_table.h"
#include "platform/process/user_identity.h"

namespace vantric::service {
namespace {

enum Tag : uint8_t { kId = 0, kNumber = 1, kText = 2, kEnd = 3 };

void WriteText(ByteWriter& w, std::string_view utf8) {
    // The text is cut to 260 UTF-16 units, so its byte count never exceeds kMaxProcessTextBytes.
    const std::u16string text(Utf16Prefix(Utf8ToUtf16(utf8), kMaxProcessTextBytes / 2));
    const std::vector<uint8_t> bytes = Utf16LeBytes(text);
    w.U8(kText);
    w.U32Be(static_cast<uint32_t>(bytes.size()));
    w.Bytes(bytes);
}

}  // namespace

void ProcessList::Build(uid_t owner) {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - lastListing_).count();
    // A default time_point means no earlier listing exists, so every processor value stays 0.
    const bool firstListing = lastListing_ == std::chrono::steady_clock::time_point{};
    const double ticksPerSecond = static_cast<double>(platform::CpuTicksPerSecond());

    // Desktop entries are read once per ProcessList, at its first Build.
    if (!applicationNames_) applicationNames_ = ApplicationNames::Load(applicationFolders_);
    std::map<pid_t, uint64_t> ticks;
    records_.clear();
    for (const platform::ProcessInfo& info : platform::ListProcesses()) {
        if (info.uid != owner) continue;
        ProcessRecord record;
        record.pid = static_cast<uint32_t>(info.pid);
        record.name = info.name;
        record.description = applicationNames_->NameOf(info.name).value_or(info.name);
        record.workingSet = info.privateBytes;
        const auto last = lastTicks_.find(info.pid);
        // The value is CPU seconds per wall second × 100. For example, 50 ticks at 100 ticks/s
        // over 2 s gives 25. A new pid, or one whose ticks went down, gets 0. A multithreaded
        // process can exceed 100.
        if (!firstListing && seconds > 0 && last != lastTicks_.end() && info.cpuTicks >= last->second)
            record.processor = static_cast<uint64_t>(static_cast<double>(info.cpuTicks - last->second) /
                                                     ticksPerSecond / seconds * 100);
        ticks[info.pid] = info.cpuTicks;
        records_.push_back(std::move(record));
    }
    // Replacing the map drops pids that have exited since the last listing.
    lastTicks_ = std::move(ticks);
    lastListing_ = now;
}

std::vector<uint8_t> ProcessList::EncodeAnswer() const {
    std::vector<uint8_t> answer;
    ByteWriter w(answer);
    w.U8(0);
    for (const ProcessRecord& record : records_) {
        w.U8(kId);
        w.U32Be(record.pid);
        WriteText(w, record.name);
        WriteText(w, record.description);
        w.U8(kNumber);
        w.U64Be(record.workingSet);
        w.U8(kNumber);
        w.U64Be(record.processor);
        w.U8(kEnd);
    }
    w.U8(kEnd);
    return answer;
}

bool ProcessList::Terminate(uint32_t pid, std::string_view name, uid_t owner) const {
    bool listed = false;
    for (const ProcessRecord& record : records_) listed = listed || record.pid == pid;
    // Pid 0, and pids that would turn non-positive when converted to pid_t, are refused before the
    // cast.
    if (!listed || pid == 0 || pid > INT32_MAX) return false;

    const std::optional<platform::UserIdentity> identity = platform::IdentityOf(owner);
    if (!identity) {
        VLOG_ERROR("processes", "user %u is unknown; no process is ended for it", static_cast<unsigned>(owner));
        return false;
    }
    // result keeps ESRCH, and so reports failure, unless the callback runs.
    int result = ESRCH;
    const int taken = platform::RunAsUser(
        *identity, [&] { result = platform::KillProcessIfStill(static_cast<pid_t>(pid), name, owner); });
    if (taken != 0) {
        VLOG_ERROR("processes", "the session user's identity could not be taken: %s", std::strerror(taken));
        return false;
    }
    if (result != 0) VLOG_INFO("processes", "process %u not ended: %s", pid, std::strerror(result));
    return result == 0;
}

}  // namespace vantric::service

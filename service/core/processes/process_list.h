// The process list a phone sees: the processes of one user, with name, private memory and
// processor use, encoded as the process manager's tagged answer. Processor use is the
// percent of one processor between two listings (0 in the first). The description is the
// name of the application the executable belongs to (its desktop entry), else the
// executable's name.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/core/processes/application_names.h"

namespace vantric::service {

struct ProcessRecord {
    uint32_t pid = 0;
    std::string name;
    std::string description;
    uint64_t workingSet = 0;  // private bytes
    uint64_t processor = 0;   // percent of one processor since the last listing
};

class ProcessList {
public:
    // Descriptions come from the desktop entries in these folders (read at the first listing).
    explicit ProcessList(std::vector<std::string> applicationFolders = kSystemApplicationFolders)
        : applicationFolders_(std::move(applicationFolders)) {}

    // Replaces the list with the processes whose real uid is owner.
    void Build(uid_t owner);
    const std::vector<ProcessRecord>& records() const { return records_; }

    // The List answer: byte 0; per process byte 0 + u32 id, byte 2 + name, byte 2 +
    // description, byte 1 + u64 working set, byte 1 + u64 processor value, byte 3; then byte 3.
    std::vector<uint8_t> EncodeAnswer() const;

    // Ends a process of the last list, when it still has that name and owner, with the
    // owner's credentials. True when the signal went out.
    bool Terminate(uint32_t pid, std::string_view name, uid_t owner) const;

private:
    const std::vector<std::string> applicationFolders_;
    std::optional<ApplicationNames> applicationNames_;
    std::vector<ProcessRecord> records_;
    std::map<pid_t, uint64_t> lastTicks_;
    std::chrono::steady_clock::time_point lastListing_{};
};

// The byte count field of a string in the answers is followed by at most this many bytes.
inline constexpr uint32_t kMaxProcessTextBytes = 260 * 2;

}  // namespace vantric::service

// A phone's reading of the process manager's answer to List: the leading 0 byte, then one
// tagged entry per process up to the closing end tag.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vantric::test {

struct ListedProcess {
    std::string name;
    std::string description;
    uint64_t workingSet = 0;
    uint64_t processor = 0;
};

// Reads one whole answer from the connected socket `fd`, entry by entry (so bytes inside an
// entry are never taken for its end); nullopt when it is the failure byte, not of that form,
// or the connection ends first.
std::optional<std::map<uint32_t, ListedProcess>> ReadProcessList(int fd);

}  // namespace vantric::test

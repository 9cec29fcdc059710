// Where a file a peer sends goes: the first free name of the new-name rule (free_name.h); a
// taken name holding the same bytes ends the search. Called with the desktop user's identity.
#pragma once

#include <cstdint>
#include <string>

#include "service/core/files/owned_file.h"

namespace vantric::service {

enum class TargetOutcome {
    Created,    // a new empty file, open for reading and writing
    Identical,  // a file with the announced MD5 is already there
    Refused,    // the folder cannot be made or a candidate cannot be created
};

struct ReceiveTarget {
    TargetOutcome outcome = TargetOutcome::Refused;
    std::string path;
    OwnedFile file;
};

// Makes the folder (with its parents) and creates the first free candidate, never through
// a link. name is a single safe component.
ReceiveTarget CreateReceiveTarget(const std::string& folder, const std::string& name, const uint8_t (&md5)[16]);

}  // namespace vantric::service

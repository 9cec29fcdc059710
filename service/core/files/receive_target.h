// Where a received file goes: the folder's name if free, else "base(1)ext", "base(2)ext" ...
// (base and ext split as std::filesystem does, so ".bashrc" becomes ".bashrc(1)" and
// "a.tar.gz" "a.tar(1).gz"). A taken name holding the same bytes ends the search. Called
// with the desktop user's identity.
#pragma once

#include <cstdint>
#include <string>

#include "service/core/files/owned_file.h"

namespace vantric::service {

// The n-th candidate for name (n = 0 is the name itself).
std::string NumberedName(const std::string& name, int n);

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

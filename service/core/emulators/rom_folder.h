// The ROM files of an emulator: the names of the entries of its ROM folder.
#pragma once

#include <string>
#include <vector>

namespace vantric::service {

// Every entry of the folder (files and folders alike) in the order the listing gives, names
// of at most 260 characters; empty when the folder is empty, missing or unreadable.
std::vector<std::u16string> ListRoms(const std::u16string& folder);

}  // namespace vantric::service

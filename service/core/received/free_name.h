// The new-name rule of received files: a received file never takes the place of one that is
// there already. It gets the first free name of "name", "base(1)ext", "base(2)ext" ... (base
// and ext split as std::filesystem does, so ".bashrc" becomes ".bashrc(1)" and "a.tar.gz"
// "a.tar(1).gz").
#pragma once

#include <optional>
#include <string>

namespace vantric::service {

// How many candidates are tried before a name counts as taken for good.
inline constexpr int kMostNameCandidates = 10000;

// The n-th candidate for name (n = 0 is the name itself).
std::string NumberedName(const std::string& name, int n);

// Moves the complete file `from` (in the same folder) to the first free candidate of name in
// folder, atomically and never over an existing entry; the path it got, or none (logged).
std::optional<std::string> MoveUnderFreeName(const std::string& from, const std::string& folder,
                                             const std::string& name);

}  // namespace vantric::service

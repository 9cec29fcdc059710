// Names of the files the picture connection writes. Everything here comes from the phone:
// a cache extension is a short word of letters and digits, and a saved picture keeps only
// the last component of its original name, never a path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantric::projector {

// 1-8 characters of A-Z, a-z, 0-9; nullopt otherwise.
std::optional<std::string> CacheExtension(std::u16string_view extension);
// The part after the last '/' or '\' without control and reordering characters and without
// leading dots (a saved picture is never hidden); nullopt when nothing is left.
std::optional<std::string> SaveName(std::u16string_view originalName);
// "name (n).ext" (n >= 1), or "name (n)" without an extension: the candidates tried when
// "name.ext" exists already.
std::string NumberedName(const std::string& name, int n);
// The id as the cache writes it ("%lld").
std::string IdText(int64_t id);

}  // namespace vantric::projector

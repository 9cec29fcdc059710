// Value types, roots and result numbers of the registry store. The numbers are the Win32
// ones, because callers print or return them as such.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantric::platform {

inline constexpr uint32_t REG_SZ = 1;  // UTF-16LE text
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_QWORD = 11;

inline constexpr int32_t ERROR_SUCCESS = 0;
inline constexpr int32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr int32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr int32_t ERROR_ACCESS_DENIED = 5;
inline constexpr int32_t ERROR_INVALID_HANDLE = 6;
inline constexpr int32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr int32_t ERROR_MORE_DATA = 234;
inline constexpr int32_t ERROR_NO_MORE_ITEMS = 259;
inline constexpr int32_t ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr int32_t ERROR_KEY_DELETED = 1018;

enum class RegistryRoot : uint8_t {
    LocalMachine,  // HKEY_LOCAL_MACHINE
};

// The name under which a root is kept in the store.
const char* RootName(RegistryRoot root);

// One value of a key: the data is kept as it was written, whatever its type tag.
struct RegValue {
    std::string name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

}  // namespace vantric::platform

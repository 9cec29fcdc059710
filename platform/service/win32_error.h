// The Win32 error numbers that the service's console lines print, from errno values.
#pragma once

#include <cstdint>

namespace vantric::platform {

inline constexpr int32_t kWin32FileNotFound = 2;
inline constexpr int32_t kWin32AccessDenied = 5;
inline constexpr int32_t kWin32WriteProtect = 19;
inline constexpr int32_t kWin32GenFailure = 31;
inline constexpr int32_t kWin32DiskFull = 112;
inline constexpr int32_t kWin32InvalidName = 123;
inline constexpr int32_t kWin32ServiceDoesNotExist = 1060;
inline constexpr int32_t kWin32ServiceExists = 1073;

// The nearest Win32 number: EACCES/EPERM 5, ENOENT/ENOTDIR 2, EROFS 19, ENOSPC/EDQUOT 112,
// ENAMETOOLONG 123, anything else 31.
int32_t Win32ErrorFromErrno(int error);

}  // namespace vantric::platform

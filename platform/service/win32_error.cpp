/*
 * Maps errno values to the nearest Win32 error number, grouping related causes, and sends any
 * unlisted value, 0 included, to the general-failure number.
 */
#include "platform/service/win32_error.h"

#include <cerrno>

namespace vantric::platform {

int32_t Win32ErrorFromErrno(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return kWin32AccessDenied;
        case ENOENT:
        case ENOTDIR:
            return kWin32FileNotFound;
        case EROFS:
            return kWin32WriteProtect;
        case ENOSPC:
        case EDQUOT:
            return kWin32DiskFull;
        case ENAMETOOLONG:
            return kWin32InvalidName;
        default:
            return kWin32GenFailure;
    }
}

}  // namespace vantric::platform

// ServiceOp::CopyFolderFiles: copies every regular file (not folders, not links) of one
// folder into another, replacing existing files, with the rights of the requesting user.
#pragma once

#include <sys/types.h>

#include <string>

namespace vantric::service {

// True when the source folder could be listed and every file was copied.
bool CopyFolderFiles(const std::string& source, const std::string& target, uid_t uid, gid_t gid);

}  // namespace vantric::service

// Listings: the roots (mount points, then the known folders) or the content of a folder,
// "." and ".." included. Called with the desktop user's identity.
#pragma once

#include <string>
#include <vector>

#include "service/core/files/file_entry.h"

namespace vantric::service {

// Kind-1 entries of the mount table's roots, then kind-0 entries (times 0) for each known
// folder that exists; peers get the folders without the hidden bit.
std::vector<FileEntry> ListRoots(const std::string& mountTable, const std::vector<std::u16string>& knownFolders,
                                 bool forPeer);

// The entries of the folder at localPath (with or without a trailing '/'); empty when it
// cannot be read.
std::vector<FileEntry> ListFolder(const std::string& localPath);

}  // namespace vantric::service

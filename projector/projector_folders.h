// The projector's folders: where pictures a phone names are saved, and the base of its
// picture cache. They come from the user folders of the settings (read from the store, or
// asked of the service when this user may not read the store); a folder the settings do not
// hold falls back to the user's XDG folder (Pictures, the data home).
#pragma once

#include <string>

namespace vantric::projector {

struct ProjectorFolders {
    std::string pictureSave;  // ends with "/"
    std::string cacheBase;    // ends with "/"
};

ProjectorFolders ReadProjectorFolders();

}  // namespace vantric::projector

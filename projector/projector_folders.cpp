#include "projector/projector_folders.h"

#include <cstdlib>
#include <memory>

#include "base/utf16.h"
#include "common/settings/settings_store.h"

namespace vantric::projector {
namespace {

std::string HomeFolder(const char* relative) {
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + relative;
}

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}

std::string FolderOrDefault(const char16_t* field, std::string fallback) {
    const std::string folder = Utf16ToUtf8(FieldText(field, 260));
    return WithSlash(folder.empty() ? std::move(fallback) : folder);
}

}  // namespace

ProjectorFolders ReadProjectorFolders() {
    auto record = std::make_unique<SettingsRecord>();
    InitSettingsRecord(*record);
    // A store the session user may not read leaves the folders empty: the defaults serve.
    LoadSettings(*record);
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ProjectorFolders folders;
    folders.pictureSave = FolderOrDefault(record->folders.specialFolderPictures, HomeFolder("/Pictures"));
    folders.cacheBase = FolderOrDefault(record->folders.specialFolderAppData,
                                        dataHome && *dataHome ? std::string(dataHome) : HomeFolder("/.local/share"));
    return folders;
}

}  // namespace vantric::projector

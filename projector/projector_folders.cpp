/*
 * Works out the projector's picture-save folder and its cache base from the settings' user
 * folders. SettingsFolders reads the settings store when this process may read it, else asks the
 * service over the pipe. When the send fails or the answer has the wrong length, the folders are
 * zeroed and the user's own folders under the home serve. Every folder returned ends with a slash.
 */
#include "projector/projector_folders.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/log.h"
#include "base/runtime_config.h"
#include "base/utf16.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/service_op.h"
#include "common/settings/settings_store.h"

namespace vantric::projector {
namespace {

std::string HomeFolder(const char* relative) {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME gives /tmp, so the Pictures fallback becomes /tmp/Pictures.
    return std::string(home && *home ? home : "/tmp") + relative;
}

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}

std::string FolderOrDefault(const char16_t* field, std::string fallback) {
    // At most 260 UTF-16 characters of the field are read; an empty result means the settings hold
    // no folder and the fallback is used.
    const std::string folder = Utf16ToUtf8(FieldText(field, 260));
    return WithSlash(folder.empty() ? std::move(fallback) : folder);
}

// The user folders of the settings. The store is the service's: a projector of the desktop
// user that may not read it asks the service, which holds the user's choice.
UserFolders SettingsFolders() {
    auto record = std::make_unique<SettingsRecord>();
    InitSettingsRecord(*record);
    if (access(RuntimeConfig::Get().StorePath().c_str(), R_OK) == 0) {
        LoadSettings(*record);
        return record->folders;
    }
    PipeEndpoint service(u"", kServicePipe, PipeVariant::Vantric);
    uint32_t length = 0;
    // The service's answer is written straight into the record's folders and must be exactly one
    // UserFolders; a failed send or any other length counts as no answer.
    if (service.Send(kServicePipe, static_cast<uint16_t>(ServiceOp::GetUserFolders), nullptr, 0, &record->folders,
                     sizeof(UserFolders), length) != 0 ||
        length != sizeof(UserFolders)) {
        VLOG_INFO("projector", "the settings are not readable here and the service gave none: the user's own "
                               "Pictures and data folders serve");
        std::memset(&record->folders, 0, sizeof(UserFolders));
    }
    return record->folders;
}

}  // namespace

ProjectorFolders ReadProjectorFolders() {
    const UserFolders settings = SettingsFolders();
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ProjectorFolders folders;
    folders.pictureSave = FolderOrDefault(settings.specialFolderPictures, HomeFolder("/Pictures"));
    // A set, non-empty XDG_DATA_HOME is the cache base's fallback; otherwise it is .local/share
    // under the home folder.
    folders.cacheBase = FolderOrDefault(settings.specialFolderAppData,
                                        dataHome && *dataHome ? std::string(dataHome) : HomeFolder("/.local/share"));
    return folders;
}

}  // namespace vantric::projector

/*
 * Picks known-folder paths from the UserFolders settings record. Phones and peers get the same six
 * folders in different orders, and KnownFolderOfCode maps a one-byte code to a folder, AppData
 * included.
 */
#include "service/core/files/known_folders.h"

#include "base/utf16.h"

namespace vantric::service {
namespace {

std::vector<std::u16string> SetOnes(std::initializer_list<const char16_t*> fields) {
    std::vector<std::u16string> paths;
    for (const char16_t* field : fields) {
        // FieldText reads at most 260 units of a fixed field; folders whose text is empty are left
        // out.
        const std::u16string_view text = FieldText(field, 260);
        if (!text.empty()) paths.emplace_back(text);
    }
    return paths;
}

}  // namespace

std::vector<std::u16string> PhoneRootFolders(const UserFolders& f) {
    return SetOnes({f.specialFolderDesktop, f.specialFolderPictures, f.specialFolderDocuments, f.specialFolderDownloads,
                    f.specialFolderMusic, f.specialFolderVideos});
}

std::vector<std::u16string> PeerRootFolders(const UserFolders& f) {
    return SetOnes({f.specialFolderDesktop, f.specialFolderDocuments, f.specialFolderDownloads, f.specialFolderMusic,
                    f.specialFolderPictures, f.specialFolderVideos});
}

std::optional<std::u16string> KnownFolderOfCode(const UserFolders& f, uint8_t code) {
    const char16_t* const byCode[] = {f.specialFolderAppData,   f.specialFolderDesktop,   f.specialFolderPictures,
                                      f.specialFolderDocuments, f.specialFolderDownloads, f.specialFolderMusic,
                                      f.specialFolderVideos};
    // Codes 0 to 6 follow byCode's order (0 AppData, 1 Desktop, and so on); a higher code gives
    // nullopt, while an unset folder gives an empty string.
    if (code >= std::size(byCode)) return std::nullopt;
    return std::u16string(FieldText(byCode[code], 260));
}

}  // namespace vantric::service

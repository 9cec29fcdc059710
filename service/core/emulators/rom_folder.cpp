/*
 * Lists ROM names by iterating the ROM folder with std::filesystem, where errors end the listing
 * instead of throwing.
 */
#include "service/core/emulators/rom_folder.h"

#include <filesystem>
#include <system_error>

#include "base/utf16.h"
#include "common/settings/emulator_record.h"

namespace vantric::service {

std::vector<std::u16string> ListRoms(const std::u16string& folder) {
    std::vector<std::u16string> roms;
    if (folder.empty()) return roms;
    std::error_code error;
    std::filesystem::directory_iterator it(Utf16ToUtf8(folder), error);
    // The error_code overloads stop the loop at the first failure and keep the names collected
    // until then.
    for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) {
        std::u16string name = Utf8ToUtf16(it->path().filename().string());
        // Names longer than a field are left out rather than cut.
        if (name.size() <= kEmulatorFieldChars) roms.push_back(std::move(name));
    }
    return roms;
}

}  // namespace vantric::service

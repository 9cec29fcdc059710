// Feeds arbitrary bytes to the settings blob parser; an accepted blob must serialise back
// to the size its entry count gives and parse again to the same record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/settings/settings_blob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vantric::SettingsRecord record;
    vantric::InitSettingsRecord(record);
    if (vantric::DeserializeSettings(record, data, size) != 0) return 0;

    std::vector<uint8_t> blob(vantric::kSettingsBlobBufferSize);
    uint32_t length = vantric::SerializeSettings(record, blob);
    if (length != vantric::kSettingsBlobEmptySize + record.allowList.size() * sizeof(vantric::ClientRecord))
        std::abort();

    vantric::SettingsRecord again;
    vantric::InitSettingsRecord(again);
    if (vantric::DeserializeSettings(again, blob.data(), length) != 0) std::abort();
    if (std::memcmp(&again.core, &record.core, sizeof record.core) != 0) std::abort();
    if (again.allowList.size() != record.allowList.size()) std::abort();
    for (size_t i = 0; i < record.allowList.size(); ++i)
        if (std::memcmp(&again.allowList[i], &record.allowList[i], sizeof record.allowList[i]) != 0) std::abort();
    if (record.szApiBaseUrl[0] != '\0' &&
        std::memcmp(again.szApiBaseUrl, record.szApiBaseUrl, sizeof record.szApiBaseUrl) != 0)
        std::abort();
    return 0;
}

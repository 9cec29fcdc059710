// The pipe form of the settings record:
//   0             SettingsCore (604 bytes)
//   604           u32 n, the number of allow-list entries
//   608           n ClientRecords (520 bytes each), in list order
//   608 + 520 n   szApiBaseUrl (260 bytes, narrow, NUL-terminated, zero-filled)
// 868 + 520 n bytes in all; at most 195 entries fit one pipe message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/settings/settings_record.h"

namespace vantric {

inline constexpr size_t kSettingsBlobEntriesOffset = 608;
inline constexpr size_t kSettingsBlobEmptySize = 868;
inline constexpr size_t kSettingsBlobBufferSize = 102400;

// Writes the blob into buffer and returns its length; 0 (logged) when the allow list holds
// more than kMaxAllowListEntries entries or the buffer is too small.
uint32_t SerializeSettings(const SettingsRecord& record, std::span<uint8_t> buffer);

// A blob is whole only when its length is exactly what its entry count says.
bool IsWholeSettingsBlob(std::span<const uint8_t> blob);

// Replaces the fixed part and the allow list from a blob, and the URL when the blob's tail
// begins a non-empty text. Returns 0, or -1 with the record unchanged when the blob is
// shorter than its entries say or holds more than kMaxAllowListEntries entries. Every text
// taken from the blob ends in a NUL within its field.
int DeserializeSettings(SettingsRecord& record, const uint8_t* blob, size_t length);

}  // namespace vantric

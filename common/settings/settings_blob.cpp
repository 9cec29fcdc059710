/*
 * Converts the settings record to and from its pipe blob and checks that a received blob is
 * exactly as long as its entry count says.
 */
#include "common/settings/settings_blob.h"

#include <algorithm>
#include <cstring>

#include "base/byte_io.h"
#include "base/log.h"
#include "base/utf16.h"

namespace vantric {

static_assert(kSettingsBlobEntriesOffset == sizeof(SettingsCore) + sizeof(uint32_t));
static_assert(kSettingsBlobEmptySize == kSettingsBlobEntriesOffset + sizeof(SettingsRecord::szApiBaseUrl));
// 195 entries give 868 + 195 × 520 = 102268 bytes, within the bound; a 196th would make 102788.
static_assert(kSettingsBlobEmptySize + kMaxAllowListEntries * sizeof(ClientRecord) <= 102400 - 6,
              "the largest blob must fit one pipe message");

uint32_t SerializeSettings(const SettingsRecord& record, std::span<uint8_t> buffer) {
    const size_t n = record.allowList.size();
    if (n > kMaxAllowListEntries) {
        VLOG_ERROR("settings", "allow list of %zu entries does not fit one message", n);
        return 0;
    }
    ByteWriter out(buffer);
    out.Bytes(&record.core, sizeof record.core);
    out.U32Le(static_cast<uint32_t>(n));
    for (const ClientRecord& entry : record.allowList) out.Bytes(&entry, sizeof entry);
    out.Bytes(record.szApiBaseUrl, sizeof record.szApiBaseUrl);
    // The writer's state is checked once after every write, so a short buffer yields 0 instead of
    // a partial length.
    if (!out.ok()) {
        VLOG_ERROR("settings", "settings blob does not fit a buffer of %zu bytes", buffer.size());
        return 0;
    }
    return static_cast<uint32_t>(out.Position());
}

int DeserializeSettings(SettingsRecord& record, const uint8_t* blob, size_t length) {
    if (!blob || length < kSettingsBlobEntriesOffset) return -1;
    ByteReader in(blob, length);
    SettingsCore core;
    in.CopyTo(&core, sizeof core);
    const uint32_t n = in.U32Le();
    // The core and count need the first 608 bytes; e.g. length 1128 admits one entry (608 + 520)
    // and leaves no URL tail.
    if (n > kMaxAllowListEntries || kSettingsBlobEntriesOffset + size_t{n} * sizeof(ClientRecord) > length) return -1;

    // Entries and the core are built in locals and assigned only after every check, so a rejected
    // blob leaves the record untouched.
    AllowList list;
    list.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        ClientRecord entry;
        in.CopyTo(&entry, sizeof entry);
        AppendAllowListEntry(list, entry);
    }
    TerminateTextFields(core);
    record.core = core;
    record.allowList = std::move(list);

    std::span<const uint8_t> tail = in.Rest();
    // An empty tail or one starting with NUL leaves szApiBaseUrl as it was; a longer tail is cut
    // to the field's 260 bytes.
    if (!tail.empty() && tail[0] != 0) {
        size_t size = std::min(tail.size(), sizeof record.szApiBaseUrl);
        CopyToField(record.szApiBaseUrl, FieldText(reinterpret_cast<const char*>(tail.data()), size));
    }
    return 0;
}

bool IsWholeSettingsBlob(std::span<const uint8_t> blob) {
    if (blob.size() < kSettingsBlobEmptySize) return false;
    uint32_t count = 0;
    // memcpy reads the count at offset 604 whatever the blob's alignment; one entry needs exactly
    // 868 + 520 = 1388 bytes.
    std::memcpy(&count, blob.data() + sizeof(SettingsCore), sizeof count);
    return count <= kMaxAllowListEntries &&
           blob.size() == kSettingsBlobEmptySize + size_t{count} * sizeof(ClientRecord);
}

}  // namespace vantric

/*
 * Reads and writes the allow list across two registry layouts. ReadAllowList walks the by-id key
 * first and the earlier name-keyed key second, and AppendNew's id set keeps only the first entry
 * per id. A by-id entry therefore wins over an earlier entry with the same id. WriteAllowList
 * clears both keys and writes only the by-id layout, so writing back a list that was read from the
 * earlier layout completes the move.
 */
#include "common/settings/allow_list_store.h"

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/byte_io.h"
#include "base/log.h"
#include "base/utf16.h"

namespace vantric {
namespace {

using namespace platform;

constexpr size_t kMaxNameChars = 255;
constexpr size_t kIdDigits = 16;

std::string IdName(uint64_t id) {
    char text[kIdDigits + 1];
    // Zero-padded lowercase hex, e.g. id 0x1A2B becomes "0000000000001a2b", which ParseIdName
    // reads back.
    std::snprintf(text, sizeof text, "%016" PRIx64, id);
    return text;
}

std::optional<uint64_t> ParseIdName(const std::string& name) {
    // Only exactly 16 lowercase hex digits parse; a name with uppercase letters or another length
    // yields nullopt, and ReadAllowList skips that value.
    if (name.size() != kIdDigits) return std::nullopt;
    uint64_t id = 0;
    for (char c : name) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return std::nullopt;
        id = id << 4 | static_cast<uint64_t>(digit);
    }
    return id;
}

// Appends entry unless its id is listed; false when the list is full.
bool AppendNew(AllowList& list, std::unordered_set<uint64_t>& ids, const ClientRecord& entry) {
    // A repeated id returns true, so reading goes on without adding the entry.
    if (ids.contains(entry.clientId)) return true;
    if (!AppendAllowListEntry(list, entry)) {
        VLOG_WARN("settings", "allow list holds more than %zu entries; the rest are ignored", kMaxAllowListEntries);
        return false;
    }
    ids.insert(entry.clientId);
    return true;
}

// Runs read on every value of key in creation order until it returns false.
template <typename ReadEntry>
void ReadEach(const RegistryKey& key, ReadEntry&& read) {
    if (!key.IsOpen()) return;
    uint32_t count = 0;
    if (key.handle().ValueCount(count) != ERROR_SUCCESS) return;
    RegValue value;
    // The walk stops at the first enumeration error as well as at count.
    for (uint32_t i = 0; i < count && key.handle().EnumValue(i, value) == ERROR_SUCCESS; ++i) {
        if (!read(value)) return;
    }
}

bool HasValues(const RegistryKey& key) {
    uint32_t count = 0;
    return key.IsOpen() && key.handle().ValueCount(count) == ERROR_SUCCESS && count > 0;
}

}  // namespace

bool ReadAllowList(const RegistryKey& byId, const RegistryKey& earlier, AllowList& list) {
    list.clear();
    std::unordered_set<uint64_t> ids;
    ReadEach(byId, [&](const RegValue& value) {
        const std::optional<uint64_t> id = ParseIdName(value.name);
        // Invalid values are skipped and reading continues. Odd-length data cannot be UTF-16, and
        // names over 255 characters are rejected rather than cut.
        if (!id || value.type != REG_SZ || value.data.size() % 2 != 0 || value.data.size() / 2 > kMaxNameChars)
            return true;
        ClientRecord entry{};
        entry.clientId = *id;
        CopyToField(entry.name, Utf16FromLe(value.data));
        // When the list is full, false ends the walk of this key; the earlier key is still walked
        // and stops at its first id that is not yet listed.
        return AppendNew(list, ids, entry);
    });
    ReadEach(earlier, [&](const RegValue& value) {
        const std::u16string name = Utf8ToUtf16(value.name);
        if (value.type != REG_BINARY || value.data.size() != sizeof(uint64_t) || name.size() > kMaxNameChars)
            return true;
        ClientRecord entry{};
        // The 8 data bytes are read as a little-endian id.
        entry.clientId = ByteReader(value.data.data(), value.data.size()).U64Le();
        CopyToField(entry.name, name);
        return AppendNew(list, ids, entry);
    });
    // Reports whether the earlier key held any values, even ones that were skipped or already
    // listed.
    return HasValues(earlier);
}

int32_t WriteAllowList(const AllowList& list, Key& byId, Key& earlier) {
    // The earlier layout is emptied first; any error returns its code before the by-id values are
    // touched.
    if (int32_t rc = earlier.DeleteAllValues(); rc != ERROR_SUCCESS) return rc;
    if (int32_t rc = byId.DeleteAllValues(); rc != ERROR_SUCCESS) return rc;
    std::unordered_set<uint64_t> written;
    for (const ClientRecord& entry : list) {
        // A repeated id is skipped, so only the first entry for each id is written.
        if (!written.insert(entry.clientId).second) continue;
        const std::vector<uint8_t> name = Utf16LeBytes(FieldText(entry.name));
        if (int32_t rc = byId.SetValue(IdName(entry.clientId), REG_SZ, name); rc != ERROR_SUCCESS) return rc;
    }
    return ERROR_SUCCESS;
}

}  // namespace vantric

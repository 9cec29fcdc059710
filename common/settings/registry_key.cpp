/*
 * Wraps one subkey of the settings store. The constructors open or create the subkey and keep the
 * resulting status. Find looks a value up by enumerating the key, and ReadValue and ReadValueA
 * copy the value into the caller's buffer. REG_SZ values come back as terminated text with length
 * set in characters (ReadValue) or in UTF-8 bytes (ReadValueA), in both cases without the
 * terminator. Other types come back as raw bytes with length in bytes. Both readers return 1 on
 * success and 0 otherwise, leaving length unchanged on failure.
 */
#include "common/settings/registry_key.h"

#include <cstring>

#include "base/log.h"
#include "base/utf16.h"

namespace vantric {
namespace {

using namespace platform;

// What one enumeration step can take: longer names or larger data are never matched.
constexpr size_t kMaxEnumNameChars = 511;
constexpr size_t kMaxEnumDataBytes = 8192;
constexpr size_t kMaxTextChars = 4096;

// The text of REG_SZ data (UTF-16LE) up to its terminator, at most kMaxTextChars.
std::u16string TextOf(const std::vector<uint8_t>& data) { return Utf16TextUpToNul(data, kMaxTextChars); }

// Any type other than REG_SZ is copied as it is stored.
bool CopyRaw(const RegValue& value, void* dest, uint32_t& length) {
    if (value.data.size() > length) return false;
    if (!value.data.empty()) std::memcpy(dest, value.data.data(), value.data.size());
    length = static_cast<uint32_t>(value.data.size());
    return true;
}

}  // namespace

RegistryKey::RegistryKey(RegistryRoot root, std::u16string_view subKey) : root_(root), subKey_(subKey) {
    Store store;
    status_ = Store::OpenDefault(store);
    // If the default store cannot be opened, status_ keeps that error and no key is opened.
    if (status_ == ERROR_SUCCESS) *this = RegistryKey(store, root, subKey);
}

RegistryKey::RegistryKey(const Store& store, RegistryRoot root, std::u16string_view subKey)
    : root_(root), subKey_(subKey) {
    // Overlong paths never reach the store: the status becomes ERROR_INVALID_PARAMETER.
    if (subKey.size() > kMaxSubKeyChars) {
        VLOG_ERROR("registry", "key path of %zu characters is longer than %zu", subKey.size(), kMaxSubKeyChars);
        status_ = ERROR_INVALID_PARAMETER;
        return;
    }
    status_ = Key::OpenOrCreate(store, root, Utf16ToUtf8(subKey), key_);
}

bool RegistryKey::Find(std::string_view name, RegValue& out) const {
    // A name longer than 511 UTF-16 characters is rejected up front, because enumeration can never
    // match it.
    if (!IsOpen() || Utf8ToUtf16(name).size() > kMaxEnumNameChars) return false;
    uint32_t count = 0;
    if (key_.ValueCount(count) != ERROR_SUCCESS) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (key_.EnumValue(i, out) != ERROR_SUCCESS) return false;
        // Names are compared exactly, so the match is case-sensitive; the first match ends the
        // search, and data over 8192 bytes counts as not found.
        if (out.name == name) return out.data.size() <= kMaxEnumDataBytes;
    }
    return false;
}

int RegistryKey::ReadValue(std::u16string_view name, void* dest, uint32_t& length, uint32_t* type) const {
    RegValue value;
    if (!Find(Utf16ToUtf8(name), value)) return 0;
    if (value.type == REG_SZ) {
        std::u16string text = TextOf(value.data);
        // The byte count includes the terminator: e.g. "abc" needs 8 bytes of buffer, and length
        // then becomes 3.
        size_t bytes = (text.size() + 1) * sizeof(char16_t);
        if (bytes > length) return 0;
        std::memcpy(dest, text.c_str(), bytes);
        length = static_cast<uint32_t>(text.size());
    } else if (!CopyRaw(value, dest, length)) {
        return 0;
    }
    if (type) *type = value.type;
    return 1;
}

int RegistryKey::ReadValueA(std::string_view name, void* dest, uint32_t& length, uint32_t* type) const {
    RegValue value;
    if (!Find(name, value)) return 0;
    if (value.type == REG_SZ) {
        std::string text = Utf16ToUtf8(TextOf(value.data));
        // Sizes are in UTF-8 bytes, e.g. "é" needs a 3-byte buffer, and length then becomes 2.
        if (text.size() + 1 > length) return 0;
        std::memcpy(dest, text.c_str(), text.size() + 1);
        length = static_cast<uint32_t>(text.size());
    } else if (!CopyRaw(value, dest, length)) {
        return 0;
    }
    if (type) *type = value.type;
    return 1;
}

}  // namespace vantric

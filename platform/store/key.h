// An open key of the registry store. Paths are UTF-8 segments separated by '\'; empty
// segments are ignored and names compare exactly (case-sensitive). Values and subkeys are
// enumerated by index in creation order; replacing a value's data keeps its place.
// Each call is one transaction of its own unless a Transaction is open on the store.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/store/registry_types.h"
#include "platform/store/store.h"

namespace vantric::platform {

class Key {
public:
    Key() = default;

    // Opens root\path, creating every missing key on the way. An empty path opens the root.
    static int32_t OpenOrCreate(const Store& store, RegistryRoot root, std::string_view path, Key& out);
    // Opens root\path; ERROR_FILE_NOT_FOUND when a key on the way does not exist.
    static int32_t OpenExisting(const Store& store, RegistryRoot root, std::string_view path, Key& out);

    bool IsOpen() const { return id_ != 0; }

    int32_t ValueCount(uint32_t& count) const;
    // ERROR_NO_MORE_ITEMS past the last value.
    int32_t EnumValue(uint32_t index, RegValue& out) const;
    // Creates the value or replaces its type and data; any type takes any number of bytes.
    int32_t SetValue(std::string_view name, uint32_t type, std::span<const uint8_t> data);
    // ERROR_FILE_NOT_FOUND when there is no such value.
    int32_t DeleteValue(std::string_view name);
    int32_t DeleteAllValues();

    int32_t SubkeyCount(uint32_t& count) const;
    // ERROR_NO_MORE_ITEMS past the last subkey.
    int32_t EnumSubkey(uint32_t index, std::string& name) const;
    // Deletes the key at the relative path with its values. It fails with ERROR_ACCESS_DENIED
    // while that key has subkeys, and with ERROR_FILE_NOT_FOUND when it does not exist.
    int32_t DeleteSubkey(std::string_view path);

private:
    static int32_t Open(const Store& store, RegistryRoot root, std::string_view path, bool create, Key& out);
    int32_t Check() const;

    Store store_;
    int64_t id_ = 0;
};

}  // namespace vantric::platform

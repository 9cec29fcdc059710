// A key of the registry store opened for full access (created when missing), with the value
// reader the settings code and its neighbours use: values are found by enumerating the key
// and comparing names exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/store/key.h"
#include "platform/store/store.h"

namespace vantric {

class RegistryKey {
public:
    static constexpr size_t kMaxSubKeyChars = 256;

    // Opens root\subKey in the default store.
    RegistryKey(platform::RegistryRoot root, std::u16string_view subKey);
    RegistryKey(const platform::Store& store, platform::RegistryRoot root, std::u16string_view subKey);

    bool IsOpen() const { return key_.IsOpen(); }
    // ERROR_SUCCESS when open, else why it is not.
    int32_t status() const { return status_; }
    platform::RegistryRoot root() const { return root_; }
    const std::u16string& subKey() const { return subKey_; }
    // The open key, for writing values.
    platform::Key& handle() { return key_; }
    const platform::Key& handle() const { return key_; }

    // Copies the named value into dest. On entry length is dest's capacity in bytes; on
    // return it is the text length in characters (REG_SZ, copied with a terminator) or the
    // data length in bytes (any other type, copied raw). Returns 1 when found, 0 when the
    // value is absent or does not fit (strings need characters + 1 terminator). type, when
    // given, receives the value's type tag.
    int ReadValue(std::u16string_view name, void* dest, uint32_t& length, uint32_t* type = nullptr) const;
    // The same with a narrow (UTF-8) name; REG_SZ texts are copied as UTF-8 with a terminator,
    // their length in bytes.
    int ReadValueA(std::string_view name, void* dest, uint32_t& length, uint32_t* type = nullptr) const;

private:
    bool Find(std::string_view name, platform::RegValue& out) const;

    platform::RegistryRoot root_;
    std::u16string subKey_;
    platform::Key key_;
    int32_t status_ = platform::ERROR_INVALID_HANDLE;
};

}  // namespace vantric

// The signed-in cloud user and this PC's host entry, as the service keeps them and sends
// them to the desktop app. Both records are copied byte for byte into pipe messages, so
// their layouts are fixed: little-endian, texts UTF-8 and NUL-padded, without a terminator
// when they fill their field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vantric {

struct AccountRecord {
    int32_t id;
    char name[128];
    char email[320];
    uint32_t emailVerified;
    uint8_t reserved[16];
    char userToken[2048];  // empty: nobody is signed in
    int64_t tokenExpiry;   // as the server gave it; never compared with the clock
};
static_assert(sizeof(AccountRecord) == 2528);
static_assert(offsetof(AccountRecord, name) == 4);
static_assert(offsetof(AccountRecord, email) == 132);
static_assert(offsetof(AccountRecord, emailVerified) == 452);
static_assert(offsetof(AccountRecord, reserved) == 456);
static_assert(offsetof(AccountRecord, userToken) == 472);
static_assert(offsetof(AccountRecord, tokenExpiry) == 2520);
inline constexpr uint32_t kAccountRecordSize = sizeof(AccountRecord);

struct ConnectionRecord {
    int32_t id;
    char hostId[12];  // the connection id
    int32_t userId;
    char connectionPassword[6];  // no terminator
    uint8_t relayKey[32];        // AES-256-GCM key of the relay tunnel
    uint8_t relayAad[6];         // additional authenticated data of the relay tunnel
    uint32_t emailVerified;
    char alias[256];
    char description[256];
    uint8_t reserved[268];
    char hostToken[2048];  // empty: this PC is not registered
    int64_t tokenExpiry;
};
static_assert(sizeof(ConnectionRecord) == 2904);
static_assert(offsetof(ConnectionRecord, hostId) == 4);
static_assert(offsetof(ConnectionRecord, userId) == 16);
static_assert(offsetof(ConnectionRecord, connectionPassword) == 20);
static_assert(offsetof(ConnectionRecord, relayKey) == 26);
static_assert(offsetof(ConnectionRecord, relayAad) == 58);
static_assert(offsetof(ConnectionRecord, emailVerified) == 64);
static_assert(offsetof(ConnectionRecord, alias) == 68);
static_assert(offsetof(ConnectionRecord, description) == 324);
static_assert(offsetof(ConnectionRecord, reserved) == 580);
static_assert(offsetof(ConnectionRecord, hostToken) == 848);
static_assert(offsetof(ConnectionRecord, tokenExpiry) == 2896);
inline constexpr uint32_t kConnectionRecordSize = sizeof(ConnectionRecord);

// Fills a record field with at most N bytes of text (no terminator when it fills the field)
// and zeroes the rest. Returns false when the text was longer than the field and was cut.
template <size_t N>
bool SetRecordText(char (&field)[N], std::string_view text) {
    const size_t n = text.size() < N ? text.size() : N;
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), n);
    return n == text.size();
}

// The text of a record field: up to its first NUL or its end.
template <size_t N>
std::string_view RecordText(const char (&field)[N]) {
    const void* nul = std::memchr(field, 0, N);
    return {field, nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : N};
}

}  // namespace vantric

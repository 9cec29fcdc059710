/*
 * Fills the app's copies of the account and connection records by raw byte copies from message
 * payloads or request replies, then zeroes the secret fields after each fill so no copy keeps
 * them. ReadAccountFields reads the shown account fields from a raw record at fixed offsets rather
 * than through the struct.
 */
#include "app/shell/record_copy.h"

#include <algorithm>
#include <cstring>

#include "base/utf16.h"

namespace vantric::app {
namespace {

template <typename Record>
void ApplyPayload(Record& copy, std::span<const uint8_t> payload) {
    if (payload.empty()) return;
    // A longer payload blanks the whole copy. A shorter one overwrites only its own length, and
    // the bytes past it keep their old values.
    if (payload.size() > sizeof copy) {
        std::memset(&copy, 0, sizeof copy);
    } else {
        std::memcpy(&copy, payload.data(), payload.size());
    }
    // Secrets are zeroed after either branch, including when the partial copy has just written
    // them.
    ForgetSecrets(copy);
}

template <typename Record>
std::optional<Record> FromReply(std::span<const uint8_t> reply) {
    // Only an exact-size reply is taken; shorter or longer ones give nullopt.
    if (reply.size() != sizeof(Record)) return std::nullopt;
    Record record;
    std::memcpy(&record, reply.data(), sizeof record);
    ForgetSecrets(record);
    return record;
}

}  // namespace

void ApplyRecordPayload(AccountRecord& copy, std::span<const uint8_t> payload) { ApplyPayload(copy, payload); }
void ApplyRecordPayload(ConnectionRecord& copy, std::span<const uint8_t> payload) { ApplyPayload(copy, payload); }

std::optional<AccountRecord> AccountFromReply(std::span<const uint8_t> reply) {
    return FromReply<AccountRecord>(reply);
}
std::optional<ConnectionRecord> ConnectionFromReply(std::span<const uint8_t> reply) {
    return FromReply<ConnectionRecord>(reply);
}

void ForgetSecrets(AccountRecord& record) { std::memset(record.userToken, 0, sizeof record.userToken); }

void ForgetSecrets(ConnectionRecord& record) {
    std::memset(record.relayKey, 0, sizeof record.relayKey);
    std::memset(record.relayAad, 0, sizeof record.relayAad);
    std::memset(record.hostToken, 0, sizeof record.hostToken);
}

// Only the e-mail field's first byte is looked at: zero means nobody is signed in.
bool SignedIn(const AccountRecord& account) { return account.email[0] != 0; }

std::u16string UserName(const AccountRecord& account) { return Utf8ToUtf16(RecordText(account.name)); }

AccountFields ReadAccountFields(std::span<const uint8_t> record) {
    // Name spans bytes 4 to 131, e-mail 132 to 451, and the flag 452 to 455, so the record must be
    // at least kAccountRecordSize long.
    constexpr size_t kName = 4, kNameBytes = 128, kEmail = 132, kEmailBytes = 320, kVerified = 452;
    AccountFields fields;
    if (record.size() < kAccountRecordSize) return fields;
    const auto text = [&](size_t at, size_t size) {
        return std::string(FieldText(reinterpret_cast<const char*>(record.data() + at), size));
    };
    fields.name = text(kName, kNameBytes);
    fields.email = text(kEmail, kEmailBytes);
    uint32_t verified = 0;
    // Copied with memcpy because the offset within a byte buffer need not be aligned for a
    // uint32_t; any nonzero value counts as verified.
    std::memcpy(&verified, record.data() + kVerified, sizeof verified);
    fields.emailVerified = verified != 0;
    return fields;
}

}  // namespace vantric::app

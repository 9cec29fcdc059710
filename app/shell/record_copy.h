// The desktop app's copies of the signed-in account and of this PC's connection record, as
// the service reports them (AppMsg AccountInfo / ConnectionInfo, the start-up query, a new
// connection password). The copies keep no secret: the user token, the relay key and its
// data, and the host token are zeroed on receipt, since the app shows only names, the
// connection ID and the connection password.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/protocol/cloud_records.h"

namespace vantric::app {

// A message payload of at most the record's size is copied over the copy's start; a longer
// one clears the whole copy; an empty one leaves it as it is.
void ApplyRecordPayload(AccountRecord& copy, std::span<const uint8_t> payload);
void ApplyRecordPayload(ConnectionRecord& copy, std::span<const uint8_t> payload);

// A request's reply taken only when it is the whole record.
std::optional<AccountRecord> AccountFromReply(std::span<const uint8_t> reply);
std::optional<ConnectionRecord> ConnectionFromReply(std::span<const uint8_t> reply);

void ForgetSecrets(AccountRecord& record);
void ForgetSecrets(ConnectionRecord& record);

// A user is signed in when the e-mail is not empty.
bool SignedIn(const AccountRecord& account);
std::u16string UserName(const AccountRecord& account);

// What the pages show of an account record: name (128 bytes at 4), e-mail (320 bytes at
// 132), both UTF-8, and the e-mail-verified flag (u32 at 452). Nobody is signed in while the
// e-mail is empty.
struct AccountFields {
    std::string name;
    std::string email;
    bool emailVerified = false;
    bool signedIn() const { return !email.empty(); }
};
// A record shorter than the account record reads as nobody signed in.
AccountFields ReadAccountFields(std::span<const uint8_t> record);

}  // namespace vantric::app

/*
 * Checks the login page's e-mail against a regular expression and runs the sign-in and sign-out
 * exchanges with the service over ServiceLink. The raw login reply is turned into a SignInResult.
 * A refused or unanswered sign-in returns a default result with serviceAnswered false.
 */
#include "app/shell/account_requests.h"

#include <string.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <vector>

#include "app/shell/service_link.h"
#include "base/log.h"

namespace vantric::app {
namespace {

// The login reply: [1] signed in, else [0] and a NUL-terminated text.
constexpr uint32_t kLoginReplyCapacity = 4096;

const std::regex& EmailPattern() {
    // Compiled once on first use and shared by every later check.
    static const std::regex pattern("[a-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\\.[a-z0-9!#$%&'*+/=?^_`{|}~-]+)*@"
                                    "(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?",
                                    std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
    return pattern;
}

}  // namespace

EmailCheck CheckEmail(std::string_view email) {
    if (email.empty()) return EmailCheck::Empty;
    // An address too long for the login payload counts as not an address before the pattern runs.
    // regex_match then needs the whole text to match.
    if (email.size() > kLoginTextMaxBytes) return EmailCheck::NotAnAddress;
    return std::regex_match(email.begin(), email.end(), EmailPattern()) ? EmailCheck::Ok : EmailCheck::NotAnAddress;
}

SignInResult SignIn(ServiceLink& service, std::string_view email, std::string_view password) {
    if (email.size() > kLoginTextMaxBytes || password.size() > kLoginTextMaxBytes) {
        VLOG_WARN("account", "sign-in texts too long; nothing sent");
        return {};
    }
    std::vector<uint8_t> payload(kLoginPayloadSize, 0);
    std::copy(email.begin(), email.end(), payload.begin());
    // The password starts one byte after the e-mail, so the zero fill supplies the NUL between
    // them. With 255 bytes each, it ends at byte 511 of 514.
    std::copy(password.begin(), password.end(), payload.begin() + static_cast<std::ptrdiff_t>(email.size() + 1));
    const std::optional<std::vector<uint8_t>> reply = service.Request(ServiceOp::Login, payload, kLoginReplyCapacity);
    // explicit_bzero clears the password copy even though the buffer is never read again.
    explicit_bzero(payload.data(), payload.size());
    if (!reply || reply->empty()) {
        VLOG_WARN("account", "the sign-in request got no answer");
        return {};
    }
    // Any non-zero first byte means signed in. Otherwise the error runs from the second byte to a
    // NUL or the reply's end, and may be empty.
    if ((*reply)[0] != 0) return {true, true, {}};
    const auto text = reply->begin() + 1;
    return {false, true, std::string(text, std::find(text, reply->end(), uint8_t{0}))};
}

bool SignOut(ServiceLink& service) {
    if (service.Notify(ServiceOp::Logout)) return true;
    VLOG_WARN("account", "the sign-out request did not reach the service");
    return false;
}

}  // namespace vantric::app

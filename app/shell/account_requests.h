// Signing in and out through the service: the e-mail check of the login page, the login
// payload (e-mail, NUL, password, zero-filled to 514 bytes) and the service's answer.
// The requests block: never called on the GUI thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantric::app {

class ServiceLink;

inline constexpr size_t kLoginPayloadSize = 514;
// Each text of the payload holds at most this many bytes (UTF-8).
inline constexpr size_t kLoginTextMaxBytes = 255;

enum class EmailCheck { Ok, Empty, NotAnAddress };

// An address is local part, '@', dot-separated domain labels; letters in either case.
EmailCheck CheckEmail(std::string_view email);

struct SignInResult {
    bool signedIn = false;
    // False when the service could not be asked or gave no answer.
    bool serviceAnswered = false;
    // The service's failure text; empty when it gave none (the cloud could not be reached).
    std::string error;
};

// ServiceOp::Login with the payload; the payload is wiped once sent. A text longer than
// kLoginTextMaxBytes is not sent (a failure with an empty text).
SignInResult SignIn(ServiceLink& service, std::string_view email, std::string_view password);

// ServiceOp::Logout; false when it could not be sent.
bool SignOut(ServiceLink& service);

}  // namespace vantric::app

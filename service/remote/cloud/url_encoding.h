// Encoders for values that go into cloud URLs and form bodies.
#pragma once

#include <string>
#include <string_view>

namespace vantric::service {

// Percent-encodes every byte except the unreserved characters A-Z a-z 0-9 - . _ ~, so the
// text is safe as a form value, a query value and a path segment.
std::string PercentEncode(std::string_view value);

// Standard Base64 (A-Z a-z 0-9 + /) with '=' padding.
std::string Base64Encode(std::string_view bytes);

}  // namespace vantric::service

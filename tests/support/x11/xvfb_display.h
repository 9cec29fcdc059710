// A private Xvfb server for a test binary: started on first use with -displayfd (it picks
// a free display number), exported as DISPLAY, stopped when the process ends.
#pragma once

#include <string>

namespace vantric::test {

inline constexpr int kXvfbWidth = 3840;
inline constexpr int kXvfbHeight = 1080;

// The display name (":N"); fails the calling test when Xvfb cannot start.
const std::string& SharedXvfbDisplay();

}  // namespace vantric::test

// Threads started under a name: the name shows in ps, top and debuggers, and a start that
// fails is logged with it instead of throwing.
#pragma once

#include <functional>
#include <string_view>
#include <thread>

namespace vantric::platform {

// The most characters of a thread name the kernel keeps; longer names are cut.
inline constexpr size_t kMaxThreadNameLength = 15;

// Runs body on a new thread called name. A thread that cannot start is logged and the
// result is not joinable.
std::thread StartThread(std::string_view name, std::function<void()> body);
// The same for a thread nobody joins; false when it could not start.
bool StartDetachedThread(std::string_view name, std::function<void()> body);

}  // namespace vantric::platform

// Outcomes of waiting on events and mutexes, shared by the unnamed and named forms.
#pragma once

namespace vantric::platform {

// Time-out value meaning "wait without limit".
constexpr int kWaitForever = -1;

enum class WaitStatus { Signalled, Timeout, Failed };

// Acquired after its last owner died holding it: the guarded data may be half-written.
enum class LockStatus { Acquired, Abandoned, Timeout, Failed };

}  // namespace vantric::platform

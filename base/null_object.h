// The one do-nothing instance of an interface whose methods all have a default body (the
// answer of a part that is not there). Made on first use and never destroyed, so a thread
// still running at exit may call it.
#pragma once

namespace vantric {

template <typename Interface>
Interface& NullObject() {
    static Interface* const none = new Interface();
    return *none;
}

}  // namespace vantric

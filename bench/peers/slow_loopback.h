// A slow link for the bench: the loopback device of the bench's own network namespace
// shaped to a rate by a token bucket (tc tbf), so the data channel's congestion control and
// the sender's buffered amount see a link slower than the stream. The machine's own loopback
// is never touched: unless the namespace holds the loopback device alone (unshare -n), nothing
// is shaped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vantric::bench {

class SlowLoopback {
public:
    // Null with `error` filled when this is not a private network namespace or tc fails.
    static std::unique_ptr<SlowLoopback> Start(uint64_t bitsPerSecond, std::string& error);
    // Removes the shaping again.
    ~SlowLoopback();
    SlowLoopback(const SlowLoopback&) = delete;
    SlowLoopback& operator=(const SlowLoopback&) = delete;

private:
    SlowLoopback() = default;
};

}  // namespace vantric::bench

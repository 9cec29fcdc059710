// One side of a data channel in a process of its own, for the liveness tests and benchmark.
//
// It runs one engine on 127.0.0.1 and speaks lines: it writes "signal <text>" for each
// signalling text and "open", "lost", "closed" as its peer changes; it reads "signal <text>"
// from the other side and "stop" (ends every peer, stops the engine, writes "stopped" and
// exits). With "stream" it sends as fast as its channel carries while the peer is open.
#pragma once

#include <string>
#include <vector>

namespace vantric::channel::test {

// args: "caller" or "answerer", then optionally "stream". Returns the exit code.
int RunLivenessPeer(const std::vector<std::string>& args);

}  // namespace vantric::channel::test

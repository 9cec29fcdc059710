// Two liveness peers (see liveness_peer.h) in processes of their own, their signalling
// relayed line by line, optionally in a network namespace of their own where the test can
// drop or shape their packets. Side 0 is the caller (the viewer), side 1 the answerer (the
// host).
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantric::channel::test {

class LivenessRig {
public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        // How to start a peer of this program: the arguments after the program's path; the
        // side ("caller" or "answerer") and "stream" follow them.
        std::vector<std::string> peerArguments;
        bool ownNetwork = false;  // a network namespace of their own (see NetworkReady)
        bool streaming = false;   // both sides send as fast as their channel carries
    };

    explicit LivenessRig(Options options);
    ~LivenessRig();
    LivenessRig(const LivenessRig&) = delete;
    LivenessRig& operator=(const LivenessRig&) = delete;

    // False when the namespace asked for could not be made (no user namespaces here).
    bool NetworkReady() const { return networkReady_; }
    // Starts both peers; false when one could not be started.
    bool Start();
    // When `side` said `event` ("open", "lost", "closed", "stopped"), waiting up to `timeout`.
    std::optional<Clock::time_point> WaitFor(int side, const std::string& event, std::chrono::milliseconds timeout);
    // Whether `side` has said `event`.
    bool Said(int side, const std::string& event);

    void Kill(int side);
    // Asks the side to end its peer and stop (as the service does when it stops).
    void Stop(int side);
    // Every packet between the two is dropped from now on (in their own namespace only).
    bool DropAllPackets();
    // Their link carries at most `rate` (tc syntax, "5mbit") from now on.
    bool Shape(const std::string& rate);

private:
    struct Peer {
        pid_t pid = -1;
        int io = -1;  // the peer's stdin and stdout
        std::thread reader;
        std::mutex writeMutex;
        std::vector<std::pair<std::string, Clock::time_point>> events;  // guarded by mutex_
    };

    pid_t Spawn(const std::vector<std::string>& arguments, int io);
    std::vector<std::string> InNetwork(std::vector<std::string> arguments) const;
    bool RunInNetwork(const std::vector<std::string>& arguments);
    void Read(int side);
    void Write(int side, const std::string& line);

    const Options options_;
    std::string program_;
    pid_t holder_ = -1;  // keeps the namespace
    bool networkReady_ = false;
    std::array<Peer, 2> peers_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace vantric::channel::test

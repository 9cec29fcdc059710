// The hand-over from producer threads to one consumer thread that sleeps on an event. The
// consumer looks for more work for a short while before it sleeps, and producers signal the
// event only while it may be asleep: a busy consumer costs them no system call, and a burst
// costs the consumer no wake-up per item.
//
// Consumer:  while (Spin(take)) handle; PrepareToSleep(); if (take()) handle, else wait on
//            the event; Woke().
// Producer:  store the work; if (Stored()) signal the event.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vantric::platform {

class IdleWaiter {
public:
    // How long Spin looks for work.
    static constexpr std::chrono::microseconds kSpin{50};

    // Producer, after storing work (under the queue's lock or with its own release): true
    // when the consumer may be asleep and needs the signal.
    bool Stored() {
        stored_.fetch_add(1, std::memory_order_release);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        return asleep_.load(std::memory_order_relaxed);
    }

    // Consumer: calls take until it gives true (true), or until kSpin passed without a
    // producer storing work (false). Between looks it gives way to other threads, so that
    // on a busy machine the producers run rather than the waiting consumer.
    template <typename Take>
    bool Spin(Take&& take) {
        const auto deadline = std::chrono::steady_clock::now() + kSpin;
        for (;;) {
            const uint64_t seen = stored_.load(std::memory_order_acquire);
            if (take()) return true;
            while (stored_.load(std::memory_order_acquire) == seen) {
                if (std::chrono::steady_clock::now() >= deadline) return false;
                GiveWay();
            }
        }
    }

    // Consumer: from here until Woke, producers signal. Look for work once more after this
    // call: what was stored before it may have raised no signal.
    void PrepareToSleep() {
        asleep_.store(true, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
    void Woke() { asleep_.store(false, std::memory_order_relaxed); }

private:
    static void GiveWay();

    std::atomic<uint64_t> stored_{0};
    std::atomic<bool> asleep_{false};
};

}  // namespace vantric::platform

// Work handed to another thread through an outside library's queue (a GLib main context, Qt's
// event queue): those libraries are not built with ThreadSanitizer and their locks are not
// seen by it, so the hand-over is told to it, and what the posting thread wrote before posting
// is known to happen before the work runs. Nothing outside that build.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define VANTRIC_QUEUE_HANDOVER_SEEN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTRIC_QUEUE_HANDOVER_SEEN 1
#endif
#endif

#if defined(VANTRIC_QUEUE_HANDOVER_SEEN)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace vantric {

// On the posting thread, once the work is made and just before it is queued.
inline void HandOver([[maybe_unused]] void* work) {
#if defined(VANTRIC_QUEUE_HANDOVER_SEEN)
    __tsan_release(work);
#endif
}

// On the receiving thread, before the work is run or freed.
inline void TakeOver([[maybe_unused]] void* work) {
#if defined(VANTRIC_QUEUE_HANDOVER_SEEN)
    __tsan_acquire(work);
#endif
}

// A callback an outside library runs for `owner` on one of its own threads: it sees what the
// owner's thread and earlier callbacks handed over, and hands over what it did itself. The
// owner's thread takes over (TakeOver(owner)) once the library has stopped calling, before it
// frees what the callbacks touched.
class CallbackHandOver {
public:
    explicit CallbackHandOver(void* owner) : owner_(owner) { TakeOver(owner_); }
    ~CallbackHandOver() { HandOver(owner_); }
    CallbackHandOver(const CallbackHandOver&) = delete;
    CallbackHandOver& operator=(const CallbackHandOver&) = delete;

private:
    void* owner_;
};

}  // namespace vantric

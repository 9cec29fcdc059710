// A task handed to another thread through a GLib main context: GLib's own locks are not
// seen by ThreadSanitizer, so the hand-over is told to it, and what the sending thread wrote
// before posting is known to happen before the task runs. Nothing outside that build.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define VANTRIC_GLIB_HANDOVER_SEEN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTRIC_GLIB_HANDOVER_SEEN 1
#endif
#endif

#if defined(VANTRIC_GLIB_HANDOVER_SEEN)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace vantric::channel {

// On the posting thread, just before the task is attached to the context.
inline void HandOver([[maybe_unused]] void* task) {
#if defined(VANTRIC_GLIB_HANDOVER_SEEN)
    __tsan_release(task);
#endif
}

// On the context's thread, before the task is run or freed.
inline void TakeOver([[maybe_unused]] void* task) {
#if defined(VANTRIC_GLIB_HANDOVER_SEEN)
    __tsan_acquire(task);
#endif
}

}  // namespace vantric::channel

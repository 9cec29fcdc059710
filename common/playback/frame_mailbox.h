// Hands decoded pictures from the decoding thread to the thread that draws them: three
// pictures, one being written, one ready, one being drawn. The drawing thread always gets
// the newest picture; pictures it had no time for are overwritten, never queued.
//
// Threads: one writer (the decoding thread) calls WriteSlot, Publish and DrawSize; one reader
// (the UI thread) calls TakeNewest, HasNewest and SetDrawSize. The mutex guards only the slot
// indices, so neither side waits for the other's copying. The publish callback runs on the
// writer's thread. A picture may hold a decoder's frame by reference: the writer lets go of it
// when it writes that slot again, so a frame is never let go of while the reader draws it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "common/playback/i420_picture.h"

namespace vantric {

class FrameMailbox {
public:
    // The picture the writer fills next; its own until Publish.
    I420Picture& WriteSlot() { return slots_[write_]; }
    // Called after each Publish, for example to wake the reader; set before the first one.
    void SetOnPublish(std::function<void()> onPublish) { onPublish_ = std::move(onPublish); }
    // Makes the written picture the newest one.
    void Publish();
    // The newest picture published since the last call, or nullptr. It stays valid and
    // unchanged until the next call.
    const I420Picture* TakeNewest();
    // True when a picture was published since the last TakeNewest.
    bool HasNewest();

    struct Size {
        int width = 0;
        int height = 0;
    };
    // The size the reader draws pictures at, so that the writer can scale them down to it
    // instead of the drawing thread; 0 x 0 until the reader says.
    void SetDrawSize(Size size);
    Size DrawSize() const;

private:
    std::mutex mutex_;
    std::array<I420Picture, 3> slots_;
    int write_ = 0;       // writer's own
    int ready_ = 1;       // guarded by mutex_
    int read_ = 2;        // reader's own
    bool fresh_ = false;  // guarded by mutex_: ready_ holds a picture not taken yet
    std::function<void()> onPublish_;
    std::atomic<uint64_t> drawSize_{0};  // width in the high half, height in the low one
};

}  // namespace vantric

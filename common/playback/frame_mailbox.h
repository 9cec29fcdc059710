// Hands decoded pictures from the decoding thread to the thread that draws them: three
// pictures, one being written, one ready, one being drawn. The drawing thread always gets
// the newest picture; pictures it had no time for are overwritten, never queued.
//
// Threads: one writer (the decoding thread) calls WriteSlot and Publish; one reader (the UI
// thread) calls TakeNewest and HasNewest. The mutex guards only the slot indices, so neither
// side waits for the other's copying. The publish callback runs on the writer's thread.
#pragma once

#include <array>
#include <functional>
#include <mutex>

#include "common/playback/nv12_picture.h"

namespace vantric {

class FrameMailbox {
public:
    // The picture the writer fills next; its own until Publish.
    Nv12Picture& WriteSlot() { return slots_[write_]; }
    // Called after each Publish, for example to wake the reader; set before the first one.
    void SetOnPublish(std::function<void()> onPublish) { onPublish_ = std::move(onPublish); }
    // Makes the written picture the newest one.
    void Publish();
    // The newest picture published since the last call, or nullptr. It stays valid and
    // unchanged until the next call.
    const Nv12Picture* TakeNewest();
    // True when a picture was published since the last TakeNewest.
    bool HasNewest();

private:
    std::mutex mutex_;
    std::array<Nv12Picture, 3> slots_;
    int write_ = 0;  // writer's own
    int ready_ = 1;  // guarded by mutex_
    int read_ = 2;   // reader's own
    bool fresh_ = false;  // guarded by mutex_: ready_ holds a picture not taken yet
    std::function<void()> onPublish_;
};

}  // namespace vantric

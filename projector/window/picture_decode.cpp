#include "projector/window/picture_decode.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include <SDL_thread.h>

#include "platform/sync/named_thread.h"

namespace vantric::projector {
namespace {

// Held by the decode that runs.
std::mutex g_decodeSlot;

struct Completion {
    std::mutex lock;
    std::condition_variable_any done;
    bool finished = false;
};

}  // namespace

bool DecodeUnlessStopped(std::function<void()> decode, std::stop_token stop) {
    if (stop.stop_requested()) return false;
    auto completion = std::make_shared<Completion>();
    const bool started = platform::StartDetachedThread("picture-decode", [completion, decode = std::move(decode)] {
        {
            std::lock_guard slot(g_decodeSlot);
            decode();
        }
        std::lock_guard guard(completion->lock);
        completion->finished = true;
        completion->done.notify_all();
    });
    if (!started) return false;  // logged by the thread's start
    std::unique_lock lock(completion->lock);
    return completion->done.wait(lock, stop, [&completion] { return completion->finished; });
}

std::optional<PictureLoad> LoadPictureFileUnlessStopped(const std::string& path, Picture& picture, ScreenSize screen,
                                                        std::optional<int> rotation, std::stop_token stop) {
    // The decode thread's own copy of the request and its result: it may outlive this call.
    struct Job {
        std::string path;
        ScreenSize screen;
        std::optional<int> rotation;
        Picture picture;
        PictureLoad result = PictureLoad::Unreadable;
    };
    auto job = std::make_shared<Job>(Job{path, screen, rotation, {}, PictureLoad::Unreadable});
    const bool finished = DecodeUnlessStopped(
        [job] {
            job->result = LoadPictureFile(job->path, job->picture, job->screen, job->rotation);
            // SDL frees a thread's error text on its own threads alone: this one is ours.
            SDL_TLSCleanup();
        },
        stop);
    if (!finished) return std::nullopt;
    picture = std::move(job->picture);
    return job->result;
}

}  // namespace vantric::projector

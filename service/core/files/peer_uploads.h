// Files sent from this PC to peers: one job per transfer. The first message carries the
// transfer id, the file's MD5 and size and the path; the following ones only data; a
// cancelled job sends 0B 05 instead of its next data. No message marks the end.
// Each running job holds a thread and a descriptor, so only so many run per peer and for all
// peers together; later jobs wait in order and start as running ones end, and a job beyond a
// peer's queue is refused with 0B 05.
//
// Threads: one "file upload" thread per running job, detached; when its job ends it takes
// the next waiting job that may start, or ends. The job list has its own lock; cancel flags
// are atomics read by the job's thread before each read of the file's MD5 and before each
// send. The destructor waits for every thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "service/core/files/file_user.h"
#include "service/core/peers/peer_channel.h"

namespace vantric::service {

// Why a job ended (0 sent or cancelled).
enum class UploadResult : int {
    Sent = 0,
    Md5Failed = 1,
    OpenFailed = 2,
    SizeFailed = 3,
    ReadFailed = 4,
    OutOfMemory = 5,
    SendFailed = 6,
    SeekFailed = 7,
};

class PeerUploads {
public:
    // Above this many bytes waiting on the peer's channel, a job waits before its next send.
    static constexpr uint64_t kMaxBufferedBytes = 4u << 20;
    // How long a wait for room goes before it looks at a cancel again.
    static constexpr int kRoomWaitSliceMs = 50;
    // Jobs running at once for one peer and for all peers, and jobs one peer may have waiting.
    static constexpr size_t kMaxRunningPerPeer = 4;
    static constexpr size_t kMaxRunning = 16;
    static constexpr size_t kMaxWaitingPerPeer = 64;

    PeerUploads(const FileUser& user, PeerChannel& link);
    // Cancels every job and waits for their threads.
    ~PeerUploads();
    PeerUploads(const PeerUploads&) = delete;
    PeerUploads& operator=(const PeerUploads&) = delete;

    // A new job with the next host id from offset 0.
    void Start(uint64_t peerId, std::u16string wirePath);
    // A job with the peer's id from offset.
    void Resume(uint64_t peerId, uint64_t transferId, uint64_t offset, std::u16string wirePath);
    // Sets the cancel flag of that peer's job with that id.
    void Cancel(uint64_t peerId, uint64_t transferId);
    // Every running job of that peer stops at its next send; its waiting jobs are dropped.
    void CancelPeer(uint64_t peerId);
    // Jobs running now, each on a thread of its own.
    size_t RunningCount() const;

private:
    struct Job {
        uint64_t transferId = 0;
        uint64_t peerId = 0;
        uint64_t offset = 0;
        std::u16string wirePath;
        std::atomic<bool> cancel{false};
        bool running = false;  // under lock_
    };

    void Launch(std::shared_ptr<Job> job);
    // Runs job, then every waiting job this thread may take next.
    void Work(std::shared_ptr<Job> job);
    UploadResult Run(Job& job);
    bool WaitForRoom(const Job& job);
    void SendCancelled(const Job& job);
    // Counts of that peer's jobs; under lock_.
    size_t CountLocked(uint64_t peerId, bool running) const;
    // The first waiting job whose peer may run one more, marked running; null when none.
    std::shared_ptr<Job> TakeNextLocked();

    const FileUser& user_;
    PeerChannel& link_;
    mutable std::mutex lock_;
    std::condition_variable threadsDone_;
    // Running and waiting jobs, in the order they came.
    std::list<std::shared_ptr<Job>> jobs_;
    size_t running_ = 0;     // threads at work, under lock_
    bool stopping_ = false;  // under lock_
    std::atomic<uint64_t> nextId_{1};
};

}  // namespace vantric::service

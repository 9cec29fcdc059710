// Files sent from this PC to peers: one job and one thread per transfer. The first message
// carries the transfer id, the file's MD5 and size and the path; the following ones only
// data; a cancelled job sends 0B 05 instead of its next data. No message marks the end.
//
// Threads: one per job (FileUploadThread). The job list has its own lock; cancel flags are
// atomics read by the job's thread before each send.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "service/core/files/file_user.h"
#include "service/core/files/files_host.h"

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

    PeerUploads(const FileUser& user, PeerFileLink& link);
    // Cancels every job and waits for their threads.
    ~PeerUploads();
    PeerUploads(const PeerUploads&) = delete;
    PeerUploads& operator=(const PeerUploads&) = delete;

    // A new job with the next host id from offset 0.
    void Start(uint64_t peerId, std::u16string wirePath);
    // A job with the peer's id from offset.
    void Resume(uint64_t peerId, uint64_t transferId, uint64_t offset, std::u16string wirePath);
    // Sets the cancel flag of that peer's running job with that id.
    void Cancel(uint64_t peerId, uint64_t transferId);
    // Every job of that peer stops at its next send.
    void CancelPeer(uint64_t peerId);

private:
    struct Job {
        uint64_t transferId = 0;
        uint64_t peerId = 0;
        uint64_t offset = 0;
        std::u16string wirePath;
        std::atomic<bool> cancel{false};
        std::atomic<bool> finished{false};
        std::thread thread;
    };

    void Launch(std::shared_ptr<Job> job);
    UploadResult Run(Job& job);
    bool WaitForRoom(const Job& job);
    // Joins and drops finished jobs; called under lock_.
    void ReapLocked();

    const FileUser& user_;
    PeerFileLink& link_;
    std::mutex lock_;
    std::list<std::shared_ptr<Job>> jobs_;
    std::atomic<uint64_t> nextId_{1};
    std::atomic<bool> stopping_{false};
};

}  // namespace vantric::service

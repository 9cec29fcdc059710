/*
 * Uploads local files to peers, each running job on a detached thread. Start and Resume build a
 * job, and Launch queues it under lock_ in arrival order, refusing it when the peer's waiting cap
 * is reached. Launch then starts a thread if TakeNextLocked finds a job allowed to run, and Work
 * runs jobs one after another on that thread. Run opens the file as the desktop user, hashes it,
 * then streams it in size-limited messages and pauses while the peer's channel is full. Cancel
 * flags and running_ link the threads to Cancel, CancelPeer and the destructor.
 */
#include "service/core/files/peer_uploads.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "base/byte_io.h"
#include "base/log.h"
#include "base/log_limit.h"
#include "base/utf16.h"
#include "common/peer/file_messages.h"
#include "platform/sync/named_thread.h"
#include "service/core/digests/digests.h"
#include "service/core/files/file_actions.h"
#include "service/core/files/wire_path.h"

namespace vantric::service {

PeerUploads::PeerUploads(const FileUser& user, PeerChannel& link) : user_(user), link_(link) {}

PeerUploads::~PeerUploads() {
    // Setting stopping_ keeps Launch and TakeNextLocked from starting anything. Waiting jobs are
    // dropped without a cancel message, running ones are flagged, and the wait covers every thread
    // because those threads use this object.
    std::unique_lock lock(lock_);
    stopping_ = true;
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        if ((*it)->running) {
            (*it)->cancel.store(true);
            ++it;
        } else {
            it = jobs_.erase(it);
        }
    }
    threadsDone_.wait(lock, [this] { return running_ == 0; });
}

void PeerUploads::Start(uint64_t peerId, std::u16string wirePath) {
    auto job = std::make_shared<Job>();
    // The atomic counter gives distinct ids to starts that come from different session threads.
    job->transferId = nextId_.fetch_add(1);
    job->peerId = peerId;
    job->wirePath = std::move(wirePath);
    Launch(std::move(job));
}

void PeerUploads::Resume(uint64_t peerId, uint64_t transferId, uint64_t offset, std::u16string wirePath) {
    auto job = std::make_shared<Job>();
    job->transferId = transferId;
    job->peerId = peerId;
    job->offset = offset;
    job->wirePath = std::move(wirePath);
    Launch(std::move(job));
}

void PeerUploads::Cancel(uint64_t peerId, uint64_t transferId) {
    std::shared_ptr<Job> waiting;
    {
        std::lock_guard lock(lock_);
        for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
            Job& job = **it;
            if (job.peerId != peerId || job.transferId != transferId) continue;
            // A running job sends its own cancel message from its thread. A waiting job is
            // answered here, after the lock is released.
            if (job.running) {
                job.cancel.store(true);
            } else {
                waiting = *it;
                jobs_.erase(it);
            }
            break;
        }
    }
    if (waiting) SendCancelled(*waiting);
}

void PeerUploads::CancelPeer(uint64_t peerId) {
    std::lock_guard lock(lock_);
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        if ((*it)->peerId != peerId) {
            ++it;
        } else if ((*it)->running) {
            (*it)->cancel.store(true);
            ++it;
        } else {
            it = jobs_.erase(it);
        }
    }
}

size_t PeerUploads::RunningCount() const {
    std::lock_guard lock(lock_);
    return running_;
}

size_t PeerUploads::CountLocked(uint64_t peerId, bool running) const {
    return static_cast<size_t>(std::count_if(jobs_.begin(), jobs_.end(), [&](const std::shared_ptr<Job>& job) {
        return job->peerId == peerId && job->running == running;
    }));
}

std::shared_ptr<PeerUploads::Job> PeerUploads::TakeNextLocked() {
    // Jobs are tried in arrival order, skipping those of a peer already at 4 running: if peer A
    // runs 4 jobs and has one waiting ahead of peer B's, B's job starts.
    if (stopping_ || running_ >= kMaxRunning) return nullptr;
    for (const std::shared_ptr<Job>& job : jobs_) {
        if (job->running || CountLocked(job->peerId, true) >= kMaxRunningPerPeer) continue;
        job->running = true;
        ++running_;
        return job;
    }
    return nullptr;
}

void PeerUploads::Launch(std::shared_ptr<Job> job) {
    std::shared_ptr<Job> next;
    {
        std::lock_guard lock(lock_);
        if (stopping_) return;
        // Past the waiting cap, job is not moved and stays non-null, which marks the refusal
        // below. The job taken next may be an older waiting one rather than this one.
        if (CountLocked(job->peerId, false) < kMaxWaitingPerPeer) {
            jobs_.push_back(std::move(job));
            next = TakeNextLocked();
        }
    }
    if (job) {
        VLOG_WARN_LIMITED("files", "refused an upload: the peer has %zu uploads waiting", kMaxWaitingPerPeer);
        SendCancelled(*job);
        return;
    }
    if (!next) return;  // it waits for a running job to end
    // If no thread starts, the taken job is removed and its running count undone; the notify keeps
    // the destructor from waiting forever.
    if (!platform::StartDetachedThread("file upload", [this, next] { Work(next); })) {
        VLOG_ERROR("files", "cannot start an upload thread; the upload is dropped");
        std::lock_guard lock(lock_);
        jobs_.remove(next);
        --running_;
        threadsDone_.notify_all();
    }
}

void PeerUploads::Work(std::shared_ptr<Job> job) {
    while (job) {
        const UploadResult result = Run(*job);
        if (result != UploadResult::Sent)
            VLOG_WARN("files", "upload %llu to a peer ended with %d", static_cast<unsigned long long>(job->transferId),
                      static_cast<int>(result));
        // The lock is held only between jobs. A thread that finds nothing more to take ends and
        // wakes the destructor.
        std::lock_guard lock(lock_);
        jobs_.remove(job);
        --running_;
        job = TakeNextLocked();
        if (!job) threadsDone_.notify_all();
    }
}

void PeerUploads::SendCancelled(const Job& job) {
    std::vector<uint8_t> cancelled = FileReplyHeader(FileReply::UploadCancelled);
    ByteWriter(cancelled).U64Be(job.transferId);
    link_.Send(job.peerId, cancelled);
}

bool PeerUploads::WaitForRoom(const Job& job) {
    // Woken as the channel sends; the slices let a cancel be seen.
    while (!link_.WaitBufferedAtMost(job.peerId, kMaxBufferedBytes, std::chrono::milliseconds(kRoomWaitSliceMs))) {
        if (job.cancel.load()) return true;          // the cancel message goes out next
        if (!link_.IsOpen(job.peerId)) return true;  // the send that follows fails
    }
    return true;
}

UploadResult PeerUploads::Run(Job& job) {
    const std::string path = LocalPath(job.wirePath);
    std::optional<ReadableFile> file;
    if (!user_.Run([&] { file = OpenRegularFile(path); }) || !file) return UploadResult::OpenFailed;
    uint8_t md5[16];
    // The digest reads the whole file first, minutes for a large one: a cancel, or the
    // peer's end (which cancels its jobs), stops it between reads.
    switch (Md5OfDescriptor(file->file.fd(), md5, [&job] { return job.cancel.load(); })) {
        case 0: break;
        case 3: SendCancelled(job); return UploadResult::Sent;
        default: return UploadResult::Md5Failed;
    }
    uint8_t flag = kUploadFromStart;
    if (job.offset != 0) {
        // A resume seeks past the bytes the peer already has and marks its first message as
        // resumed; the MD5 still covers the whole file.
        if (lseek(file->file.fd(), static_cast<off_t>(job.offset), SEEK_SET) < 0) return UploadResult::SeekFailed;
        flag = kUploadResumed;
    }

    std::vector<uint8_t> message;
    message.reserve(kFileMessageLimit);
    bool first = true;
    for (;;) {
        message = FileReplyHeader(FileReply::UploadData);
        ByteWriter w(message);
        if (first) {
            w.U8(flag);
            w.U64Be(job.transferId);
            w.Bytes(md5, sizeof md5);
            w.U64Be(file->size);
            AppendCountedText(message, Utf8ToUtf16(path));
        } else {
            w.U8(kUploadContinued);
            w.U64Be(job.transferId);
        }
        // Each message is the header, a 4-byte length slot, then data read straight into place:
        // with a 40-byte header the data may fill kFileMessageLimit − 44 bytes, and the message is
        // then cut back to what was read.
        const size_t header = message.size();
        const size_t room = kFileMessageLimit - header - 4;
        message.resize(header + 4 + room);
        ssize_t got;
        do {
            got = read(file->file.fd(), message.data() + header + 4, room);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return UploadResult::ReadFailed;
        // The first message always goes out, so the peer learns the id, MD5 and size even
        // of an empty file or a resume at its end.
        if (got == 0 && !first) return UploadResult::Sent;
        WaitForRoom(job);
        // A cancel seen after the wait sends the cancel message in place of this data, and the job
        // counts as Sent.
        if (job.cancel.load()) {
            SendCancelled(job);
            return UploadResult::Sent;
        }
        message.resize(header + 4 + static_cast<size_t>(got));
        ByteWriter(message.data() + header, 4).U32Be(static_cast<uint32_t>(got));
        if (link_.Send(job.peerId, message) != 0) return UploadResult::SendFailed;
        // Only a zero-byte first message reaches this line, and the job ends once it is sent.
        // Otherwise the stream ends at the read that returns nothing, with no closing message.
        if (got == 0) return UploadResult::Sent;
        first = false;
    }
}

}  // namespace vantric::service

/*
 * Receives files a peer pushes to this PC, in jobs keyed by peer id and job id. Begin checks the
 * names, reserves a slot, creates the target file as the desktop user and answers with the new job
 * id. Data steps append bytes under the lock until the expected size is reached, and Finish then
 * checks the MD5 and drops the job. Cancel and PeerEnded drop jobs, which closes their descriptors
 * but leaves the partial files on disk.
 */
#include "service/core/files/peer_receives.h"

#include <cstring>
#include <optional>
#include <vector>

#include "base/byte_io.h"
#include "base/log.h"
#include "base/log_limit.h"
#include "base/utf16.h"
#include "common/peer/file_messages.h"
#include "platform/file/file_io.h"
#include "service/core/digests/digests.h"
#include "service/core/files/receive_target.h"
#include "service/core/files/wire_path.h"
#include "service/core/phone/file_receive.h"

namespace vantric::service {
namespace {

// The file name of the peer's source path: it must have a folder part, and its last
// component (split on '\' and '/') must be a plain name.
std::optional<std::string> SourceFileName(std::u16string_view source) {
    // A bare name with no separator, such as "a.txt", is refused; "C:\dir\a.txt" is passed on to
    // SafeFileName.
    const size_t cut = source.find_last_of(u"/\\");
    if (cut == std::u16string_view::npos) return std::nullopt;
    return SafeFileName(source);
}

}  // namespace

PeerReceives::PeerReceives(const FileUser& user, PeerChannel& link) : user_(user), link_(link) {}

size_t PeerReceives::JobCount() const {
    std::lock_guard lock(lock_);
    return jobs_.size();
}

void PeerReceives::Handle(uint64_t peerId, std::span<const uint8_t> message) {
    if (message.empty()) return;
    const auto data = message.subspan(1);
    switch (static_cast<ReceiveStep>(message[0])) {
        case ReceiveStep::Begin: Begin(peerId, data); break;
        case ReceiveStep::Data: Data(peerId, data); break;
        case ReceiveStep::Cancel: Cancel(peerId, data); break;
    }
}

void PeerReceives::AnswerJob(uint64_t peerId, uint8_t status, uint64_t jobId) {
    std::vector<uint8_t> answer = FileReplyHeader(FileReply::Receive);
    ByteWriter w(answer);
    w.U8(status);
    w.U64Be(jobId);
    link_.Send(peerId, answer);
}

void PeerReceives::Begin(uint64_t peerId, std::span<const uint8_t> data) {
    ByteReader r(data);
    uint8_t md5[16];
    // The layout is 16 bytes of MD5, one skipped byte, the size as a big-endian u64, then the
    // source and folder paths.
    r.CopyTo(md5, sizeof md5);
    r.Skip(1);
    const uint64_t size = r.U64Be();
    const std::optional<std::u16string> source = ReadWirePath(r);
    const std::optional<std::u16string> folder = r.ok() ? ReadWirePath(r) : std::nullopt;
    if (!r.ok() || !source || !folder) return;

    // Every answer to a begin echoes the peer's source and folder so the peer can match it; the
    // job id and final path follow only when they are given.
    const auto answerPaths = [&](ReceiveStatus status, const uint64_t* jobId, const std::u16string* finalPath) {
        std::vector<uint8_t> answer = FileReplyHeader(FileReply::Receive);
        answer.push_back(static_cast<uint8_t>(status));
        if (jobId) ByteWriter(answer).U64Be(*jobId);
        AppendCountedText(answer, *source);
        AppendCountedText(answer, *folder);
        if (finalPath) AppendCountedText(answer, *finalPath);
        link_.Send(peerId, answer);
    };

    const std::optional<std::string> name = SourceFileName(*source);
    const std::string folderPath = LocalPath(*folder);
    if (!name || folderPath.empty() || folderPath[0] != '/') {
        VLOG_WARN_LIMITED("files", "refused a received file name or folder");
        answerPaths(ReceiveStatus::Refused, nullptr, nullptr);
        return;
    }
    // The slot is reserved before the file is made outside the lock, so concurrent begins from
    // several session threads cannot pass the bounds together.
    if (!ReserveJob(peerId)) {
        VLOG_WARN_LIMITED("files", "refused a received file: too many files are being received");
        answerPaths(ReceiveStatus::Refused, nullptr, nullptr);
        return;
    }
    ReceiveTarget target;
    const bool made = user_.Run([&] { target = CreateReceiveTarget(folderPath, *name, md5); });
    std::unique_lock lock(lock_);
    // This removes one reservation of this peer, the one this call added; erasing by iterator
    // leaves the peer's other reservations in the multiset.
    reserved_.erase(reserved_.find(peerId));
    if (!made || target.outcome != TargetOutcome::Created) {
        lock.unlock();
        // An Identical outcome is answered AlreadyPresent with the existing path, and no job is
        // opened.
        if (made && target.outcome == TargetOutcome::Identical) {
            const std::u16string finalPath = Utf8ToUtf16(target.path);
            answerPaths(ReceiveStatus::AlreadyPresent, nullptr, &finalPath);
        } else {
            answerPaths(ReceiveStatus::Refused, nullptr, nullptr);
        }
        return;
    }
    const std::u16string finalPath = Utf8ToUtf16(target.path);
    // The job is stored while the lock is still held, so a data step on another thread waits for
    // the lock and then finds the job.
    const uint64_t jobId = nextId_++;
    Job& job = jobs_[{peerId, jobId}];
    std::memcpy(job.md5, md5, sizeof md5);
    job.expected = size;
    job.path = target.path;
    job.file = std::move(target.file);
    answerPaths(ReceiveStatus::Accepted, &jobId, &finalPath);
    // An empty file is complete at once.
    if (size == 0) Finish(peerId, jobId, job);
}

bool PeerReceives::ReserveJob(uint64_t peerId) {
    std::lock_guard lock(lock_);
    // Reservations count together with open jobs toward both bounds: a peer with 15 jobs and one
    // reservation already has 16, so a further begin is refused.
    if (jobs_.size() + reserved_.size() >= kMaxJobs) return false;
    if (PeerJobCountLocked(peerId) + reserved_.count(peerId) >= kMaxJobsPerPeer) return false;
    reserved_.insert(peerId);
    return true;
}

size_t PeerReceives::PeerJobCountLocked(uint64_t peerId) const {
    const auto first = jobs_.lower_bound({peerId, 0});
    // Jobs are ordered by peer and then by job id, so each peer's jobs form one run of the map.
    // For the largest peer id, peerId + 1 would wrap to 0, so that run ends at the map's end.
    const auto end = peerId == UINT64_MAX ? jobs_.end() : jobs_.lower_bound({peerId + 1, 0});
    return static_cast<size_t>(std::distance(first, end));
}

void PeerReceives::Finish(uint64_t peerId, uint64_t jobId, Job& job) {
    uint8_t digest[16];
    // The file is closed whatever the digest gives, and a failed close counts as a failed receive
    // just as a digest mismatch does.
    const bool read = Md5OfDescriptor(job.file.fd(), digest) == 0;
    const bool closed = job.file.Close() == 0;
    const bool same = read && closed && std::memcmp(digest, job.md5, sizeof digest) == 0;
    if (!same) VLOG_WARN("files", "received file %s does not match its MD5; it is kept", job.path.c_str());
    AnswerJob(peerId, static_cast<uint8_t>(same ? ReceiveStatus::Complete : ReceiveStatus::Failed), jobId);
    // Erasing destroys job, so nothing may use it after this line; both callers hold lock_.
    jobs_.erase({peerId, jobId});
}

void PeerReceives::Data(uint64_t peerId, std::span<const uint8_t> data) {
    ByteReader r(data);
    const uint64_t jobId = r.U64Be();
    const uint32_t length = r.U32Be();
    const std::span<const uint8_t> bytes = r.Bytes(length);
    if (!r.ok()) return;  // the length runs past the message
    std::lock_guard lock(lock_);
    const auto found = jobs_.find({peerId, jobId});
    if (found == jobs_.end()) {
        AnswerJob(peerId, static_cast<uint8_t>(ReceiveStatus::Failed), jobId);
        return;
    }
    Job& job = found->second;
    // received never exceeds expected, so the subtraction cannot wrap: with 10 bytes expected and
    // 8 received, a 3-byte step fails. A failed step answers Failed and drops the job, but the
    // partial file stays.
    if (length > job.expected - job.received || platform::WriteAll(job.file.fd(), bytes.data(), bytes.size()) != 0) {
        VLOG_WARN("files", "receiving %s failed (too many bytes or a write error)", job.path.c_str());
        AnswerJob(peerId, static_cast<uint8_t>(ReceiveStatus::Failed), jobId);
        jobs_.erase(found);
        return;
    }
    job.received += length;
    if (job.received == job.expected) Finish(peerId, jobId, job);
}

void PeerReceives::Cancel(uint64_t peerId, std::span<const uint8_t> data) {
    ByteReader r(data);
    const uint64_t jobId = r.U64Be();
    if (!r.ok()) return;
    std::lock_guard lock(lock_);
    // The key includes the sender's peer id, so a peer can cancel only its own jobs. An unknown id
    // does nothing and gets no answer.
    jobs_.erase({peerId, jobId});
}

void PeerReceives::PeerEnded(uint64_t peerId) {
    std::lock_guard lock(lock_);
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        if (it->first.first == peerId) {
            // Erasing the job closes its descriptor through OwnedFile; no answer is sent.
            it = jobs_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace vantric::service

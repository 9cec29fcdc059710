// Files a peer sends to this PC (PeerFileMsg::ReceiveFile): a begin step names the file and
// its MD5 and size, data steps fill it, a cancel step drops it. Jobs belong to the peer that
// began them: another peer can neither write into nor cancel them. Each open job holds a
// descriptor, so a peer may hold only so many, and all peers together leave the service's
// other descriptors (phones, listings, pipes) a reserve; a begin beyond is refused.
//
// Threads: called from the peers' session threads; the job list has its own lock, held
// while a data step writes.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "service/core/files/file_user.h"
#include "service/core/files/owned_file.h"
#include "service/core/peers/peer_channel.h"

namespace vantric::service {

class PeerReceives {
public:
    // Open jobs one peer may hold, and all peers together.
    static constexpr size_t kMaxJobsPerPeer = 16;
    static constexpr size_t kMaxJobs = 128;

    PeerReceives(const FileUser& user, PeerChannel& link);

    // One ReceiveFile message after its sub-type byte (the step, then the step's data).
    void Handle(uint64_t peerId, std::span<const uint8_t> message);
    // Closes the files of every job of that peer and drops them (the files stay).
    void PeerEnded(uint64_t peerId);
    size_t JobCount() const;

private:
    struct Job {
        uint8_t md5[16] = {};
        uint64_t expected = 0;
        uint64_t received = 0;
        std::string path;
        OwnedFile file;
    };
    using Key = std::pair<uint64_t, uint64_t>;  // peer id, job id

    void Begin(uint64_t peerId, std::span<const uint8_t> data);
    // Counts a begin step toward the bounds before its file is made; false beyond them.
    bool ReserveJob(uint64_t peerId);
    size_t PeerJobCountLocked(uint64_t peerId) const;
    void Data(uint64_t peerId, std::span<const uint8_t> data);
    void Cancel(uint64_t peerId, std::span<const uint8_t> data);
    // Closes the job's file, compares its MD5 and answers Complete or Failed.
    void Finish(uint64_t peerId, uint64_t jobId, Job& job);
    void AnswerJob(uint64_t peerId, uint8_t status, uint64_t jobId);

    const FileUser& user_;
    PeerChannel& link_;
    mutable std::mutex lock_;
    std::map<Key, Job> jobs_;
    // Peers whose begin step holds a reservation but has no job yet (under lock_).
    std::multiset<uint64_t> reserved_;
    uint64_t nextId_ = 1;  // under lock_
};

}  // namespace vantric::service

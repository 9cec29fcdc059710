// A peer's file messages (data-channel category 6): listings, delete, rename, known folders,
// display names, and transfers both ways. Every file action takes the desktop user's
// identity.
//
// Threads: HandleFileBrowserMessage runs on the calling peer's session thread; uploads run on
// threads of their own (PeerUploads).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "service/core/files/file_user.h"
#include "service/core/files/files_host.h"
#include "service/core/files/mount_roots.h"
#include "service/core/files/peer_receives.h"
#include "service/core/files/peer_uploads.h"
#include "service/core/peers/peer_channel.h"

namespace vantric::service {

class PeerFileBrowser {
public:
    PeerFileBrowser(FilesHost& host, PeerChannel& link, std::string mountTable = kSystemMountTable);

    // One file message of a peer, from its sub-type byte on. Returns 0.
    int HandleFileBrowserMessage(uint64_t peerId, std::span<const uint8_t> message);
    // The peer has gone: its incoming files are closed and dropped, its uploads cancelled.
    void PeerEnded(uint64_t peerId);

    PeerReceives& receives() { return receives_; }
    const PeerUploads& uploads() const { return uploads_; }

private:
    void List(uint64_t peerId, const std::u16string& wirePath);
    // valid: the paths were read whole; otherwise the answer is "failed".
    void Delete(uint64_t peerId, const std::u16string& wirePath, bool valid);
    void Rename(uint64_t peerId, const std::u16string& from, const std::u16string& to, bool valid);
    void KnownFolders(uint64_t peerId, std::span<const uint8_t> data);
    void FileInfo(uint64_t peerId, const std::u16string& wirePath);

    FilesHost& host_;
    PeerChannel& link_;
    const std::string mountTable_;
    FileUser user_;
    PeerReceives receives_;
    PeerUploads uploads_;  // last: its threads end first
};

}  // namespace vantric::service

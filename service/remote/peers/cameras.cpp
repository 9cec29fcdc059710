// Camera messages of a peer (category 3): this PC's camera stream and the peer's virtual
// cameras, and their removal when the peer goes.
#include <algorithm>
#include <string>

#include "base/byte_io.h"
#include "base/utf16.h"
#include "common/peer/host_replies.h"
#include "common/peer/peer_requests.h"
#include "common/peer/virtual_camera_list.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/app_msg.h"
#include "service/remote/peers/remote_peer_session.h"

namespace vantric::service {

void RemotePeerSession::Camera(std::span<const uint8_t> message) {
    PeerCameraControl& camera = *context().camera;
    // message[1] selects the camera operation; a value matching no case falls out of the switch
    // with no reply.
    switch (static_cast<PeerCameraMsg>(message[1])) {
        case PeerCameraMsg::StartPcCamera: {
            const std::optional<PcCameraStart> start = ParsePcCameraStart(message);
            // A start request that does not parse gets no reply at all.
            if (!start) return;
            Send(BuildCameraReply(camera.StartPcCamera(session_.peerId, *start)));
            return;
        }
        case PeerCameraMsg::StopPcCamera:
            camera.StopPcCamera(session_.peerId);
            Send(BuildCameraReply(CameraReply::PcCameraStopped));
            return;
        case PeerCameraMsg::AddVirtualCamera: AddVirtualCamera(message); return;
        case PeerCameraMsg::RemoveVirtualCamera: {
            const std::optional<uint64_t> handle = ParseVirtualCameraHandle(message);
            if (!handle) return;
            RemoveVirtualCamera(*handle);
            // The fresh list is sent whether or not the handle was this peer's, so the peer sees
            // the outcome either way.
            SendVirtualCameraList();
            return;
        }
        case PeerCameraMsg::ListVirtualCameras: SendVirtualCameraList(); return;
        case PeerCameraMsg::VirtualCameraFrame: {
            const std::optional<uint64_t> handle = ParseVirtualCameraHandle(message);
            // Frames for a handle this peer has not listed are dropped, so one peer cannot feed
            // another peer's virtual camera.
            if (!handle || !OwnsVirtualCamera(*handle)) return;
            camera.PushFrame(*handle, message.subspan(kVirtualCameraFramePacketOffset));
            return;
        }
    }
}

void RemotePeerSession::AddVirtualCamera(std::span<const uint8_t> message) {
    // The bytes after the category and operation bytes are forwarded unchanged to the desktop app
    // and are parsed again below for the listing.
    const std::span<const uint8_t> request = message.subspan(2);
    uint8_t reply[8] = {};
    uint32_t replyLength = 0;
    const bool sent =
        context().pipe &&
        context().pipe->Send(kAppPipe, static_cast<uint16_t>(AppMsg::CreateVirtualCamera), request.data(),
                             static_cast<uint32_t>(request.size()), reply, sizeof reply, replyLength) == 0;
    // The reply buffer starts zeroed, so a pipe answer that writes nothing reads as handle 0,
    // which is treated as failure.
    const uint64_t handle = ByteReader(reply, sizeof reply).U64Le();
    if (!sent || handle == 0) {
        Send(BuildCameraReply(CameraReply::VirtualCameraNotAdded));
        return;
    }
    // This is sent as soon as the app has made the camera; the listing and the decoder below
    // additionally need the request to parse.
    Send(BuildVirtualCameraAdded(handle));
    const std::optional<VirtualCameraInfo> info =
        ParseVirtualCameraRequest(std::string_view(reinterpret_cast<const char*>(request.data()), request.size()));
    if (!info) return;
    VirtualCameraEntry entry{};
    entry.handle = handle;
    CopyToField(entry.name, info->name);
    entry.width = info->width;
    entry.height = info->height;
    bool listed = false;
    // WithPeer runs the lambda only while the peer is reachable. The flag records whether the
    // entry actually landed in its camera list.
    session_.WithPeer([&](RtcPeer& peer) {
        if (!peer.cameras) return;
        std::lock_guard guard(peer.cameras->lock);
        peer.cameras->entries.push_back(entry);
        listed = true;
    });
    // Only a listed camera gets a decoder, since PushFrame is reached only for handles that
    // OwnsVirtualCamera finds in the list.
    if (listed) {
        context().camera->AddDecoder(handle, info->name);
    } else {
        DestroyVirtualCamera(handle);  // the peer is gone: nobody could remove it
    }
}

// Scans this peer's list under its lock; false when the peer is gone or has no camera list.
bool RemotePeerSession::OwnsVirtualCamera(uint64_t handle) const {
    bool owned = false;
    session_.WithPeer([&](RtcPeer& peer) {
        if (!peer.cameras) return;
        std::lock_guard guard(peer.cameras->lock);
        owned = std::any_of(peer.cameras->entries.begin(), peer.cameras->entries.end(),
                            [handle](const VirtualCameraEntry& e) { return e.handle == handle; });
    });
    return owned;
}

// RemoveVirtualCamera, the unlisted case of AddVirtualCamera and End all use this. It drops the
// frame decoder, then asks the desktop app to delete the camera, passing the handle as 8
// little-endian bytes.
void RemotePeerSession::DestroyVirtualCamera(uint64_t handle) {
    context().camera->RemoveDecoder(handle);
    uint8_t payload[8];
    ByteWriter(payload, sizeof payload).U64Le(handle);
    host_.SendToApp(static_cast<uint16_t>(AppMsg::DestroyVirtualCamera), payload);
}

// Erases the entry under the list lock and destroys the camera only when it was found, so an
// unknown or foreign handle changes nothing.
void RemotePeerSession::RemoveVirtualCamera(uint64_t handle) {
    bool removed = false;
    session_.WithPeer([&](RtcPeer& peer) {
        if (!peer.cameras) return;
        std::lock_guard guard(peer.cameras->lock);
        auto it = std::find_if(peer.cameras->entries.begin(), peer.cameras->entries.end(),
                               [handle](const VirtualCameraEntry& e) { return e.handle == handle; });
        if (it == peer.cameras->entries.end()) return;
        peer.cameras->entries.erase(it);
        removed = true;
    });
    if (removed) DestroyVirtualCamera(handle);
}

// Copies the entries under the lock and builds the reply text after releasing it; an absent peer
// or list yields an empty list.
void RemotePeerSession::SendVirtualCameraList() {
    std::vector<VirtualCameraInfo> cameras;
    session_.WithPeer([&](RtcPeer& peer) {
        if (!peer.cameras) return;
        std::lock_guard guard(peer.cameras->lock);
        for (const VirtualCameraEntry& e : peer.cameras->entries)
            cameras.push_back({e.handle, Utf16ToUtf8(FieldText(e.name)), e.width, e.height});
    });
    const std::string json = BuildVirtualCameraList(cameras);
    Send(BuildCameraReply(CameraReply::VirtualCameras,
                          std::span(reinterpret_cast<const uint8_t*>(json.data()), json.size())));
}

void RemotePeerSession::End() {
    // Cameras still listed in the peer, or taken from it when it was freed first.
    std::vector<VirtualCameraEntry> cameras;
    // Swapping empties the peer's list, so the same cameras cannot be destroyed twice. When the
    // peer is no longer reachable, PeerAlloc has already moved its entries into camerasLeft under
    // session_.lock.
    if (!session_.WithPeer([&](RtcPeer& peer) {
            if (!peer.cameras) return;
            std::lock_guard guard(peer.cameras->lock);
            cameras.swap(peer.cameras->entries);
        })) {
        std::lock_guard guard(session_.lock);
        cameras.swap(session_.camerasLeft);
    }
    // Every camera the peer still had is destroyed in the app; afterwards the files part is told
    // the peer ended.
    for (const VirtualCameraEntry& e : cameras) DestroyVirtualCamera(e.handle);
    context().files->PeerEnded(session_.peerId);
}

}  // namespace vantric::service

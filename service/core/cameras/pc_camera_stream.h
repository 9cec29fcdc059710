// This PC's camera streamed to one peer: libhwencode.so (loaded from the program's folder for
// the stream and unloaded when it stops) encodes the camera, each unit goes to the owning
// peer through a fragmenter, every packet behind the prefix HostToPeerMsg::CameraFrame.
//
// At most one stream exists: no stream -> started for one peer -> stopped (the owner's stop
// request, the owner's connection loss, or a failed start).
//
// Locking: one camera lock guards the stream, start, stop and the connection-lost callback.
// The library's thread sends units without it; stopping the library waits for that thread,
// so no unit is sent after a stop returned.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/media/packet_fragmenter.h"
#include "common/peer/peer_protocol.h"
#include "common/peer/peer_requests.h"
#include "libs/hwencode/binding/hwencode_binding.h"
#include "service/core/peers/peer_channel.h"

namespace vantric::service {

struct PcCameraContext {
    PeerChannel* link = nullptr;
    // Where libhwencode.so is; empty: the program's own folder.
    std::string libraryFolder;
};

class PcCameraStream {
public:
    // The process's camera stream from now on (the connection-lost callback reaches it).
    explicit PcCameraStream(PcCameraContext context);
    // Stops a running stream.
    ~PcCameraStream();
    PcCameraStream(const PcCameraStream&) = delete;
    PcCameraStream& operator=(const PcCameraStream&) = delete;

    // PcCameraStarted; PcCameraBusy while a stream exists; PcCameraRefused when the library
    // finds no camera; PcCameraFailed otherwise (library or export missing, start failed).
    CameraReply Start(uint64_t peerId, const PcCameraStart& request);
    // Stops the stream when that peer owns it: true; false when another peer owns it or none
    // runs.
    bool StopOfPeer(uint64_t peerId);
    // The running stream's peer (0: none).
    uint64_t Owner();

    // Connection-lost callback: stops that peer's stream.
    static void OnPeerLost(uint64_t peerId);

private:
    // Ends the stream: the library stopped and unloaded, the fragmenter gone.
    void Stop(bool removeLostCallback);
    // The library's data callback: one unit, on the library's thread.
    static void OnEncodedData(const uint8_t* data, uint32_t length);
    // The fragmenter's callback: one packet behind the prefix byte to the owner.
    static int SendPacket(const uint8_t* packet, uint32_t length, void* user);

    PcCameraContext context_;
    std::mutex lock_;  // the camera lock
    bool running_ = false;
    uint64_t owner_ = 0;
    std::unique_ptr<PacketFragmenter> fragmenter_;  // used by the library's thread only
    std::unique_ptr<std::array<uint8_t, 16384>> sendBuffer_;
    HwencodeBinding hwencode_;  // no library and both exports null while no stream runs
};

}  // namespace vantric::service

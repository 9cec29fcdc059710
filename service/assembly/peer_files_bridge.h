// The file browser as the remote-desktop host's peers reach it.
#pragma once

#include "service/core/files/peer_file_browser.h"
#include "service/remote/peers/peer_streams.h"

namespace vantric::service {

class PeerFilesBridge : public PeerFileControl {
public:
    // The browser lives until the process ends.
    explicit PeerFilesBridge(PeerFileBrowser& files) : files_(files) {}

    void HandleFileBrowserMessage(uint64_t peerId, std::span<const uint8_t> message) override {
        files_.HandleFileBrowserMessage(peerId, message);
    }
    void PeerEnded(uint64_t peerId) override { files_.PeerEnded(peerId); }

private:
    PeerFileBrowser& files_;
};

}  // namespace vantric::service

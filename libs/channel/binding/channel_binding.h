// The one way programs and tests reach libchannel.so: the library loaded from a folder and
// its exports resolved by name. Binding fails when the library or a required export is
// missing, and says which.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "channel/channel.h"
#include "platform/process/library_binding.h"

namespace vantric {

// The exports as bound. The required ones are never null; the others are null when the
// library lacks them, and the feature that needs one then does nothing.
struct ChannelApi {
    // Required.
    RtcInitProc init = nullptr;
    RtcCleanupProc cleanup = nullptr;
    RtcMessageFromPeerProc messageFromPeer = nullptr;
    RtcSendToDataChannelProc sendToDataChannel = nullptr;
    RtcIsDataChannelAvailableProc isDataChannelAvailable = nullptr;
    RtcDisconnectPeerProc disconnectPeer = nullptr;
    RtcGetConnectedPeerCountProc getConnectedPeerCount = nullptr;
    RtcGetAllPeersInfoProc getAllPeersInfo = nullptr;
    // Optional.
    RtcGetPeerFromIdProc getPeerFromId = nullptr;
    RtcSendBroadcastProc sendBroadcast = nullptr;
    RtcGetBufferedAmountProc getBufferedAmount = nullptr;
    RtcWaitBufferedAmountProc waitBufferedAmount = nullptr;
    RtcGetRecentRoundTripProc getRecentRoundTrip = nullptr;
    RtcCreateCallerPeerProc createCallerPeer = nullptr;
    RtcUpdateIceServerProc updateIceServer = nullptr;
    RtcAddConnectionLostCallbackProc addConnectionLostCallback = nullptr;
    RtcRemoveConnectionLostCallbackProc removeConnectionLostCallback = nullptr;
    RtcGetPeerFromVCameraHandleProc getPeerFromVCameraHandle = nullptr;
};

using ChannelBinding = platform::LibraryBinding<ChannelApi>;

// Loads libchannel.so from `folder` (empty: the program's own folder) and resolves every
// export. nullopt (logged) when the library or a required export is missing; `missing`,
// when given, then names the library file or the export.
std::optional<ChannelBinding> BindChannel(std::string_view folder, std::string* missing = nullptr);

}  // namespace vantric

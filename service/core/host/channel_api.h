// The exports of the data-channel library as the service resolved them. Each pointer is
// null when the library lacks that export; the required ones are never null once bound.
#pragma once

#include "channel/channel.h"

namespace vantric::service {

struct ChannelApi {
    RtcInitProc init = nullptr;
    RtcCleanupProc cleanup = nullptr;
    RtcMessageFromPeerProc messageFromPeer = nullptr;
    RtcSendToDataChannelProc sendToDataChannel = nullptr;
    RtcIsDataChannelAvailableProc isDataChannelAvailable = nullptr;
    RtcDisconnectPeerProc disconnectPeer = nullptr;
    RtcGetConnectedPeerCountProc getConnectedPeerCount = nullptr;
    RtcGetPeerFromIdProc getPeerFromId = nullptr;
    RtcSendBroadcastProc sendBroadcast = nullptr;
    RtcGetBufferedAmountProc getBufferedAmount = nullptr;
    RtcCreateCallerPeerProc createCallerPeer = nullptr;
    RtcUpdateIceServerProc updateIceServer = nullptr;
    RtcAddConnectionLostCallbackProc addConnectionLostCallback = nullptr;
    RtcRemoveConnectionLostCallbackProc removeConnectionLostCallback = nullptr;
    RtcGetAllPeersInfoProc getAllPeersInfo = nullptr;
    RtcGetPeerFromVCameraHandleProc getPeerFromVCameraHandle = nullptr;
};

}  // namespace vantric::service

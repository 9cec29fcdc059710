/*
 * Loads the library named "channel" from the given folder and fills a ChannelApi with its exports,
 * each looked up by name and cast to its function type. The binding holds the library next to the
 * pointers taken from it, so the two move and live together. Eight exports are required (init,
 * cleanup, messageFromPeer, sendToDataChannel, isDataChannelAvailable, disconnectPeer,
 * getConnectedPeerCount and getAllPeersInfo). The other eight may be left null, so callers test
 * them before use.
 */
#include "service/core/host/channel_binding.h"

#include "common/log.h"

namespace vantric::service {

std::optional<ChannelBinding> BindChannelLibrary(std::string_view folder) {
    ChannelBinding b;
    b.library = LoadLibraryFromFolder(folder, "channel");
    if (!b.library) {
        // A string_view need not end in a null character, so the folder is printed with an
        // explicit length.
        VLOG_ERROR("host", "the data-channel library is missing in %.*s", static_cast<int>(folder.size()),
                   folder.data());
        return std::nullopt;
    }
    const LoadedLibrary& lib = *b.library;
    ChannelApi& a = b.api;
    // A missing export leaves its member null. Nothing fails here; the check below decides.
    a.init = reinterpret_cast<RtcInitProc>(lib.Symbol("RTCInit"));
    a.cleanup = reinterpret_cast<RtcCleanupProc>(lib.Symbol("RTCCleanup"));
    a.messageFromPeer = reinterpret_cast<RtcMessageFromPeerProc>(lib.Symbol("RTCMessageFromPeer"));
    a.sendToDataChannel = reinterpret_cast<RtcSendToDataChannelProc>(lib.Symbol("RTCSendToDataChannel"));
    a.isDataChannelAvailable = reinterpret_cast<RtcIsDataChannelAvailableProc>(lib.Symbol("RTCIsDataChannelAvailable"));
    a.disconnectPeer = reinterpret_cast<RtcDisconnectPeerProc>(lib.Symbol("RTCDisconnectPeer"));
    a.getConnectedPeerCount = reinterpret_cast<RtcGetConnectedPeerCountProc>(lib.Symbol("RTCGetConnectedPeerCount"));
    a.getPeerFromId = reinterpret_cast<RtcGetPeerFromIdProc>(lib.Symbol("RTCGetPeerFromID"));
    a.sendBroadcast = reinterpret_cast<RtcSendBroadcastProc>(lib.Symbol("RTCSendBroadcast"));
    a.getBufferedAmount = reinterpret_cast<RtcGetBufferedAmountProc>(lib.Symbol("RTCGetBufferedAmount"));
    a.createCallerPeer = reinterpret_cast<RtcCreateCallerPeerProc>(lib.Symbol("RTCCreateCallerPeer"));
    a.updateIceServer = reinterpret_cast<RtcUpdateIceServerProc>(lib.Symbol("RTCUpdateIceServer"));
    a.addConnectionLostCallback =
        reinterpret_cast<RtcAddConnectionLostCallbackProc>(lib.Symbol("RTCAddConnectionLostCallback"));
    a.removeConnectionLostCallback =
        reinterpret_cast<RtcRemoveConnectionLostCallbackProc>(lib.Symbol("RTCRemoveConnectionLostCallback"));
    a.getAllPeersInfo = reinterpret_cast<RtcGetAllPeersInfoProc>(lib.Symbol("RTCGetAllPeersInfo"));
    a.getPeerFromVCameraHandle =
        reinterpret_cast<RtcGetPeerFromVCameraHandleProc>(lib.Symbol("RTCGetPeerFromVCameraHandle"));
    // Only these eight fail the bind. For example, a library without RTCSendBroadcast still binds,
    // with sendBroadcast null.
    const bool required = a.init && a.cleanup && a.messageFromPeer && a.sendToDataChannel && a.isDataChannelAvailable &&
                          a.disconnectPeer && a.getConnectedPeerCount && a.getAllPeersInfo;
    if (!required) {
        VLOG_ERROR("host", "the data-channel library lacks a required export");
        return std::nullopt;
    }
    // On failure b is dropped, and the library's unique_ptr goes with it.
    return b;
}

}  // namespace vantric::service

/*
 * Loads libchannel.so and fills a ChannelApi with its exports, looked up by name. The eight
 * exports resolved without kOptional are required, and a missing one makes the whole binding fail.
 * The ten resolved with kOptional may be absent and are then left null. On failure the reason is
 * logged and, when `missing` is given, it names what could not be found.
 */
#include "libs/channel/binding/channel_binding.h"

#include "base/log.h"

namespace vantric {

std::optional<ChannelBinding> BindChannel(std::string_view folder, std::string* missing) {
    ChannelBinding b;
    b.library = platform::LoadLibraryFromFolderOrExeFolder(folder, "channel");
    // Without the library nothing can be resolved, so this returns before any export is looked up
    // and reports the library's file name as the missing item.
    if (!b.library) {
        VLOG_ERROR("channel", "libchannel.so cannot be loaded");
        if (missing) *missing = "libchannel.so";
        return std::nullopt;
    }
    platform::ExportResolver r(*b.library);
    ChannelApi& a = b.api;
    // Exports resolved with this flag may be absent without failing the binding. Exports resolved
    // without it are required, and a missing one is what r.missing() reports.
    constexpr auto kOptional = platform::ExportNeed::Optional;
    r.Resolve("RTCInit", a.init);
    r.Resolve("RTCCleanup", a.cleanup);
    r.Resolve("RTCMessageFromPeer", a.messageFromPeer);
    r.Resolve("RTCSendToDataChannel", a.sendToDataChannel);
    r.Resolve("RTCIsDataChannelAvailable", a.isDataChannelAvailable);
    r.Resolve("RTCDisconnectPeer", a.disconnectPeer);
    r.Resolve("RTCGetConnectedPeerCount", a.getConnectedPeerCount);
    r.Resolve("RTCGetAllPeersInfo", a.getAllPeersInfo);
    r.Resolve("RTCGetPeerFromID", a.getPeerFromId, kOptional);
    r.Resolve("RTCSendBroadcast", a.sendBroadcast, kOptional);
    r.Resolve("RTCGetBufferedAmount", a.getBufferedAmount, kOptional);
    r.Resolve("RTCWaitBufferedAmount", a.waitBufferedAmount, kOptional);
    r.Resolve("RTCGetRecentRoundTrip", a.getRecentRoundTrip, kOptional);
    r.Resolve("RTCCreateCallerPeer", a.createCallerPeer, kOptional);
    r.Resolve("RTCUpdateIceServer", a.updateIceServer, kOptional);
    r.Resolve("RTCAddConnectionLostCallback", a.addConnectionLostCallback, kOptional);
    r.Resolve("RTCRemoveConnectionLostCallback", a.removeConnectionLostCallback, kOptional);
    r.Resolve("RTCGetPeerFromVCameraHandle", a.getPeerFromVCameraHandle, kOptional);
    // Resolution goes on after a required export is missing, so the check comes once at the end.
    // The binding then fails as a whole; no partly bound ChannelApi is returned.
    if (!r.missing().empty()) {
        VLOG_ERROR("channel", "%s lacks the export %s", b.library->path().c_str(), r.missing().c_str());
        if (missing) *missing = r.missing();
        return std::nullopt;
    }
    return b;
}

}  // namespace vantric

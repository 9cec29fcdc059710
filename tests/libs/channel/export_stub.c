/* Every export of the data-channel library as an empty function; the binding tests build it
   once per export with that export renamed away, so each copy lacks exactly one. */
#define EXPORT __attribute__((visibility("default")))

EXPORT void RTCInit(void) {}
EXPORT void RTCCleanup(void) {}
EXPORT void RTCMessageFromPeer(void) {}
EXPORT void RTCSendToDataChannel(void) {}
EXPORT void RTCIsDataChannelAvailable(void) {}
EXPORT void RTCDisconnectPeer(void) {}
EXPORT void RTCGetConnectedPeerCount(void) {}
EXPORT void RTCGetAllPeersInfo(void) {}
EXPORT void RTCGetPeerFromID(void) {}
EXPORT void RTCSendBroadcast(void) {}
EXPORT void RTCGetBufferedAmount(void) {}
EXPORT void RTCWaitBufferedAmount(void) {}
EXPORT void RTCGetRecentRoundTrip(void) {}
EXPORT void RTCCreateCallerPeer(void) {}
EXPORT void RTCUpdateIceServer(void) {}
EXPORT void RTCAddConnectionLostCallback(void) {}
EXPORT void RTCRemoveConnectionLostCallback(void) {}
EXPORT void RTCGetPeerFromVCameraHandle(void) {}

/* A data-channel library that lacks RTCGetAllPeersInfo, which the service requires. */
#include <stdint.h>

/* Default visibility keeps each stub exported from the shared library even when hidden visibility
   is the build default, so a lookup by name finds every function defined here. */
#define EXPORT __attribute__((visibility("default")))

/* The stubs ignore their arguments and return fixed values. */
EXPORT int RTCInit(void* a, void* b, void* c, void* d, int e) { return 0; }
EXPORT void RTCCleanup(void) {}
EXPORT int RTCMessageFromPeer(uint64_t a, uint64_t b, const char* c, uint32_t d) { return -1; }
EXPORT int RTCSendToDataChannel(uint64_t a, const void* b, uint32_t c) { return -1; }
EXPORT int RTCIsDataChannelAvailable(uint64_t a) { return 0; }
EXPORT void RTCDisconnectPeer(uint64_t a) {}
EXPORT uint32_t RTCGetConnectedPeerCount(void) { return 0; }

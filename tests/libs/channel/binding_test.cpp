// Binding libchannel.so: the built library binds whole; a library that lacks an export
// fails to bind and names it when the export is required, and binds without it otherwise.
#include <gtest/gtest.h>

#include <string>

#include "libs/channel/binding/channel_binding.h"

namespace vantric {
namespace {

TEST(ChannelBinding, TheBuiltLibraryBindsEveryExport) {
    std::string missing;
    const std::optional<ChannelBinding> binding = BindChannel(CHANNEL_LIBRARY_DIR, &missing);
    ASSERT_TRUE(binding) << missing;
    const ChannelApi& a = binding->api;
    const void* exports[] = {
        reinterpret_cast<const void*>(a.init),
        reinterpret_cast<const void*>(a.cleanup),
        reinterpret_cast<const void*>(a.messageFromPeer),
        reinterpret_cast<const void*>(a.sendToDataChannel),
        reinterpret_cast<const void*>(a.isDataChannelAvailable),
        reinterpret_cast<const void*>(a.disconnectPeer),
        reinterpret_cast<const void*>(a.getConnectedPeerCount),
        reinterpret_cast<const void*>(a.getAllPeersInfo),
        reinterpret_cast<const void*>(a.getPeerFromId),
        reinterpret_cast<const void*>(a.sendBroadcast),
        reinterpret_cast<const void*>(a.getBufferedAmount),
        reinterpret_cast<const void*>(a.waitBufferedAmount),
        reinterpret_cast<const void*>(a.getRecentRoundTrip),
        reinterpret_cast<const void*>(a.createCallerPeer),
        reinterpret_cast<const void*>(a.updateIceServer),
        reinterpret_cast<const void*>(a.addConnectionLostCallback),
        reinterpret_cast<const void*>(a.removeConnectionLostCallback),
        reinterpret_cast<const void*>(a.getPeerFromVCameraHandle),
    };
    for (size_t i = 0; i < std::size(exports); ++i) EXPECT_NE(exports[i], nullptr) << i;
}

struct MissingExportCase {
    const char* name;
    bool required;
};

TEST(ChannelBinding, ALibraryLackingARequiredExportFailsAndNamesIt) {
    const MissingExportCase cases[] = {
        {"RTCInit", true},
        {"RTCCleanup", true},
        {"RTCMessageFromPeer", true},
        {"RTCSendToDataChannel", true},
        {"RTCIsDataChannelAvailable", true},
        {"RTCDisconnectPeer", true},
        {"RTCGetConnectedPeerCount", true},
        {"RTCGetAllPeersInfo", true},
        {"RTCGetPeerFromID", false},
        {"RTCSendBroadcast", false},
        {"RTCGetBufferedAmount", false},
        {"RTCWaitBufferedAmount", false},
        {"RTCGetRecentRoundTrip", false},
        {"RTCCreateCallerPeer", false},
        {"RTCUpdateIceServer", false},
        {"RTCAddConnectionLostCallback", false},
        {"RTCRemoveConnectionLostCallback", false},
        {"RTCGetPeerFromVCameraHandle", false},
    };
    for (const MissingExportCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string missing;
        const std::optional<ChannelBinding> binding =
            BindChannel(std::string(STUB_CHANNEL_DIR) + "/without-" + c.name, &missing);
        EXPECT_EQ(binding.has_value(), !c.required);
        EXPECT_EQ(missing, c.required ? c.name : "");
    }
}

TEST(ChannelBinding, AFolderWithoutTheLibraryFailsAndNamesTheLibrary) {
    std::string missing;
    EXPECT_FALSE(BindChannel(STUB_CHANNEL_DIR, &missing));
    EXPECT_EQ(missing, "libchannel.so");
}

}  // namespace
}  // namespace vantric

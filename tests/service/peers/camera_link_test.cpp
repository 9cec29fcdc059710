// Both camera directions over the real data channel: a viewer lends the host a camera whose
// H.264 units end up decoded in the camera's section, and watches this PC's camera, here
// libhwencode.so's test pattern.
#include <chrono>
#include <cstdlib>
#include <string>

#include "common/media/packet_fragmenter.h"
#include "common/media/packet_reassembler.h"
#include "common/peer/host_replies.h"
#include "common/peer/peer_requests.h"
#include "common/peer/session_messages.h"
#include "peer_link_fixture.h"
#include "platform/sync/section.h"
#include "service/core/cameras/camera_frame_decoder.h"
#include "service/core/cameras/nv12_frame_section.h"
#include "service/core/cameras/nv12_section_reader.h"
#include "tests/support/media/test_video.h"
#include "tests/support/wait_until.h"

namespace vantric::service::test {
namespace {

// The host's reply to the viewer's hello. SetUp waits for it, so each test starts with an accepted
// viewer.
const Bytes kAccepted = {9, 0, 1, 0, 0, 0, 40};

class CameraLinkTest : public PeerLinkTest {
protected:
    void SetUp() override {
        PeerLinkTest::SetUp();
        // Connectivity is opened to any viewer before the viewer connects, so the hello below can
        // be accepted.
        SetSettings([](SettingsRecord& s) { s.core.Connectivity = ConnectivityMode::AllowAny; });
        ASSERT_TRUE(ConnectViewer());
        SendFromViewer(BuildHello(0, u"Viewer"));
        ASSERT_TRUE(WaitHostMessage(kAccepted));
    }
    // The units cut as the viewer's fragmenter does, each packet in a camera frame message.
    void SendCameraUnits(uint64_t handle, const std::vector<std::vector<uint8_t>>& units) {
        // Bundles the test and the handle for the fragmenter's callback, which receives only a
        // void pointer. It is declared before the fragmenter, so it outlives it.
        struct Sender {
            CameraLinkTest* test;
            uint64_t handle;
        } sender{this, handle};
        PacketFragmenter fragmenter(
            [](const uint8_t* packet, uint32_t length, void* user) {
                auto* s = static_cast<Sender*>(user);
                // Each packet the fragmenter cuts is wrapped in a virtual camera frame message for
                // this handle and sent at once.
                s->test->SendFromViewer(BuildVirtualCameraFrame(s->handle, std::span(packet, length)));
                return 0;
            },
            &sender);
        for (const std::vector<uint8_t>& unit : units) ASSERT_EQ(fragmenter.Send(unit.data(), unit.size()), 0);
    }
};

TEST_F(CameraLinkTest, ALentCameraIsDecodedIntoItsSection) {
    // Message kind 3 with AddVirtualCamera carries the camera's JSON description. The host answers
    // VirtualCameraAdded with kVirtualCameraHandle.
    const std::string request = R"({"name":"Phone back camera","width":320,"height":240})";
    SendFromViewer(BuildPeerMessage(3, static_cast<uint8_t>(PeerCameraMsg::AddVirtualCamera),
                                    std::span(reinterpret_cast<const uint8_t*>(request.data()), request.size())));
    ASSERT_TRUE(WaitHostMessage(BuildVirtualCameraAdded(kVirtualCameraHandle)));

    // The host answers before it makes the camera's decoder and section.
    std::unique_ptr<Nv12SectionReader> reader;
    ASSERT_TRUE(
        vantric::test::WaitUntil([&] { return (reader = Nv12SectionReader::Open(kVirtualCameraHandle)) != nullptr; }));
    // Three H.264 units of a solid 320x240 picture are fragmented the way the viewer does it and
    // then sent.
    SendCameraUnits(kVirtualCameraHandle,
                    vantric::test::EncodeUnits("libx264", vantric::test::SolidPicture(320, 240, 145, 54, 34), 3));
    Nv12Frame frame;
    vantric::test::WaitUntil([&] { return reader->WaitForFrame(500, frame); });
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 240);
    // NV12 holds the 320x240 luma bytes first, then interleaved chroma pairs. The middle luma byte
    // must be near 145 and the second byte of the first pair near 34, each within 2 to allow for
    // coding loss.
    EXPECT_NEAR(frame.bytes[320 * 120 + 160], 145, 2);
    EXPECT_NEAR(frame.bytes[320 * 240 + 1], 34, 2);

    SendFromViewer(BuildRemoveVirtualCamera(kVirtualCameraHandle));
    // Removal is answered with the VirtualCameras reply listing no cameras, and after that the
    // camera's section can no longer be opened.
    ASSERT_TRUE(WaitHostMessage(BuildCameraReply(
        CameraReply::VirtualCameras, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("[]\n"), 3))));
    EXPECT_FALSE(platform::Section::Open(Nv12FrameNamesFor(kVirtualCameraHandle).section, kNv12SectionBytes))
        << "the removed camera's section is gone";
}

// This PC's camera is the test pattern, chosen before the host's threads start and read it.
class PcCameraLinkTest : public CameraLinkTest {
protected:
    void SetUp() override {
        // Set before the base SetUp starts the host, and cleared only after the base TearDown has
        // stopped it.
        setenv("QUOREL_CAMERA_SOURCE", "synthetic", 1);
        CameraLinkTest::SetUp();
    }
    void TearDown() override {
        CameraLinkTest::TearDown();
        unsetenv("QUOREL_CAMERA_SOURCE");
    }
};

TEST_F(PcCameraLinkTest, TheViewerWatchesThisPcsCameraUntilItStops) {
    SendFromViewer(BuildPcCameraStart({0, 30, 320, 240}));
    ASSERT_TRUE(WaitHostMessage(BuildCameraReply(CameraReply::PcCameraStarted)));

    PacketReassembler reassembler;
    CameraFrameDecoder decoder;
    ASSERT_TRUE(decoder.Open());
    int pictures = 0;
    // Every host message here must be a camera frame. Its payload after the type byte goes to the
    // reassembler, and only a complete unit is decoded. A unit may decode to no picture, so the
    // loop counts pictures, not messages, until it has three.
    while (pictures < 3) {
        const std::optional<Bytes> message = NextHostMessage();
        ASSERT_TRUE(message) << "the camera stopped sending";
        ASSERT_EQ(message->at(0), static_cast<uint8_t>(HostToPeerMsg::CameraFrame));
        const uint8_t* unit = nullptr;
        size_t length = 0;
        if (reassembler.Push(message->data() + 1, message->size() - 1, unit, length) != PacketReassembler::kUnitReady)
            continue;
        if (const std::optional<PictureSize> picture = decoder.Decode(unit, length)) {
            EXPECT_EQ(picture->width, 320);
            EXPECT_EQ(picture->height, 240);
            ++pictures;
        }
    }

    SendFromViewer(BuildPeerMessage(3, static_cast<uint8_t>(PeerCameraMsg::StopPcCamera)));
    // Frames sent before the stop took effect may still arrive and are skipped. The first other
    // message must be PcCameraStopped, and nothing may follow it.
    for (;;) {
        const std::optional<Bytes> message = NextHostMessage();
        ASSERT_TRUE(message) << "no stop answer";
        if (message->at(0) == static_cast<uint8_t>(HostToPeerMsg::CameraFrame)) continue;
        EXPECT_EQ(*message, BuildCameraReply(CameraReply::PcCameraStopped));
        break;
    }
    ExpectNoMoreHostMessages();
}

TEST_F(CameraLinkTest, WithoutACameraTheViewerIsToldSo) {
    // This fixture sets no camera source. The start request gets PcCameraRefused, and nothing else
    // follows.
    SendFromViewer(BuildPcCameraStart({250, 30, 640, 480}));
    ASSERT_TRUE(WaitHostMessage(BuildCameraReply(CameraReply::PcCameraRefused)));
    ExpectNoMoreHostMessages();
}

}  // namespace
}  // namespace vantric::service::test

// The desktop app's camera-device question through the service's request handler to the
// peers' cameras: the webcam is made for the camera, named after it, once, and carries the
// camera's pictures when the peer's camera arrives. Only the kernel's webcam module is a
// stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "common/pipe/pipe_message.h"
#include "common/protocol/camera_device_query.h"
#include "common/protocol/service_op.h"
#include "service/assembly/peer_camera_devices.h"
#include "service/assembly/peer_cameras.h"
#include "service/core/requests/service_request_handler.h"
#include "tests/service/cameras/peer_packets.h"
#include "tests/service/cameras/recorded_webcams.h"
#include "tests/support/media/test_video.h"
#include "tests/support/wait_until.h"

namespace vantric::service {
namespace {

// One handle serves both as the camera in the desktop app's question and as the decoder the peer's
// packets feed, which is what ties the webcam to the pictures.
constexpr uint64_t kHandle = 7301;
constexpr uid_t kSessionUser = 4242;

// SetUp wires devices_ into parts_ and both parts_ and settings_ into a request context installed
// for the whole process; TearDown removes it so no later test reaches these fixture members after
// they are destroyed.
class PeerCameraDevicesTest : public testing::Test {
protected:
    void SetUp() override {
        SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
        parts_.cameraDevices = &devices_;
        context_.settings = &settings_;
        context_.parts = &parts_;
        context_.sessionUid = [] { return std::optional<uid_t>(kSessionUser); };
        SetServiceRequestContext(&context_);
    }
    void TearDown() override { SetServiceRequestContext(nullptr); }

    // The desktop app's question as it sends it; the one-byte answer.
    std::optional<uint8_t> Ask(uint64_t handle, const std::u16string& name) {
        // The question asks for 320 by 240 at 30 frames per second under the given name, wrapped
        // in a pipe message of op CameraDeviceReady; any reply not exactly one byte long counts as
        // no answer.
        const std::vector<uint8_t> query = BuildCameraDeviceQuery({handle, 320, 240, 30, name});
        std::vector<uint8_t> message(kPipeMessageHeaderSize + query.size());
        BuildPipeMessage(message.data(), static_cast<uint32_t>(message.size()),
                         static_cast<uint16_t>(ServiceOp::CameraDeviceReady), query.data(),
                         static_cast<uint32_t>(query.size()));
        std::vector<uint8_t> reply(kProgramMaxPipeMessageSize);
        uint32_t replyLength = 0;
        PipeRequestContext request;
        // The asker's uid matches the session user that sessionUid reports.
        request.peer.uid = kSessionUser;
        HandleServiceRequest(message.data(), static_cast<uint32_t>(message.size()), reply.data(), replyLength, request);
        if (replyLength != 1) return std::nullopt;
        return reply[0];
    }

    // An empty ChannelApi: the cameras get no channel functions to reach peers.
    const ChannelApi noPeers_{};
    ServiceSettings settings_;
    ServiceParts parts_;
    ServiceRequestContext context_;
    PeerCameraDevices devices_;
};

TEST_F(PeerCameraDevicesTest, TheQuestionMakesTheCamerasWebcamOnce) {
    // The record is shared between the test and the module the cameras own, so what the module saw
    // can be read here under its lock.
    auto module = std::make_shared<vantric::test::ModuleRecord>();
    PeerCameras cameras(noPeers_, std::make_unique<vantric::test::RecordedModule>(module));
    // Before Attach the handler has no cameras to ask, so the answer is missing.
    EXPECT_EQ(Ask(kHandle, u"Phone back camera"), kCameraDeviceMissing) << "the cameras are not made yet";
    devices_.Attach(&cameras);
    EXPECT_EQ(Ask(kHandle, u"Phone back camera"), kCameraDeviceReady);
    // A second question answers ready again, and the labels below show it made no second device.
    EXPECT_EQ(Ask(kHandle, u"Phone back camera"), kCameraDeviceReady);
    {
        std::lock_guard guard(module->lock);
        EXPECT_EQ(module->labels, std::vector<std::string>{"Phone back camera"})
            << "one device, named after the camera";
    }

    // The peer's camera arrives: its pictures reach that device.
    cameras.AddDecoder(kHandle, "Phone back camera");
    vantric::test::PeerPackets peer(kHandle);
    // Three units of one solid picture (Y 145, U 54, V 34) encoded with libx264.
    peer.SendUnits(vantric::test::EncodeUnits("libx264", vantric::test::SolidPicture(320, 240, 145, 54, 34), 3));
    vantric::test::WaitUntil([&] {
        std::lock_guard guard(module->lock);
        return !module->pictures.empty();
    });
    {
        std::lock_guard guard(module->lock);
        ASSERT_FALSE(module->pictures.empty());
        // A 320 by 240 picture in 4:2:0 is 320 × 240 × 3/2 = 115200 bytes; index 320 × 120 + 160 =
        // 38560 is the luma sample at the picture's centre, allowed 2 levels of loss from 145.
        ASSERT_EQ(module->pictures.front().size(), 320u * 240 * 3 / 2);
        EXPECT_NEAR(module->pictures.front()[320 * 120 + 160], 145, 2);
        EXPECT_EQ(module->labels.size(), 1u);
    }
    // Removing the decoder removes that one device.
    cameras.RemoveDecoder(kHandle);
    std::lock_guard guard(module->lock);
    EXPECT_EQ(module->removed, 1);
}

TEST_F(PeerCameraDevicesTest, WithoutAWebcamModuleTheAnswerIsNoDevice) {
    // With no webcam module the cameras can make no device, so even after Attach the answer stays
    // missing.
    PeerCameras cameras(noPeers_, nullptr);
    devices_.Attach(&cameras);
    EXPECT_EQ(Ask(kHandle, u"Phone back camera"), kCameraDeviceMissing);
}

}  // namespace
}  // namespace vantric::service

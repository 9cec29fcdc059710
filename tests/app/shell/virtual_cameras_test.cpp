// Virtual camera requests: what is accepted, the defaults, the counter handles, and that a
// refused camera leaves nothing listed.
#include "app/shell/virtual_cameras.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "app/shell/service_camera_backend.h"
#include "app/shell/service_link.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/camera_device_query.h"
#include "tests/support/app/recording_parts.h"
#include "tests/support/pipe/fake_programs.h"

namespace vantric::test {
namespace {

// A request text, whether it is accepted, and the frame rate and bitrate expected when it is.
struct RequestCase {
    const char* json;
    bool accepted;
    uint32_t frameRate;
    uint32_t bitrate;
};

TEST(VirtualCameraRequest, MembersDefaultsAndBounds) {
    // The first case shows the defaults when frameRate and bitrate are left out, 30 and 4000000.
    // The rest are refused: a missing member, a string width, a zero or negative width, 641 where
    // 640 is accepted, a width of 7682 or height of 4322 outside the bounds, frame rates 0 and
    // 241, bitrate 0, and text that is not JSON.
    const RequestCase cases[] = {
        {R"({"name":"c","width":640,"height":480})", true, 30, 4000000},
        {R"({"name":"c","width":640,"height":480,"frameRate":60,"bitrate":800000})", true, 60, 800000},
        {R"({"name":"c","width":640})", false, 0, 0},
        {R"({"width":640,"height":480})", false, 0, 0},
        {R"({"name":"c","width":"640","height":480})", false, 0, 0},
        {R"({"name":"c","width":0,"height":480})", false, 0, 0},
        {R"({"name":"c","width":-640,"height":480})", false, 0, 0},
        {R"({"name":"c","width":641,"height":480})", false, 0, 0},
        {R"({"name":"c","width":7682,"height":480})", false, 0, 0},
        {R"({"name":"c","width":640,"height":4322})", false, 0, 0},
        {R"({"name":"c","width":640,"height":480,"frameRate":0})", false, 0, 0},
        {R"({"name":"c","width":640,"height":480,"frameRate":241})", false, 0, 0},
        {R"({"name":"c","width":640,"height":480,"bitrate":0})", false, 0, 0},
        {R"(not json)", false, 0, 0},
    };
    for (const RequestCase& c : cases) {
        const auto spec = app::ParseVirtualCameraRequest(c.json);
        EXPECT_EQ(spec.has_value(), c.accepted) << c.json;
        // Also skips a spec that is missing where acceptance was expected; EXPECT_EQ has already
        // reported that.
        if (!spec || !c.accepted) continue;
        EXPECT_EQ(spec->frameRate, c.frameRate) << c.json;
        EXPECT_EQ(spec->bitrate, c.bitrate) << c.json;
    }
}

TEST(VirtualCameras, RefusedCameraIsRemovedAndNotListed) {
    RecordingCameras backend;
    backend.registerResult = app::kCameraUnavailable;
    app::VirtualCameras cameras(backend);
    EXPECT_EQ(cameras.Create(R"({"name":"c","width":640,"height":480})"), 0u);
    EXPECT_TRUE(cameras.Handles().empty());
    // Handle 1 was registered and then taken back, so a refused camera still uses a counter value.
    EXPECT_EQ(backend.Lines(), std::vector<std::string>({"register 1 c 640x480@30", "unregister 1"}));
}

// Names are not unique keys: two concurrent creates with the same name get distinct, non-zero
// handles.
TEST(VirtualCameras, SameNameTwiceFromTwoThreadsGivesTwoHandles) {
    RecordingCameras backend;
    app::VirtualCameras cameras(backend);
    uint64_t a = 0, b = 0;
    std::thread one([&] { a = cameras.Create(R"({"name":"same","width":320,"height":240})"); });
    std::thread two([&] { b = cameras.Create(R"({"name":"same","width":320,"height":240})"); });
    one.join();
    two.join();
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(cameras.Handles().size(), 2u);
}

TEST(ServiceCameraBackend, RegistersOnlyWhenTheServiceHasTheDevice) {
    FakeService fake;
    PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
    app::ServiceLink link(pipe);
    app::ServiceCameraBackend backend(link);
    app::VirtualCameras cameras(backend);

    // With no scripted reply the device check fails and Create returns 0; the same happens for the
    // "missing" answer.
    EXPECT_EQ(cameras.Create(R"({"name":"cam","width":640,"height":480,"frameRate":25})"), 0u);
    fake.Answer(ServiceOp::CameraDeviceReady, {kCameraDeviceMissing});
    EXPECT_EQ(cameras.Create(R"({"name":"cam","width":640,"height":480,"frameRate":25})"), 0u);
    fake.Answer(ServiceOp::CameraDeviceReady, {kCameraDeviceReady});
    // Returns 3 because the two refused creates already used handles 1 and 2.
    EXPECT_EQ(cameras.Create(R"({"name":"cam","width":640,"height":480,"frameRate":25})"), 3u);

    const std::vector<RecordedRequest> requests = fake.Requests();
    // One CameraDeviceReady request per Create.
    ASSERT_EQ(requests.size(), 3u);
    // The third query carries the handle and the values of the parsed request.
    const auto query = ParseCameraDeviceQuery(requests[2].payload);
    ASSERT_TRUE(query);
    EXPECT_EQ(query->handle, 3u);
    EXPECT_EQ(query->width, 640u);
    EXPECT_EQ(query->height, 480u);
    EXPECT_EQ(query->frameRate, 25u);
    EXPECT_EQ(query->name, u"cam");
}

}  // namespace
}  // namespace vantric::test

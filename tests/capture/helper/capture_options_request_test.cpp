/*
 * Tests the capture helper's request for capture options against a fake service: an 80-byte answer
 * is taken whole and only GetCaptureOptions is asked for, shorter answers are refused, and with no
 * service listening the request yields nothing.
 */
#include "capture/capture_options_request.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/pipe/pipe_names.h"
#include "common/protocol/service_op.h"
#include "tests/support/pipe/fake_programs.h"

namespace vantric::capture {
namespace {

class CaptureOptionsRequestTest : public ::testing::Test {
protected:
    // The helper's request to a service that answers GetCaptureOptions with `answer`; the
    // types the service was asked for go to askedTypes_.
    std::optional<CaptureOptionsBytes> AskWithAnswer(std::vector<uint8_t> answer) {
        // The fake service lives only for this call, so each case starts with a new service, and
        // askedTypes_ holds only the types from this request.
        test::FakeService service;
        EXPECT_TRUE(service.started());
        service.Answer(ServiceOp::GetCaptureOptions, std::move(answer));
        PipeEndpoint helper(kCaptureServerPipe, kServicePipe, PipeVariant::QuorelCapture);
        auto options = RequestCaptureOptions(helper);
        // The types are read after the request returns, while the service still exists.
        askedTypes_ = service.Types();
        return options;
    }

    std::vector<uint16_t> askedTypes_;
};

TEST_F(CaptureOptionsRequestTest, WholeOptionsAreTaken) {
    std::vector<uint8_t> answer(80);
    // Bytes 1 to 80 make any shift or cut in the copied options visible.
    for (size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<uint8_t>(i + 1);
    const auto options = AskWithAnswer(answer);
    ASSERT_TRUE(options);
    EXPECT_TRUE(std::equal(options->begin(), options->end(), answer.begin()));
    EXPECT_EQ(askedTypes_, std::vector<uint16_t>{static_cast<uint16_t>(ServiceOp::GetCaptureOptions)});
}

TEST_F(CaptureOptionsRequestTest, NoStreamOrShortAnswersAreRefused) {
    // The sizes 1 to 79 all fall below the 80 bytes that the whole-options case accepts.
    for (const size_t size : {size_t{1}, size_t{2}, size_t{40}, size_t{79}}) {
        EXPECT_FALSE(AskWithAnswer(std::vector<uint8_t>(size, 7))) << size << " bytes";
    }
}

TEST_F(CaptureOptionsRequestTest, NoServiceMeansNoOptions) {
    PipeEndpoint helper(kCaptureServerPipe, kServicePipe, PipeVariant::QuorelCapture);
    // No FakeService exists here, so nothing serves the pipe and the request must fail.
    EXPECT_FALSE(RequestCaptureOptions(helper));
}

}  // namespace
}  // namespace vantric::capture

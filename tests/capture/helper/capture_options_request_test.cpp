#include "capture/capture_options_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "base/utf16.h"
#include "common/pipe/pipe_handler.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/service_op.h"
#include "platform/ipc/message_socket.h"

namespace vantric::capture {
namespace {

std::mutex gAnswerMutex;
std::vector<uint8_t> gAnswer;
uint16_t gAskedType = 0xFFFF;

// The service's side: answers GetCaptureOptions with the bytes the test set.
void AnswerAsService(const uint8_t* message, uint32_t length, uint8_t* reply, uint32_t& replyLength,
                     PipeRequestContext& context) {
    std::lock_guard lock(gAnswerMutex);
    if (length < 2) return;
    gAskedType = static_cast<uint16_t>(message[0] | (message[1] << 8));
    std::copy(gAnswer.begin(), gAnswer.end(), reply);
    replyLength = static_cast<uint32_t>(gAnswer.size());
}

class CaptureOptionsRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
        SetPipeMessageHandler(AnswerAsService);
    }
    void TearDown() override { SetPipeMessageHandler(nullptr); }

    static void WaitUntilServed() {
        const std::string name = Utf16ToUtf8(kServicePipe);
        for (int i = 0; i < 500; ++i) {
            if (platform::MessageSocket::Open(name, 1000).status == platform::OpenStatus::Ok) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the service pipe is not served";
    }

    std::optional<CaptureOptionsBytes> AskWithAnswer(std::vector<uint8_t> answer) {
        {
            std::lock_guard lock(gAnswerMutex);
            gAnswer = std::move(answer);
        }
        PipeEndpoint service(kServicePipe, kAppPipe);
        EXPECT_TRUE(service.StartServer());
        WaitUntilServed();
        PipeEndpoint helper(kCaptureServerPipe, kServicePipe, PipeVariant::QuorelCapture);
        auto options = RequestCaptureOptions(helper);
        service.StopServer();
        return options;
    }
};

TEST_F(CaptureOptionsRequestTest, WholeOptionsAreTaken) {
    std::vector<uint8_t> answer(80);
    for (size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<uint8_t>(i + 1);
    const auto options = AskWithAnswer(answer);
    ASSERT_TRUE(options);
    EXPECT_TRUE(std::equal(options->begin(), options->end(), answer.begin()));
    EXPECT_EQ(gAskedType, static_cast<uint16_t>(ServiceOp::GetCaptureOptions));
}

TEST_F(CaptureOptionsRequestTest, NoStreamOrShortAnswersAreRefused) {
    for (const size_t size : {size_t{1}, size_t{2}, size_t{40}, size_t{79}}) {
        EXPECT_FALSE(AskWithAnswer(std::vector<uint8_t>(size, 7))) << size << " bytes";
    }
}

TEST_F(CaptureOptionsRequestTest, NoServiceMeansNoOptions) {
    PipeEndpoint helper(kCaptureServerPipe, kServicePipe, PipeVariant::QuorelCapture);
    EXPECT_FALSE(RequestCaptureOptions(helper));
}

}  // namespace
}  // namespace vantric::capture

#include "tests/service/input/capture_recorder.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "base/byte_io.h"
#include "base/runtime_config.h"
#include "base/utf16.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_handler.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/capture_op.h"
#include "platform/ipc/message_socket.h"
#include "tests/support/wait_until.h"

namespace vantric::test {
namespace {

constexpr size_t kKeptPayload = 256;

std::mutex logLock;
FILE* logFile = nullptr;
uint8_t clipboardAnswer = 1;

void RecordingHandler(const uint8_t* message, uint32_t length, uint8_t* reply, uint32_t& replyLength,
                      PipeRequestContext&) {
    if (length < 2) return;  // connection probe
    ByteReader in(message, length);
    const uint16_t type = in.U16Le();
    const uint32_t lengthField = length >= kPipeMessageHeaderSize ? in.U32Le() : 0;
    const size_t kept = std::min<size_t>({lengthField, kKeptPayload, length - std::min<size_t>(length, 6)});
    {
        std::lock_guard guard(logLock);
        std::vector<uint8_t> entry;
        ByteWriter out(entry);
        out.U32Le(length);
        out.U16Le(type);
        out.U32Le(lengthField);
        out.U32Le(static_cast<uint32_t>(kept));
        out.Bytes(message + kPipeMessageHeaderSize, kept);
        fwrite(entry.data(), 1, entry.size(), logFile);
        fflush(logFile);
    }
    if (type == static_cast<uint16_t>(CaptureOp::SetClipboardText)) {
        reply[0] = clipboardAnswer;
        replyLength = 1;
    } else if (type == static_cast<uint16_t>(CaptureOp::ListMonitors)) {
        const std::vector<uint8_t> monitors = RecorderMonitorReply();
        std::copy(monitors.begin(), monitors.end(), reply);
        replyLength = static_cast<uint32_t>(monitors.size());
    }
}

}  // namespace

std::vector<uint8_t> RecorderMonitorReply() {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.U8(1);
    w.U32Be(0);
    w.U32Be(1);
    w.U32Be(0);
    w.U32Be(0);
    w.U32Be(1920);
    w.U32Be(1080);
    return out;
}

CaptureRecorder::CaptureRecorder(const std::string& logPath, uint8_t clipboardReply) {
    child_ = std::make_unique<ChildProcess>("capture_recorder",
                                            std::vector<std::string>{logPath, std::to_string(clipboardReply)});
    const std::string name = Utf16ToUtf8(kCaptureServerPipe);
    if (!WaitUntil([&] { return platform::MessageSocket::Open(name, 0).status == platform::OpenStatus::Ok; },
                   std::chrono::seconds(10)))
        child_.reset();
}

CaptureRecorder::~CaptureRecorder() { Kill(); }

void CaptureRecorder::Kill() {
    if (!child_) return;
    child_->Kill(SIGKILL);
    child_->Wait();
    child_.reset();
}

std::vector<RecordedMessage> CaptureRecorder::Read(const std::string& logPath) {
    std::ifstream file(logPath, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ByteReader in(bytes);
    std::vector<RecordedMessage> messages;
    while (in.Remaining() > 0) {
        RecordedMessage m;
        m.length = in.U32Le();
        m.type = in.U16Le();
        m.lengthField = in.U32Le();
        const uint32_t kept = in.U32Le();
        const auto payload = in.Bytes(kept);
        if (!in.ok()) break;
        m.payload.assign(payload.begin(), payload.end());
        messages.push_back(std::move(m));
    }
    return messages;
}

std::vector<RecordedMessage> CaptureRecorder::WaitFor(const std::string& logPath, size_t count,
                                                      std::chrono::milliseconds timeout) {
    std::vector<RecordedMessage> messages;
    WaitUntil([&] { return (messages = Read(logPath)).size() >= count; }, timeout);
    return messages;
}

}  // namespace vantric::test

// Serves the capture pipe, logging to args[0] and answering clipboard requests with args[1].
VANTRIC_CHILD_ROLE(capture_recorder) {
    using namespace vantric;
    test::logFile = fopen(args.at(0).c_str(), "ab");
    if (!test::logFile) return 2;
    test::clipboardAnswer = static_cast<uint8_t>(std::stoul(args.at(1)));
    SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
    SetPipeMessageHandler(test::RecordingHandler);
    PipeEndpoint endpoint(kCaptureServerPipe, kServicePipe, PipeVariant::QuorelCapture);
    if (!endpoint.StartServer()) return 3;
    for (;;) pause();
}

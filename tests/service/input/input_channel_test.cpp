#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "base/byte_io.h"
#include "common/input/input_record.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/capture_op.h"
#include "service/core/input/input_service.h"
#include "tests/service/input/capture_recorder.h"
#include "tests/support/peer/recording_peer_channel.h"

namespace vantric::service {
namespace {

using namespace input;
using test::CaptureRecorder;
using test::RecordedMessage;

constexpr auto op(CaptureOp o) { return static_cast<uint16_t>(o); }

InputRecord DecodeRecord(const RecordedMessage& m) {
    auto record = DecodeInputRecord(m.payload);
    EXPECT_TRUE(record);
    return record.value_or(InputRecord{});
}

// Which pad or shell part a peer's message reached, with its payload size (the code of a
// shell action).
class RecordingPadsAndShell : public PadControl, public ShellActionTarget {
public:
    void PeerXboxPadReport(uint64_t, std::span<const uint8_t> p) override { calls.push_back({"xbox", p.size()}); }
    void PeerVJoyPadReport(uint64_t, std::span<const uint8_t> p) override { calls.push_back({"vjoy", p.size()}); }
    void PeerGamepadSetup(uint64_t, std::span<const uint8_t> p) override { calls.push_back({"setup", p.size()}); }
    void PeerDsuPadReport(uint64_t, std::span<const uint8_t> p) override { calls.push_back({"dsu", p.size()}); }
    void HandleShellAction(uint8_t code) override { calls.push_back({"shell code", code}); }
    std::vector<std::pair<std::string, size_t>> calls;
};

class RecordingDesktop : public SessionDesktopControl {
public:
    void MoveForegroundWindowBy(int dx, int dy) override { moves.push_back({dx, dy}); }
    std::vector<std::pair<int, int>> moves;
};

class InputChannelTest : public testing::Test {
protected:
    void SetUp() override {
        SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
        logPath_ = dir_.path() + "/frames.bin";
        recorder_ = std::make_unique<CaptureRecorder>(logPath_);
        ASSERT_TRUE(recorder_->started());
    }

    InputContext Context() {
        InputContext context;
        context.pipe = &endpoint_;
        context.peers = &peer_;
        return context;
    }

    std::vector<RecordedMessage> Frames(size_t count) { return CaptureRecorder::WaitFor(logPath_, count); }

    test::TempDir dir_;
    std::string logPath_;
    std::unique_ptr<CaptureRecorder> recorder_;
    PipeEndpoint endpoint_{kServicePipe, kCaptureServerPipe};
    test::RecordingPeerChannel peer_;  // the input answers as they would leave for the peer
};

TEST_F(InputChannelTest, RecordsGoOutAsWholeFrames) {
    InputService service(Context());
    service.OpenInputDevices();
    const uint8_t pressA[] = {1, 0, 0, 4, 0, 0, 0, 0, 0};
    const uint8_t releaseAll[] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    service.HandleInputChannelMessage(7, pressA);
    service.HandleInputChannelMessage(7, releaseAll);
    const auto frames = Frames(2);
    ASSERT_EQ(frames.size(), 2u);
    for (const RecordedMessage& frame : frames) {
        EXPECT_EQ(frame.length, kProgramMaxPipeMessageSize);
        EXPECT_EQ(frame.type, op(CaptureOp::InjectInput));
        EXPECT_EQ(frame.lengthField, kInputRecordSize);
    }
    const InputBytes pressed = EncodeInputRecord(MakeKeyboardInput(0, 0x1E, kKeyEventScanCode));
    EXPECT_EQ(frames[0].payload, std::vector<uint8_t>(pressed.begin(), pressed.end()));
    EXPECT_EQ(DecodeRecord(frames[1]).keyboard.flags, kKeyEventScanCode | kKeyEventKeyUp);
    EXPECT_EQ(service.LastInputPeer(), 7u);
}

TEST_F(InputChannelTest, NothingIsSentBeforeTheChannelOpens) {
    InputService service(Context());
    const uint8_t mouse[] = {0, 1, 1, 1, 0};
    const uint8_t touch[] = {7, 0};
    service.HandleInputChannelMessage(1, mouse);
    service.HandleInputChannelMessage(1, touch);
    service.OpenInputDevices();
    service.HandleInputChannelMessage(1, touch);  // still no stream
    service.HandleInputChannelMessage(1, mouse);
    // Frames go out in order on one connection: what was dropped would come before this key.
    const uint8_t pressA[] = {1, 0, 0, 4, 0, 0, 0, 0, 0};
    service.HandleInputChannelMessage(1, pressA);
    const auto frames = Frames(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].type, op(CaptureOp::InjectInput));
    EXPECT_EQ(DecodeRecord(frames[0]).type, kInputMouse);
    EXPECT_EQ(DecodeRecord(frames[1]).keyboard.scanCode, 0x1E);
}

TEST_F(InputChannelTest, PeerMessagesReachTheirCaptureOps) {
    InputService service(Context());
    service.OpenInputDevices();
    service.channel().StartStream();

    std::vector<uint8_t> touch = {7, 2};
    for (int i = 0; i < 32; ++i) touch.push_back(static_cast<uint8_t>(i));
    std::vector<uint8_t> tooManyContacts = {7, 21};
    tooManyContacts.resize(2 + 21 * 16, 1);
    std::vector<uint8_t> touchCutShort = {7, 3, 1, 2};
    std::vector<uint8_t> stylus = {11};
    for (int i = 0; i < 36; ++i) stylus.push_back(static_cast<uint8_t>(100 + i));
    const std::vector<std::vector<uint8_t>> messages = {
        {12, 0, 0, 0x80, 0, 0, 0, 0x40, 0},  // absolute mouse
        {2, 0x12, 0x34, 0x56, 0x78},         // absolute cursor
        touch,
        tooManyContacts,
        touchCutShort,
        stylus,
        {12, 1, 2, 3},     // absolute mouse cut short
        {0, 1, 2},         // mouse report cut short
        {13, 0x1E},        // scan code cut short
        {15, 1, 2, 3},     // unknown sub-type
        {13, 0x1E, 0x02},  // scan code, key down
    };
    for (const auto& message : messages) service.HandleInputChannelMessage(3, message);

    const auto frames = Frames(6);
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[0].type, op(CaptureOp::StartTouchStylus));
    EXPECT_EQ(frames[0].lengthField, 0u);
    EXPECT_EQ(frames[1].type, op(CaptureOp::MoveMouseAbsolute));
    EXPECT_EQ(frames[1].payload, std::vector<uint8_t>(messages[0].begin() + 1, messages[0].end()));
    EXPECT_EQ(frames[2].type, op(CaptureOp::MoveCursor));
    EXPECT_EQ(frames[2].payload, std::vector<uint8_t>(messages[1].begin() + 1, messages[1].end()));
    EXPECT_EQ(frames[3].type, op(CaptureOp::TouchContacts));
    EXPECT_EQ(frames[3].payload, std::vector<uint8_t>(touch.begin() + 1, touch.end()));
    EXPECT_EQ(frames[4].type, op(CaptureOp::StylusSample));
    EXPECT_EQ(frames[4].payload, std::vector<uint8_t>(stylus.begin() + 1, stylus.end()));
    EXPECT_EQ(frames[5].type, op(CaptureOp::InjectInput));
    EXPECT_EQ(DecodeRecord(frames[5]).keyboard.scanCode, 0x1E);
    for (const auto& frame : frames) EXPECT_EQ(frame.length, kProgramMaxPipeMessageSize);

    service.channel().StopStream();
    // Touch after the stop is dropped: the key after it comes next.
    service.HandleInputChannelMessage(3, touch);
    service.HandleInputChannelMessage(3, messages.back());
    const auto after = Frames(8);
    ASSERT_EQ(after.size(), 8u);
    EXPECT_EQ(after[6].type, op(CaptureOp::StopTouchStylus));
    EXPECT_EQ(after[7].type, op(CaptureOp::InjectInput));
}

TEST_F(InputChannelTest, ReconnectsAfterTheHelperRestarts) {
    InputService service(Context());
    service.OpenInputDevices();
    service.channel().StartStream();
    const uint8_t press[] = {13, 0x30, 0x02};
    service.HandleInputChannelMessage(1, press);
    ASSERT_EQ(Frames(2).size(), 2u);

    recorder_->Kill();
    recorder_ = std::make_unique<CaptureRecorder>(logPath_);
    ASSERT_TRUE(recorder_->started());

    // The record is written again on the new connection.
    const uint8_t release[] = {13, 0x30, 0x00};
    service.HandleInputChannelMessage(1, release);
    auto frames = Frames(3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].type, op(CaptureOp::InjectInput));
    EXPECT_EQ(DecodeRecord(frames[2]).keyboard.flags, kKeyEventScanCode | kKeyEventKeyUp);

    // A stream message after a restart becomes the touch start; the message itself is lost.
    recorder_->Kill();
    recorder_ = std::make_unique<CaptureRecorder>(logPath_);
    ASSERT_TRUE(recorder_->started());
    const uint8_t touch[] = {7, 0};
    service.HandleInputChannelMessage(1, touch);
    service.HandleInputChannelMessage(1, touch);
    frames = Frames(5);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[3].type, op(CaptureOp::StartTouchStylus));
    EXPECT_EQ(frames[4].type, op(CaptureOp::TouchContacts));
}

TEST_F(InputChannelTest, ConcurrentWritersNeverMixFrames) {
    InputService service(Context());
    service.OpenInputDevices();
    service.channel().StartStream();
    constexpr int kPerThread = 300;
    auto writer = [&](uint8_t tag) {
        for (int i = 0; i < kPerThread; ++i) {
            std::vector<uint8_t> stylus(37, tag);
            stylus[0] = 11;
            stylus[1] = static_cast<uint8_t>(i);
            stylus[2] = static_cast<uint8_t>(i >> 8);
            service.HandleInputChannelMessage(tag, stylus);
            MouseInput mouse{.dx = tag, .dy = i};
            service.channel().SendInputRecord(MakeMouseInput(mouse));
        }
    };
    std::thread a(writer, 0xA1), b(writer, 0xB2);
    a.join();
    b.join();
    const auto frames = Frames(1 + 4 * kPerThread);
    ASSERT_EQ(frames.size(), 1u + 4 * kPerThread);
    std::map<uint8_t, int> nextStylus, nextMouse;
    for (size_t i = 1; i < frames.size(); ++i) {
        const RecordedMessage& f = frames[i];
        if (f.type == op(CaptureOp::StylusSample)) {
            ASSERT_EQ(f.payload.size(), 36u);
            const uint8_t tag = f.payload[35];
            for (size_t k = 2; k < 36; ++k) ASSERT_EQ(f.payload[k], tag);
            EXPECT_EQ(f.payload[0] | (f.payload[1] << 8), nextStylus[tag]++);
        } else {
            ASSERT_EQ(f.type, op(CaptureOp::InjectInput));
            const InputRecord r = DecodeRecord(f);
            EXPECT_EQ(r.mouse.dy, nextMouse[static_cast<uint8_t>(r.mouse.dx)]++);
        }
    }
    EXPECT_EQ(nextStylus[0xA1], kPerThread);
    EXPECT_EQ(nextMouse[0xB2], kPerThread);
}

TEST_F(InputChannelTest, TextGoesThroughTheClipboardThenCtrlV) {
    InputService service(Context());
    service.OpenInputDevices();
    const std::u16string text = u"h\u00e9llo \u4f60\u597d";
    std::vector<uint8_t> chunk = {6};
    ByteWriter w(chunk);
    w.U32Be(static_cast<uint32_t>(text.size() * 2 + 2));
    w.U16Le(0);
    for (char16_t c : text) w.U16Le(c);
    service.HandleInputChannelMessage(2, chunk);

    const auto frames = Frames(5);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].type, op(CaptureOp::SetClipboardText));
    EXPECT_EQ(frames[0].length, kPipeMessageHeaderSize + text.size() * 2);
    EXPECT_EQ(frames[0].payload, std::vector<uint8_t>(chunk.begin() + 7, chunk.end()));
    const std::pair<uint16_t, uint32_t> keys[] = {{0x1D, kKeyEventScanCode},
                                                  {0x2F, kKeyEventScanCode},
                                                  {0x1D, kKeyEventScanCode | kKeyEventKeyUp},
                                                  {0x2F, kKeyEventScanCode | kKeyEventKeyUp}};
    for (size_t i = 0; i < 4; ++i) {
        const InputRecord r = DecodeRecord(frames[i + 1]);
        EXPECT_EQ(r.keyboard.scanCode, keys[i].first) << i;
        EXPECT_EQ(r.keyboard.flags, keys[i].second) << i;
    }
}

TEST_F(InputChannelTest, RefusedClipboardTypesNothing) {
    recorder_->Kill();
    recorder_ = std::make_unique<CaptureRecorder>(logPath_, 0);
    ASSERT_TRUE(recorder_->started());
    InputService service(Context());
    service.OpenInputDevices();
    service.SendTextInput(u"abc");
    ASSERT_EQ(Frames(1).size(), 1u);
    // A text too long for one pipe message is refused before anything is sent: the next
    // text is the next message.
    service.SendTextInput(std::u16string(InputService::MaxTextBytes() / 2 + 1, u'x'));
    service.SendTextInput(u"abc");
    const auto frames = Frames(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].payload, frames[0].payload);
}

TEST_F(InputChannelTest, VirtualDisplayRunsTheToolAndAnswersWithTheMonitors) {
    const std::string toolLog = dir_.path() + "/tool.log";
    const std::string tool = dir_.path() + "/drvcheck64";
    {
        std::ofstream script(tool);
        script << "#!/bin/sh\necho \"$#:$*\" >> '" << toolLog << "'\n";
    }
    chmod(tool.c_str(), 0755);
    InputContext context = Context();
    context.toolFolder = dir_.path();
    InputService service(context);
    const uint8_t add[] = {10, 0}, remove[] = {10, 1}, removeDriver[] = {10, 2}, other[] = {10, 3};
    service.HandleInputChannelMessage(9, add);
    service.HandleInputChannelMessage(9, remove);
    service.HandleInputChannelMessage(9, removeDriver);
    service.HandleInputChannelMessage(9, other);

    std::ifstream log(toolLog);
    const std::string contents((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(contents, "2:display add\n2:display remove\n3:display driver remove\n");

    const auto frames = Frames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, op(CaptureOp::ListMonitors));
    EXPECT_EQ(frames[0].payload, std::vector<uint8_t>{1});
    ASSERT_EQ(peer_.Sent().size(), 1u);
    std::vector<uint8_t> expected = {4, 5};
    const auto monitors = test::RecorderMonitorReply();
    expected.insert(expected.end(), monitors.begin(), monitors.end());
    EXPECT_EQ(peer_.Sent()[0].first, 9u);
    EXPECT_EQ(peer_.Sent()[0].second, expected);
}

// The service's own environment names no display (or another one): the tool gets the
// session's.
TEST_F(InputChannelTest, VirtualDisplayToolWorksOnTheSessionsDisplay) {
    class SessionDisplay : public SessionDesktopControl {
    public:
        std::vector<std::string> DisplayEnvironment() override {
            return {"DISPLAY=:77", "XAUTHORITY=/session/authority"};
        }
    } desktop;
    const std::string toolLog = dir_.path() + "/tool.log";
    const std::string tool = dir_.path() + "/drvcheck64";
    {
        std::ofstream script(tool);
        script << "#!/bin/sh\necho \"$1 $DISPLAY $XAUTHORITY\" >> '" << toolLog << "'\n";
    }
    chmod(tool.c_str(), 0755);
    // The service's own: put back at the end so later tests see the display they had.
    struct SetVariable {
        SetVariable(const char* name, const char* value) : name(name) {
            if (const char* old = std::getenv(name)) previous = old;
            setenv(name, value, 1);
        }
        ~SetVariable() { previous ? setenv(name, previous->c_str(), 1) : unsetenv(name); }
        const char* name;
        std::optional<std::string> previous;
    } display("DISPLAY", ":5"), authority("XAUTHORITY", "/service/authority");
    InputContext context = Context();
    context.toolFolder = dir_.path();
    context.desktop = &desktop;
    InputService service(context);
    const uint8_t remove[] = {10, 1};
    service.HandleInputChannelMessage(9, remove);

    std::ifstream log(toolLog);
    const std::string contents((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(contents, "display :77 /session/authority\n");
}

TEST_F(InputChannelTest, VirtualDisplayWithoutToolStillAsksForMonitors) {
    InputContext context = Context();
    context.toolFolder = dir_.path() + "/missing";
    InputService service(context);
    const uint8_t add[] = {10, 0};
    service.HandleInputChannelMessage(4, add);
    ASSERT_EQ(Frames(1).size(), 1u);
    ASSERT_EQ(peer_.Sent().size(), 1u);
    EXPECT_EQ(peer_.Sent()[0].second.size(), 2u + test::RecorderMonitorReply().size());
}

TEST_F(InputChannelTest, VirtualDisplayWithoutHelperAnswersBareHeader) {
    recorder_->Kill();
    InputContext context = Context();
    context.toolFolder = dir_.path();
    InputService service(context);
    const uint8_t add[] = {10, 0};
    service.HandleInputChannelMessage(4, add);
    ASSERT_EQ(peer_.Sent().size(), 1u);
    EXPECT_EQ(peer_.Sent()[0].second, (std::vector<uint8_t>{4, 5}));
}

TEST_F(InputChannelTest, PeerReportsReachTheirParts) {
    RecordingPadsAndShell parts;
    InputContext context = Context();
    context.pads = &parts;
    context.shell = &parts;
    InputService service(context);
    const std::vector<std::vector<uint8_t>> messages = {
        std::vector<uint8_t>(1 + 14, 3),
        std::vector<uint8_t>(1 + 13, 3),
        std::vector<uint8_t>(1 + 23, 4),
        {5, 1},
        std::vector<uint8_t>(1 + 66, 8),
        std::vector<uint8_t>(1 + 65, 8),
        {14, 2},
        {14},
    };
    for (const auto& message : messages) service.HandleInputChannelMessage(1, message);
    const std::vector<std::pair<std::string, size_t>> expected = {
        {"xbox", 14}, {"vjoy", 23}, {"setup", 1}, {"dsu", 66}, {"shell code", 2}};
    EXPECT_EQ(parts.calls, expected);
}

TEST_F(InputChannelTest, PointerControl) {
    RecordingDesktop desktop;
    InputContext context = Context();
    context.desktop = &desktop;
    InputService service(context);
    service.OpenInputDevices();
    const std::vector<std::vector<uint8_t>> messages = {
        {0, 0xFF, 3},           // move window by (-1, 3)
        {1, 1, 0x80, 0, 0, 1},  // absolute, left held
        {1, 0, 0, 0, 0, 0},     // released
        {2, 0xFE},              // horizontal wheel
        {3, 2},                 // vertical wheel
        {1, 1, 0},              // cut short
        {4, 1},                 // unknown
    };
    for (const auto& m : messages) service.HandlePointerControl(m);
    EXPECT_EQ(desktop.moves, (std::vector<std::pair<int, int>>{{-1, 3}}));
    const auto frames = Frames(4);
    ASSERT_EQ(frames.size(), 4u);
    const InputRecord down = DecodeRecord(frames[0]);
    EXPECT_EQ(down.mouse.flags, kMouseEventAbsolute | kMouseEventMove | kMouseEventLeftDown);
    EXPECT_EQ(down.mouse.dx, 0x8000);
    EXPECT_EQ(down.mouse.dy, 1);
    EXPECT_EQ(DecodeRecord(frames[1]).mouse.flags, kMouseEventAbsolute | kMouseEventLeftUp);
    EXPECT_EQ(DecodeRecord(frames[2]).mouse.flags, kMouseEventHWheel);
    EXPECT_EQ(static_cast<int32_t>(DecodeRecord(frames[2]).mouse.mouseData), -240);
    EXPECT_EQ(static_cast<int32_t>(DecodeRecord(frames[3]).mouse.mouseData), 240);
}

}  // namespace
}  // namespace vantric::service

#include "service/core/input/input_service.h"

#include <chrono>
#include <thread>

#include "base/byte_io.h"
#include "base/log.h"
#include "base/log_limit.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/capture_op.h"
#include "platform/process/exe_path.h"
#include "service/core/input/tool_runner.h"

namespace vantric::service {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLog = "input";
constexpr char kDisplayTool[] = "drvcheck64";
// A hung tool must not hold a peer's thread for ever.
constexpr std::chrono::seconds kToolTimeout{60};
constexpr uint8_t kLeftCtrlBit = 0x01;
constexpr uint8_t kUsageV = 25;

// What the handlers below read of a message is what the parser has made sure it holds.
static_assert(PeerInputMinimumPayload(PeerInputMsg::MouseReport) == kMouseReportSize);
static_assert(PeerInputMinimumPayload(PeerInputMsg::KeyboardReport) == kKeyboardReportSize);
static_assert(PeerInputMinimumPayload(PeerInputMsg::TextInputChunk) == kTextChunkHeaderSize);
static_assert(PeerInputMinimumPayload(PeerInputMsg::MediaKeys) == kMediaKeyFlagsSize);

}  // namespace

InputService::InputService(InputContext context)
    : context_(std::move(context)),
      channel_(*context_.pipe),
      synthesizer_([this](const input::InputRecord& record) { channel_.SendInputRecord(record); }),
      peerText_(MaxTextBytes()) {}

InputService::~InputService() = default;

size_t InputService::MaxTextBytes() { return MaxPipeMessageSize() - kPipeMessageHeaderSize; }

bool InputService::OpenInputDevices() {
    channel_.OpenInput();
    context_.pads->OpenPadBus();
    context_.pads->SwitchOffVJoyDevices();
    synthesizer_.ResetRecords();
    return true;
}

void InputService::CloseCaptureInputChannel() { channel_.Close(); }

void InputService::HandleInputChannelMessage(uint64_t peerId, std::span<const uint8_t> message) {
    if (message.empty()) return;
    lastInputPeer_.store(peerId);
    const std::optional<PeerInputMessage> parsed = ParsePeerInput(message);
    if (!parsed) {
        VLOG_WARN_LIMITED(kLog, "input message %u of %zu bytes is unknown or too short; dropped", message[0],
                          message.size() - 1);
        return;
    }
    const PeerInputMsg type = parsed->type;
    const std::span<const uint8_t> payload = parsed->payload;
    switch (type) {
        case PeerInputMsg::MouseReport: synthesizer_.SynthesizeInput(ReportKind::Mouse, payload); break;
        case PeerInputMsg::KeyboardReport: synthesizer_.SynthesizeInput(ReportKind::Keyboard, payload); break;
        case PeerInputMsg::AbsoluteCursor: channel_.SendCursorPosition(payload); break;
        case PeerInputMsg::XboxPadReport: context_.pads->PeerXboxPadReport(peerId, payload); break;
        case PeerInputMsg::VJoyPadReport: context_.pads->PeerVJoyPadReport(peerId, payload); break;
        case PeerInputMsg::GamepadSetup: context_.pads->PeerGamepadSetup(peerId, payload); break;
        case PeerInputMsg::TextInputChunk: HandleTextChunk(peerText_, payload); break;
        case PeerInputMsg::Touch:
            if (payload[0] > kMaxTouchContacts || payload.size() < 1 + payload[0] * size_t{kTouchContactSize}) {
                VLOG_WARN_LIMITED(kLog, "touch message with %u contacts in %zu bytes; dropped", payload[0],
                                  payload.size());
                break;
            }
            channel_.SendTouchContacts(payload);
            break;
        case PeerInputMsg::DsuPadReport: context_.pads->PeerDsuPadReport(peerId, payload); break;
        case PeerInputMsg::MediaKeys: synthesizer_.SynthesizeInput(ReportKind::MediaKeys, payload); break;
        case PeerInputMsg::VirtualDisplay: HandleVirtualDisplay(peerId, payload[0]); break;
        case PeerInputMsg::Stylus: channel_.SendStylusSample(payload); break;
        case PeerInputMsg::AbsoluteMouse: channel_.SendAbsoluteMouse(payload); break;
        case PeerInputMsg::KeyScanCode: synthesizer_.SendKeyScanCode(payload[0], payload[1]); break;
        case PeerInputMsg::ShellAction: context_.shell->HandleShellAction(payload[0]); break;
    }
}

void InputService::SynthesizeInput(ReportKind kind, std::span<const uint8_t> report) {
    synthesizer_.SynthesizeInput(kind, report);
}

void InputService::SendTextInput(std::u16string_view text) {
    const size_t bytes = text.size() * 2;
    if (bytes > MaxTextBytes()) {
        VLOG_WARN_LIMITED(kLog, "a text of %zu characters is too long to type; refused", text.size());
        return;
    }
    std::vector<uint8_t> payload;
    payload.reserve(bytes);
    ByteWriter writer(payload);
    for (char16_t c : text) writer.U16Le(c);

    uint8_t reply = 0;
    uint32_t replyLength = 0;
    const int sent =
        context_.pipe->Send(kCaptureServerPipe, static_cast<uint16_t>(CaptureOp::SetClipboardText), payload.data(),
                            static_cast<uint32_t>(payload.size()), &reply, sizeof reply, replyLength);
    if (sent != 0 || replyLength < 1 || reply == 0) {
        VLOG_WARN_LIMITED(kLog, "the capture helper did not take the text; nothing typed");
        return;
    }
    const uint8_t ctrl[kKeyboardReportSize] = {kLeftCtrlBit};
    const uint8_t ctrlV[kKeyboardReportSize] = {kLeftCtrlBit, 0, kUsageV};
    const uint8_t none[kKeyboardReportSize] = {};
    synthesizer_.SynthesizeInput(ReportKind::Keyboard, ctrl);
    synthesizer_.SynthesizeInput(ReportKind::Keyboard, ctrlV);
    std::this_thread::sleep_for(60ms);
    synthesizer_.SynthesizeInput(ReportKind::Keyboard, none);
}

void InputService::HandleTextChunk(TextChunkAssembler& assembler, std::span<const uint8_t> chunk) {
    if (std::optional<std::u16string> text = assembler.Add(chunk)) SendTextInput(*text);
}

bool InputService::CapsLockOn() const { return context_.desktop->CapsLockOn(); }

void InputService::TypeCharacter(char16_t character) { synthesizer_.TypeCharacter(character, CapsLockOn()); }

void InputService::HandlePointerControl(std::span<const uint8_t> payload) {
    ByteReader reader(payload);
    const uint8_t sub = reader.U8();
    switch (static_cast<PointerControlMsg>(sub)) {
        case PointerControlMsg::MoveWindow: {
            const auto dx = static_cast<int8_t>(reader.U8());
            const auto dy = static_cast<int8_t>(reader.U8());
            if (reader.ok()) context_.desktop->MoveForegroundWindowBy(dx, dy);
            break;
        }
        case PointerControlMsg::Absolute: {
            const uint8_t mode = reader.U8();
            const uint16_t x = reader.U16Be();
            const uint16_t y = reader.U16Be();
            if (reader.ok()) synthesizer_.PointerAbsolute(mode, x, y);
            break;
        }
        case PointerControlMsg::HorizontalWheel:
        case PointerControlMsg::VerticalWheel: {
            const auto steps = static_cast<int8_t>(reader.U8());
            if (reader.ok())
                synthesizer_.PointerWheel(steps, sub == static_cast<uint8_t>(PointerControlMsg::HorizontalWheel));
            break;
        }
    }
    if (!reader.ok())
        VLOG_WARN_LIMITED(kLog, "pointer-control message of %zu bytes is too short; dropped", payload.size());
}

void InputService::RunDisplayTool(const std::vector<std::string>& verbs) {
    const std::string folder = context_.toolFolder.empty() ? platform::ExeDir() : context_.toolFolder;
    const std::string path = folder + "/" + kDisplayTool;
    // The tool works on the session's display, which a system service's own environment
    // does not name.
    const int code = RunToolAndWait(path, verbs, kToolTimeout, context_.desktop->DisplayEnvironment());
    VLOG_INFO(kLog, "%s display verb ended with %d", kDisplayTool, code);
}

void InputService::HandleVirtualDisplay(uint64_t peerId, uint8_t action) {
    switch (action) {
        case 0: {
            RunDisplayTool({"display", "add"});
            std::vector<uint8_t> answer = {kInputReplyCategory, kInputReplyVirtualDisplay};
            uint8_t reply[kMonitorListReplyCapacity];
            uint32_t replyLength = 0;
            const uint8_t extend = 1;
            if (context_.pipe->Send(kCaptureServerPipe, static_cast<uint16_t>(CaptureOp::ListMonitors), &extend, 1,
                                    reply, sizeof reply, replyLength) == 0)
                answer.insert(answer.end(), reply, reply + replyLength);
            context_.peers->Send(peerId, answer);
            break;
        }
        case 1: RunDisplayTool({"display", "remove"}); break;
        case 2: RunDisplayTool({"display", "driver", "remove"}); break;
        default: break;
    }
}

}  // namespace vantric::service

// Input from phones and peers on its way to the capture helper: the peer input messages,
// the synthesizer, text and character typing, the phone's pointer control, the capture
// input channel and the virtual-display verbs.
//
// Threads: owns none. Calls come from every remote peer's session thread
// (HandleInputChannelMessage), the phone link's dispatch thread (reports, pointer control,
// text), pipe worker threads and the peer host's input-devices thread (OpenInputDevices),
// and the stop sequence (CloseCaptureInputChannel), all at once. The synthesizer, the
// channel and each text assembler hold their own lock; a call that waits (the paste pause,
// the display tool for up to a minute) holds its caller's thread only. The service's
// assembly makes it once and keeps it until the process ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/peer/input_messages.h"
#include "service/core/input/capture_input_channel.h"
#include "service/core/input/input_context.h"
#include "service/core/input/input_synthesizer.h"
#include "service/core/input/peer_input_target.h"
#include "service/core/input/text_chunk_assembler.h"

namespace vantric::service {

// Sub-types of the phone's pointer-control message.
enum class PointerControlMsg : uint8_t { MoveWindow = 0, Absolute = 1, HorizontalWheel = 2, VerticalWheel = 3 };

// The answer category and sub-type of the input channel (HostToPeerMsg::InputReply).
inline constexpr uint8_t kInputReplyCategory = 4;
inline constexpr uint8_t kInputReplyVirtualDisplay = 5;
inline constexpr size_t kMonitorListReplyCapacity = 510;

class InputService : public PeerInputTarget {
public:
    explicit InputService(InputContext context);
    ~InputService();
    InputService(const InputService&) = delete;
    InputService& operator=(const InputService&) = delete;

    // The input half of the channel, the pad bus, vJoy off and fresh records. Succeeds.
    bool OpenInputDevices() override;
    // Process exit.
    void CloseCaptureInputChannel();

    // One input message of a peer, from the sub-type byte on.
    void HandleInputChannelMessage(uint64_t peerId, std::span<const uint8_t> message) override;
    uint64_t LastInputPeer() const { return lastInputPeer_.load(); }

    void SynthesizeInput(ReportKind kind, std::span<const uint8_t> report);
    // Puts the text on the helper's clipboard and pastes it with Ctrl+V. Texts whose pipe
    // message would exceed MaxPipeMessageSize are refused. Blocks for the paste pauses.
    void SendTextInput(std::u16string_view text);
    // One text chunk of a source; the whole text is typed once complete.
    void HandleTextChunk(TextChunkAssembler& assembler, std::span<const uint8_t> chunk);
    // The longest text SendTextInput accepts, in bytes: the bound of every source's
    // TextChunkAssembler.
    static size_t MaxTextBytes();
    void TypeCharacter(char16_t character);
    void HandlePointerControl(std::span<const uint8_t> payload);

    // The virtual-display verbs of a peer (0 add, 1 remove, 2 remove the driver).
    void HandleVirtualDisplay(uint64_t peerId, uint8_t action);

    CaptureInputChannel& channel() { return channel_; }
    InputSynthesizer& synthesizer() { return synthesizer_; }

private:
    bool CapsLockOn() const;
    void RunDisplayTool(const std::vector<std::string>& verbs);

    InputContext context_;
    CaptureInputChannel channel_;
    InputSynthesizer synthesizer_;
    TextChunkAssembler peerText_;
    std::atomic<uint64_t> lastInputPeer_{0};
};

}  // namespace vantric::service

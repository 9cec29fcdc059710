/*
 * Serialises StreamConfig into the fixed 49-byte screen Start message and parses it back, with
 * both functions walking the same field order. The parser accepts 38 bytes or more. It fills each
 * trailing field only when the message holds all of its bytes, and otherwise keeps the struct's
 * defaults.
 */
#include "common/peer/stream_config.h"

#include "base/byte_io.h"
#include "common/peer/peer_protocol.h"

namespace vantric {

std::array<uint8_t, kStreamConfigSize> BuildStreamConfig(const StreamConfig& c) {
    std::array<uint8_t, kStreamConfigSize> out{};
    ByteWriter w(out.data(), out.size());
    w.U8(static_cast<uint8_t>(PeerMsg::Screen));
    w.U8(static_cast<uint8_t>(PeerScreenMsg::Start));
    w.U8(c.configByte2);
    w.U8(c.changeDisplayMode);
    w.U32Be(c.maxLongSide);
    w.U32Be(c.maxShortSide);
    w.U8(c.configByte12);
    w.U8(c.configByte13);
    // Bytes 14 to 16 are written as zeros and skipped by the parser.
    w.Zeros(3);
    w.U8(c.configByte17);
    w.U8(c.cursorAsIconFile);
    w.U8(c.frameRate);
    w.U8(c.encoderParam);
    w.U32Be(c.minWidth);
    w.U32Be(c.maxWidth);
    w.U32Be(c.minHeight);
    w.U32Be(c.maxHeight);
    w.U8(c.monitorIndex);
    w.U8(c.standardCursorIds);
    w.U8(c.cursorMoveUpdates);
    w.U32Be(c.requestedWidth);
    w.U32Be(c.requestedHeight);
    w.U8(c.encoderCodec);
    return out;
}

std::optional<StreamConfig> ParseStreamConfig(std::span<const uint8_t> message) {
    if (message.size() < kStreamConfigMinSize) return std::nullopt;
    ByteReader r(message);
    r.Skip(2);
    StreamConfig c;
    c.configByte2 = r.U8();
    c.changeDisplayMode = r.U8();
    c.maxLongSide = r.U32Be();
    c.maxShortSide = r.U32Be();
    c.configByte12 = r.U8();
    c.configByte13 = r.U8();
    r.Skip(3);
    c.configByte17 = r.U8();
    c.cursorAsIconFile = r.U8();
    c.frameRate = r.U8();
    c.encoderParam = r.U8();
    // Values above 100 become 0, not 100.
    if (c.encoderParam > 100) c.encoderParam = 0;
    c.minWidth = r.U32Be();
    c.maxWidth = r.U32Be();
    c.minHeight = r.U32Be();
    c.maxHeight = r.U32Be();
    c.monitorIndex = r.U8();
    // The required part ends with monitorIndex at byte 37, so standardCursorIds needs 39 bytes,
    // cursorMoveUpdates 40, the two sizes 48 and the codec 49. A 44-byte message keeps both sizes
    // and the codec at 0, because partial size bytes are never read.
    c.standardCursorIds = message.size() >= 39 ? r.U8() : 0;
    c.cursorMoveUpdates = message.size() >= 40 ? r.U8() : 1;
    if (message.size() >= 48) {
        c.requestedWidth = r.U32Be();
        c.requestedHeight = r.U32Be();
    }
    c.encoderCodec = message.size() >= 49 ? r.U8() : 0;
    if (!r.ok()) return std::nullopt;
    return c;
}

}  // namespace vantric

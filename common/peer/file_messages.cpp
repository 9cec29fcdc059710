/*
 * Builds the two-byte head of a file reply and writes UTF-16 text fields; AppendCountedText puts a
 * byte-length prefix in front, then reuses AppendText for the code units.
 */
#include "common/peer/file_messages.h"

#include "base/byte_io.h"
#include "common/peer/peer_protocol.h"

namespace vantric {

std::vector<uint8_t> FileReplyHeader(FileReply reply) {
    return {static_cast<uint8_t>(HostToPeerMsg::FileReply), static_cast<uint8_t>(reply)};
}

void AppendText(std::vector<uint8_t>& out, std::u16string_view text) {
    ByteWriter w(out);
    for (const char16_t unit : text) w.U16Le(unit);
}

void AppendCountedText(std::vector<uint8_t>& out, std::u16string_view text) {
    ByteWriter w(out);
    // The count is in bytes, not characters: a three-unit name writes 00 00 00 06 before its 6
    // text bytes.
    w.U32Be(static_cast<uint32_t>(text.size() * 2));
    AppendText(out, text);
}

}  // namespace vantric

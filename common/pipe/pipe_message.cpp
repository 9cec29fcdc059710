/*
 * Keeps the process-wide message size limit in a relaxed atomic, and writes and reads the
 * little-endian frame through ByteWriter and ByteReader, whose ok() reports any overrun.
 */
#include "common/pipe/pipe_message.h"

#include <atomic>

#include "base/byte_io.h"

namespace vantric {
namespace {

std::atomic<uint32_t> maxPipeMessageSize{kDefaultMaxPipeMessageSize};

}  // namespace

uint32_t MaxPipeMessageSize() { return maxPipeMessageSize.load(std::memory_order_relaxed); }

void SetMaxPipeMessageSize(uint32_t size) { maxPipeMessageSize.store(size, std::memory_order_relaxed); }

int BuildPipeMessage(void* buffer, uint32_t bufferSize, uint16_t type, const void* payload, uint32_t payloadLength) {
    // Subtracting from bufferSize instead of adding to payloadLength keeps a huge payloadLength
    // from wrapping; with a 2048-byte buffer at most 2042 payload bytes fit.
    if (bufferSize < kPipeMessageHeaderSize || payloadLength > bufferSize - kPipeMessageHeaderSize) return 0;
    ByteWriter writer(buffer, bufferSize);
    writer.U16Le(type);
    if (payload) {
        writer.U32Le(payloadLength);
        writer.Bytes(payload, payloadLength);
    }
    return writer.ok() ? 1 : 0;
}

std::optional<PipeMessage> ParsePipeMessage(const void* data, size_t size) {
    ByteReader reader(data, size);
    PipeMessage message;
    message.type = reader.U16Le();
    message.length = reader.U32Le();
    // A length field larger than the bytes that follow makes the reader fail, so the frame is
    // refused instead of read past the data.
    message.payload = reader.Bytes(message.length);
    if (!reader.ok()) return std::nullopt;
    return message;
}

}  // namespace vantric

// Feeds arbitrary records through a real message socket into the pipe record reader, and
// what it reads into the frame parser; a parsed frame must rebuild to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/pipe/pipe_message.h"
#include "platform/ipc/message_socket.h"
#include "platform/net/ipv4.h"
#include "platform/net/local_pair.h"

namespace {

struct Pair {
    vantric::platform::SocketHandle writer;
    vantric::platform::MessageSocket reader;
    Pair() {
        vantric::platform::SocketHandle readerEnd;
        if (vantric::platform::OpenRecordPair(writer, readerEnd) != 0) std::abort();
        reader = vantric::platform::MessageSocket(readerEnd.Release());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Pair pair;
    if (size < 1) return 0;
    // The first byte picks the reader's capacity; the rest is the record as sent.
    const size_t capacity = data[0] * 16u;
    const uint8_t* record = data + 1;
    const size_t recordSize = size - 1;
    if (recordSize == 0) return 0;  // an empty record would read as the end of the connection
    if (vantric::platform::SendAll(pair.writer.fd(), record, recordSize) != 0) return 0;

    std::vector<uint8_t> buffer(capacity);
    const vantric::platform::ReadResult read = pair.reader.Read(buffer.data(), buffer.size());
    const bool fits = recordSize - 1 <= capacity;
    if (read.status == vantric::platform::ReadStatus::Ok) {
        if (!fits || record[0] != vantric::platform::kRecordKindData || read.length != recordSize - 1) std::abort();
        if (std::memcmp(buffer.data(), record + 1, read.length) != 0) std::abort();
    } else if (fits && record[0] == vantric::platform::kRecordKindData) {
        std::abort();
    }
    if (read.status != vantric::platform::ReadStatus::Ok) return 0;

    auto message = vantric::ParsePipeMessage(buffer.data(), read.length);
    if (!message) return 0;
    if (message->length > read.length - vantric::kPipeMessageHeaderSize) std::abort();
    std::vector<uint8_t> rebuilt(vantric::kPipeMessageHeaderSize + message->length);
    if (vantric::BuildPipeMessage(rebuilt.data(), static_cast<uint32_t>(rebuilt.size()), message->type,
                                  message->payload.data(), message->length) != 1)
        std::abort();
    if (std::memcmp(rebuilt.data(), buffer.data(), rebuilt.size()) != 0) std::abort();
    return 0;
}

/*
 * Reads a process manager's List answer off a connected socket through a small reader that turns
 * any short read into nullopt. After a leading 0 byte, each entry is tag 0 and a pid, 2 and the
 * name text, 2 and the description text, 1 and the working set, 1 and the processor figure, and a
 * closing 3. A 3 where an entry would start ends the answer. Any other byte or a short read fails
 * the whole answer.
 */
#include "tests/service/processes/process_list_reader.h"

#include <vector>

#include "base/byte_io.h"
#include "base/utf16.h"
#include "platform/net/ipv4.h"

namespace vantric::test {
namespace {

class AnswerReader {
public:
    explicit AnswerReader(int fd) : fd_(fd) {}

    // The byte is consumed even when it does not match.
    bool Byte(uint8_t expected) {
        uint8_t b = 0;
        return Read(&b, 1) && b == expected;
    }
    std::optional<uint8_t> Byte() {
        uint8_t b = 0;
        if (!Read(&b, 1)) return std::nullopt;
        return b;
    }
    // Both integers are read big-endian through ByteReader.
    std::optional<uint32_t> U32() {
        uint8_t b[4] = {};
        if (!Read(b, 4)) return std::nullopt;
        return ByteReader(b, 4).U32Be();
    }
    std::optional<uint64_t> U64() {
        uint8_t b[8] = {};
        if (!Read(b, 8)) return std::nullopt;
        return ByteReader(b, 8).U64Be();
    }
    // A byte count then UTF-16LE text; counts above 64 KiB are taken as a broken answer.
    std::optional<std::string> Text() {
        const std::optional<uint32_t> length = U32();
        // Example: a count of 10 reads 10 bytes, which is five UTF-16 units.
        if (!length || *length > 65536) return std::nullopt;
        std::vector<uint8_t> bytes(*length);
        if (!Read(bytes.data(), bytes.size())) return std::nullopt;
        return Utf16ToUtf8(Utf16FromLe(bytes));
    }

private:
    // A zero length returns true without any receive, so an empty text needs no bytes.
    bool Read(void* out, size_t length) { return length == 0 || platform::ReceiveAll(fd_, out, length) == 0; }

    int fd_;
};

}  // namespace

std::optional<std::map<uint32_t, ListedProcess>> ReadProcessList(int fd) {
    AnswerReader in(fd);
    if (!in.Byte(0)) return std::nullopt;
    std::map<uint32_t, ListedProcess> listed;
    for (;;) {
        const std::optional<uint8_t> tag = in.Byte();
        if (!tag) return std::nullopt;
        if (*tag == 3) return listed;
        if (*tag != 0) return std::nullopt;
        const std::optional<uint32_t> pid = in.U32();
        if (!pid || !in.Byte(2)) return std::nullopt;
        std::optional<std::string> name = in.Text();
        if (!name || !in.Byte(2)) return std::nullopt;
        std::optional<std::string> description = in.Text();
        if (!description || !in.Byte(1)) return std::nullopt;
        const std::optional<uint64_t> workingSet = in.U64();
        if (!workingSet || !in.Byte(1)) return std::nullopt;
        const std::optional<uint64_t> processor = in.U64();
        if (!processor || !in.Byte(3)) return std::nullopt;
        // A repeated pid overwrites the earlier entry.
        listed[*pid] = ListedProcess{std::move(*name), std::move(*description), *workingSet, *processor};
    }
}

}  // namespace vantric::test

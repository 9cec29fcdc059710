/*
 * Tests reassembly of text sent in chunks, each a 6-byte header (a big-endian total, then two more
 * bytes) followed by UTF-16LE text. The assembler returns the whole text only with the last chunk,
 * stops at a NUL, and caps a lone chunk at kSingleChunkMaxChars. It drops any text whose chunks
 * disagree with their header or the size limit, and keeps working after a drop. A flood of broken
 * chunks must write only a rate-limited number of log lines.
 */
#include "service/core/input/text_chunk_assembler.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/byte_io.h"
#include "base/log_limit.h"
#include "base/utf16.h"

namespace vantric::service {
namespace {

constexpr size_t kMaxText = 102400 - 6;

// Builds one chunk: the announced total, a 16-bit field set to 0xBEEF in every test, then the text
// bytes.
std::vector<uint8_t> Chunk(uint32_t total, std::span<const uint8_t> text) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.U32Be(total);
    w.U16Le(0xBEEF);
    w.Bytes(text);
    return out;
}

// Splits a text into the chunks a sender makes.
std::vector<std::vector<uint8_t>> Chunks(const std::vector<uint8_t>& text) {
    std::vector<std::vector<uint8_t>> chunks;
    // The announced total counts two bytes more than the text: "ok" is 4 bytes and is announced as
    // 6.
    const uint32_t total = static_cast<uint32_t>(text.size() + 2);
    // The empty check makes an empty text still send one chunk. The table below implies
    // kTextChunkDataSize is 1017 bytes: 1017 bytes fit in one chunk, while 1018 split as 1017 plus
    // 1.
    for (size_t at = 0; at < text.size() || chunks.empty(); at += kTextChunkDataSize) {
        const size_t n = std::min(kTextChunkDataSize, text.size() - at);
        chunks.push_back(Chunk(total, std::span(text).subspan(at, n)));
    }
    return chunks;
}

std::u16string Letters(size_t n) {
    std::u16string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(u'a' + i % 26));
    return s;
}

TEST(TextChunkTest, WholeTextsOfEverySize) {
    struct Case {
        size_t textBytes;
        size_t chunks;
    };
    const Case cases[] = {{0, 1}, {10, 1}, {1016, 1}, {1017, 1}, {1018, 2}, {2034, 2}, {2036, 3}, {20000, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.textBytes);
        const std::u16string text = Letters(c.textBytes / 2);
        std::vector<uint8_t> bytes = Utf16LeBytes(text);
        bytes.resize(c.textBytes, 0);  // an odd size ends with half a character
        const auto chunks = Chunks(bytes);
        ASSERT_EQ(chunks.size(), c.chunks);
        TextChunkAssembler assembler(kMaxText);
        std::optional<std::u16string> result;
        for (size_t i = 0; i < chunks.size(); ++i) {
            result = assembler.Add(chunks[i]);
            // Every chunk but the last must return nothing.
            if (i + 1 < chunks.size()) {
                EXPECT_FALSE(result);
            }
        }
        ASSERT_TRUE(result);
        // One chunk looks at 508 characters at most.
        const size_t expectedChars = c.chunks == 1 ? std::min<size_t>(text.size(), kSingleChunkMaxChars) : text.size();
        EXPECT_EQ(*result, text.substr(0, expectedChars));
        // A completed text leaves no partial state behind.
        EXPECT_FALSE(assembler.Pending());
    }
}

TEST(TextChunkTest, StopsAtNul) {
    TextChunkAssembler assembler(kMaxText);
    // The announced 12 matches five characters plus two; assembly ends at the NUL and drops the
    // last two letters.
    auto result = assembler.Add(Chunk(12, Utf16LeBytes(std::u16string(u"h\u00e9l\0lo", 5))));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, u"h\u00e9l");
}

TEST(TextChunkTest, HostileChunksAreDropped) {
    const std::vector<uint8_t> full(kTextChunkDataSize, 'x');
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> chunks;
    };
    // Totals 0 and 1 are below the two bytes of overhead, and the all-ones total and kMaxText + 3
    // are refused by the limit given to the constructor. The remaining cases disagree with the
    // bytes that arrive or with an earlier chunk's total.
    const Case cases[] = {
        {"total 0", {Chunk(0, full)}},
        {"total 1", {Chunk(1, full)}},
        {"total all ones", {Chunk(0xFFFFFFFF, full)}},
        {"total above the pipe size", {Chunk(kMaxText + 3, full)}},
        {"header cut short", {{0, 0, 0, 12, 0}}},
        {"single chunk shorter than announced", {Chunk(12, std::span(full).first(5))}},
        {"first of several chunks short", {Chunk(3000, std::span(full).first(1000))}},
        {"total grows between chunks", {Chunk(2000, full), Chunk(9000, full)}},
        {"total shrinks between chunks", {Chunk(3000, full), Chunk(1500, full)}},
        {"last chunk short", {Chunk(2000, full), Chunk(2000, std::span(full).first(10))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextChunkAssembler assembler(kMaxText);
        // Every chunk of a broken text is refused, even a later one that would fit.
        for (const auto& chunk : c.chunks) EXPECT_FALSE(assembler.Add(chunk));
        EXPECT_FALSE(assembler.Pending());
    }
}

TEST(TextChunkTest, RecoversAfterADroppedText) {
    TextChunkAssembler assembler(kMaxText);
    const std::vector<uint8_t> full(kTextChunkDataSize, 'x');
    // This opens a 3000-byte text, and the next chunk's different total throws it away.
    EXPECT_FALSE(assembler.Add(Chunk(3000, full)));
    EXPECT_FALSE(assembler.Add(Chunk(5000, full)));
    // A fresh single chunk still assembles, so the drop left nothing pending.
    auto result = assembler.Add(Chunk(6, Utf16LeBytes(u"ok")));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, u"ok");
}

}  // namespace
}  // namespace vantric::service

namespace vantric::service {
namespace {

size_t CountLines(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Counts every occurrence of part, searching again from one character past each match.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A flood of broken chunks from outside writes a bounded number of log lines per kind.
TEST(TextChunkAssemblerTest, AFloodOfBrokenChunksLogsABoundedNumberOfLines) {
    const struct {
        const char* what;
        std::vector<uint8_t> chunk;
        const char* line;
    } cases[] = {
        {"short header", {0, 0, 1}, "shorter than its header"},
        {"over-long total", Chunk(0xFFFFFFFF, {}), "text chunk announces"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TextChunkAssembler assembler(kMaxText);
        ::testing::internal::CaptureStderr();
        // A thousand identical broken chunks; the captured stderr may mention the failure at most
        // kBurst times.
        for (int i = 0; i < 1000; ++i) assembler.Add(c.chunk);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_LE(CountLines(log, c.line), LogRateLimit::kBurst);
    }
}

}  // namespace
}  // namespace vantric::service

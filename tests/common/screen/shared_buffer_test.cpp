// The screen sections' hand-over: a writer facing a full buffer sleeps until the reader
// empties it (no busy loop), and ends when it is stopped or the reader is gone.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "common/screen/screen_layout.h"
#include "common/screen/shared_buffer.h"
#include "tests/platform/sync/test_support.h"

namespace vantric::screen {
namespace {

enum class ReaderDoes { TakesTheFirstUnit, Nothing, NothingAndTheWriterIsStopped };

struct FullBufferCase {
    const char* name;
    ReaderDoes reader;
    WriteResult expected;
};

const FullBufferCase kFullBufferCases[] = {
    {"the reader takes", ReaderDoes::TakesTheFirstUnit, WriteResult::Written},
    {"the reader is gone", ReaderDoes::Nothing, WriteResult::ReaderGone},
    {"the writer is stopped", ReaderDoes::NothingAndTheWriterIsStopped, WriteResult::Stopped},
};

TEST(SharedBuffer, AWriterFacingAFullBufferSleepsUntilTheReaderTakesOrItGivesUp) {
    for (const FullBufferCase& c : kFullBufferCases) {
        SCOPED_TRACE(c.name);
        auto reader = SharedBuffer::Create(EncodingBufferNames());
        auto writer = SharedBuffer::Open(EncodingBufferNames());
        ASSERT_TRUE(reader && writer);
        std::atomic<bool> stop{false};
        const std::vector<uint8_t> first = {1, 2, 3};
        const std::vector<uint8_t> second = {4, 5};
        ASSERT_EQ(writer->Write(first, stop), WriteResult::Written);

        std::atomic<pid_t> writerThread{0};
        // Long enough that only the case's own action ends the wait, short enough for the test.
        const int readerTimeoutMs = c.reader == ReaderDoes::Nothing ? 1500 : 60000;
        auto written = std::async(std::launch::async, [&] {
            writerThread = static_cast<pid_t>(syscall(SYS_gettid));
            return writer->Write(second, stop, readerTimeoutMs);
        });
        while (writerThread == 0) std::this_thread::yield();
        // The writer waits asleep in the kernel, not in a loop on the processor.
        EXPECT_TRUE(test::WaitUntilInSyscall(test::ProcFolderOfThread(writerThread), SYS_futex));

        std::vector<std::vector<uint8_t>> taken;
        const auto take = [&] {
            return reader->Take([&](std::span<const uint8_t> data) { taken.emplace_back(data.begin(), data.end()); });
        };
        if (c.reader == ReaderDoes::TakesTheFirstUnit) {
            EXPECT_EQ(take(), TakeResult::Taken);
        }
        if (c.reader == ReaderDoes::NothingAndTheWriterIsStopped) stop = true;
        EXPECT_EQ(written.get(), c.expected);
        if (c.reader != ReaderDoes::TakesTheFirstUnit) {
            EXPECT_EQ(take(), TakeResult::Taken);
        }
        EXPECT_EQ(take(), c.expected == WriteResult::Written ? TakeResult::Taken : TakeResult::Empty);
        std::vector<std::vector<uint8_t>> expected = {first};
        if (c.expected == WriteResult::Written) expected.push_back(second);
        EXPECT_EQ(taken, expected);
        SharedBuffer::Unlink(EncodingBufferNames());
    }
}

}  // namespace
}  // namespace vantric::screen

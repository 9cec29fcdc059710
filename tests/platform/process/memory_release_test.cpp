// Freed memory that threads leave in their own heap arenas stays mapped, fragmented by what
// they still hold; handing it back returns it to the system. Picture-sized blocks that
// threads freed go back as they are freed, even after a larger block was.
#include "platform/process/memory_release.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// This process's resident memory in KiB, from /proc/self/status.
long ResidentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

TEST(MemoryReleaseTest, FreedMemoryInTheArenasOfThreadsIsHandedBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's own allocator holds the heap, not the C library's arenas";
#endif
    constexpr int kThreads = 4;
    constexpr int kBlocks = 64;
    constexpr size_t kBlock = 64 * 1024;  // from the arena's heap, not a mapping of its own
    // Each thread leaves 4 MiB freed in its arena, held in place by a small block after
    // each large one, as pictures and buffers freed between smaller things that stay.
    std::vector<std::vector<void*>> kept(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&kept, t] {
            std::vector<void*> large;
            for (int i = 0; i < kBlocks; ++i) {
                void* block = std::malloc(kBlock);
                std::memset(block, 1, kBlock);
                large.push_back(block);
                kept[t].push_back(std::malloc(64));
            }
            for (void* block : large) std::free(block);
        });
    for (std::thread& thread : threads) thread.join();
    const long before = ResidentKib();
    vantric::platform::ReleaseFreeHeapMemory();
    const long after = ResidentKib();
    for (auto& blocks : kept)
        for (void* block : blocks) std::free(block);
    ASSERT_GT(before, 0);
    const long freedKib = kThreads * kBlocks * static_cast<long>(kBlock / 1024);
    EXPECT_GE(before - after, freedKib / 2) << "resident " << before << " KiB, then " << after << " KiB";
}

// Threads that make and free 3 MiB pictures between small blocks they keep, after one 30 MiB
// picture was freed: the pictures go back to the system as they are freed, with no trimming.
TEST(MemoryReleaseTest, PicturesGoBackWhenFreedEvenAfterALargerOneWas) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's own allocator holds the heap, not the C library's arenas";
#endif
    ASSERT_TRUE(vantric::platform::KeepLargeBlocksOutOfArenas());
    constexpr size_t kMiB = 1024 * 1024;
    void* large = std::malloc(30 * kMiB);
    std::memset(large, 1, 30 * kMiB);
    std::free(large);
    const long before = ResidentKib();
    std::vector<void*> kept;
    for (int session = 0; session < 3; ++session)
        std::thread([&kept] {
            std::vector<void*> pictures;
            for (int i = 0; i < 8; ++i) {
                pictures.push_back(std::malloc(3 * kMiB));
                std::memset(pictures.back(), 1, 3 * kMiB);
                kept.push_back(std::malloc(64));
            }
            for (void* picture : pictures) std::free(picture);
        }).join();
    const long after = ResidentKib();
    for (void* block : kept) std::free(block);
    ASSERT_GT(before, 0);
    EXPECT_LT(after - before, 4 * 1024) << "resident " << before << " KiB, then " << after << " KiB";
}

}  // namespace

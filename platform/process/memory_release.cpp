#include "platform/process/memory_release.h"

#include <malloc.h>

namespace vantric::platform {
namespace {

// The C library's own starting bound; setting it stops the library from moving it.
constexpr int kLargeBlock = 128 * 1024;

}  // namespace

void ReleaseFreeHeapMemory() { malloc_trim(0); }

bool KeepLargeBlocksOutOfArenas() {
    // An arena's free end beyond this much goes back at once too.
    return mallopt(M_MMAP_THRESHOLD, kLargeBlock) == 1 && mallopt(M_TRIM_THRESHOLD, kLargeBlock) == 1;
}

}  // namespace vantric::platform

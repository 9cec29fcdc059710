#include "platform/process/memory_release.h"

#include <malloc.h>

namespace vantric::platform {

void ReleaseFreeHeapMemory() { malloc_trim(0); }

}  // namespace vantric::platform

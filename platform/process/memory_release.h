// Hands the heap's free memory back to the system. Every thread that allocates gets a heap
// arena of its own (up to eight per core); what a finished piece of work freed in the arenas
// of its threads stays mapped until it is handed back, so a process that keeps starting and
// ending such work grows by arenas, not by leaks.
#pragma once

namespace vantric::platform {

// Returns the free pages of every arena to the system. It walks every arena (about half a
// second of CPU per 16 MiB freed on a loaded machine here): call it off threads that draw.
void ReleaseFreeHeapMemory();

}  // namespace vantric::platform

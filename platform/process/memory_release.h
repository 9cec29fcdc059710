// Hands the heap's free memory back to the system. Every thread that allocates gets a heap
// arena of its own (up to eight per core); what a finished piece of work freed in the arenas
// of its threads stays mapped until it is handed back, so a process that keeps starting and
// ending such work grows by arenas, not by leaks.
#pragma once

namespace vantric::platform {

// Returns the free pages of every arena to the system. It walks every arena (about half a
// second of CPU per 16 MiB freed on a loaded machine here): call it off threads that draw.
void ReleaseFreeHeapMemory();

// Keeps large blocks (128 KiB and more: pictures, sound and packet buffers) in mappings of
// their own, handed back as soon as they are freed. Left alone, the C library raises that
// bound to the largest block freed so far (up to 32 MiB); pictures then come from the arenas
// of the threads that made them, and the free end of an arena is never handed back, even by
// ReleaseFreeHeapMemory. False when the C library refused.
bool KeepLargeBlocksOutOfArenas();

}  // namespace vantric::platform

#pragma once
// The C library's heap settings for a process that draws frames, and giving a thread's free heap back.
//
// Every thread that allocates gets a heap (arena) of its own from the C library. malloc_trim gives back the free
// pages inside every heap, but the free top of a thread's heap (as much as that thread once held at once) only goes
// back when a block of that heap is freed while the top is past the trim threshold, and a process that draws frames
// sets that threshold high (see keepFreedForFrames). So a worker thread that parsed and stored a long list keeps its
// peak for good unless it gives the top back itself.
#include <cstddef>

namespace foundation::heap {

// Frames allocate and free a few megabytes each; by default the heap gives its freed top back at once and takes it
// again in the next frame, a page fault per 4 KB page. From now on blocks below `largestBlock` come from the heap,
// its top goes back to the system only past 64 MB free, and it grows in steps of 4 MB. The first call sets them.
void keepFreedForFrames(std::size_t largestBlock);

// The calling thread's heap gives its free top back to the system (the pages inside it stay: malloc_trim takes
// those). Costs a few microseconds when there is nothing to give back. Does nothing unless keepFreedForFrames ran:
// under the C library's own settings a heap gives its top back as it frees.
void giveBackThreadTop();

}  // namespace foundation::heap

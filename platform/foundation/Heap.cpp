#include "platform/foundation/Heap.h"

#include <malloc.h>

#include <cstdlib>
#include <mutex>

namespace foundation::heap {

namespace {

constexpr int kFramesTrimThreshold = 64 << 20;
constexpr int kFramesTopPad = 4 << 20;
// Freeing a block of at least this size (the C library's consolidation threshold, 64 KB) makes it check its heap's
// top against the trim threshold.
constexpr std::size_t kTrimmingFree = 128 << 10;

std::mutex gMutex;
bool gFrames = false;  // keepFreedForFrames ran
int gTrimming = 0;     // threads inside giveBackThreadTop: the thresholds stay lowered while there is one

}  // namespace

void keepFreedForFrames(std::size_t largestBlock) {
  std::lock_guard lock(gMutex);
  if (gFrames) return;
  gFrames = true;
  mallopt(M_MMAP_THRESHOLD, int(largestBlock));
  mallopt(M_TRIM_THRESHOLD, kFramesTrimThreshold);
  mallopt(M_TOP_PAD, kFramesTopPad);
}

void giveBackThreadTop() {
  {
    std::lock_guard lock(gMutex);
    if (!gFrames) return;
    // The settings are the process's, not the thread's: lowered for as long as some thread gives back (another
    // thread's heap that frees meanwhile gives its top back too, which costs it only the next page faults).
    if (gTrimming++ == 0) {
      mallopt(M_TOP_PAD, 0);
      mallopt(M_TRIM_THRESHOLD, 0);
    }
  }
  // A block from this thread's heap, freed: the free checks the heap's top against the lowered threshold and gives
  // it back down to the page. volatile: the pair must not be optimised away.
  void* volatile block = std::malloc(kTrimmingFree);
  std::free(block);
  std::lock_guard lock(gMutex);
  if (--gTrimming == 0) {
    mallopt(M_TRIM_THRESHOLD, kFramesTrimThreshold);
    mallopt(M_TOP_PAD, kFramesTopPad);
  }
}

}  // namespace foundation::heap

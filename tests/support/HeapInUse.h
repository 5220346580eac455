// The bytes the program's heap allocations hold now, for tests that check what a structure keeps in memory.
#pragma once

#include <malloc.h>

#include <cstddef>

#include "tests/support/Sanitizers.h"

#ifdef KOLUMTA_TEST_SANITIZED
// AddressSanitizer's allocator replaces malloc's, whose statistics (mallinfo2) then stay at zero; it counts its own.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace testheap {

// Bytes in use: malloc's chunks (small and mapped), or under AddressSanitizer the bytes asked for and not yet freed.
inline double heapInUse() {
#ifdef KOLUMTA_TEST_SANITIZED
  return double(__sanitizer_get_current_allocated_bytes());
#else
  const auto info = mallinfo2();
  return double(info.uordblks) + double(info.hblkhd);
#endif
}

}  // namespace testheap

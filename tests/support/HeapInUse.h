// The bytes the program's heap allocations hold now, for tests that check what a structure keeps in memory.
#pragma once

#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define KOLUMTA_TEST_HEAP_OF_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOLUMTA_TEST_HEAP_OF_ASAN 1
#endif
#endif

#ifdef KOLUMTA_TEST_HEAP_OF_ASAN
// AddressSanitizer's allocator replaces malloc's, whose statistics (mallinfo2) then stay at zero; it counts its own.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace testheap {

// Bytes in use: malloc's chunks (small and mapped), or under AddressSanitizer the bytes asked for and not yet freed.
inline double heapInUse() {
#ifdef KOLUMTA_TEST_HEAP_OF_ASAN
  return double(__sanitizer_get_current_allocated_bytes());
#else
  const auto info = mallinfo2();
  return double(info.uordblks) + double(info.hblkhd);
#endif
}

}  // namespace testheap

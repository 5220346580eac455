// Whether the program was built with AddressSanitizer (and with it UndefinedBehaviorSanitizer: -DKOLUMTA_SANITIZE=ON),
// for the few tests whose figures the sanitizers change: heap statistics, resident memory, time taken.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KOLUMTA_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOLUMTA_TEST_SANITIZED 1
#endif
#endif

namespace testbuild {

#ifdef KOLUMTA_TEST_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// How many times a bound on time taken is stretched: the sanitized app, sandbox and tests run two to four times
// slower.
inline constexpr int kSlowdown = kSanitized ? 4 : 1;

}  // namespace testbuild

#pragma once

// Whether a test may bound the memory a load takes. A sanitizer's allocator
// keeps freed blocks in quarantine and reserves far more address space than
// it hands out: under one a bound says nothing, and only the messages are
// checked.

namespace kxtest {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kMemoryIsBounded = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kMemoryIsBounded = false;
#else
inline constexpr bool kMemoryIsBounded = true;
#endif
#else
inline constexpr bool kMemoryIsBounded = true;
#endif

}  // namespace kxtest

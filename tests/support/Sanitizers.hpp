#pragma once

// What a sanitizer build changes for the tests: whether a bound on the
// address space tells anything, and the sizes of the heaviest tests.

namespace kxtest {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// A sanitizer's allocator keeps freed blocks in quarantine and reserves far
// more address space than it hands out: under one an address-space limit
// says nothing about the code under test, and only the messages are checked.
inline constexpr bool kMemoryIsBounded = !kSanitized;

// The size of a property or stress test: `full` in a plain build, `sanitized`
// under a sanitizer, which makes every step several times slower while a
// memory or thread fault shows on the first pass over the code that has it.
// The smaller size must still reach every boundary the test is about.
template <class T>
constexpr T sizeForThisBuild(T full, T sanitized) {
    return kSanitized ? sanitized : full;
}

}  // namespace kxtest

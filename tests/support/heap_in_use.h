#pragma once
// The bytes the heap has handed out and not yet taken back, for tests that measure what a value
// holds.

#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define QUARN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARN_ADDRESS_SANITIZER 1
#endif
#endif
#if QUARN_ADDRESS_SANITIZER
#include <sanitizer/allocator_interface.h>
#endif

namespace quarn_test {

inline size_t HeapInUse() {
#if QUARN_ADDRESS_SANITIZER
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace quarn_test

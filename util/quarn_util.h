#pragma once
// libQuarnUtil: one process-wide counter of DDS participants, so that several drivers loaded into
// one process share the DDS service and only the last one to leave shuts it down.

#include <atomic>
#include <cstdint>

#define QUARN_UTIL_EXPORT __attribute__((visibility("default")))

namespace libQuarnUtil {
QUARN_UTIL_EXPORT extern std::atomic<int32_t> refcount;
}

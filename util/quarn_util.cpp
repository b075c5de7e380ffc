/*
 * Holds the one definition of the process-wide participant counter.
 */
#include "util/quarn_util.h"

namespace libQuarnUtil {
// Constant-initialized to zero, so it is zero before any dynamic initialization.
std::atomic<int32_t> refcount{0};
}

// The count of live objects made by the object templates. Each library that makes objects keeps
// its own count (the COM runtime its error objects, the driver its classes), as each server
// counts only what it made.

#include "platform/com_object.h"

namespace {
std::atomic<int64_t> liveObjects{0};
}

int64_t LiveComObjects() { return liveObjects.load(); }

void com_detail::CountObject(int delta) { liveObjects += delta; }

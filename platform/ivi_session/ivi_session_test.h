#pragma once
// Test-only hooks of the session library, with C++ linkage so that no C caller (a driver) reaches
// them.

#include "QuarnPlatform/ivi_c_types.h"

namespace ivi_session_test {
// Moves the handle counter on so that at most `left` more handles can be made. It never moves it
// back, so no handle is ever made twice.
void LeaveHandles(ViUInt32 left);
}  // namespace ivi_session_test

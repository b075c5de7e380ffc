#pragma once
// Test-only hooks of the session library. Only its tests' build (IviCSharedTest, compiled with
// QUARN_IVI_SESSION_TEST_HOOKS) has them; the installed libIviCShared neither defines nor exports
// them, so no driver can reach them.

#include "QuarnPlatform/ivi_c_types.h"

namespace ivi_session_test {
// Moves the handle counter on so that at most `left` more handles can be made. It never moves it
// back, so no handle is ever made twice.
void LeaveHandles(ViUInt32 left);
}  // namespace ivi_session_test

extern "C" {
enum IviSessionTestOperation {
  IVI_SESSION_TEST_NEW,
  IVI_SESSION_TEST_SET_DATA_PTR,
  IVI_SESSION_TEST_GET_DATA_PTR,
  IVI_SESSION_TEST_DISPOSE,
  IVI_SESSION_TEST_LOCK
};
// Makes the next call of `operation` return `status` and do nothing else, so that the failure
// paths of the C API can be tested; status 0 cancels.
void IviSessionTest_FailNext(IviSessionTestOperation operation, ViStatus status);
}

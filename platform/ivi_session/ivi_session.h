#ifndef QUARNPLATFORM_IVI_SESSION_H
#define QUARNPLATFORM_IVI_SESSION_H
/*
 * The IVI-C session library (shared library IviCShared), C and C++:
 *
 *   IviSession_New         a new non-zero handle (never reused in the process) with an empty
 *                          data pointer and no error. Once all 2^32 - 1 handles have been made,
 *                          it answers IVI_SESSION_ERROR_CANNOT_RECOVER, with a text as the
 *                          calling thread's error (VI_NULL).
 *   IviSession_Dispose     ends the session once its lock is free (or held by the caller); every
 *                          later use of the handle answers IVI_SESSION_ERROR_INVALID_HANDLE.
 *   Set/GetDataPtr         one data pointer per session (the C API keeps a cookie in it).
 *   Lock/Unlock            a recursive lock per session: Lock blocks until no other thread holds
 *                          it; Unlock by a thread that does not hold it is refused with
 *                          IVI_SESSION_ERROR_NOT_LOCKED. Waiting threads get the lock in the order
 *                          they asked for it; an unlock hands it to the first of them and wakes
 *                          at most that one and the next, who waits awake for its turn. A thread
 *                          that ends while holding the lock abandons it: the next in line takes
 *                          it (a later thread that happens to get the same thread id does not).
 *                          With a callerHasLock pointer, Lock does
 *                          nothing when *callerHasLock is VI_TRUE and sets it to VI_TRUE after
 *                          locking; Unlock does nothing when it is VI_FALSE and sets it to
 *                          VI_FALSE after unlocking.
 *   Set/Get/ClearError     the last error (status and text) of a session, and for VI_NULL one of
 *                          the calling thread. GetError does not clear it; it copies the text by
 *                          the IVI buffer rule: buffer size 0 or a null buffer writes nothing and
 *                          answers the size needed (length + 1); a negative size writes all and
 *                          answers 0; a smaller buffer gets the text cut to size - 1 bytes and a
 *                          zero and answers the size needed; a large enough one answers 0.
 *
 * Handles are looked up under one mutex (a thread's last session without it, as handles are
 * never reused), so a disposed or invented handle is an error, never undefined behaviour. Null out-pointers answer IVI_SESSION_ERROR_NULL_POINTER.
 */

#include "QuarnPlatform/ivi_c_types.h"

#ifdef __cplusplus
#define IVI_SESSION_STATUS(code) static_cast<ViStatus>(code##u)
#else
#define IVI_SESSION_STATUS(code) ((ViStatus)(code##u))
#endif
#define IVI_SESSION_ERROR_CANNOT_RECOVER IVI_SESSION_STATUS(0xBFFA0000)
#define IVI_SESSION_ERROR_NULL_POINTER IVI_SESSION_STATUS(0xBFFA0058)
#define IVI_SESSION_ERROR_OUT_OF_MEMORY IVI_SESSION_STATUS(0xBFFA0056)
#define IVI_SESSION_ERROR_INVALID_HANDLE IVI_SESSION_STATUS(0xBFFA1190)
#define IVI_SESSION_ERROR_NOT_LOCKED IVI_SESSION_STATUS(0xBFFF009C)

#ifdef __cplusplus
extern "C" {
#endif

ViStatus IviSession_New(ViSession* vi);
ViStatus IviSession_Dispose(ViSession vi);
ViStatus IviSession_SetDataPtr(ViSession vi, ViAddr data);
ViStatus IviSession_GetDataPtr(ViSession vi, ViAddr* data);
ViStatus IviSession_Lock(ViSession vi, ViBoolean* callerHasLock);
ViStatus IviSession_Unlock(ViSession vi, ViBoolean* callerHasLock);
ViStatus IviSession_SetError(ViSession vi, ViStatus code, ViConstString description);
ViStatus IviSession_GetError(ViSession vi, ViInt32 bufferSize, ViStatus* code,
                             ViChar description[]);
ViStatus IviSession_ClearError(ViSession vi);

#ifdef __cplusplus
}
#endif

#endif /* QUARNPLATFORM_IVI_SESSION_H */

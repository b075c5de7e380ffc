#ifndef QUARNPLATFORM_QUARNPLATFORM_H
#define QUARNPLATFORM_QUARNPLATFORM_H
/*
 * The driver's IVI-C interface, for C11 and C++ callers.
 *
 * Every function returns a ViStatus: 0 for success, a positive warning, a negative error. The
 * text of a session's last error is read with QuarnPlatform_GetError (VI_NULL reads the error of
 * a failed open on the calling thread). Functions that return a string follow the IVI buffer
 * rule: a null buffer or a size of 0 writes nothing and returns the size needed (length + 1); a
 * smaller buffer gets the text cut to size - 1 bytes and a zero and returns the size needed; a
 * large enough one gets all of it and 0; a negative size writes all of it (the caller vouches for
 * the room) and returns 0. Fixed buffers (ViChar x[256]) take 256 bytes. A warning of the driver
 * is returned in place of the copy's result. Text is UTF-8 both ways.
 *
 * Any thread may call any function. A thread that is not yet in a COM apartment is put into the
 * multithreaded one on its first call and stays there.
 */

#include "QuarnPlatform/ivi_c_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QUARNPLATFORM_API __attribute__((visibility("default")))

/* ---- sessions -------------------------------------------------------------------------------- */

QUARNPLATFORM_API ViStatus QuarnPlatform_init(ViRsrc resourceName, ViBoolean idQuery,
                                              ViBoolean reset, ViSession* vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_InitWithOptions(ViRsrc resourceName, ViBoolean idQuery,
                                                         ViBoolean reset,
                                                         ViConstString optionString,
                                                         ViSession* vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_close(ViSession vi);
/* Brackets a sequence of calls that no other thread may interleave; the lock nests. */
QUARNPLATFORM_API ViStatus QuarnPlatform_LockSession(ViSession vi, ViBoolean* callerHasLock);
QUARNPLATFORM_API ViStatus QuarnPlatform_UnlockSession(ViSession vi, ViBoolean* callerHasLock);

/* ---- errors ---------------------------------------------------------------------------------- */

/* The text of a status ("" for one the driver does not know); vi may be VI_NULL. */
QUARNPLATFORM_API ViStatus QuarnPlatform_error_message(ViSession vi, ViStatus statusCode,
                                                       ViChar message[256]);
QUARNPLATFORM_API ViStatus QuarnPlatform_GetError(ViSession vi, ViStatus* errorCode,
                                                  ViInt32 bufferSize, ViChar description[]);
QUARNPLATFORM_API ViStatus QuarnPlatform_ClearError(ViSession vi);

/* ---- inherent functions ---------------------------------------------------------------------- */

QUARNPLATFORM_API ViStatus QuarnPlatform_reset(ViSession vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_ResetWithDefaults(ViSession vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_Disable(ViSession vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_error_query(ViSession vi, ViInt32* errorCode,
                                                     ViChar errorMessage[256]);
QUARNPLATFORM_API ViStatus QuarnPlatform_self_test(ViSession vi, ViInt16* testResult,
                                                   ViChar testMessage[256]);
QUARNPLATFORM_API ViStatus QuarnPlatform_revision_query(ViSession vi, ViChar driverRev[256],
                                                        ViChar instrRev[256]);
QUARNPLATFORM_API ViStatus QuarnPlatform_InvalidateAllAttributes(ViSession vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_ClearInterchangeWarnings(ViSession vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_ResetInterchangeCheck(ViSession vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_GetNextCoercionRecord(ViSession vi, ViInt32 bufferSize,
                                                               ViChar record[]);
QUARNPLATFORM_API ViStatus QuarnPlatform_GetNextInterchangeWarning(ViSession vi,
                                                                   ViInt32 bufferSize,
                                                                   ViChar warning[]);

/* ---- statuses the C interface raises itself -------------------------------------------------- */

#define QUARNPLATFORM_STATUS(code) ((ViStatus)(code##u))
#define QUARNPLATFORM_ERROR_CANNOT_RECOVER QUARNPLATFORM_STATUS(0xBFFA0000)
#define QUARNPLATFORM_ERROR_NULL_POINTER QUARNPLATFORM_STATUS(0xBFFA0058)
#define QUARNPLATFORM_ERROR_OUT_OF_MEMORY QUARNPLATFORM_STATUS(0xBFFA0056)
#define QUARNPLATFORM_ERROR_INVALID_NUMBER_OF_LEVELS QUARNPLATFORM_STATUS(0xBFFA0063)
#define QUARNPLATFORM_ERROR_INVALID_RANGE QUARNPLATFORM_STATUS(0xBFFA0064)
#define QUARNPLATFORM_ERROR_BADLY_FORMED_SELECTOR QUARNPLATFORM_STATUS(0xBFFA0066)
#define QUARNPLATFORM_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER QUARNPLATFORM_STATUS(0xBFFA0067)
/* A COM result the driver's status table does not hold. */
#define QUARNPLATFORM_ERROR_UNMAPPED QUARNPLATFORM_STATUS(0x80000000)

#ifdef __cplusplus
}
#endif

#endif /* QUARNPLATFORM_QUARNPLATFORM_H */

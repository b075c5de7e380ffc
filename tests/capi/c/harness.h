#ifndef QUARN_CAPI_TEST_HARNESS_H
#define QUARN_CAPI_TEST_HARNESS_H
/*
 * What the C test program needs besides the driver: checks that count passed and failed (from
 * any thread) and report "N passed, N failed", and the controller stand-in started as a process
 * on a free loopback port.
 */

#include <stdbool.h>
#include <sys/types.h>

#include "QuarnPlatform/ivi_c_types.h"

/* Counts one check; prints the failing ones with their place and what was found. */
bool HarnessCheck(bool ok, const char* file, int line, const char* what, const char* found);
#define CHECK(condition) HarnessCheck((condition), __FILE__, __LINE__, #condition, NULL)
/* A status compared with the one expected, both printed in hexadecimal on failure. */
bool HarnessCheckStatus(ViStatus found, ViStatus expected, const char* file, int line,
                        const char* what);
#define CHECK_STATUS(expression, expected) \
  HarnessCheckStatus((expression), (expected), __FILE__, __LINE__, #expression)
bool HarnessCheckText(const char* found, const char* expected, const char* file, int line,
                      const char* what);
#define CHECK_TEXT(found, expected) \
  HarnessCheckText((found), (expected), __FILE__, __LINE__, #found)

/* Prints "N passed, N failed"; the program's exit code (0 when nothing failed). */
int HarnessReport(void);

typedef struct SimProcess {
  pid_t pid;
  char resource[64]; /* "127.0.0.1:PORT", the session's resource name */
} SimProcess;

/* Starts the controller-sim program and waits for the port it serves; false on failure. */
bool SimStart(SimProcess* sim, const char* program);
void SimStop(SimProcess* sim);

#endif

/*
 * The driver's IVI-C interface as a C program calls it: only the public headers, only the driver
 * library and the session library. Sessions are opened on the controller-sim program (started as
 * a process on a loopback port) and simulated for several models; several threads call at once,
 * one of them holding the session lock around a sequence of calls.
 *
 * Usage: capi_program CONTROLLER-SIM-PROGRAM
 */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <string.h>
#include <stdatomic.h>
#include <threads.h>

#include "QuarnPlatform/QuarnPlatform.h"
#include "harness.h"

/* Checks the driver's C interface from outside: status texts, refusals of null pointers, an open
   that fails, a session on the controller-sim process, simulated sessions of four models, and
   several threads on one session. main starts the sim process first because RealSession and
   Threads open its resource; StatusTexts, NullSessionPointers and FailingOpen need no session.
   Every check goes through the harness's CHECK macros, and main returns HarnessReport's result as
   the exit status. The threads share one session through a Shared value: the locking thread raises
   an atomic flag only while it holds the session lock, and the other threads count each time they
   hold the lock while that flag is up. */
#define INVALID_HANDLE QUARNPLATFORM_STATUS(0xBFFA1190)
#define NOT_SUPPORTED QUARNPLATFORM_STATUS(0xBFFA0011)
#define ID_QUERY_FAILED QUARNPLATFORM_STATUS(0xBFFA005E)

/* The session's last error, as GetError reports it. */
typedef struct LastError {
  ViStatus code;
  char text[512];
} LastError;

/* Reads the code and text of the last error into a value returned by copy, and checks that
   GetError itself succeeds; a text longer than 511 characters comes back cut to the buffer, as
   ErrorBuffer checks. */
static LastError ErrorOf(ViSession vi) {
  LastError error = {0, ""};
  CHECK_STATUS(QuarnPlatform_GetError(vi, &error.code, sizeof error.text, error.text),
               VI_SUCCESS);
  return error;
}

/* The resource goes into a local array because the open functions take a non-const resource
   string; the model reaches the driver through DriverSetup, next to Simulate=true. */
static ViStatus OpenSimulated(const char* model, ViSession* vi) {
  char options[128];
  snprintf(options, sizeof options, "Simulate=true, DriverSetup=Model=%s", model);
  char resource[] = "PXI0::CHASSIS";
  return QuarnPlatform_InitWithOptions(resource, VI_FALSE, VI_FALSE, options, vi);
}

/* Each message buffer is first filled with 'x', so CHECK_TEXT proves the call wrote a terminated
   text; without a session the %s placeholder stays unfilled, and the unlisted code yields the
   empty text. */
static void StatusTexts(void) {
  static const struct {
    ViStatus status;
    const char* text;
  } texts[] = {
      {0, "Success."},
      {QUARNPLATFORM_STATUS(0xBFFA0066), "The repeated capability selector is badly-formed."},
      {QUARNPLATFORM_STATUS(0xBFFA40FD), "I/O error."},
      {QUARNPLATFORM_STATUS(0xBFFA51A0), "An internal error has occurred: %s."},
      {QUARNPLATFORM_STATUS(0x3FFA4003),
       "Maximum time exceeded while retrieving data from the instrument. Some data may have "
       "been lost."},
      {QUARNPLATFORM_STATUS(0xBFFA7777), ""},
  };
  for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
    char message[256];
    memset(message, 'x', sizeof message);
    CHECK_STATUS(QuarnPlatform_error_message(VI_NULL, texts[i].status, message), VI_SUCCESS);
    CHECK_TEXT(message, texts[i].text);
  }
  /* A null buffer asks for the size: "Success." and its zero. */
  CHECK_STATUS(QuarnPlatform_error_message(VI_NULL, 0, NULL), 9);
}

/* Port 1 has no listener, so the expected NULL_POINTER status shows the session pointer is checked
   before any connection is tried. */
static void NullSessionPointers(void) {
  char resource[] = "127.0.0.1:1";
  CHECK_STATUS(QuarnPlatform_init(resource, VI_FALSE, VI_FALSE, NULL),
               QUARNPLATFORM_ERROR_NULL_POINTER);
  CHECK_STATUS(QuarnPlatform_InitWithOptions(resource, VI_FALSE, VI_FALSE, "", NULL),
               QUARNPLATFORM_ERROR_NULL_POINTER);
}

/* vi starts at 77 so the check proves a failed open writes VI_NULL. The error is cleared first so
   the record read afterwards, kept under VI_NULL, belongs to this open. */
static void FailingOpen(void) {
  char resource[] = "127.0.0.1:1"; /* nothing listens there */
  ViSession vi = 77;
  QuarnPlatform_ClearError(VI_NULL);
  const ViStatus status = QuarnPlatform_init(resource, VI_FALSE, VI_FALSE, &vi);
  CHECK(status < 0);
  CHECK(vi == VI_NULL);
  const LastError error = ErrorOf(VI_NULL);
  CHECK_STATUS(error.code, status);
  CHECK(strncmp(error.text, "QuarnPlatform: ", 15) == 0);
}

/* The IVI buffer rule, through the session's error text. */
static void ErrorBuffer(ViSession vi) {
  ViInt16 result = 0;
  CHECK_STATUS(QuarnPlatform_self_test(vi, NULL, NULL), QUARNPLATFORM_ERROR_NULL_POINTER);
  const char* text = "Parameter TestResult is VI_NULL.";
  /* The text has 32 characters, so needed is 33, which is also what every call with a buffer that
     is too small returns. */
  const ViInt32 needed = (ViInt32)strlen(text) + 1;
  ViStatus code = 0;
  CHECK_STATUS(QuarnPlatform_GetError(vi, &code, 0, NULL), needed);
  CHECK_STATUS(code, QUARNPLATFORM_ERROR_NULL_POINTER);
  /* A 10-byte buffer gets the first 9 characters, "Parameter", plus the terminating zero. */
  char small[10];
  CHECK_STATUS(QuarnPlatform_GetError(vi, &code, sizeof small, small), needed);
  CHECK_TEXT(small, "Parameter");
  char exact[64];
  memset(exact, 'x', sizeof exact);
  /* A 32-byte buffer, one short, holds 31 characters, that is needed minus 2, so the zero is
     always written inside the buffer. */
  CHECK_STATUS(QuarnPlatform_GetError(vi, &code, needed - 1, exact), needed);
  CHECK(strlen(exact) == (size_t)needed - 2);
  /* A size of -1 writes the whole text and answers success instead of the size. */
  CHECK_STATUS(QuarnPlatform_GetError(vi, &code, -1, exact), VI_SUCCESS);
  CHECK_TEXT(exact, text);

  /* The refusal replaces the last error, so the text now names ErrorCode instead of TestResult. */
  CHECK_STATUS(QuarnPlatform_error_query(vi, NULL, NULL), QUARNPLATFORM_ERROR_NULL_POINTER);
  CHECK_TEXT(ErrorOf(vi).text, "Parameter ErrorCode is VI_NULL.");

  /* Clearing sets the code to success and the text to empty. */
  CHECK_STATUS(QuarnPlatform_ClearError(vi), VI_SUCCESS);
  const LastError cleared = ErrorOf(vi);
  CHECK_STATUS(cleared.code, VI_SUCCESS);
  CHECK_TEXT(cleared.text, "");
  (void)result;
}

/* The inherent functions on an open session; instrRev is what the session's instrument says. */
static void InherentFunctions(ViSession vi, const char* instrRev) {
  /* These three calls are expected to succeed on every session passed here, real or simulated. */
  CHECK_STATUS(QuarnPlatform_reset(vi), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_ResetWithDefaults(vi), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_InvalidateAllAttributes(vi), VI_SUCCESS);
  /* Not supported by the driver, with its text. */
  CHECK_STATUS(QuarnPlatform_ClearError(vi), VI_SUCCESS);
  /* The error was cleared just before, so the text checked below is the one this refusal set. */
  CHECK_STATUS(QuarnPlatform_ClearInterchangeWarnings(vi), NOT_SUPPORTED);
  const LastError unsupported = ErrorOf(vi);
  CHECK_STATUS(unsupported.code, NOT_SUPPORTED);
  CHECK_TEXT(unsupported.text,
             "QuarnPlatform: Does not support this class-compliant feature: method "
             "'ClearInterchangeWarnings'.");
  CHECK_STATUS(QuarnPlatform_ResetInterchangeCheck(vi), VI_SUCCESS);

  char driverRev[256] = "", instrument[256] = "";
  /* driverRev must not be empty; the instrument text is compared only when instrRev is given, and
     every caller here passes NULL. */
  CHECK_STATUS(QuarnPlatform_revision_query(vi, driverRev, instrument), VI_SUCCESS);
  CHECK(strlen(driverRev) > 0);
  if (instrRev) CHECK_TEXT(instrument, instrRev);

  ViInt16 testResult = -1;
  char testMessage[256] = "";
  CHECK_STATUS(QuarnPlatform_self_test(vi, &testResult, testMessage), VI_SUCCESS);
  CHECK(testResult == 0);

  ViInt32 errorCode = -1;
  char errorMessage[256] = "";
  CHECK_STATUS(QuarnPlatform_error_query(vi, &errorCode, errorMessage), VI_SUCCESS);
  CHECK(errorCode == 0);

  /* Nothing recorded: the empty text, whose size with its zero is 1. */
  CHECK_STATUS(QuarnPlatform_GetNextCoercionRecord(vi, 0, NULL), 1);
  /* The record is preset to "zzz" so the checks below can tell a written buffer from an untouched
     one. */
  char record[8] = "zzz";
  /* Answered only by some sessions; the buffer is written exactly when the call did not fail. */
  const ViStatus warning = QuarnPlatform_GetNextInterchangeWarning(vi, sizeof record, record);
  if (warning == VI_SUCCESS) {
    CHECK_TEXT(record, "");
  } else {
    CHECK_STATUS(warning, NOT_SUPPORTED);
    CHECK_TEXT(record, "zzz");
  }
}

/* Opens once with the identity query, which must fail, leave vi at VI_NULL and leave its error
   under VI_NULL, then opens with reset and no query. After close, the handle must be refused by
   close, reset and revision_query, and revision_query must leave its buffers unchanged. */
static void RealSession(const SimProcess* sim) {
  ViSession vi = VI_NULL;
  char resource[64];
  strcpy(resource, sim->resource);
  /* The stand-in's model is none the driver supports: an identity query refuses it. */
  CHECK_STATUS(QuarnPlatform_init(resource, VI_TRUE, VI_FALSE, &vi), ID_QUERY_FAILED);
  CHECK(vi == VI_NULL);
  CHECK(strstr(ErrorOf(VI_NULL).text, "Instrument ID query failed.") != NULL);
  if (!CHECK_STATUS(QuarnPlatform_init(resource, VI_FALSE, VI_TRUE, &vi), VI_SUCCESS)) {
    fprintf(stderr, "  open: %s\n", ErrorOf(VI_NULL).text);
    return;
  }
  InherentFunctions(vi, NULL);
  ErrorBuffer(vi);
  CHECK_STATUS(QuarnPlatform_close(vi), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_close(vi), INVALID_HANDLE);
  CHECK_STATUS(QuarnPlatform_reset(vi), INVALID_HANDLE);
  char driverRev[256] = "untouched", instrRev[256] = "untouched";
  CHECK_STATUS(QuarnPlatform_revision_query(vi, driverRev, instrRev), INVALID_HANDLE);
  CHECK_TEXT(driverRev, "untouched");
}

/* A model that fails to open is logged with the VI_NULL error text, and the loop goes on with the
   next model. */
static void SimulatedModels(void) {
  static const char* models[] = {"HQ-7730", "HQ-7614", "LB5511", "JRW06"};
  for (size_t i = 0; i < sizeof models / sizeof models[0]; ++i) {
    ViSession vi = VI_NULL;
    if (!CHECK_STATUS(OpenSimulated(models[i], &vi), VI_SUCCESS)) {
      fprintf(stderr, "  %s: %s\n", models[i], ErrorOf(VI_NULL).text);
      continue;
    }
    InherentFunctions(vi, NULL);
    CHECK_STATUS(QuarnPlatform_close(vi), VI_SUCCESS);
  }
}

/* ---- threads ----------------------------------------------------------------------------- */

enum { kThreads = 4, kRounds = 20 };

typedef struct Shared {
  ViSession vi;
  /* Set by the locking thread while it holds the lock; nobody else's call may run meanwhile. */
  atomic_int insideBracket;
  /* Counts each time a CallAlong thread held the lock while the flag was up; the test needs it to
     end at zero. */
  atomic_int overlaps;
} Shared;

/* revision_query runs without the explicit lock and interleaves freely; only the code between
   LockSession and UnlockSession samples the flag, so a nonzero count means two threads held the
   lock at once. */
static int CallAlong(void* argument) {
  Shared* shared = argument;
  for (int round = 0; round < kRounds; ++round) {
    char driverRev[256], instrRev[256];
    CHECK_STATUS(QuarnPlatform_revision_query(shared->vi, driverRev, instrRev), VI_SUCCESS);
    ViBoolean hasLock = VI_FALSE;
    CHECK_STATUS(QuarnPlatform_LockSession(shared->vi, &hasLock), VI_SUCCESS);
    if (atomic_load(&shared->insideBracket)) atomic_fetch_add(&shared->overlaps, 1);
    CHECK_STATUS(QuarnPlatform_UnlockSession(shared->vi, &hasLock), VI_SUCCESS);
  }
  return 0;
}

/* The flag is raised only after LockSession and lowered before UnlockSession, so whenever it is up
   this thread holds the lock. reset and error_query inside the bracket must not block on the lock
   this thread already holds. */
static int HoldLockAroundSequence(void* argument) {
  Shared* shared = argument;
  for (int round = 0; round < kRounds; ++round) {
    ViBoolean hasLock = VI_FALSE;
    CHECK_STATUS(QuarnPlatform_LockSession(shared->vi, &hasLock), VI_SUCCESS);
    CHECK(hasLock == VI_TRUE);
    atomic_store(&shared->insideBracket, 1);
    /* The calls inside take the lock again on this thread. */
    CHECK_STATUS(QuarnPlatform_reset(shared->vi), VI_SUCCESS);
    ViInt32 code = 0;
    char message[256];
    CHECK_STATUS(QuarnPlatform_error_query(shared->vi, &code, message), VI_SUCCESS);
    atomic_store(&shared->insideBracket, 0);
    CHECK_STATUS(QuarnPlatform_UnlockSession(shared->vi, &hasLock), VI_SUCCESS);
    CHECK(hasLock == VI_FALSE);
  }
  return 0;
}

/* A separate simulated session, opened, reset and closed while the shared session is busy, to
   check that concurrent sessions can coexist. */
static int OwnSession(void* argument) {
  (void)argument;
  ViSession vi = VI_NULL;
  if (CHECK_STATUS(OpenSimulated("HQ-7730", &vi), VI_SUCCESS)) {
    CHECK_STATUS(QuarnPlatform_reset(vi), VI_SUCCESS);
    CHECK_STATUS(QuarnPlatform_close(vi), VI_SUCCESS);
  }
  return 0;
}

/* Thread 0 holds the lock around its sequence, threads 1 to kThreads call along, and the last
   opens its own session. All are joined before overlaps is read and the shared session is closed,
   so no thread still uses it. */
static void Threads(const SimProcess* sim) {
  Shared shared = {VI_NULL, 0, 0};
  char resource[64];
  strcpy(resource, sim->resource);
  if (!CHECK_STATUS(QuarnPlatform_init(resource, VI_FALSE, VI_FALSE, &shared.vi), VI_SUCCESS))
    return;
  thrd_t threads[kThreads + 2];
  thrd_create(&threads[0], HoldLockAroundSequence, &shared);
  for (int i = 1; i <= kThreads; ++i) thrd_create(&threads[i], CallAlong, &shared);
  thrd_create(&threads[kThreads + 1], OwnSession, NULL);
  for (int i = 0; i < kThreads + 2; ++i) thrd_join(threads[i], NULL);
  CHECK(atomic_load(&shared.overlaps) == 0);
  CHECK_STATUS(QuarnPlatform_close(shared.vi), VI_SUCCESS);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: capi_program CONTROLLER-SIM-PROGRAM\n");
    return 2;
  }
  SimProcess sim = {0, ""};
  /* Without the sim process no later check can run, so the harness reports at once. */
  if (!CHECK(SimStart(&sim, argv[1]))) return HarnessReport();
  StatusTexts();
  NullSessionPointers();
  FailingOpen();
  RealSession(&sim);
  SimulatedModels();
  Threads(&sim);
  SimStop(&sim);
  return HarnessReport();
}

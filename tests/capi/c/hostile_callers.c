/*
 * Hostile callers of the IVI-C interface: every export called with one hostile argument at a
 * time (a VI_NULL, closed or made-up session, a selector or name that names nothing or is badly
 * formed, an index outside every collection, a zero, tiny or negative buffer size, a VI_NULL
 * buffer, a VI_NULL output, an enumeration value outside its enumeration, a real that is no
 * number, text that is not UTF-8), on a session on the controller-sim program and on a simulated
 * one; then every attribute with the wrong accessor, unknown ids, VI_NULL values, bad selectors
 * and tiny buffers, and selectors of very many levels, also on a thread with a small stack.
 *
 * Each call must come back with a status that says what happened: an error has a text in the
 * status table, and the session (or VI_NULL) keeps that status and a text as its last error. A
 * buffer is written only within the size given, and not at all when the size is 0 or the buffer
 * VI_NULL. Afterwards no COM object of the driver is left (DllCanUnloadNow), and under the
 * sanitizer build LeakSanitizer sees no leak at exit.
 *
 * Usage: hostile_callers CONTROLLER-SIM-PROGRAM
 */
#define _POSIX_C_SOURCE 200809L
#include <limits.h>
#include <math.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "QuarnPlatform/QuarnPlatform.h"
#include "attribute_rows.h"
#include "harness.h"

/* The COM server's unload check: S_OK (0) once no object of the library is alive. */
int32_t DllCanUnloadNow(void);

enum { kBufferSize = 256, kGuard = 32 };
#define kInvalidValue QUARNPLATFORM_STATUS(0xBFFA0010)

/* The arguments of one call: the valid ones of its export, with one of them made hostile. */
typedef struct Args {
  ViSession vi;
  const char* name;
  ViInt32 index;
  ViInt32 enumeration;
  ViInt32 size;
  ViChar* buffer;
  int nullOutput; /* numeric and fixed-size outputs are VI_NULL */
  ViReal64 real;
  const char* text; /* NULL: the export's own valid text */
} Args;

/* What of an export can be made hostile besides its session. */
enum {
  SELECTOR = 1, /* a: a name or selector of the driver's objects */
  INDEX = 2,    /* a->index: an index into a collection */
  BUFFER = 4,   /* a->size, a->buffer: a string output by the buffer rule */
  ENUMERATION = 8,
  OUTPUT = 16,         /* pointer outputs */
  SESSIONLESS = 32,    /* answers without a session, and keeps no error of its own */
  OPTIONAL_OUTPUT = 64, /* VI_NULL outputs are allowed (a lock flag, a size asked for) */
  REAL = 128,           /* a->real: a real input */
  TEXT = 256            /* a->text: a text input besides the selector */
};

static ViInt32 i32;
static ViInt16 i16;
static ViReal64 r1, r2;
static ViBoolean b1;
static ViChar fixed1[256], fixed2[256];
#define OUT(p) (a->nullOutput ? NULL : (p))
#define TEXT_OR(valid) (a->text ? a->text : (valid))

typedef struct Export {
  const char* name;
  unsigned what;
  const char* name0; /* the valid name or selector */
  ViInt32 enum0;     /* the valid enumeration value */
  ViStatus (*call)(const Args* a);
} Export;

#define EXPORT_LIST(X)                                                                             \
  X(reset, 0, "", 0, (a->vi))                                                                      \
  X(ResetWithDefaults, 0, "", 0, (a->vi))                                                          \
  X(Disable, 0, "", 0, (a->vi))                                                                    \
  X(InvalidateAllAttributes, 0, "", 0, (a->vi))                                                    \
  X(ClearInterchangeWarnings, 0, "", 0, (a->vi))                                                   \
  X(ResetInterchangeCheck, 0, "", 0, (a->vi))                                                      \
  X(error_query, OUTPUT, "", 0, (a->vi, OUT(&i32), OUT(fixed1)))                                   \
  X(self_test, OUTPUT, "", 0, (a->vi, OUT(&i16), OUT(fixed1)))                                     \
  X(revision_query, OUTPUT | OPTIONAL_OUTPUT, "", 0, (a->vi, OUT(fixed1), OUT(fixed2)))            \
  X(GetNextCoercionRecord, BUFFER, "", 0, (a->vi, a->size, a->buffer))                             \
  X(GetNextInterchangeWarning, BUFFER, "", 0, (a->vi, a->size, a->buffer))                         \
  X(LockSession, OUTPUT | OPTIONAL_OUTPUT, "", 0, (a->vi, OUT(&b1)))                               \
  X(UnlockSession, OUTPUT | OPTIONAL_OUTPUT, "", 0, (a->vi, OUT(&b1)))                             \
  X(IviLxiSync_AddArmAlarm, SELECTOR, "A", 0, (a->vi, a->name))                                    \
  X(IviLxiSync_AddArmSource, SELECTOR, "A", 0, (a->vi, a->name))                                   \
  X(IviLxiSync_AddEvent, SELECTOR, "A", 0, (a->vi, a->name))                                       \
  X(IviLxiSync_AddTriggerAlarm, SELECTOR, "A", 0, (a->vi, a->name))                                \
  X(IviLxiSync_AddTriggerSource, SELECTOR, "A", 0, (a->vi, a->name))                               \
  X(IviLxiSync_RemoveArmAlarm, SELECTOR, "A", 0, (a->vi, a->name))                                 \
  X(IviLxiSync_RemoveArmSource, SELECTOR, "A", 0, (a->vi, a->name))                                \
  X(IviLxiSync_RemoveEvent, SELECTOR, "A", 0, (a->vi, a->name))                                    \
  X(IviLxiSync_RemoveTriggerAlarm, SELECTOR, "A", 0, (a->vi, a->name))                             \
  X(IviLxiSync_RemoveTriggerSource, SELECTOR, "A", 0, (a->vi, a->name))                            \
  X(IviLxiSync_RemoveAllCustomArmAlarms, 0, "", 0, (a->vi))                                        \
  X(IviLxiSync_RemoveAllCustomArmSources, 0, "", 0, (a->vi))                                       \
  X(IviLxiSync_RemoveAllCustomEvents, 0, "", 0, (a->vi))                                           \
  X(IviLxiSync_RemoveAllCustomTriggerSources, 0, "", 0, (a->vi))                                   \
  X(IviLxiSync_RemoveAllTriggerAlarms, 0, "", 0, (a->vi))                                          \
  X(IviLxiSync_DisableAllArmAlarms, 0, "", 0, (a->vi))                                             \
  X(IviLxiSync_DisableAllArmSources, 0, "", 0, (a->vi))                                            \
  X(IviLxiSync_DisableAllEvents, 0, "", 0, (a->vi))                                                \
  X(IviLxiSync_DisableAllTriggerAlarms, 0, "", 0, (a->vi))                                         \
  X(IviLxiSync_ClearEventLog, 0, "", 0, (a->vi))                                                   \
  X(IviLxiSync_GetNextEventLogEntry, BUFFER, "", 0, (a->vi, a->size, a->buffer))                   \
  X(IviLxiSync_GetArmAlarmName, INDEX | BUFFER, "", 0, (a->vi, a->index, a->size, a->buffer))      \
  X(IviLxiSync_GetArmSourceName, INDEX | BUFFER, "", 0, (a->vi, a->index, a->size, a->buffer))     \
  X(IviLxiSync_GetEventName, INDEX | BUFFER, "", 0, (a->vi, a->index, a->size, a->buffer))         \
  X(IviLxiSync_GetTriggerAlarmName, INDEX | BUFFER, "", 0, (a->vi, a->index, a->size, a->buffer))  \
  X(IviLxiSync_GetTriggerSourceName, INDEX | BUFFER, "", 0, (a->vi, a->index, a->size, a->buffer)) \
  X(IviLxiSync_GetSystemTime, OUTPUT, "", 0, (a->vi, OUT(&r1), OUT(&r2)))                          \
  X(IviLxiSync_ConfigureArmAlarm, SELECTOR, "ALARM0", 0,                                           \
    (a->vi, a->name, VI_TRUE, 1.0, 0.0, 1.0, 1))                                                   \
  X(IviLxiSync_ConfigureArmSource, SELECTOR | ENUMERATION, "LAN0", 0,                              \
    (a->vi, a->name, VI_FALSE, a->enumeration))                                                    \
  X(IviLxiSync_ConfigureEvent, SELECTOR | ENUMERATION | TEXT, "LAN0", 1,                           \
    (a->vi, a->name, a->enumeration, TEXT_OR("EXT"), "LAN1", 0))                                   \
  X(IviLxiSync_ConfigureTriggerAlarm, SELECTOR, "ALARM0", 0, (a->vi, a->name, 1.0, 0.0, 1.0, 1))   \
  X(IviLxiSync_ConfigureTriggerSource, SELECTOR | ENUMERATION | REAL, "LAN0", 0,                   \
    (a->vi, a->name, a->real, a->enumeration))                                                     \
  X(AlarmConfigure, REAL, "", 0, (a->vi, VI_FALSE, a->real, 0.0, 1.0, 1))                          \
  X(ArmSourcesDisableAll, 0, "", 0, (a->vi))                                                       \
  X(SendSoftwareArm, 0, "", 0, (a->vi))                                                            \
  X(SendSoftwareTrigger, 0, "", 0, (a->vi))                                                        \
  X(EventsDisableAll, 0, "", 0, (a->vi))                                                           \
  X(SendSoftwareEvent, ENUMERATION | REAL | TEXT, "", 0,                                           \
    (a->vi, TEXT_OR(""), a->enumeration, a->real, 0.0))                                            \
  X(EventLogClear, 0, "", 0, (a->vi))                                                              \
  X(EventLogGetNextEntry, BUFFER, "", 0, (a->vi, a->size, a->buffer))                              \
  X(GetSystemTime, OUTPUT, "", 0, (a->vi, OUT(&r1), OUT(&r2)))                                     \
  X(SetSystemTime, REAL, "", 0, (a->vi, 0.0, a->real))                                             \
  X(GetChassisName, INDEX | BUFFER, "", 0, (a->vi, a->index, a->size, a->buffer))                  \
  X(ArmSourceConfigure, SELECTOR | ENUMERATION, "LAN0", 0,                                         \
    (a->vi, a->name, VI_FALSE, a->enumeration))                                                    \
  X(TriggerSourceConfigure, SELECTOR | ENUMERATION | REAL, "LAN0", 0,                              \
    (a->vi, a->name, a->real, a->enumeration))                                                     \
  X(EventConfigure, SELECTOR | ENUMERATION | TEXT, "LAN0", 1,                                      \
    (a->vi, a->name, a->enumeration, TEXT_OR("EXT"), "LAN1", 0))                                   \
  X(RouteRemove, SELECTOR, "CHASSIS", 0, (a->vi, a->name, "NO_SUCH_ROUTE"))                        \
  X(GetBusName, SELECTOR | INDEX | BUFFER, "CHASSIS", 0,                                           \
    (a->vi, a->name, a->index, a->size, a->buffer))                                                \
  X(GetSlotName, SELECTOR | INDEX | BUFFER, "CHASSIS", 0,                                          \
    (a->vi, a->name, a->index, a->size, a->buffer))                                                \
  X(GetFanName, SELECTOR | INDEX | BUFFER, "CHASSIS", 0,                                           \
    (a->vi, a->name, a->index, a->size, a->buffer))                                                \
  X(GetPowerLineName, SELECTOR | INDEX | BUFFER, "CHASSIS", 0,                                     \
    (a->vi, a->name, a->index, a->size, a->buffer))                                                \
  X(GetTemperatureName, SELECTOR | INDEX | BUFFER, "CHASSIS", 0,                                   \
    (a->vi, a->name, a->index, a->size, a->buffer))                                                \
  X(GetRouteName, SELECTOR | INDEX | BUFFER, "CHASSIS", 0,                                         \
    (a->vi, a->name, a->index, a->size, a->buffer))                                                \
  X(GetLineName, SELECTOR | INDEX | BUFFER, "CHASSIS:BUS0", 0,                                     \
    (a->vi, a->name, a->index, a->size, a->buffer))                                                \
  X(GetEeprom, SELECTOR | BUFFER | TEXT, "CHASSIS", 0,                                             \
    (a->vi, a->name, TEXT_OR(""), "", a->size, a->buffer))                                         \
  X(SMBusOperation, SELECTOR | ENUMERATION | BUFFER | TEXT, "CHASSIS", 0,                          \
    (a->vi, a->name, "fan", "0", a->enumeration, 0x2C, 0, VI_FALSE, TEXT_OR(""), a->size,          \
     a->buffer))                                                                                   \
  X(error_message, OUTPUT | OPTIONAL_OUTPUT | SESSIONLESS, "", 0, (a->vi, 0, OUT(fixed1)))         \
  X(GetError, OUTPUT | BUFFER | SESSIONLESS, "", 0, (a->vi, OUT(&i32), a->size, a->buffer))        \
  X(ClearError, SESSIONLESS, "", 0, (a->vi))

#define DEFINE_CALL(name, what, name0, enum0, arguments) \
  static ViStatus Call_##name(const Args* a) { return QuarnPlatform_##name arguments; }
EXPORT_LIST(DEFINE_CALL)
#define EXPORT_ENTRY(name, what, name0, enum0, arguments) {#name, what, name0, enum0, Call_##name},
static const Export kExports[] = {EXPORT_LIST(EXPORT_ENTRY)};
#define EXPORT_COUNT (sizeof kExports / sizeof kExports[0])

/* Names and selectors that name nothing or are badly formed. */
static char longName[5000];
static const char* kBadSelectors[] = {
    "[",
    "]",
    "CHASSIS[",
    "a,,b",
    "-",
    "x-y-z",
    "NO_SUCH_NAME",
    "\xff\xfe\x01",
    "A\tB",
    longName,
    "CH0-CH99999999",
    "[[[[[[[[",
    "CHASSIS,CHASSIS",
};
/* Selectors the grammar reads as something: colons count for nothing (a selector of colons
 * names no instance, which a function acting on every instance takes as nothing to do), and
 * levels beyond a function's own are ignored. They must still end with a clear status. */
static const char* kOddSelectors[] = {":", "::", "CHASSIS:", "CHASSIS:BUS0:LINE0:X", "   "};
static const ViInt32 kBadIndexes[] = {0, -1, INT_MIN, INT_MAX, 100000};
static const ViInt32 kBadEnumerations[] = {-1, 99, INT_MIN, INT_MAX};
/* Reals that are no number, and texts that are not UTF-8: a lone continuation byte, a truncated
 * sequence, an overlong '/', an encoded surrogate, a code point beyond U+10FFFF, a byte no UTF-8
 * text holds. */
static const ViReal64 kNotNumbers[] = {NAN, INFINITY, -INFINITY};
static const char* kNotUtf8[] = {"\x80", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                                 "EXT\xff"};

typedef struct Buffer {
  ViInt32 size;
  int null;
} Buffer;
static const Buffer kBuffers[] = {{0, 0}, {1, 0}, {3, 0}, {0, 1}, {7, 1}, {-1, 1}, {INT_MIN, 1}};

/* The status's text from the status table, or NULL when it has none. */
static const char* StatusText(ViStatus status) {
  static char text[256];
  text[0] = '\0';
  if (QuarnPlatform_error_message(VI_NULL, status, text) != VI_SUCCESS || !text[0]) return NULL;
  return text;
}

/* An error comes with its text in the status table and as the session's last error. A session
 * that is closed or made up keeps nothing, so only its status's text is asked for. */
static void CheckClear(const char* what, ViSession vi, int sessionKeepsErrors, ViStatus status,
                       int mustFail) {
  char label[300];
  snprintf(label, sizeof label, "%s: 0x%08X", what, (unsigned)status);
  if (mustFail) HarnessCheck(status < 0, __FILE__, __LINE__, label, "no error");
  if (status >= 0) return;
  HarnessCheck(StatusText(status) != NULL, __FILE__, __LINE__, label, "a status without text");
  if (!sessionKeepsErrors) return;
  ViStatus code = 0;
  char text[512] = "";
  QuarnPlatform_GetError(vi, &code, (ViInt32)sizeof text, text);
  HarnessCheck(code == status && text[0] != '\0', __FILE__, __LINE__, label,
               "another error, or none, kept by the session");
}

static Args ValidArgs(const Export* e, ViSession vi, ViChar* buffer) {
  Args a = {vi, e->name0, 1, e->enum0, kBufferSize, buffer, 0, 1.0, NULL};
  return a;
}

static void Call(const Export* e, const Args* a, const char* variant, ViSession vi, int mustFail) {
  char what[200];
  snprintf(what, sizeof what, "QuarnPlatform_%s with %s", e->name, variant);
  QuarnPlatform_ClearError(vi);
  CheckClear(what, vi, !(e->what & SESSIONLESS), e->call(a), mustFail);
}

/* Every export with one hostile argument at a time, on `vi`. `strict`: the session is on the
 * controller (a simulated one stores what it is given). */
static void WalkExports(ViSession vi, int strict) {
  ViChar buffer[kBufferSize + kGuard];
  for (size_t i = 0; i < EXPORT_COUNT; ++i) {
    const Export* e = &kExports[i];
    if (e->what & SELECTOR) {
      for (size_t s = 0; s < sizeof kBadSelectors / sizeof kBadSelectors[0]; ++s) {
        Args a = ValidArgs(e, vi, buffer);
        a.name = kBadSelectors[s];
        char variant[64];
        snprintf(variant, sizeof variant, "the name \"%.20s\"", kBadSelectors[s]);
        Call(e, &a, variant, vi, 1);
      }
      for (size_t s = 0; s < sizeof kOddSelectors / sizeof kOddSelectors[0]; ++s) {
        Args a = ValidArgs(e, vi, buffer);
        a.name = kOddSelectors[s];
        char variant[64];
        snprintf(variant, sizeof variant, "the name \"%s\"", kOddSelectors[s]);
        Call(e, &a, variant, vi, 0);
      }
    }
    if (e->what & INDEX) {
      for (size_t k = 0; k < sizeof kBadIndexes / sizeof kBadIndexes[0]; ++k) {
        Args a = ValidArgs(e, vi, buffer);
        a.index = kBadIndexes[k];
        char variant[64];
        snprintf(variant, sizeof variant, "the index %d", (int)kBadIndexes[k]);
        Call(e, &a, variant, vi, 1);
      }
    }
    if (e->what & ENUMERATION) {
      for (size_t k = 0; k < sizeof kBadEnumerations / sizeof kBadEnumerations[0]; ++k) {
        Args a = ValidArgs(e, vi, buffer);
        a.enumeration = kBadEnumerations[k];
        char variant[64];
        snprintf(variant, sizeof variant, "the enumeration value %d", (int)kBadEnumerations[k]);
        /* An IVI enumeration is converted to the driver's and refused outside it; the driver's
         * own enumerations go to the controller as they are, and the controller decides. */
        Call(e, &a, variant, vi, strict && !strncmp(e->name, "IviLxiSync_", 11));
      }
    }
    if (e->what & REAL) {
      for (size_t k = 0; k < sizeof kNotNumbers / sizeof kNotNumbers[0]; ++k) {
        Args a = ValidArgs(e, vi, buffer);
        a.real = kNotNumbers[k];
        char variant[64];
        snprintf(variant, sizeof variant, "the real %g", kNotNumbers[k]);
        Call(e, &a, variant, vi, 1);
        ViStatus code = 0;
        QuarnPlatform_GetError(vi, &code, 0, NULL);
        CHECK_STATUS(code, kInvalidValue);
      }
    }
    if (e->what & TEXT) {
      for (size_t k = 0; k < sizeof kNotUtf8 / sizeof kNotUtf8[0]; ++k) {
        Args a = ValidArgs(e, vi, buffer);
        a.text = kNotUtf8[k];
        char variant[64];
        snprintf(variant, sizeof variant, "text that is not UTF-8 (%zu)", k);
        Call(e, &a, variant, vi, 1);
        ViStatus code = 0;
        QuarnPlatform_GetError(vi, &code, 0, NULL);
        CHECK_STATUS(code, kInvalidValue);
      }
    }
    if (e->what & OUTPUT) {
      Args a = ValidArgs(e, vi, buffer);
      a.nullOutput = 1;
      Call(e, &a, "VI_NULL outputs", vi, !(e->what & OPTIONAL_OUTPUT));
    }
    if (e->what & BUFFER) {
      for (size_t k = 0; k < sizeof kBuffers / sizeof kBuffers[0]; ++k) {
        memset(buffer, 'g', sizeof buffer);
        Args a = ValidArgs(e, vi, kBuffers[k].null ? NULL : buffer);
        a.size = kBuffers[k].size;
        char variant[64];
        snprintf(variant, sizeof variant, "buffer size %d%s", (int)a.size,
                 kBuffers[k].null ? " and a VI_NULL buffer" : "");
        Call(e, &a, variant, vi, 0);
        const size_t untouched = a.size > 0 && !kBuffers[k].null ? (size_t)a.size : 0;
        int intact = 1;
        for (size_t g = untouched; g < sizeof buffer; ++g) intact &= buffer[g] == 'g';
        char label[200];
        snprintf(label, sizeof label, "QuarnPlatform_%s with %s writes within it", e->name,
                 variant);
        HarnessCheck(intact, __FILE__, __LINE__, label, "a byte written beyond the size");
      }
    }
  }
}

/* Every export on a session that is not there: VI_NULL, closed, or a number never handed out. */
static void WalkSessions(ViSession closed) {
  const struct {
    ViSession vi;
    const char* name;
  } sessions[] = {
      {VI_NULL, "VI_NULL"}, {closed, "a closed session"}, {0x7FFF1234, "a made-up session"}};
  ViChar buffer[kBufferSize + kGuard];
  for (size_t s = 0; s < sizeof sessions / sizeof sessions[0]; ++s) {
    for (size_t i = 0; i < EXPORT_COUNT; ++i) {
      const Export* e = &kExports[i];
      Args a = ValidArgs(e, sessions[s].vi, buffer);
      char what[200];
      snprintf(what, sizeof what, "QuarnPlatform_%s on %s", e->name, sessions[s].name);
      /* The session library refuses the handle; nothing is kept, the status says it all. */
      CheckClear(what, VI_NULL, 0, e->call(&a), !(e->what & SESSIONLESS));
    }
  }
}

/* The attribute accessors: unknown ids, the wrong accessor, VI_NULL values, bad selectors on the
 * attributes of repeated capabilities and tiny string buffers. */
static void WalkAttributes(ViSession vi) {
  static const ViAttr unknown[] = {0, 1, 1050000, 1150000, 1950000, 0xFFFFFFFFu};
  for (size_t u = 0; u < sizeof unknown / sizeof unknown[0]; ++u) {
    char what[96];
    ViInt32 value = 42;
    snprintf(what, sizeof what, "GetAttributeViInt32 of the unknown id %u", (unsigned)unknown[u]);
    QuarnPlatform_ClearError(vi);
    CheckClear(what, vi, 1, QuarnPlatform_GetAttributeViInt32(vi, "", unknown[u], &value), 1);
    CHECK(value == 42);
    snprintf(what, sizeof what, "SetAttributeViString of the unknown id %u", (unsigned)unknown[u]);
    CheckClear(what, vi, 1, QuarnPlatform_SetAttributeViString(vi, NULL, unknown[u], NULL), 1);
  }
  const size_t rows = sizeof kAttributeRows / sizeof kAttributeRows[0];
  for (size_t r = 0; r < rows; ++r) {
    const AttributeRow* row = &kAttributeRows[r];
    const ViAttr id = row->id;
    const char* selector = row->pattern[0] ? "NO_SUCH_NAME" : "";
    char what[160];
    ViInt32 i = 42;
    ViReal64 d = 42;
    ViBoolean bo = 42;
    ViSession se = 42;
    ViStatus status;
#define ATTRIBUTE_CALL(label, mustFail, call)                                                   \
  do {                                                                                          \
    snprintf(what, sizeof what, "%s of attribute %u (%s)", label, (unsigned)id, row->property); \
    QuarnPlatform_ClearError(vi);                                                               \
    status = (call);                                                                            \
    CheckClear(what, vi, 1, status, mustFail);                                                  \
  } while (0)
    /* VI_NULL values and the accessors of the other types. */
    ATTRIBUTE_CALL("GetAttributeViSession", 1,
                   QuarnPlatform_GetAttributeViSession(vi, selector, id, &se));
    ATTRIBUTE_CALL("SetAttributeViSession", 1,
                   QuarnPlatform_SetAttributeViSession(vi, selector, id, vi));
    ATTRIBUTE_CALL("GetAttributeViInt32 with VI_NULL", 1,
                   QuarnPlatform_GetAttributeViInt32(vi, selector, id, NULL));
    ATTRIBUTE_CALL("GetAttributeViReal64 with VI_NULL", 1,
                   QuarnPlatform_GetAttributeViReal64(vi, selector, id, NULL));
    ATTRIBUTE_CALL("GetAttributeViBoolean with VI_NULL", 1,
                   QuarnPlatform_GetAttributeViBoolean(vi, selector, id, NULL));
    if (row->type != TYPE_INT32)
      ATTRIBUTE_CALL("GetAttributeViInt32", 1, QuarnPlatform_GetAttributeViInt32(vi, "", id, &i));
    if (row->type != TYPE_REAL64)
      ATTRIBUTE_CALL("SetAttributeViReal64", 1,
                     QuarnPlatform_SetAttributeViReal64(vi, "", id, NAN));
    if (row->type != TYPE_BOOLEAN)
      ATTRIBUTE_CALL("GetAttributeViBoolean", 1,
                     QuarnPlatform_GetAttributeViBoolean(vi, "", id, &bo));
    if (row->type != TYPE_STRING)
      ATTRIBUTE_CALL("SetAttributeViString", 1,
                     QuarnPlatform_SetAttributeViString(vi, "", id, NULL));
    CHECK(i == 42 && d == 42 && bo == 42 && se == 42);

    /* A repeated capability that the selector does not name, or names badly. */
    if (row->pattern[0]) {
      for (size_t s = 0; s < sizeof kBadSelectors / sizeof kBadSelectors[0]; ++s) {
        ViChar text[16] = "untouched";
        char label[64];
        snprintf(label, sizeof label, "Get with the selector \"%.20s\"", kBadSelectors[s]);
        switch (row->type) {
          case TYPE_INT32:
            ATTRIBUTE_CALL(label, 1,
                           QuarnPlatform_GetAttributeViInt32(vi, kBadSelectors[s], id, &i));
            break;
          case TYPE_REAL64:
            ATTRIBUTE_CALL(label, 1,
                           QuarnPlatform_GetAttributeViReal64(vi, kBadSelectors[s], id, &d));
            break;
          case TYPE_BOOLEAN:
            ATTRIBUTE_CALL(label, 1,
                           QuarnPlatform_GetAttributeViBoolean(vi, kBadSelectors[s], id, &bo));
            break;
          case TYPE_STRING:
            ATTRIBUTE_CALL(label, 1,
                           QuarnPlatform_GetAttributeViString(vi, kBadSelectors[s], id,
                                                              (ViInt32)sizeof text, text));
            break;
        }
        CHECK(i == 42 && d == 42 && bo == 42 && !strcmp(text, "untouched"));
      }
    }
    /* String values into tiny buffers. */
    if (row->type == TYPE_STRING) {
      for (size_t k = 0; k < sizeof kBuffers / sizeof kBuffers[0]; ++k) {
        ViChar buffer[kBufferSize + kGuard];
        memset(buffer, 'g', sizeof buffer);
        const ViInt32 size = kBuffers[k].size;
        ATTRIBUTE_CALL("GetAttributeViString with a small buffer", 0,
                       QuarnPlatform_GetAttributeViString(vi, row->pattern[0] ? NULL : "", id, size,
                                                          kBuffers[k].null ? NULL : buffer));
        const size_t untouched = size > 0 && !kBuffers[k].null ? (size_t)size : 0;
        int intact = 1;
        for (size_t g = untouched; g < sizeof buffer; ++g) intact &= buffer[g] == 'g';
        CHECK(intact);
      }
    }
#undef ATTRIBUTE_CALL
  }
}

/* "A:A:…:A", `levels` levels; the caller frees it. */
static char* DeepSelector(size_t levels) {
  char* selector = malloc(2 * levels);
  if (!selector) return NULL;
  for (size_t i = 0; i < levels; ++i) {
    selector[2 * i] = 'A';
    selector[2 * i + 1] = ':';
  }
  selector[2 * levels - 1] = '\0';
  return selector;
}

typedef struct Deep {
  ViSession vi;
  size_t levels;
} Deep;

/* A read and a write whose selector has that many levels: the chassis "A" is unknown. */
static void* ReadAndWriteDeep(void* argument) {
  const Deep* deep = argument;
  char* selector = DeepSelector(deep->levels);
  if (!CHECK(selector != NULL)) return NULL;
  ViInt32 count = 42;
  CHECK_STATUS(QuarnPlatform_GetAttributeViInt32(deep->vi, selector, 1150057, &count),
               QUARNPLATFORM_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER);
  CHECK(count == 42);
  CHECK_STATUS(QuarnPlatform_SetAttributeViReal64(deep->vi, selector, 1150061, 1000.0),
               QUARNPLATFORM_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER);
  free(selector);
  return NULL;
}

/* A selector of very many levels on this thread, and one of a few thousand on a thread whose
 * stack is 64 KiB: a status either way. */
static void DeepSelectors(ViSession vi) {
  Deep onMain = {vi, 100000};
  ReadAndWriteDeep(&onMain);
  Deep onSmall = {vi, 5000};
  pthread_attr_t attributes;
  pthread_t thread;
  CHECK(pthread_attr_init(&attributes) == 0);
  CHECK(pthread_attr_setstacksize(&attributes, 64 * 1024) == 0);
  if (CHECK(pthread_create(&thread, &attributes, ReadAndWriteDeep, &onSmall) == 0))
    pthread_join(thread, NULL);
  pthread_attr_destroy(&attributes);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: hostile_callers CONTROLLER-SIM-PROGRAM\n");
    return 2;
  }
  memset(longName, 'A', sizeof longName - 1);
  SimProcess sim;
  if (!CHECK(SimStart(&sim, argv[1]))) return HarnessReport();

  ViSession closed = VI_NULL;
  if (CHECK_STATUS(QuarnPlatform_InitWithOptions(sim.resource, VI_FALSE, VI_FALSE, "", &closed),
                   VI_SUCCESS))
    CHECK_STATUS(QuarnPlatform_close(closed), VI_SUCCESS);
  WalkSessions(closed);

  const char* options[] = {"", "Simulate=true"};
  for (size_t o = 0; o < 2; ++o) {
    ViSession vi = VI_NULL;
    if (!CHECK_STATUS(
            QuarnPlatform_InitWithOptions(sim.resource, VI_FALSE, VI_FALSE, options[o], &vi),
            VI_SUCCESS))
      continue;
    WalkExports(vi, o == 0);
    WalkAttributes(vi);
    DeepSelectors(vi);
    CHECK_STATUS(QuarnPlatform_close(vi), VI_SUCCESS);
  }
  /* Opening with hostile resource names and options leaves no session behind. */
  static const char* resources[] = {"", "::", "TCPIP0::[::1]::x::INSTR", "\xff\xfe"};
  for (size_t r = 0; r < sizeof resources / sizeof resources[0]; ++r) {
    char name[64];
    snprintf(name, sizeof name, "%s", resources[r]);
    ViSession vi = 77;
    const ViStatus status = QuarnPlatform_InitWithOptions(name, VI_FALSE, VI_FALSE, "", &vi);
    CheckClear("InitWithOptions with a hostile resource name", VI_NULL, 1, status, 1);
    CHECK(vi == VI_NULL);
  }
  static const char* optionTexts[] = {"Simulate=maybe", "DriverSetup=Model=", "=,=,", "Cache"};
  for (size_t t = 0; t < sizeof optionTexts / sizeof optionTexts[0]; ++t) {
    ViSession vi = VI_NULL;
    const ViStatus status =
        QuarnPlatform_InitWithOptions(sim.resource, VI_FALSE, VI_FALSE, optionTexts[t], &vi);
    CheckClear("InitWithOptions with a hostile option string", VI_NULL, 1, status, 0);
    if (status >= 0) QuarnPlatform_close(vi);
  }
  /* A resource name or option string that is not UTF-8 is refused before anything is opened,
   * naming its parameter, even where the rest would be taken. */
  for (size_t k = 0; k < sizeof kNotUtf8 / sizeof kNotUtf8[0]; ++k) {
    char resource[160], optionText[64], text[256];
    snprintf(resource, sizeof resource, "%s%s", sim.resource, kNotUtf8[k]);
    snprintf(optionText, sizeof optionText, "Simulate=true, DriverSetup=%s", kNotUtf8[k]);
    const struct {
      char* resource;
      const char *options, *parameter;
    } opens[] = {{resource, "Simulate=true", "ResourceName"},
                 {sim.resource, optionText, "OptionString"}};
    for (size_t i = 0; i < 2; ++i) {
      ViSession vi = 77;
      ViStatus code = 0;
      CHECK_STATUS(QuarnPlatform_InitWithOptions(opens[i].resource, VI_FALSE, VI_FALSE,
                                                 opens[i].options, &vi),
                   kInvalidValue);
      CHECK(vi == VI_NULL);
      QuarnPlatform_GetError(VI_NULL, &code, (ViInt32)sizeof text, text);
      CHECK_STATUS(code, kInvalidValue);
      CHECK(strstr(text, opens[i].parameter) != NULL);
    }
  }
  CHECK_STATUS(DllCanUnloadNow(), 0);
  SimStop(&sim);
  return HarnessReport();
}

/*
 * The LxiSync and driver-specific functions of the IVI-C interface from a C program that sees
 * only the public headers: every one of them on a closed session, and on the controller-sim
 * program and a simulated session what each does with its selector, its outputs and its refusals.
 *
 * Usage: function_walk CONTROLLER-SIM-PROGRAM
 */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <string.h>

#include "QuarnPlatform/QuarnPlatform.h"
#include "harness.h"

/* Drives every LxiSync and driver-specific function of the QuarnPlatform C interface through the
   public headers and counts each outcome with the harness checks. One X-macro list builds a
   wrapper per function, with fixed arguments, plus a table that pairs each wrapper with its name.
   main starts the controller program and runs the whole table on a closed session. It then runs
   the feature groups in a fixed order on one session to the controller. Last, on a simulated
   session, it runs a few of those groups and reads back stored trigger-source and alarm settings. */
#define STATUS(code) QUARNPLATFORM_STATUS(code)
/* Each expected status goes through the STATUS macro, so it compares as a ViStatus against what
   the calls return. */
#define INVALID_HANDLE STATUS(0xBFFA1190)
#define INVALID_VALUE STATUS(0xBFFA0010)
#define NOT_SUPPORTED_METHOD STATUS(0xBFFA0011)

/* kSize is the size passed with every text output here and also the capacity of textBuffer, so the
   size argument always matches the real buffer. */
enum { kSize = 256 };

/* Shared outputs for the wrappers: every text and time call in the list writes into these, so no
   wrapper needs buffers of its own. Their contents are never read. */
static char textBuffer[kSize];
static ViReal64 seconds, fraction;

/* Every LxiSync and driver-specific function, called with arguments that would be valid. */
typedef struct Function {
  /* Stringized name without the QuarnPlatform_ prefix; NotSupported matches its refused names
     against this form. */
  const char* name;
  /* Wrapper that calls the library function with the fixed arguments from the list. */
  ViStatus (*call)(ViSession vi);
} Function;

/* Defines Call_<name> by pasting the QuarnPlatform_ prefix onto the name and appending the
   parenthesised arguments, e.g. X(EventLogClear, (vi)) becomes QuarnPlatform_EventLogClear(vi). */
#define FUNCTION(name, arguments) \
  static ViStatus Call_##name(ViSession vi) { return QuarnPlatform_##name arguments; }
/* The single list of functions, expanded twice below: through FUNCTION into wrappers and through
   ENTRY into table rows. Adding one line here adds both the wrapper and its row. */
#define FUNCTION_LIST(X)                                                                        \
  X(IviLxiSync_AddArmAlarm, (vi, "A"))                                                         \
  X(IviLxiSync_AddArmSource, (vi, "A"))                                                        \
  X(IviLxiSync_AddEvent, (vi, "A"))                                                            \
  X(IviLxiSync_AddTriggerAlarm, (vi, "A"))                                                     \
  X(IviLxiSync_AddTriggerSource, (vi, "A"))                                                    \
  X(IviLxiSync_RemoveArmAlarm, (vi, "A"))                                                      \
  X(IviLxiSync_RemoveArmSource, (vi, "A"))                                                     \
  X(IviLxiSync_RemoveEvent, (vi, "A"))                                                         \
  X(IviLxiSync_RemoveTriggerAlarm, (vi, "A"))                                                  \
  X(IviLxiSync_RemoveTriggerSource, (vi, "A"))                                                 \
  X(IviLxiSync_RemoveAllCustomArmAlarms, (vi))                                                 \
  X(IviLxiSync_RemoveAllCustomArmSources, (vi))                                                \
  X(IviLxiSync_RemoveAllCustomEvents, (vi))                                                    \
  X(IviLxiSync_RemoveAllCustomTriggerSources, (vi))                                            \
  X(IviLxiSync_RemoveAllTriggerAlarms, (vi))                                                   \
  X(IviLxiSync_DisableAllArmAlarms, (vi))                                                      \
  X(IviLxiSync_DisableAllArmSources, (vi))                                                     \
  X(IviLxiSync_DisableAllEvents, (vi))                                                         \
  X(IviLxiSync_DisableAllTriggerAlarms, (vi))                                                  \
  X(IviLxiSync_ClearEventLog, (vi))                                                            \
  X(IviLxiSync_GetNextEventLogEntry, (vi, kSize, textBuffer))                                  \
  X(IviLxiSync_GetArmAlarmName, (vi, 1, kSize, textBuffer))                                    \
  X(IviLxiSync_GetArmSourceName, (vi, 1, kSize, textBuffer))                                   \
  X(IviLxiSync_GetEventName, (vi, 1, kSize, textBuffer))                                       \
  X(IviLxiSync_GetTriggerAlarmName, (vi, 1, kSize, textBuffer))                                \
  X(IviLxiSync_GetTriggerSourceName, (vi, 1, kSize, textBuffer))                               \
  X(IviLxiSync_GetSystemTime, (vi, &seconds, &fraction))                                       \
  X(IviLxiSync_ConfigureArmAlarm, (vi, "ALARM0", VI_TRUE, 1.0, 0.0, 1.0, 1))                   \
  X(IviLxiSync_ConfigureArmSource, (vi, "LAN0", VI_TRUE, 0))                                   \
  X(IviLxiSync_ConfigureEvent, (vi, "LAN0", 1, "EXT", "LAN1", 0))                              \
  X(IviLxiSync_ConfigureTriggerAlarm, (vi, "ALARM0", 1.0, 0.0, 1.0, 1))                        \
  X(IviLxiSync_ConfigureTriggerSource, (vi, "LAN0", 0.0, 0))                                   \
  X(AlarmConfigure, (vi, VI_FALSE, 1.0, 0.0, 1.0, 1))                                          \
  X(ArmSourcesDisableAll, (vi))                                                                \
  X(SendSoftwareArm, (vi))                                                                     \
  X(SendSoftwareTrigger, (vi))                                                                 \
  X(EventsDisableAll, (vi))                                                                    \
  X(SendSoftwareEvent, (vi, "", 0, 0.0, 0.0))                                                  \
  X(EventLogClear, (vi))                                                                       \
  X(EventLogGetNextEntry, (vi, kSize, textBuffer))                                             \
  X(GetSystemTime, (vi, &seconds, &fraction))                                                  \
  X(SetSystemTime, (vi, 1.0, 0.0))                                                             \
  X(GetChassisName, (vi, 1, kSize, textBuffer))                                                \
  X(ArmSourceConfigure, (vi, "LAN0", VI_TRUE, 0))                                              \
  X(TriggerSourceConfigure, (vi, "LAN0", 0.0, 0))                                              \
  X(EventConfigure, (vi, "LAN0", 1, "EXT", "LAN1", 0))                                         \
  X(RouteAdd, (vi, "CHASSIS", "R9", "BUS0", "BUS1", "PXI_TRIG0", "PXI_TRIG0"))                 \
  X(RouteRemove, (vi, "CHASSIS", "R9"))                                                        \
  X(RouteRemoveAll, (vi, "CHASSIS"))                                                           \
  X(GetBusName, (vi, "CHASSIS", 1, kSize, textBuffer))                                         \
  X(GetSlotName, (vi, "CHASSIS", 1, kSize, textBuffer))                                        \
  X(GetFanName, (vi, "CHASSIS", 1, kSize, textBuffer))                                         \
  X(GetPowerLineName, (vi, "CHASSIS", 1, kSize, textBuffer))                                   \
  X(GetTemperatureName, (vi, "CHASSIS", 1, kSize, textBuffer))                                 \
  X(GetRouteName, (vi, "CHASSIS", 1, kSize, textBuffer))                                       \
  X(GetLineName, (vi, "CHASSIS:BUS0", 1, kSize, textBuffer))                                   \
  X(GetEeprom, (vi, "CHASSIS", "", "", kSize, textBuffer))                                     \
  X(SMBusOperation, (vi, "CHASSIS", "fan", "0", 0, 0x2C, 0, VI_FALSE, "", kSize, textBuffer))
/* Expands to one static wrapper per list entry, each taking only the session. */
FUNCTION_LIST(FUNCTION)
#define ENTRY(name, arguments) {#name, Call_##name},
static const Function kFunctions[] = {FUNCTION_LIST(ENTRY)};
/* Row count worked out at compile time from the table's size, so it follows the list without
   upkeep. */
#define FUNCTION_COUNT (sizeof kFunctions / sizeof kFunctions[0])

/* Fetches the last error text into one static buffer, so each call overwrites the text returned by
   the previous one and callers must use it first. The status code is read but dropped. The buffer
   is emptied first, so a lookup that writes nothing yields an empty string. */
static const char* LastErrorText(ViSession vi) {
  static char text[512];
  ViStatus code = 0;
  text[0] = '\0';
  QuarnPlatform_GetError(vi, &code, (ViInt32)sizeof text, text);
  return text;
}

/* Opens a session with no identity query and no reset, passing the option string through. On
   failure it prints the error kept for VI_NULL, since there is no session to ask, and returns
   false. */
static bool Open(const char* resource, const char* options, ViSession* vi) {
  char name[128];
  snprintf(name, sizeof name, "%s", resource);
  if (CHECK_STATUS(QuarnPlatform_InitWithOptions(name, VI_FALSE, VI_FALSE, options, vi),
                   VI_SUCCESS))
    return true;
  fprintf(stderr, "  open: %s\n", LastErrorText(VI_NULL));
  return false;
}

/* A session that is closed: every function answers the session library's refusal. */
static void OnAClosedSession(const char* resource) {
  /* Opens a fresh session and closes it at once, so every call below gets a handle that was valid
     and no longer is. */
  ViSession vi = VI_NULL;
  if (!Open(resource, "", &vi)) return;
  CHECK_STATUS(QuarnPlatform_close(vi), VI_SUCCESS);
  /* Each table entry runs exactly once; the label carries the full library name, so a failure
     shows which function answered wrongly. */
  for (size_t i = 0; i < FUNCTION_COUNT; ++i) {
    char what[96];
    snprintf(what, sizeof what, "QuarnPlatform_%s on a closed session", kFunctions[i].name);
    HarnessCheckStatus(kFunctions[i].call(vi), INVALID_HANDLE, __FILE__, __LINE__, what);
  }
}

/* The LxiSync collections the driver cannot change answer "not supported" and change nothing. */
static void NotSupported(ViSession vi) {
  /* DisableAllArmSources and DisableAllEvents are absent from this list; ActionsAndEventLog
     expects both to succeed. */
  static const char* const refused[] = {
      "IviLxiSync_AddArmAlarm", "IviLxiSync_AddArmSource", "IviLxiSync_AddEvent",
      "IviLxiSync_AddTriggerAlarm", "IviLxiSync_AddTriggerSource", "IviLxiSync_RemoveArmAlarm",
      "IviLxiSync_RemoveArmSource", "IviLxiSync_RemoveEvent", "IviLxiSync_RemoveTriggerAlarm",
      "IviLxiSync_RemoveTriggerSource", "IviLxiSync_RemoveAllCustomArmAlarms",
      "IviLxiSync_RemoveAllCustomArmSources", "IviLxiSync_RemoveAllCustomEvents",
      "IviLxiSync_RemoveAllCustomTriggerSources", "IviLxiSync_RemoveAllTriggerAlarms",
      "IviLxiSync_DisableAllArmAlarms", "IviLxiSync_DisableAllTriggerAlarms"};
  ViInt32 before = 0, after = 0;
  /* Read once before any refused call and once after all of them; equal values show the refusals
     left this attribute as it was. */
  CHECK_STATUS(QuarnPlatform_GetAttributeViInt32(vi, "", 1950028, &before), VI_SUCCESS);
  /* Each refused name is found in the table by linear search and its wrapper is called. */
  for (size_t r = 0; r < sizeof refused / sizeof refused[0]; ++r)
    for (size_t i = 0; i < FUNCTION_COUNT; ++i)
      if (!strcmp(kFunctions[i].name, refused[r])) {
        HarnessCheckStatus(kFunctions[i].call(vi), NOT_SUPPORTED_METHOD, __FILE__, __LINE__,
                           refused[r]);
        /* The text names the method; no placeholder is left in it. */
        const char* text = LastErrorText(vi);
        /* 70 is the exact length of the quoted prefix, so the text must begin with all of it; the
           method name follows the quote. */
        HarnessCheck(!strncmp(text, "QuarnPlatform: Does not support this class-compliant "
                                    "feature: method '", 70) && !strchr(text, '%'),
                     __FILE__, __LINE__, refused[r], text);
      }
  CHECK_STATUS(QuarnPlatform_GetAttributeViInt32(vi, "", 1950028, &after), VI_SUCCESS);
  CHECK(before == after);
}

static void SystemTime(ViSession vi) {
  typedef ViStatus (*GetTime)(ViSession, ViReal64*, ViReal64*);
  /* Both getters share one signature, so the same checks run on each through this array. */
  static const GetTime getters[] = {QuarnPlatform_IviLxiSync_GetSystemTime,
                                    QuarnPlatform_GetSystemTime};
  for (size_t i = 0; i < 2; ++i) {
    ViReal64 s = -1, f = -1;
    /* With both pointers NULL the seconds parameter is the one reported, which fixes the order the
       outputs are checked in. */
    CHECK_STATUS(getters[i](vi, NULL, NULL), QUARNPLATFORM_ERROR_NULL_POINTER);
    CHECK_TEXT(LastErrorText(vi), "Parameter TimeSeconds is VI_NULL.");
    CHECK_STATUS(getters[i](vi, &s, NULL), QUARNPLATFORM_ERROR_NULL_POINTER);
    CHECK_TEXT(LastErrorText(vi), "Parameter TimeFractional is VI_NULL.");
    /* s is still -1, so a call that fails on its second output has written nothing to its first. */
    CHECK(s == -1);
    CHECK_STATUS(getters[i](vi, &s, &f), VI_SUCCESS);
    /* On success the seconds must be non-negative and the fraction must lie in [0, 1). */
    CHECK(s >= 0 && f >= 0 && f < 1);
  }
  /* Setting the time is checked only for its status; nothing reads it back here. */
  CHECK_STATUS(QuarnPlatform_SetSystemTime(vi, 1700000000.0, 0.0), VI_SUCCESS);
}

/* Names by index: the buffer rule, and an index outside the collection. */
static void NamesByIndex(ViSession vi) {
  /* Seeded so that a call which must not write can be seen to have left the buffer alone. */
  char name[kSize] = "untouched";
  char first[kSize];
  /* first holds the full name of trigger source 1, the reference for the buffer rule below. */
  CHECK_STATUS(QuarnPlatform_IviLxiSync_GetTriggerSourceName(vi, 1, kSize, first), VI_SUCCESS);
  /* With size 0 the call writes nothing and returns the size the whole name needs, its length plus
     the terminator; a four-character name would return 5. */
  CHECK_STATUS(QuarnPlatform_IviLxiSync_GetTriggerSourceName(vi, 1, 0, name),
               (ViStatus)strlen(first) + 1);
  CHECK_TEXT(name, "untouched");
  /* With size 2 it copies one character plus the terminator and still returns the full needed
     size, so a positive status means the buffer was too small, not a failure. */
  CHECK_STATUS(QuarnPlatform_IviLxiSync_GetTriggerSourceName(vi, 1, 2, name),
               (ViStatus)strlen(first) + 1);
  CHECK(strlen(name) == 1 && name[0] == first[0]);
  /* Indices start at 1: both 999, past the end, and 0 on the next line give INVALID_VALUE. */
  CHECK_STATUS(QuarnPlatform_IviLxiSync_GetTriggerSourceName(vi, 999, kSize, name), INVALID_VALUE);
  CHECK_STATUS(QuarnPlatform_IviLxiSync_GetEventName(vi, 0, kSize, name), INVALID_VALUE);
  /* The driver holds no alarm of either kind. */
  CHECK_STATUS(QuarnPlatform_IviLxiSync_GetArmAlarmName(vi, 1, kSize, name), INVALID_VALUE);
  CHECK_STATUS(QuarnPlatform_IviLxiSync_GetTriggerAlarmName(vi, 1, kSize, name), INVALID_VALUE);

  /* Index 1 reads CHASSIS and index 2 is out of range, so the controller reports a single chassis. */
  CHECK_STATUS(QuarnPlatform_GetChassisName(vi, 1, kSize, name), VI_SUCCESS);
  CHECK_TEXT(name, "CHASSIS");
  CHECK_STATUS(QuarnPlatform_GetChassisName(vi, 2, kSize, name), INVALID_VALUE);
}

/* Names within a chassis read the first chassis a selector names, refuse ranges and selectors
 * that name nothing, and need as many levels as their collection has. */
static void NamesWithinAChassis(ViSession vi) {
  /* fan is the reference name that the other selectors must reproduce. */
  char fan[kSize], other[kSize] = "untouched";
  CHECK_STATUS(QuarnPlatform_GetFanName(vi, "CHASSIS", 1, kSize, fan), VI_SUCCESS);
  /* The empty selector gives the same fan as CHASSIS, and so does a selector with an extra :ANY
     level. */
  CHECK_STATUS(QuarnPlatform_GetFanName(vi, "", 1, kSize, other), VI_SUCCESS);
  CHECK_TEXT(other, fan);
  CHECK_STATUS(QuarnPlatform_GetFanName(vi, "CHASSIS:ANY", 1, kSize, other), VI_SUCCESS);
  CHECK_TEXT(other, fan);
  /* Reset after the successful calls overwrote it, so the three refusals below can be seen to
     write nothing. */
  strcpy(other, "untouched");
  /* Blank text is badly formed, and a range is refused outright for this lookup. */
  CHECK_STATUS(QuarnPlatform_GetFanName(vi, "   ", 1, kSize, other),
               QUARNPLATFORM_ERROR_BADLY_FORMED_SELECTOR);
  CHECK_STATUS(QuarnPlatform_GetFanName(vi, "CH0-CH1", 1, kSize, other),
               QUARNPLATFORM_ERROR_BADLY_FORMED_SELECTOR);
  /* A well-formed name that matches no chassis gets a different error from a malformed selector. */
  CHECK_STATUS(QuarnPlatform_GetFanName(vi, "NOCHASSIS", 1, kSize, other),
               QUARNPLATFORM_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER);
  CHECK_TEXT(other, "untouched");
  /* selector has room for "CHASSIS:" plus a bus name of up to kSize - 1 characters, so snprintf
     never cuts it. */
  char bus[kSize], line[kSize], selector[2 * kSize];
  CHECK_STATUS(QuarnPlatform_GetBusName(vi, "CHASSIS", 1, kSize, bus), VI_SUCCESS);
  /* Lines sit one level below a bus, so this selector is built from the bus name just read. */
  snprintf(selector, sizeof selector, "CHASSIS:%s", bus);
  CHECK_STATUS(QuarnPlatform_GetLineName(vi, selector, 1, kSize, line), VI_SUCCESS);
  /* A one-level selector is refused for its number of levels, not as an unknown name. */
  CHECK_STATUS(QuarnPlatform_GetLineName(vi, "CHASSIS", 1, kSize, line),
               QUARNPLATFORM_ERROR_INVALID_NUMBER_OF_LEVELS);
  /* The slot collection is there and holds no slot. */
  CHECK_STATUS(QuarnPlatform_GetSlotName(vi, "CHASSIS", 1, kSize, other), INVALID_VALUE);
  char name[kSize];
  /* Power lines and temperatures each have an entry at index 1; their names are not checked. */
  CHECK_STATUS(QuarnPlatform_GetPowerLineName(vi, "CHASSIS", 1, kSize, name), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_GetTemperatureName(vi, "CHASSIS", 1, kSize, name), VI_SUCCESS);
}

/* Configure functions act on every item the selector names; on the controller each sends the
 * item one "configure" write, so what they change is read back in the simulated session below. */
static void Configure(ViSession vi) {
  /* A range selector with detection 2 succeeds. */
  CHECK_STATUS(QuarnPlatform_IviLxiSync_ConfigureArmSource(vi, "LAN0-LAN1", VI_FALSE, 2),
               VI_SUCCESS);
  /* A reversed list with 5 in the boolean slot and detection 3 succeeds, so a nonzero boolean
     other than VI_TRUE is accepted. */
  CHECK_STATUS(QuarnPlatform_ArmSourceConfigure(vi, "LAN1,LAN0", 5, 3), VI_SUCCESS);
  /* The IVI arm source knows detections 0 to 3 only; the driver refuses anything else. */
  CHECK_STATUS(QuarnPlatform_IviLxiSync_ConfigureArmSource(vi, "LAN0", VI_FALSE, 4),
               INVALID_VALUE);
  /* Trigger-source detection 2 is refused, while 1 and 0 succeed further down. */
  CHECK_STATUS(QuarnPlatform_IviLxiSync_ConfigureTriggerSource(vi, "LAN0", 0.5, 2),
               INVALID_VALUE);
  /* An event value of 3 in the third argument is refused, while 1 and 2 succeed further down. */
  CHECK_STATUS(QuarnPlatform_IviLxiSync_ConfigureEvent(vi, "LAN0", 3, "EXT", "", 0),
               INVALID_VALUE);
  /* A selector that names nothing configures nothing and answers success; one that does not
   * resolve configures nothing and fails. */
  CHECK_STATUS(QuarnPlatform_ArmSourceConfigure(vi, "  ", VI_FALSE, 0), VI_SUCCESS);
  /* Commas with nothing between them name no item, as whitespace does on the line above. */
  CHECK_STATUS(QuarnPlatform_EventConfigure(vi, ",,,", 2, "EXT", "LAN0", 0), VI_SUCCESS);
  /* One unknown name fails the whole call, even though LAN0 on its own would resolve. */
  CHECK_STATUS(QuarnPlatform_ArmSourceConfigure(vi, "LAN0,NOSUCH", VI_FALSE, 0),
               QUARNPLATFORM_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER);
  CHECK_STATUS(QuarnPlatform_IviLxiSync_ConfigureTriggerSource(vi, "LAN0,LAN1", 0.125, 1),
               VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_TriggerSourceConfigure(vi, "LAN0", 0.25, 0), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_IviLxiSync_ConfigureEvent(vi, "LAN1", 1, "PXI3", "LAN0", 1),
               VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_EventConfigure(vi, "LAN1", 2, "EXT", "LAN0", 0), VI_SUCCESS);

  /* The driver holds no alarm item of either kind. */
  CHECK_STATUS(QuarnPlatform_IviLxiSync_ConfigureArmAlarm(vi, "", VI_TRUE, 1, 0, 1, 1),
               QUARNPLATFORM_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER);
  /* The empty selector above and this explicit name both fail as unknown, whereas the whitespace
     and "[]" selectors below succeed. */
  CHECK_STATUS(QuarnPlatform_IviLxiSync_ConfigureTriggerAlarm(vi, "ALARM0", 1, 0, 1, 1),
               QUARNPLATFORM_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER);
  /* An alarm list that happens to be empty names none, and configures none. */
  CHECK_STATUS(QuarnPlatform_IviLxiSync_ConfigureArmAlarm(vi, " ", VI_TRUE, 1, 0, 1, 1),
               VI_SUCCESS);
  /* "[]" is taken as an empty list rather than a malformed selector. */
  CHECK_STATUS(QuarnPlatform_IviLxiSync_ConfigureTriggerAlarm(vi, "[]", 1, 0, 1, 1), VI_SUCCESS);
  /* The alarm of the root takes no selector. */
  ViInt32 repeat = -1;
  /* Takes positional arguments only; the attribute read back on the empty selector must equal the
     last argument, 3. */
  CHECK_STATUS(QuarnPlatform_AlarmConfigure(vi, VI_FALSE, 1800000000.0, 0.5, 2.0, 3), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_GetAttributeViInt32(vi, "", 1150040, &repeat), VI_SUCCESS);
  CHECK(repeat == 3);
}

static void ActionsAndEventLog(ViSession vi) {
  /* Each action is called in both spellings, the IviLxiSync form and the driver's own. This group
     runs on both sessions and expects success from every action each time. */
  CHECK_STATUS(QuarnPlatform_IviLxiSync_DisableAllArmSources(vi), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_IviLxiSync_DisableAllEvents(vi), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_ArmSourcesDisableAll(vi), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_EventsDisableAll(vi), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_SendSoftwareArm(vi), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_SendSoftwareTrigger(vi), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_IviLxiSync_ClearEventLog(vi), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_EventLogClear(vi), VI_SUCCESS);
  char entry[kSize] = "untouched";
  /* Size 0 asks only for the needed size. The log was just cleared, and even an empty entry needs
     1 for the terminator, so the result is at least 1 and the buffer keeps its seed. */
  const ViStatus needed = QuarnPlatform_EventLogGetNextEntry(vi, 0, entry);
  CHECK(needed >= 1);
  CHECK_TEXT(entry, "untouched");
  /* Non-negative also covers a returned needed size if an entry outgrows kSize; the entry text is
     not checked. */
  CHECK(QuarnPlatform_IviLxiSync_GetNextEventLogEntry(vi, kSize, entry) >= 0);
}

/* Routes are added to and removed from every chassis the selector names. */
static void Routes(ViSession vi) {
  char bus0[kSize], bus1[kSize], line[kSize], selector[2 * kSize];
  ViInt32 before = -1, count = -1;
  /* Bus names 1 and 2 and the first line of bus 1 are read first, so RouteAdd gets only names the
     controller reports. */
  CHECK_STATUS(QuarnPlatform_GetBusName(vi, "CHASSIS", 1, kSize, bus0), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_GetBusName(vi, "CHASSIS", 2, kSize, bus1), VI_SUCCESS);
  snprintf(selector, sizeof selector, "CHASSIS:%s", bus0);
  CHECK_STATUS(QuarnPlatform_GetLineName(vi, selector, 1, kSize, line), VI_SUCCESS);
  /* The value read here is the baseline: adding CAPI_ROUTE must raise it by one, and
     RouteRemoveAll must bring it to 0. */
  CHECK_STATUS(QuarnPlatform_GetAttributeViInt32(vi, "CHASSIS", 1150078, &before), VI_SUCCESS);
  /* If the add fails, the error text is printed, because the count and read-back checks that
     follow then fail too. */
  if (!CHECK_STATUS(QuarnPlatform_RouteAdd(vi, "CHASSIS", "CAPI_ROUTE", bus0, bus1, line, line),
                    VI_SUCCESS))
    fprintf(stderr, "  %s\n", LastErrorText(vi));
  CHECK_STATUS(QuarnPlatform_GetAttributeViInt32(vi, "CHASSIS", 1150078, &count), VI_SUCCESS);
  CHECK(count == before + 1);
  char source[kSize];
  /* The new route is addressed as a level under its chassis; this attribute must read back bus0,
     the first bus passed to RouteAdd. */
  CHECK_STATUS(QuarnPlatform_GetAttributeViString(vi, "CHASSIS:CAPI_ROUTE", 1150081, kSize, source),
               VI_SUCCESS);
  CHECK_TEXT(source, bus0);
  /* A chassis selector that names no chassis adds and removes nothing, and answers success. */
  CHECK_STATUS(QuarnPlatform_RouteRemove(vi, "CHASSIS: :PXI0", "CAPI_ROUTE"), VI_SUCCESS);
  /* The blank level, "[]" and ",,," each name no chassis, so CAPI_ROUTE2 is never added and the
     count stays at before + 1. */
  CHECK_STATUS(QuarnPlatform_RouteRemoveAll(vi, "[]"), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_RouteAdd(vi, ",,,", "CAPI_ROUTE2", bus0, bus1, line, line),
               VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_GetAttributeViInt32(vi, "CHASSIS", 1150078, &count), VI_SUCCESS);
  CHECK(count == before + 1);
  /* Removing the route by name on the real chassis brings the count back to before. */
  CHECK_STATUS(QuarnPlatform_RouteRemove(vi, "CHASSIS", "CAPI_ROUTE"), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_GetAttributeViInt32(vi, "CHASSIS", 1150078, &count), VI_SUCCESS);
  CHECK(count == before);
  /* RemoveAll clears every route, including any that existed before this group, so the count
     reaches 0 rather than before. */
  CHECK_STATUS(QuarnPlatform_RouteRemoveAll(vi, "CHASSIS"), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_GetAttributeViInt32(vi, "CHASSIS", 1150078, &count), VI_SUCCESS);
  CHECK(count == 0);
  /* An unknown chassis name is an error, unlike the selectors above that name nothing. */
  CHECK_STATUS(QuarnPlatform_RouteRemoveAll(vi, "NOCHASSIS"),
               QUARNPLATFORM_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER);
}

/* The chassis's EEPROM and an SMBus operation: texts by the buffer rule, the operation done
 * also when nothing is read back into the caller's buffer. */
static void ChassisOperations(ViSession vi) {
  char eeprom[4096] = "";
  /* whole only has to be non-negative, so a positive needed-size answer passes as well. */
  const ViStatus whole = QuarnPlatform_GetEeprom(vi, "CHASSIS", "", "", sizeof eeprom, eeprom);
  if (!CHECK(whole >= 0)) fprintf(stderr, "  %s\n", LastErrorText(vi));
  /* An 8-byte buffer seeded with "same"; the size-0 calls below must leave it as it is. */
  char untouched[8] = "same";
  /* With size 0 the status must be the length of the text read above plus one, so both calls must
     see the same EEPROM text. */
  CHECK_STATUS(QuarnPlatform_GetEeprom(vi, "CHASSIS", "", "", 0, untouched),
               (ViStatus)strlen(eeprom) + 1);
  CHECK_TEXT(untouched, "same");
  char read[kSize] = "";
  const ViStatus operation = QuarnPlatform_SMBusOperation(vi, "CHASSIS", "fan", "0", 0, 0x2C, 0,
                                                          VI_FALSE, "", sizeof read, read);
  if (!CHECK(operation >= 0)) fprintf(stderr, "  %s\n", LastErrorText(vi));
  /* Repeats the same SMBus operation with size 0; its status must be the first call's text length
     plus one. */
  CHECK_STATUS(QuarnPlatform_SMBusOperation(vi, "CHASSIS", "fan", "0", 0, 0x2C, 0, VI_FALSE, "",
                                            0, untouched),
               (ViStatus)strlen(read) + 1);
  CHECK_TEXT(untouched, "same");
  /* A range selector is refused as badly formed even with size 0 and a NULL buffer. */
  CHECK_STATUS(QuarnPlatform_GetEeprom(vi, "CHASSIS0-CHASSIS1", "", "", 0, NULL),
               QUARNPLATFORM_ERROR_BADLY_FORMED_SELECTOR);
}

int main(int argc, char** argv) {
  /* Exit status 2 marks wrong usage, kept apart from the harness results 0 and 1. */
  if (argc != 2) {
    fprintf(stderr, "usage: function_walk CONTROLLER-SIM-PROGRAM\n");
    return 2;
  }
  SimProcess sim = {0, ""};
  /* If the controller does not start, the failed check makes HarnessReport return 1. */
  if (!CHECK(SimStart(&sim, argv[1]))) return HarnessReport();
  /* The closed-session walk opens and closes a session of its own before any other group runs. */
  OnAClosedSession(sim.resource);

  ViSession vi = VI_NULL;
  /* On the controller session every group runs, in this order, before the session is closed. */
  if (Open(sim.resource, "", &vi)) {
    fprintf(stderr, "== functions on %s\n", sim.resource);
    NotSupported(vi);
    SystemTime(vi);
    NamesByIndex(vi);
    NamesWithinAChassis(vi);
    Configure(vi);
    ActionsAndEventLog(vi);
    Routes(vi);
    ChassisOperations(vi);
    CHECK_STATUS(QuarnPlatform_close(vi), VI_SUCCESS);
  }
  /* The simulated session runs NotSupported, SystemTime and ActionsAndEventLog, and checks that
     trigger-source and alarm settings are stored. */
  if (Open("PXI0::CHASSIS", "Simulate=true", &vi)) {
    fprintf(stderr, "== functions simulated\n");
    NotSupported(vi);
    SystemTime(vi);
    /* A simulated trigger source's Configure stores what it is given, item by item. */
    ViReal64 delay = -1;
    ViInt32 detection = -1;
    /* The range and then the reversed list each set both items; reading LAN1 after the first call,
       then LAN0 and LAN1 after the second, shows that every named item got the values. */
    CHECK_STATUS(QuarnPlatform_TriggerSourceConfigure(vi, "LAN0-LAN1", 0.25, 1), VI_SUCCESS);
    CHECK_STATUS(QuarnPlatform_GetAttributeViReal64(vi, "LAN1", 1150083, &delay), VI_SUCCESS);
    CHECK(delay == 0.25);
    CHECK_STATUS(QuarnPlatform_IviLxiSync_ConfigureTriggerSource(vi, "LAN1,LAN0", 0.5, 0),
                 VI_SUCCESS);
    CHECK_STATUS(QuarnPlatform_GetAttributeViReal64(vi, "LAN0", 1950024, &delay), VI_SUCCESS);
    CHECK(delay == 0.5);
    CHECK_STATUS(QuarnPlatform_GetAttributeViInt32(vi, "LAN1", 1150035, &detection), VI_SUCCESS);
    CHECK(detection == 0);
    ActionsAndEventLog(vi);
    /* The repeat count of 4 must read back under the same attribute the controller session checked
       with 3. */
    CHECK_STATUS(QuarnPlatform_AlarmConfigure(vi, VI_TRUE, 1.0, 0.0, 1.0, 4), VI_SUCCESS);
    ViInt32 repeat = -1;
    CHECK_STATUS(QuarnPlatform_GetAttributeViInt32(vi, "", 1150040, &repeat), VI_SUCCESS);
    CHECK(repeat == 4);
    CHECK_STATUS(QuarnPlatform_close(vi), VI_SUCCESS);
  }
  /* The controller process is stopped before the summary is printed. */
  SimStop(&sim);
  return HarnessReport();
}

/*
 * Every IVI-C attribute and every LxiSync and driver-specific function, from a C program that
 * sees only the public headers, on the controller-sim program and on a simulated session.
 *
 * The attribute walk reads every row of attribute_rows.h through the accessor of its type and
 * writes every writable one back with the value it read, in a session that traces its calls; the
 * trace then has to show exactly one get_ (and put_) of the listed property on the listed
 * interface per access, in the walk's order, so no attribute can reach another's property.
 *
 * Usage: attribute_walk CONTROLLER-SIM-PROGRAM
 */
#define _POSIX_C_SOURCE 200809L
#include <dirent.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "QuarnPlatform/QuarnPlatform.h"
#include "attribute_rows.h"
#include "harness.h"

#define STATUS(code) QUARNPLATFORM_STATUS(code)
#define NOT_SUPPORTED_METHOD STATUS(0xBFFA0011)
#define NOT_SUPPORTED_PROPERTY STATUS(0xBFFA0012)
#define NOT_INITIALIZED STATUS(0xBFFA001D)
#define INVALID_VALUE STATUS(0xBFFA0010)

enum { kName = 128 };

/* The instances of the session's repeated capabilities the walk uses, found through the name
 * functions; an empty name where the session has none (a simulated session has no arm source and
 * no route), which the walk then names "NONE". */
typedef struct Names {
  char chassis[kName], bus[kName], line[kName], fan[kName], powerLine[kName];
  char temperature[kName], route[kName], armSource[kName], triggerSource[kName], event[kName];
} Names;

static const char* LastErrorText(ViSession vi) {
  static char text[512];
  ViStatus code = 0;
  text[0] = '\0';
  QuarnPlatform_GetError(vi, &code, (ViInt32)sizeof text, text);
  return text;
}

static void FindNames(ViSession vi, Names* names) {
  char path[2 * kName + 1];
  memset(names, 0, sizeof *names);
  if (QuarnPlatform_GetChassisName(vi, 1, kName, names->chassis) != VI_SUCCESS) return;
  QuarnPlatform_GetBusName(vi, names->chassis, 1, kName, names->bus);
  snprintf(path, sizeof path, "%s:%s", names->chassis, names->bus);
  QuarnPlatform_GetLineName(vi, path, 1, kName, names->line);
  QuarnPlatform_GetFanName(vi, names->chassis, 1, kName, names->fan);
  QuarnPlatform_GetPowerLineName(vi, names->chassis, 1, kName, names->powerLine);
  QuarnPlatform_GetTemperatureName(vi, names->chassis, 1, kName, names->temperature);
  if (QuarnPlatform_GetRouteName(vi, names->chassis, 1, kName, names->route) != VI_SUCCESS)
    names->route[0] = '\0';
  if (QuarnPlatform_IviLxiSync_GetArmSourceName(vi, 1, kName, names->armSource) != VI_SUCCESS)
    names->armSource[0] = '\0';
  QuarnPlatform_IviLxiSync_GetTriggerSourceName(vi, 1, kName, names->triggerSource);
  QuarnPlatform_IviLxiSync_GetEventName(vi, 1, kName, names->event);
}

static const char* Named(const char* name) { return *name ? name : "NONE"; }

/* The selector that names the first instance of a row's repeated capabilities. */
static void SelectorFor(const AttributeRow* row, const Names* names, char* selector, size_t size) {
  const char* p = row->pattern;
  if (!*p)
    snprintf(selector, size, "%s", "");
  else if (!strcmp(p, "ArmSource"))
    snprintf(selector, size, "%s", Named(names->armSource));
  else if (!strcmp(p, "TriggerSource"))
    snprintf(selector, size, "%s", Named(names->triggerSource));
  else if (!strcmp(p, "Event"))
    snprintf(selector, size, "%s", Named(names->event));
  else if (!strcmp(p, "ArmAlarm") || !strcmp(p, "TriggerAlarm"))
    snprintf(selector, size, "ALARM0");
  else if (!strcmp(p, "Chassis"))
    snprintf(selector, size, "%s", Named(names->chassis));
  else if (!strcmp(p, "Chassis:Bus"))
    snprintf(selector, size, "%s:%s", Named(names->chassis), Named(names->bus));
  else if (!strcmp(p, "Chassis:Bus:Line"))
    snprintf(selector, size, "%s:%s:%s", Named(names->chassis), Named(names->bus),
             Named(names->line));
  else if (!strcmp(p, "Chassis:Fan"))
    snprintf(selector, size, "%s:%s", Named(names->chassis), Named(names->fan));
  else if (!strcmp(p, "Chassis:PowerLine"))
    snprintf(selector, size, "%s:%s", Named(names->chassis), Named(names->powerLine));
  else if (!strcmp(p, "Chassis:Temperature"))
    snprintf(selector, size, "%s:%s", Named(names->chassis), Named(names->temperature));
  else if (!strcmp(p, "Chassis:Route"))
    snprintf(selector, size, "%s:%s", Named(names->chassis), Named(names->route));
  else if (!strcmp(p, "Chassis:Slot"))
    snprintf(selector, size, "%s:SLOT2", Named(names->chassis));
  else
    snprintf(selector, size, "unknown pattern %s", p);
}

/* What an access of the row answers where it does not simply succeed: the driver holds no arm
 * alarm, trigger alarm or slot (the selector fails), does not support some LxiSync properties,
 * and lets the chassis's link and inhibit settings and a fan's target speed be changed only while
 * simulating; and a
 * selector of an instance the session does not have fails as well. */
static ViStatus ExpectedStatus(const AttributeRow* row, const char* selector, bool set,
                               bool simulated) {
  if (strstr(selector, "NONE") || !strcmp(row->pattern, "ArmAlarm") ||
      !strcmp(row->pattern, "TriggerAlarm") || !strcmp(row->pattern, "Chassis:Slot"))
    return QUARNPLATFORM_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER;
  if (row->id == 1950007 || row->id == 1950008 || row->id == 1950014 || row->id == 1950021)
    return NOT_SUPPORTED_PROPERTY;
  if (!simulated && (row->id == 1150050 || (set && (row->id == 1150049 || row->id == 1150062))))
    return NOT_SUPPORTED_PROPERTY;
  return VI_SUCCESS;
}

/* A read or a write of one attribute; `value` holds the value read and is written back. */
typedef struct Value {
  ViInt32 int32;
  ViReal64 real64;
  ViBoolean boolean;
  char text[1024];
} Value;

static ViStatus Access(ViSession vi, const AttributeRow* row, const char* selector, bool set,
                       Value* value) {
  switch (row->type) {
    case TYPE_INT32:
      return set ? QuarnPlatform_SetAttributeViInt32(vi, selector, row->id, value->int32)
                 : QuarnPlatform_GetAttributeViInt32(vi, selector, row->id, &value->int32);
    case TYPE_REAL64:
      return set ? QuarnPlatform_SetAttributeViReal64(vi, selector, row->id, value->real64)
                 : QuarnPlatform_GetAttributeViReal64(vi, selector, row->id, &value->real64);
    case TYPE_BOOLEAN:
      return set ? QuarnPlatform_SetAttributeViBoolean(vi, selector, row->id, value->boolean)
                 : QuarnPlatform_GetAttributeViBoolean(vi, selector, row->id, &value->boolean);
    case TYPE_STRING:
      return set ? QuarnPlatform_SetAttributeViString(vi, selector, row->id, value->text)
                 : QuarnPlatform_GetAttributeViString(vi, selector, row->id,
                                                      (ViInt32)sizeof value->text, value->text);
  }
  return VI_SUCCESS;
}

/* A real that is no number and text that is not UTF-8 are refused before the driver takes them
 * (no trace record either): a simulated value read before stays. True when it read the value
 * again. (The controller's own values are read back by the object interface's tests, which see
 * its requests.) */
static bool RefusedValues(ViSession vi, const AttributeRow* row, const char* selector,
                          bool selectorFails, bool readable, bool simulated,
                          const Value* before) {
  static const ViReal64 notNumbers[] = {NAN, INFINITY, -INFINITY};
  static const char* notUtf8[] = {"\x80", "EXT\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xff"};
  const size_t count = row->type == TYPE_REAL64   ? sizeof notNumbers / sizeof notNumbers[0]
                       : row->type == TYPE_STRING ? sizeof notUtf8 / sizeof notUtf8[0]
                                                  : 0;
  const ViStatus expected =
      selectorFails ? QUARNPLATFORM_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER : INVALID_VALUE;
  for (size_t k = 0; k < count; ++k) {
    Value hostile = *before;
    if (row->type == TYPE_REAL64) hostile.real64 = notNumbers[k];
    else snprintf(hostile.text, sizeof hostile.text, "%s", notUtf8[k]);
    char what[96];
    snprintf(what, sizeof what, "set of attribute %u to a hostile value (%zu)", (unsigned)row->id,
             k);
    if (!HarnessCheckStatus(Access(vi, row, selector, true, &hostile), expected, __FILE__,
                            __LINE__, what))
      fprintf(stderr, "  %s\n", LastErrorText(vi));
  }
  if (!count || !readable || !simulated) return false;
  Value after;
  memset(&after, 0, sizeof after);
  CHECK_STATUS(Access(vi, row, selector, false, &after), VI_SUCCESS);
  if (row->type == TYPE_REAL64)
    HarnessCheck(after.real64 == before->real64, __FILE__, __LINE__, row->property,
                 "a refused real changed the value");
  else
    HarnessCheck(!strcmp(after.text, before->text), __FILE__, __LINE__, row->property, after.text);
  return true;
}

/* ---- the trace: which interface members the walk reached --------------------------------------
 */

typedef struct Call {
  char name[96];
  char interfaceName[96];
} Call;

typedef struct Calls {
  Call* at;
  size_t count, capacity;
} Calls;

static void AddCall(Calls* calls, const char* name, const char* interfaceName) {
  if (calls->count == calls->capacity) {
    calls->capacity = calls->capacity ? 2 * calls->capacity : 256;
    calls->at = realloc(calls->at, calls->capacity * sizeof *calls->at);
    if (!calls->at) abort();
  }
  Call* call = &calls->at[calls->count++];
  snprintf(call->name, sizeof call->name, "%s", name);
  snprintf(call->interfaceName, sizeof call->interfaceName, "%s", interfaceName);
}

static bool Attribute(const char* line, const char* key, char* out, size_t size) {
  char pattern[64];
  snprintf(pattern, sizeof pattern, " %s=\"", key);
  const char* at = strstr(line, pattern);
  if (!at) return false;
  at += strlen(pattern);
  const char* end = strchr(at, '"');
  if (!end || (size_t)(end - at) >= size) return false;
  memcpy(out, at, (size_t)(end - at));
  out[end - at] = '\0';
  return true;
}

/* The property accesses of the trace file in `folder`: the outermost Method records (one tab
 * deep) whose member is a get_ or put_, without the collections' get_Item and get_Name, which
 * the selectors and the name functions use and no attribute reaches. */
static Calls PropertyCalls(const char* folder) {
  Calls calls = {NULL, 0, 0};
  DIR* dir = opendir(folder);
  if (!CHECK(dir != NULL)) return calls;
  struct dirent* entry;
  char path[1024] = "";
  while ((entry = readdir(dir)) != NULL) {
    const size_t length = strlen(entry->d_name);
    if (length > 4 && !strcmp(entry->d_name + length - 4, ".xml"))
      snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
  }
  closedir(dir);
  FILE* file = path[0] ? fopen(path, "r") : NULL;
  if (!CHECK(file != NULL)) return calls;
  char line[8192];
  while (fgets(line, sizeof line, file)) {
    if (strncmp(line, "\t<Method ", 9) != 0) continue;
    char name[96], interfaceName[96];
    if (!Attribute(line, "Name", name, sizeof name) ||
        !Attribute(line, "Interface", interfaceName, sizeof interfaceName))
      continue;
    if (strncmp(name, "get_", 4) != 0 && strncmp(name, "put_", 4) != 0) continue;
    if (!strcmp(name, "get_Item") || !strcmp(name, "get_Name")) continue;
    AddCall(&calls, name, interfaceName);
  }
  fclose(file);
  return calls;
}

/* IIviDriverIdentity takes Description, Revision and Vendor over from IIviComponentIdentity. */
static bool SameInterface(const AttributeRow* row, const char* traced) {
  if (!strcmp(row->interfaceName, traced)) return true;
  return !strcmp(row->interfaceName, "IIviDriverIdentity") &&
         !strcmp(traced, "IIviComponentIdentity") &&
         (!strcmp(row->property, "Description") || !strcmp(row->property, "Revision") ||
          !strcmp(row->property, "Vendor"));
}

static void CheckCall(const Calls* calls, size_t* next, const AttributeRow* row, bool set) {
  char expected[128];
  snprintf(expected, sizeof expected, "%s_%s on %s", set ? "put" : "get", row->property,
           row->interfaceName);
  if (*next >= calls->count) {
    HarnessCheck(false, __FILE__, __LINE__, expected, "no more calls in the trace");
    return;
  }
  const Call* call = &calls->at[(*next)++];
  char found[256];
  snprintf(found, sizeof found, "attribute %u: %s on %s", (unsigned)row->id, call->name,
           call->interfaceName);
  HarnessCheck(!strncmp(call->name, set ? "put_" : "get_", 4) &&
                   !strcmp(call->name + 4, row->property) &&
                   SameInterface(row, call->interfaceName),
               __FILE__, __LINE__, expected, found);
}

/* ---- the walk ----------------------------------------------------------------------------------
 */

static void WalkAttributes(const char* resource, const char* options, bool simulated) {
  fprintf(stderr, "== attribute walk: %s %s\n", resource, options);
  char folder[] = "/tmp/quarn-attribute-walk-XXXXXX";
  if (!CHECK(mkdtemp(folder) != NULL)) return;
  char traced[512];
  snprintf(traced, sizeof traced, "%s%sDriverSetup=Trace=true, TraceName=%s/walk", options,
           *options ? ", " : "", folder);

  ViSession vi = VI_NULL;
  char name[128];
  snprintf(name, sizeof name, "%s", resource);
  if (!CHECK_STATUS(QuarnPlatform_InitWithOptions(name, VI_FALSE, VI_FALSE, traced, &vi),
                    VI_SUCCESS)) {
    fprintf(stderr, "  open: %s\n", LastErrorText(VI_NULL));
    return;
  }
  Names names;
  FindNames(vi, &names);
  /* Which rows reached the driver's property, in order, for the comparison below. */
  typedef struct Reached {
    const AttributeRow* row;
    bool set;
  } Reached;
  Reached reached[3 * ATTRIBUTE_ROW_COUNT];
  size_t reachedCount = 0;

  for (size_t i = 0; i < ATTRIBUTE_ROW_COUNT; ++i) {
    const AttributeRow* row = &kAttributeRows[i];
    if (!*row->property) continue; /* the driver prefix, a constant */
    char selector[3 * kName + 8];
    SelectorFor(row, &names, selector, sizeof selector);
    Value value;
    memset(&value, 0, sizeof value);
    const ViStatus expectedGet = ExpectedStatus(row, selector, false, simulated);
    char what[64];
    snprintf(what, sizeof what, "get of attribute %u", (unsigned)row->id);
    const ViStatus got = Access(vi, row, selector, false, &value);
    if (!HarnessCheckStatus(got, expectedGet, __FILE__, __LINE__, what))
      fprintf(stderr, "  %s\n", LastErrorText(vi));
    const bool selectorFails = expectedGet == QUARNPLATFORM_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER;
    if (!selectorFails) reached[reachedCount++] = (Reached){row, false};
    if (row->type == TYPE_BOOLEAN && got == VI_SUCCESS)
      CHECK(value.boolean == VI_TRUE || value.boolean == VI_FALSE);

    const ViStatus expectedSet = row->writable ? ExpectedStatus(row, selector, true, simulated)
                                               : QUARNPLATFORM_ERROR_ATTRIBUTE_NOT_WRITABLE;
    snprintf(what, sizeof what, "set of attribute %u", (unsigned)row->id);
    const ViStatus set = Access(vi, row, selector, true, &value);
    if (!HarnessCheckStatus(set, expectedSet, __FILE__, __LINE__, what))
      fprintf(stderr, "  %s\n", LastErrorText(vi));
    /* A refusal's text has its placeholders filled. */
    if (set < 0) HarnessCheck(!strchr(LastErrorText(vi), '%'), __FILE__, __LINE__, what,
                              LastErrorText(vi));
    if (row->writable && !selectorFails) reached[reachedCount++] = (Reached){row, true};
    if (row->writable && RefusedValues(vi, row, selector, selectorFails, got == VI_SUCCESS,
                                        simulated, &value))
      reached[reachedCount++] = (Reached){row, false};
  }
  CHECK_STATUS(QuarnPlatform_close(vi), VI_SUCCESS);

  Calls calls = PropertyCalls(folder);
  size_t next = 0;
  for (size_t i = 0; i < reachedCount; ++i)
    CheckCall(&calls, &next, reached[i].row, reached[i].set);
  CHECK(next == calls.count);
  free(calls.at);
  char remove[128];
  snprintf(remove, sizeof remove, "rm -rf %s", folder);
  CHECK(system(remove) == 0);
}

/* ---- the accessors' own rules ------------------------------------------------------------------
 */

static void DriverPrefixAndBuffers(void) {
  static const struct {
    ViInt32 size;
    const char* written;
    ViStatus result;
  } cases[] = {
      {0, "untouched", 14},      {1, "", 14},
      {13, "QuarnPlatfor", 14},  {14, "QuarnPlatform", 0},
      {100, "QuarnPlatform", 0}, {-1, "QuarnPlatform", 0},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char buffer[64] = "untouched";
    CHECK_STATUS(QuarnPlatform_GetAttributeViString(VI_NULL, NULL, 1050302, cases[i].size, buffer),
                 cases[i].result);
    CHECK_TEXT(buffer, cases[i].written);
  }
  CHECK_STATUS(QuarnPlatform_GetAttributeViString(VI_NULL, "any", 1050302, 10, NULL), 14);
}

/* Refusals of the table come before any use of the session, the selector or the value. */
static void TableRefusals(ViSession vi) {
  ViInt32 int32 = 7;
  ViSession session = 7;
  ViBoolean boolean = 7;
  CHECK_STATUS(QuarnPlatform_GetAttributeViInt32(VI_NULL, "", 1150026, &int32),
               QUARNPLATFORM_ERROR_ATTRIBUTE_NOT_SUPPORTED);
  CHECK(int32 == 7);
  CHECK_STATUS(QuarnPlatform_GetAttributeViSession(vi, "", 1150001, &session),
               QUARNPLATFORM_ERROR_INVALID_ATTRIBUTE_TYPE);
  CHECK_STATUS(QuarnPlatform_SetAttributeViSession(vi, "", 1150001, 1),
               QUARNPLATFORM_ERROR_INVALID_ATTRIBUTE_TYPE);
  CHECK_STATUS(QuarnPlatform_GetAttributeViSession(vi, "", 4242, &session),
               QUARNPLATFORM_ERROR_ATTRIBUTE_NOT_SUPPORTED);
  CHECK(session == 7);
  /* The type is checked before the direction. */
  CHECK_STATUS(QuarnPlatform_SetAttributeViInt32(vi, "", 1950036, 1),
               QUARNPLATFORM_ERROR_INVALID_ATTRIBUTE_TYPE);
  CHECK_STATUS(QuarnPlatform_SetAttributeViBoolean(vi, "", 1950036, VI_TRUE),
               QUARNPLATFORM_ERROR_ATTRIBUTE_NOT_WRITABLE);
  CHECK_STATUS(QuarnPlatform_GetAttributeViReal64(vi, "", 1150049, NULL),
               QUARNPLATFORM_ERROR_INVALID_ATTRIBUTE_TYPE);
  ViStatus code = 0;
  char text[256];
  CHECK_STATUS(QuarnPlatform_SetAttributeViReal64(vi, "", 1150060, 1.0),
               QUARNPLATFORM_ERROR_ATTRIBUTE_NOT_WRITABLE);
  CHECK_STATUS(QuarnPlatform_GetError(vi, &code, sizeof text, text), VI_SUCCESS);
  CHECK_TEXT(text, "Attribute is read-only.");
  (void)boolean;
}

/* A null value pointer is refused before the driver is asked, for every value type; this
 * includes attribute 1050003, which once stored nothing and answered 0x80000000 without a text. */
static void NullValuePointers(ViSession vi) {
  static const ViAttr booleans[] = {1050003, 1050004, 1150038};
  for (size_t i = 0; i < sizeof booleans / sizeof booleans[0]; ++i) {
    QuarnPlatform_ClearError(vi);
    CHECK_STATUS(QuarnPlatform_GetAttributeViBoolean(vi, "", booleans[i], NULL),
                 QUARNPLATFORM_ERROR_NULL_POINTER);
    ViStatus code = 0;
    char text[256];
    CHECK_STATUS(QuarnPlatform_GetError(vi, &code, sizeof text, text), VI_SUCCESS);
    CHECK_STATUS(code, QUARNPLATFORM_ERROR_NULL_POINTER);
    CHECK_TEXT(text, "Parameter AttributeValue is VI_NULL.");
  }
  CHECK_STATUS(QuarnPlatform_GetAttributeViInt32(vi, "", 1150001, NULL),
               QUARNPLATFORM_ERROR_NULL_POINTER);
  CHECK_STATUS(QuarnPlatform_GetAttributeViReal64(vi, "", 1150039, NULL),
               QUARNPLATFORM_ERROR_NULL_POINTER);
  /* Also without a session: the pointer is checked first. */
  CHECK_STATUS(QuarnPlatform_GetAttributeViBoolean(VI_NULL, "", 1050003, NULL),
               QUARNPLATFORM_ERROR_NULL_POINTER);
}

/* The identity rows that need no session answer with VI_NULL from a fresh driver object, which
 * is not initialised; the rows that need one answer the session library's refusal. */
static void WithoutASession(void) {
  ViInt32 major = -1;
  char text[256] = "untouched";
  CHECK_STATUS(QuarnPlatform_GetAttributeViInt32(VI_NULL, NULL, 1050515, &major), VI_SUCCESS);
  CHECK(major == 0);
  CHECK_STATUS(QuarnPlatform_GetAttributeViString(VI_NULL, NULL, 1050513, sizeof text, text),
               VI_SUCCESS);
  CHECK(text[0] != '\0');
  CHECK_STATUS(QuarnPlatform_GetAttributeViString(VI_NULL, NULL, 1050401, sizeof text, text),
               NOT_INITIALIZED);
  ViBoolean cache = 7;
  CHECK(QuarnPlatform_GetAttributeViBoolean(VI_NULL, NULL, 1050004, &cache) < 0);
  CHECK(cache == 7);
}

/* A root attribute ignores its selector; a repeated-capability getter reads the first item the
 * selector names and refuses ranges and selectors that name nothing; a setter writes every item
 * in order, and nothing when the selector names nothing. */
static void Selectors(ViSession vi, const Names* names) {
  ViBoolean enabled[3] = {7, 7, 7};
  const char* selectors[] = {"", NULL, "whatever:it:says"};
  for (int i = 0; i < 3; ++i)
    CHECK_STATUS(QuarnPlatform_GetAttributeViBoolean(vi, selectors[i], 1150038, &enabled[i]),
                 VI_SUCCESS);
  CHECK(enabled[0] == enabled[1] && enabled[1] == enabled[2]);

  char two[2 * kName + 2];
  char second[kName];
  CHECK_STATUS(QuarnPlatform_IviLxiSync_GetArmSourceName(vi, 2, kName, second), VI_SUCCESS);
  snprintf(two, sizeof two, "%s,%s", Named(names->armSource), second);
  CHECK_STATUS(QuarnPlatform_SetAttributeViBoolean(vi, Named(names->armSource), 1950011, VI_TRUE),
               VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_SetAttributeViBoolean(vi, second, 1950011, VI_FALSE), VI_SUCCESS);
  ViBoolean first = 7;
  CHECK_STATUS(QuarnPlatform_GetAttributeViBoolean(vi, two, 1950011, &first), VI_SUCCESS);
  CHECK(first == VI_TRUE);
  /* Both written, the value 2 as true. */
  CHECK_STATUS(QuarnPlatform_SetAttributeViBoolean(vi, two, 1950011, 2), VI_SUCCESS);
  ViBoolean each = 7;
  CHECK_STATUS(QuarnPlatform_GetAttributeViBoolean(vi, second, 1950011, &each), VI_SUCCESS);
  CHECK(each == VI_TRUE);
  CHECK_STATUS(QuarnPlatform_SetAttributeViBoolean(vi, two, 1950011, VI_FALSE), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_GetAttributeViBoolean(vi, Named(names->armSource), 1950011, &each),
               VI_SUCCESS);
  CHECK(each == VI_FALSE);

  ViBoolean untouched = 7;
  CHECK_STATUS(QuarnPlatform_GetAttributeViBoolean(vi, "   ", 1150013, &untouched),
               QUARNPLATFORM_ERROR_BADLY_FORMED_SELECTOR);
  CHECK_STATUS(QuarnPlatform_GetAttributeViBoolean(vi, "[]", 1150013, &untouched),
               QUARNPLATFORM_ERROR_BADLY_FORMED_SELECTOR);
  CHECK(untouched == 7);
  /* A write whose selector names nothing writes nothing and answers success. */
  CHECK_STATUS(QuarnPlatform_SetAttributeViBoolean(vi, "   ", 1150013, VI_TRUE), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_SetAttributeViReal64(vi, "CHASSIS:,,,", 1150061, 3000.0),
               VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_SetAttributeViString(vi, ":", 1150023, "EXT"), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_GetAttributeViInt32(vi, "LAN0-LAN2", 1150012, NULL),
               QUARNPLATFORM_ERROR_NULL_POINTER);
  ViInt32 detection = 7;
  CHECK_STATUS(QuarnPlatform_GetAttributeViInt32(vi, "LAN0-LAN2", 1150012, &detection),
               QUARNPLATFORM_ERROR_BADLY_FORMED_SELECTOR);
  CHECK(detection == 7);

  /* One chassis: the empty selector names it; a two-level pattern needs the second level. */
  char model[kName], named[kName];
  CHECK_STATUS(QuarnPlatform_GetAttributeViString(vi, "", 1150048, kName, model), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_GetAttributeViString(vi, Named(names->chassis), 1150048, kName, named),
               VI_SUCCESS);
  CHECK_TEXT(model, named);
  ViReal64 speed = 0;
  CHECK_STATUS(QuarnPlatform_GetAttributeViReal64(vi, "", 1150060, &speed),
               QUARNPLATFORM_ERROR_INVALID_NUMBER_OF_LEVELS);
  CHECK_STATUS(QuarnPlatform_GetAttributeViReal64(vi, Named(names->chassis), 1150060, &speed),
               QUARNPLATFORM_ERROR_INVALID_NUMBER_OF_LEVELS);
  ViInt32 count = -1;
  CHECK_STATUS(QuarnPlatform_GetAttributeViInt32(vi, "", 1950001, &count), VI_SUCCESS);
  CHECK(count == 0);
  CHECK_STATUS(QuarnPlatform_GetAttributeViInt32(vi, "", 1950015, &count), VI_SUCCESS);
  CHECK(count == 0);
}

/* A setter writes every item a list or a range names, and nothing when the selector does not
 * resolve; a getter refuses the range. */
static void SetterOverSeveralItems(ViSession vi) {
  ViReal64 delay = 0;
  CHECK_STATUS(QuarnPlatform_SetAttributeViReal64(vi, "LAN0-LAN1", 1150083, 0.5), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_GetAttributeViReal64(vi, "LAN1", 1150083, &delay), VI_SUCCESS);
  CHECK(delay == 0.5);
  CHECK_STATUS(QuarnPlatform_GetAttributeViReal64(vi, "LAN0-LAN1", 1150083, &delay),
               QUARNPLATFORM_ERROR_BADLY_FORMED_SELECTOR);
  CHECK_STATUS(QuarnPlatform_SetAttributeViReal64(vi, "LAN0,NO_SUCH_SOURCE,LAN1", 1150083, 0.25),
               QUARNPLATFORM_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER);
  CHECK_STATUS(QuarnPlatform_GetAttributeViReal64(vi, "LAN0", 1150083, &delay), VI_SUCCESS);
  CHECK(delay == 0.5);
  CHECK_STATUS(QuarnPlatform_SetAttributeViReal64(vi, "LAN1,LAN0", 1150083, 0.25), VI_SUCCESS);
  CHECK_STATUS(QuarnPlatform_GetAttributeViReal64(vi, "LAN0", 1150083, &delay), VI_SUCCESS);
  CHECK(delay == 0.25);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: attribute_walk CONTROLLER-SIM-PROGRAM\n");
    return 2;
  }
  DriverPrefixAndBuffers();
  WithoutASession();

  SimProcess sim = {0, ""};
  if (!CHECK(SimStart(&sim, argv[1]))) return HarnessReport();
  WalkAttributes(sim.resource, "", false);
  WalkAttributes("PXI0::CHASSIS", "Simulate=true", true);

  ViSession vi = VI_NULL;
  char resource[64];
  snprintf(resource, sizeof resource, "%s", sim.resource);
  if (CHECK_STATUS(QuarnPlatform_init(resource, VI_FALSE, VI_FALSE, &vi), VI_SUCCESS)) {
    Names names;
    memset(&names, 0, sizeof names);
    FindNames(vi, &names);
    TableRefusals(vi);
    NullValuePointers(vi);
    Selectors(vi, &names);
    SetterOverSeveralItems(vi);
    CHECK_STATUS(QuarnPlatform_close(vi), VI_SUCCESS);
  }
  SimStop(&sim);
  return HarnessReport();
}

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
 * is returned in place of the copy's result. Text is UTF-8 both ways: a text argument that is
 * not UTF-8 is refused with 0xBFFA0010, as is a real that is NaN or an infinity. A selector that
 * names no instance (" ", "[]", ",,,") is badly formed (0xBFFA0066) for a read and for a function
 * that acts on one instance; a write, or a function that acts on every instance named, then does
 * nothing and returns 0.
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

/* The text of a status ("" for one the driver does not know); vi may be VI_NULL. A null message
 * buffer writes nothing and returns the text's length plus one. */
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

/* ==== LxiSync and driver-specific functions, attributes =========================================
 * A function with a selector acts on the repeated-capability instances it names ("CHASSIS:BUS1",
 * "LAN0,LAN1", "[a,b]:x", "EVENT0-EVENT3"). Functions that configure or add act on every
 * instance, in selector order, and stop at the first status that is not 0; those that read act
 * on the first instance only and refuse ranges. */

/* ---- LxiSync functions ----------------------------------------------------------------------- */

QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_AddArmAlarm(ViSession vi, ViConstString name);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_AddArmSource(ViSession vi, ViConstString name);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_AddEvent(ViSession vi, ViConstString name);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_AddTriggerAlarm(ViSession vi,
                                                                    ViConstString name);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_AddTriggerSource(ViSession vi,
                                                                     ViConstString name);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_RemoveArmAlarm(ViSession vi,
                                                                   ViConstString name);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_RemoveArmSource(ViSession vi,
                                                                    ViConstString name);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_RemoveEvent(ViSession vi, ViConstString name);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_RemoveTriggerAlarm(ViSession vi,
                                                                       ViConstString name);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_RemoveTriggerSource(ViSession vi,
                                                                        ViConstString name);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_RemoveAllCustomArmAlarms(ViSession vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_RemoveAllCustomArmSources(ViSession vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_RemoveAllCustomEvents(ViSession vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_RemoveAllCustomTriggerSources(ViSession vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_RemoveAllTriggerAlarms(ViSession vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_DisableAllArmAlarms(ViSession vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_DisableAllArmSources(ViSession vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_DisableAllEvents(ViSession vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_DisableAllTriggerAlarms(ViSession vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_ClearEventLog(ViSession vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_GetNextEventLogEntry(ViSession vi,
                                                                         ViInt32 bufferSize,
                                                                         ViChar entry[]);
/* Names by 1-based index. */
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_GetArmAlarmName(ViSession vi, ViInt32 index,
                                                                    ViInt32 bufferSize,
                                                                    ViChar name[]);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_GetArmSourceName(ViSession vi, ViInt32 index,
                                                                     ViInt32 bufferSize,
                                                                     ViChar name[]);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_GetEventName(ViSession vi, ViInt32 index,
                                                                 ViInt32 bufferSize,
                                                                 ViChar name[]);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_GetTriggerAlarmName(ViSession vi,
                                                                        ViInt32 index,
                                                                        ViInt32 bufferSize,
                                                                        ViChar name[]);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_GetTriggerSourceName(ViSession vi,
                                                                         ViInt32 index,
                                                                         ViInt32 bufferSize,
                                                                         ViChar name[]);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_GetSystemTime(ViSession vi,
                                                                  ViReal64* timeSeconds,
                                                                  ViReal64* timeFractional);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_ConfigureArmAlarm(
    ViSession vi, ViConstString alarmName, ViBoolean enabled, ViReal64 timeSeconds,
    ViReal64 timeFraction, ViReal64 period, ViInt32 repeatCount);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_ConfigureArmSource(ViSession vi,
                                                                       ViConstString sourceName,
                                                                       ViBoolean enabled,
                                                                       ViInt32 detection);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_ConfigureEvent(
    ViSession vi, ViConstString eventName, ViInt32 driveMode, ViConstString source,
    ViConstString destinationPath, ViInt32 slope);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_ConfigureTriggerAlarm(
    ViSession vi, ViConstString alarmName, ViReal64 timeSeconds, ViReal64 timeFraction,
    ViReal64 period, ViInt32 repeatCount);
QUARNPLATFORM_API ViStatus QuarnPlatform_IviLxiSync_ConfigureTriggerSource(
    ViSession vi, ViConstString sourceName, ViReal64 delay, ViInt32 detection);

/* ---- driver-specific functions --------------------------------------------------------------- */

QUARNPLATFORM_API ViStatus QuarnPlatform_AlarmConfigure(ViSession vi, ViBoolean enabled,
                                                        ViReal64 timeSeconds,
                                                        ViReal64 timeFraction, ViReal64 period,
                                                        ViInt32 repeatCount);
QUARNPLATFORM_API ViStatus QuarnPlatform_ArmSourcesDisableAll(ViSession vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_SendSoftwareArm(ViSession vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_SendSoftwareTrigger(ViSession vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_EventsDisableAll(ViSession vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_SendSoftwareEvent(ViSession vi,
                                                           ViConstString destinationPath,
                                                           ViInt32 slope, ViReal64 timeSeconds,
                                                           ViReal64 timeFraction);
QUARNPLATFORM_API ViStatus QuarnPlatform_EventLogClear(ViSession vi);
QUARNPLATFORM_API ViStatus QuarnPlatform_EventLogGetNextEntry(ViSession vi, ViInt32 bufferSize,
                                                              ViChar entry[]);
QUARNPLATFORM_API ViStatus QuarnPlatform_GetSystemTime(ViSession vi, ViReal64* timeSeconds,
                                                       ViReal64* timeFractional);
QUARNPLATFORM_API ViStatus QuarnPlatform_SetSystemTime(ViSession vi, ViReal64 timeSeconds,
                                                       ViReal64 timeFractional);
QUARNPLATFORM_API ViStatus QuarnPlatform_GetChassisName(ViSession vi, ViInt32 index,
                                                        ViInt32 bufferSize, ViChar name[]);
QUARNPLATFORM_API ViStatus QuarnPlatform_ArmSourceConfigure(ViSession vi,
                                                            ViConstString sourceName,
                                                            ViBoolean enabled, ViInt32 detection);
QUARNPLATFORM_API ViStatus QuarnPlatform_TriggerSourceConfigure(ViSession vi,
                                                                ViConstString sourceName,
                                                                ViReal64 delay,
                                                                ViInt32 detection);
QUARNPLATFORM_API ViStatus QuarnPlatform_EventConfigure(ViSession vi, ViConstString eventName,
                                                        ViInt32 driveMode, ViConstString source,
                                                        ViConstString destinationPath,
                                                        ViInt32 slope);
QUARNPLATFORM_API ViStatus QuarnPlatform_RouteAdd(ViSession vi, ViConstString chassisName,
                                                  ViConstString routeName,
                                                  ViConstString sourceBus,
                                                  ViConstString destinationBus,
                                                  ViConstString sourceLine,
                                                  ViConstString destinationLine);
QUARNPLATFORM_API ViStatus QuarnPlatform_RouteRemove(ViSession vi, ViConstString chassisName,
                                                     ViConstString routeName);
QUARNPLATFORM_API ViStatus QuarnPlatform_RouteRemoveAll(ViSession vi, ViConstString chassisName);
/* Names by 1-based index within the chassis (or, for lines, the "CHASSIS:BUS") selected. */
QUARNPLATFORM_API ViStatus QuarnPlatform_GetBusName(ViSession vi, ViConstString chassisName,
                                                    ViInt32 index, ViInt32 bufferSize,
                                                    ViChar name[]);
QUARNPLATFORM_API ViStatus QuarnPlatform_GetSlotName(ViSession vi, ViConstString chassisName,
                                                     ViInt32 index, ViInt32 bufferSize,
                                                     ViChar name[]);
QUARNPLATFORM_API ViStatus QuarnPlatform_GetFanName(ViSession vi, ViConstString chassisName,
                                                    ViInt32 index, ViInt32 bufferSize,
                                                    ViChar name[]);
QUARNPLATFORM_API ViStatus QuarnPlatform_GetPowerLineName(ViSession vi,
                                                          ViConstString chassisName,
                                                          ViInt32 index, ViInt32 bufferSize,
                                                          ViChar name[]);
QUARNPLATFORM_API ViStatus QuarnPlatform_GetTemperatureName(ViSession vi,
                                                            ViConstString chassisName,
                                                            ViInt32 index, ViInt32 bufferSize,
                                                            ViChar name[]);
QUARNPLATFORM_API ViStatus QuarnPlatform_GetRouteName(ViSession vi, ViConstString chassisName,
                                                      ViInt32 index, ViInt32 bufferSize,
                                                      ViChar name[]);
QUARNPLATFORM_API ViStatus QuarnPlatform_GetLineName(ViSession vi, ViConstString busName,
                                                     ViInt32 index, ViInt32 bufferSize,
                                                     ViChar name[]);
QUARNPLATFORM_API ViStatus QuarnPlatform_GetEeprom(ViSession vi, ViConstString chassisName,
                                                   ViConstString name, ViConstString addressInfo,
                                                   ViInt32 bufferSize, ViChar eeprom[]);
QUARNPLATFORM_API ViStatus QuarnPlatform_SMBusOperation(
    ViSession vi, ViConstString chassisName, ViConstString name, ViConstString addressInfo,
    ViInt32 protocol, ViInt32 address, ViInt32 command, ViBoolean packetErrorCode,
    ViConstString writeBuffer, ViInt32 readBufferSize, ViChar readBuffer[]);

/* ---- attributes ------------------------------------------------------------------------------
 * Read and written by id with the accessor of the attribute's type. An attribute of a repeated
 * capability takes the selector of its instance(s) (noted beside its id); the others ignore it.
 * No attribute has the type ViSession: those two accessors always fail. */

QUARNPLATFORM_API ViStatus QuarnPlatform_GetAttributeViInt32(ViSession vi,
                                                             ViConstString repCapIdentifier,
                                                             ViAttr attributeId,
                                                             ViInt32* attributeValue);
QUARNPLATFORM_API ViStatus QuarnPlatform_GetAttributeViReal64(ViSession vi,
                                                              ViConstString repCapIdentifier,
                                                              ViAttr attributeId,
                                                              ViReal64* attributeValue);
QUARNPLATFORM_API ViStatus QuarnPlatform_GetAttributeViBoolean(ViSession vi,
                                                               ViConstString repCapIdentifier,
                                                               ViAttr attributeId,
                                                               ViBoolean* attributeValue);
QUARNPLATFORM_API ViStatus QuarnPlatform_GetAttributeViSession(ViSession vi,
                                                               ViConstString repCapIdentifier,
                                                               ViAttr attributeId,
                                                               ViSession* attributeValue);
QUARNPLATFORM_API ViStatus QuarnPlatform_GetAttributeViString(ViSession vi,
                                                              ViConstString repCapIdentifier,
                                                              ViAttr attributeId,
                                                              ViInt32 bufferSize,
                                                              ViChar attributeValue[]);
QUARNPLATFORM_API ViStatus QuarnPlatform_SetAttributeViInt32(ViSession vi,
                                                             ViConstString repCapIdentifier,
                                                             ViAttr attributeId,
                                                             ViInt32 attributeValue);
QUARNPLATFORM_API ViStatus QuarnPlatform_SetAttributeViReal64(ViSession vi,
                                                              ViConstString repCapIdentifier,
                                                              ViAttr attributeId,
                                                              ViReal64 attributeValue);
QUARNPLATFORM_API ViStatus QuarnPlatform_SetAttributeViBoolean(ViSession vi,
                                                               ViConstString repCapIdentifier,
                                                               ViAttr attributeId,
                                                               ViBoolean attributeValue);
QUARNPLATFORM_API ViStatus QuarnPlatform_SetAttributeViSession(ViSession vi,
                                                               ViConstString repCapIdentifier,
                                                               ViAttr attributeId,
                                                               ViSession attributeValue);
QUARNPLATFORM_API ViStatus QuarnPlatform_SetAttributeViString(ViSession vi,
                                                              ViConstString repCapIdentifier,
                                                              ViAttr attributeId,
                                                              ViConstString attributeValue);

/* The attribute ids, with each one's type, access and the repeated capabilities its selector
 * names. */
#define QUARNPLATFORM_ATTR_RANGE_CHECK                              1050002U /* ViBoolean, read-write */
#define QUARNPLATFORM_ATTR_QUERY_INSTRUMENT_STATUS                  1050003U /* ViBoolean, read-write */
#define QUARNPLATFORM_ATTR_CACHE                                    1050004U /* ViBoolean, read-write */
#define QUARNPLATFORM_ATTR_SIMULATE                                 1050005U /* ViBoolean, read-write */
#define QUARNPLATFORM_ATTR_RECORD_COERCIONS                         1050006U /* ViBoolean, read-write */
#define QUARNPLATFORM_ATTR_DRIVER_SETUP                             1050007U /* ViString, read-only */
#define QUARNPLATFORM_ATTR_INTERCHANGE_CHECK                        1050021U /* ViBoolean, read-write */
#define QUARNPLATFORM_ATTR_SPECIFIC_DRIVER_PREFIX                   1050302U /* ViString, read-only */
#define QUARNPLATFORM_ATTR_IO_RESOURCE_DESCRIPTOR                   1050304U /* ViString, read-only */
#define QUARNPLATFORM_ATTR_LOGICAL_NAME                             1050305U /* ViString, read-only */
#define QUARNPLATFORM_ATTR_SUPPORTED_INSTRUMENT_MODELS              1050327U /* ViString, read-only */
#define QUARNPLATFORM_ATTR_GROUP_CAPABILITIES                       1050401U /* ViString, read-only */
#define QUARNPLATFORM_ATTR_INSTRUMENT_FIRMWARE_REVISION             1050510U /* ViString, read-only */
#define QUARNPLATFORM_ATTR_INSTRUMENT_MANUFACTURER                  1050511U /* ViString, read-only */
#define QUARNPLATFORM_ATTR_INSTRUMENT_MODEL                         1050512U /* ViString, read-only */
#define QUARNPLATFORM_ATTR_SPECIFIC_DRIVER_VENDOR                   1050513U /* ViString, read-only */
#define QUARNPLATFORM_ATTR_SPECIFIC_DRIVER_DESCRIPTION              1050514U /* ViString, read-only */
#define QUARNPLATFORM_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION 1050515U /* ViInt32, read-only */
#define QUARNPLATFORM_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MINOR_VERSION 1050516U /* ViInt32, read-only */
#define QUARNPLATFORM_ATTR_SPECIFIC_DRIVER_REVISION                 1050551U /* ViString, read-only */
#define QUARNPLATFORM_ATTR_LXISYNC_ARM_ALARM_COUNT                  1950001U /* ViInt32, read-only */
#define QUARNPLATFORM_ATTR_LXISYNC_ARM_ALARM_ENABLED                1950002U /* ViBoolean, read-write, selector ArmAlarm */
#define QUARNPLATFORM_ATTR_LXISYNC_ARM_ALARM_PERIOD                 1950003U /* ViReal64, read-write, selector ArmAlarm */
#define QUARNPLATFORM_ATTR_LXISYNC_ARM_ALARM_REPEAT_COUNT           1950004U /* ViInt32, read-write, selector ArmAlarm */
#define QUARNPLATFORM_ATTR_LXISYNC_ARM_ALARM_TIME_FRACTION          1950005U /* ViReal64, read-write, selector ArmAlarm */
#define QUARNPLATFORM_ATTR_LXISYNC_ARM_ALARM_TIME_SECONDS           1950006U /* ViReal64, read-write, selector ArmAlarm */
#define QUARNPLATFORM_ATTR_LXISYNC_ARM_COUNT                        1950007U /* ViInt32, read-write */
#define QUARNPLATFORM_ATTR_LXISYNC_ARM_DELAY                        1950008U /* ViReal64, read-write */
#define QUARNPLATFORM_ATTR_LXISYNC_ARM_SOURCE_COUNT                 1950009U /* ViInt32, read-only */
#define QUARNPLATFORM_ATTR_LXISYNC_ARM_SOURCE_DETECTION             1950010U /* ViInt32, read-write, selector ArmSource */
#define QUARNPLATFORM_ATTR_LXISYNC_ARM_SOURCE_ENABLED               1950011U /* ViBoolean, read-write, selector ArmSource */
#define QUARNPLATFORM_ATTR_LXISYNC_ARM_SOURCE_EVENT_ID              1950012U /* ViString, read-write, selector ArmSource */
#define QUARNPLATFORM_ATTR_LXISYNC_ARM_SOURCE_FILTER                1950013U /* ViString, read-write, selector ArmSource */
#define QUARNPLATFORM_ATTR_LXISYNC_ARM_SOURCE_OR_ENABLED            1950014U /* ViBoolean, read-write */
#define QUARNPLATFORM_ATTR_LXISYNC_TRIGGER_ALARM_COUNT              1950015U /* ViInt32, read-only */
#define QUARNPLATFORM_ATTR_LXISYNC_TRIGGER_ALARM_ENABLED            1950016U /* ViBoolean, read-write, selector TriggerAlarm */
#define QUARNPLATFORM_ATTR_LXISYNC_TRIGGER_ALARM_PERIOD             1950017U /* ViReal64, read-write, selector TriggerAlarm */
#define QUARNPLATFORM_ATTR_LXISYNC_TRIGGER_ALARM_REPEAT_COUNT       1950018U /* ViInt32, read-write, selector TriggerAlarm */
#define QUARNPLATFORM_ATTR_LXISYNC_TRIGGER_ALARM_TIME_FRACTION      1950019U /* ViReal64, read-write, selector TriggerAlarm */
#define QUARNPLATFORM_ATTR_LXISYNC_TRIGGER_ALARM_TIME_SECONDS       1950020U /* ViReal64, read-write, selector TriggerAlarm */
#define QUARNPLATFORM_ATTR_LXISYNC_TRIGGER_COUNT                    1950021U /* ViInt32, read-write */
#define QUARNPLATFORM_ATTR_LXISYNC_TRIGGER_SOURCE                   1950022U /* ViString, read-write */
#define QUARNPLATFORM_ATTR_LXISYNC_TRIGGER_SOURCE_COUNT             1950023U /* ViInt32, read-only */
#define QUARNPLATFORM_ATTR_LXISYNC_TRIGGER_SOURCE_DELAY             1950024U /* ViReal64, read-write, selector TriggerSource */
#define QUARNPLATFORM_ATTR_LXISYNC_TRIGGER_SOURCE_DETECTION         1950025U /* ViInt32, read-write, selector TriggerSource */
#define QUARNPLATFORM_ATTR_LXISYNC_TRIGGER_SOURCE_EVENT_ID          1950026U /* ViString, read-write, selector TriggerSource */
#define QUARNPLATFORM_ATTR_LXISYNC_TRIGGER_SOURCE_FILTER            1950027U /* ViString, read-write, selector TriggerSource */
#define QUARNPLATFORM_ATTR_LXISYNC_EVENT_COUNT                      1950028U /* ViInt32, read-only */
#define QUARNPLATFORM_ATTR_LXISYNC_EVENT_DESTINATION_PATH           1950029U /* ViString, read-write, selector Event */
#define QUARNPLATFORM_ATTR_LXISYNC_EVENT_DRIVE_MODE                 1950030U /* ViInt32, read-write, selector Event */
#define QUARNPLATFORM_ATTR_LXISYNC_EVENT_SLOPE                      1950031U /* ViInt32, read-write, selector Event */
#define QUARNPLATFORM_ATTR_LXISYNC_EVENT_SOURCE                     1950032U /* ViString, read-write, selector Event */
#define QUARNPLATFORM_ATTR_LXISYNC_EVENT_WIRED_OR_BIAS_MODE         1950033U /* ViInt32, read-write */
#define QUARNPLATFORM_ATTR_LXISYNC_EVENT_LOG_ENABLED                1950034U /* ViBoolean, read-write */
#define QUARNPLATFORM_ATTR_LXISYNC_EVENT_LOG_ENTRY_COUNT            1950035U /* ViInt32, read-only */
#define QUARNPLATFORM_ATTR_LXISYNC_TIME_IS_MASTER                   1950036U /* ViBoolean, read-only */
#define QUARNPLATFORM_ATTR_LXISYNC_TIME_IS_SYNCHRONIZED             1950037U /* ViBoolean, read-only */
#define QUARNPLATFORM_ATTR_LXI_DOMAIN                               1150001U /* ViInt32, read-write */
#define QUARNPLATFORM_ATTR_ARM_SOURCE_DETECTION                     1150012U /* ViInt32, read-write, selector ArmSource */
#define QUARNPLATFORM_ATTR_ARM_SOURCE_ENABLED                       1150013U /* ViBoolean, read-write, selector ArmSource */
#define QUARNPLATFORM_ATTR_ARM_SOURCE_EVENT_ID                      1150014U /* ViString, read-write, selector ArmSource */
#define QUARNPLATFORM_ATTR_ARM_SOURCE_FILTER                        1150015U /* ViString, read-write, selector ArmSource */
#define QUARNPLATFORM_ATTR_EVENT_LOG_ENTRY_COUNT                    1150016U /* ViInt32, read-only */
#define QUARNPLATFORM_ATTR_EVENT_LOG_ENABLED                        1150017U /* ViBoolean, read-write */
#define QUARNPLATFORM_ATTR_EVENT_LOG_OVERFLOW_MODE                  1150018U /* ViInt32, read-write */
#define QUARNPLATFORM_ATTR_EVENT_WIRED_OR_BIAS_MODE                 1150019U /* ViInt32, read-write */
#define QUARNPLATFORM_ATTR_EVENT_DESTINATION_PATH                   1150020U /* ViString, read-write, selector Event */
#define QUARNPLATFORM_ATTR_EVENT_DRIVE_MODE                         1150021U /* ViInt32, read-write, selector Event */
#define QUARNPLATFORM_ATTR_EVENT_SLOPE                              1150022U /* ViInt32, read-write, selector Event */
#define QUARNPLATFORM_ATTR_EVENT_SOURCE                             1150023U /* ViString, read-write, selector Event */
#define QUARNPLATFORM_ATTR_TIME_IS_MASTER                           1150024U /* ViBoolean, read-only */
#define QUARNPLATFORM_ATTR_TIME_IS_SYNCHRONIZED                     1150025U /* ViBoolean, read-only */
#define QUARNPLATFORM_ATTR_TRIGGER_SOURCE                           1150027U /* ViString, read-write */
#define QUARNPLATFORM_ATTR_TRIGGER_SOURCE_DETECTION                 1150035U /* ViInt32, read-write, selector TriggerSource */
#define QUARNPLATFORM_ATTR_TRIGGER_SOURCE_EVENT_ID                  1150036U /* ViString, read-write, selector TriggerSource */
#define QUARNPLATFORM_ATTR_TRIGGER_SOURCE_FILTER                    1150037U /* ViString, read-write, selector TriggerSource */
#define QUARNPLATFORM_ATTR_ALARM_ENABLED                            1150038U /* ViBoolean, read-write */
#define QUARNPLATFORM_ATTR_ALARM_PERIOD                             1150039U /* ViReal64, read-write */
#define QUARNPLATFORM_ATTR_ALARM_REPEAT_COUNT                       1150040U /* ViInt32, read-write */
#define QUARNPLATFORM_ATTR_ALARM_TIME_FRACTION                      1150041U /* ViReal64, read-write */
#define QUARNPLATFORM_ATTR_ALARM_TIME_SECONDS                       1150042U /* ViReal64, read-write */
#define QUARNPLATFORM_ATTR_ARM_LINES                                1150043U /* ViString, read-write */
#define QUARNPLATFORM_ATTR_TRIGGER_LINES                            1150044U /* ViString, read-write */
#define QUARNPLATFORM_ATTR_CHASSIS_COUNT                            1150045U /* ViInt32, read-only */
#define QUARNPLATFORM_ATTR_CHASSIS_BACKPLANE_SERIAL_NUMBER          1150046U /* ViString, read-only, selector Chassis */
#define QUARNPLATFORM_ATTR_CHASSIS_FIRMWARE_REVISION                1150047U /* ViString, read-only, selector Chassis */
#define QUARNPLATFORM_ATTR_CHASSIS_MODEL                            1150048U /* ViString, read-only, selector Chassis */
#define QUARNPLATFORM_ATTR_CHASSIS_LINK_CONFIGURATION               1150049U /* ViInt32, read-write, selector Chassis */
#define QUARNPLATFORM_ATTR_CHASSIS_REMOTE_INHIBIT                   1150050U /* ViBoolean, read-write, selector Chassis */
#define QUARNPLATFORM_ATTR_CHASSIS_REVISION                         1150051U /* ViString, read-only, selector Chassis */
#define QUARNPLATFORM_ATTR_CHASSIS_SERIAL_NUMBER                    1150052U /* ViString, read-only, selector Chassis */
#define QUARNPLATFORM_ATTR_CHASSIS_VENDOR                           1150053U /* ViString, read-only, selector Chassis */
#define QUARNPLATFORM_ATTR_BUS_COUNT                                1150054U /* ViInt32, read-only, selector Chassis */
#define QUARNPLATFORM_ATTR_LINE_COUNT                               1150055U /* ViInt32, read-only, selector Chassis:Bus */
#define QUARNPLATFORM_ATTR_LINE_RESERVED                            1150056U /* ViBoolean, read-write, selector Chassis:Bus:Line */
#define QUARNPLATFORM_ATTR_FAN_COUNT                                1150057U /* ViInt32, read-only, selector Chassis */
#define QUARNPLATFORM_ATTR_FAN_MAX_PWM_DUTY_CYCLE                   1150058U /* ViReal64, read-write, selector Chassis:Fan */
#define QUARNPLATFORM_ATTR_FAN_MIN_PWM_DUTY_CYCLE                   1150059U /* ViReal64, read-write, selector Chassis:Fan */
#define QUARNPLATFORM_ATTR_FAN_SPEED                                1150060U /* ViReal64, read-only, selector Chassis:Fan */
#define QUARNPLATFORM_ATTR_FAN_SPEED_LIMIT                          1150061U /* ViReal64, read-write, selector Chassis:Fan */
#define QUARNPLATFORM_ATTR_FAN_SPEED_TARGET                         1150062U /* ViReal64, read-write, selector Chassis:Fan */
#define QUARNPLATFORM_ATTR_FAN_SPEED_MODE                           1150063U /* ViInt32, read-write, selector Chassis:Fan */
#define QUARNPLATFORM_ATTR_POWER_LINE_COUNT                         1150064U /* ViInt32, read-only, selector Chassis */
#define QUARNPLATFORM_ATTR_POWER_LINE_VOLTAGE                       1150065U /* ViReal64, read-only, selector Chassis:PowerLine */
#define QUARNPLATFORM_ATTR_POWER_LINE_VOLTAGE_LIMIT                 1150066U /* ViReal64, read-write, selector Chassis:PowerLine */
#define QUARNPLATFORM_ATTR_POWER_LINE_VOLTAGE_TARGET                1150067U /* ViReal64, read-write, selector Chassis:PowerLine */
#define QUARNPLATFORM_ATTR_TEMPERATURE_COUNT                        1150068U /* ViInt32, read-only, selector Chassis */
#define QUARNPLATFORM_ATTR_TEMPERATURE_LIMIT                        1150069U /* ViReal64, read-write, selector Chassis:Temperature */
#define QUARNPLATFORM_ATTR_TEMPERATURE_TARGET                       1150070U /* ViReal64, read-write, selector Chassis:Temperature */
#define QUARNPLATFORM_ATTR_TEMPERATURE                              1150071U /* ViReal64, read-only, selector Chassis:Temperature */
#define QUARNPLATFORM_ATTR_SLOT_COUNT                               1150072U /* ViInt32, read-only, selector Chassis */
#define QUARNPLATFORM_ATTR_SLOT_FIRMWARE_REVISION                   1150073U /* ViString, read-only, selector Chassis:Slot */
#define QUARNPLATFORM_ATTR_SLOT_MODEL                               1150074U /* ViString, read-only, selector Chassis:Slot */
#define QUARNPLATFORM_ATTR_SLOT_TYPE                                1150075U /* ViInt32, read-only, selector Chassis:Slot */
#define QUARNPLATFORM_ATTR_SLOT_VENDOR                              1150076U /* ViString, read-only, selector Chassis:Slot */
#define QUARNPLATFORM_ATTR_SLOT_SERIAL_NUMBER                       1150077U /* ViString, read-only, selector Chassis:Slot */
#define QUARNPLATFORM_ATTR_ROUTE_COUNT                              1150078U /* ViInt32, read-only, selector Chassis */
#define QUARNPLATFORM_ATTR_ROUTE_DESTINATION_BUS                    1150079U /* ViString, read-only, selector Chassis:Route */
#define QUARNPLATFORM_ATTR_ROUTE_DESTINATION_LINE                   1150080U /* ViString, read-only, selector Chassis:Route */
#define QUARNPLATFORM_ATTR_ROUTE_SOURCE_BUS                         1150081U /* ViString, read-only, selector Chassis:Route */
#define QUARNPLATFORM_ATTR_ROUTE_SOURCE_LINE                        1150082U /* ViString, read-only, selector Chassis:Route */
#define QUARNPLATFORM_ATTR_TRIGGER_SOURCE_DELAY                     1150083U /* ViReal64, read-write, selector TriggerSource */
#define QUARNPLATFORM_ATTR_EVENT_LIST_OF_SOURCES                    1150084U /* ViString, read-only */
#define QUARNPLATFORM_ATTR_POWER_LINE_CURRENT                       1150085U /* ViReal64, read-only, selector Chassis:PowerLine */
#define QUARNPLATFORM_ATTR_BOARD_TEMPERATURE                        1150086U /* ViReal64, read-only */
#define QUARNPLATFORM_ATTR_BOARD_TEMPERATURE_UNITS                  1150087U /* ViInt32, read-write */
#define QUARNPLATFORM_ATTR_CHASSIS_COOLING_AIR_DETECTED             1150088U /* ViBoolean, read-only, selector Chassis */
#define QUARNPLATFORM_ATTR_SERIAL_NUMBER                            1150089U /* ViString, read-only */
#define QUARNPLATFORM_ATTR_TIME_AVERAGE_OFFSET_FROM_MASTER          1150090U /* ViReal64, read-only */
#define QUARNPLATFORM_ATTR_TIME_OFFSET_FROM_MASTER                  1150091U /* ViReal64, read-only */
#define QUARNPLATFORM_ATTR_TIME_PTP_DOMAIN                          1150092U /* ViInt32, read-write */
#define QUARNPLATFORM_ATTR_TIME_SYNC_THRESHOLD                      1150093U /* ViInt32, read-write */
#define QUARNPLATFORM_ATTR_TIME_UTC_OFFSET                          1150094U /* ViInt32, read-only */
#define QUARNPLATFORM_ATTR_TIME_SYSTEM_TIME_SOURCE                  1150095U /* ViInt32, read-only */

/* Refusals of the attribute accessors. */
#define QUARNPLATFORM_ERROR_ATTRIBUTE_NOT_SUPPORTED QUARNPLATFORM_STATUS(0xBFFA000C)
#define QUARNPLATFORM_ERROR_ATTRIBUTE_NOT_WRITABLE QUARNPLATFORM_STATUS(0xBFFA000D)
#define QUARNPLATFORM_ERROR_ATTRIBUTE_NOT_READABLE QUARNPLATFORM_STATUS(0xBFFA000E)
#define QUARNPLATFORM_ERROR_INVALID_ATTRIBUTE_TYPE QUARNPLATFORM_STATUS(0xBFFA0015)

/* ==== end of the LxiSync and driver-specific block ============================================ */

#ifdef __cplusplus
}
#endif

#endif /* QUARNPLATFORM_QUARNPLATFORM_H */

// The IVI LxiSync functions of the C interface: each calls one method of an IVI LxiSync interface,
// on the session's driver object or on the items a selector names. What the driver supports of
// them is the object interface's business (adding and removing answers "not supported").

#include "QuarnPlatform/QuarnPlatform.h"
#include "QuarnPlatform/QuarnPlatformLib.h"
#include "capi/c_values.h"
#include "capi/export_calls.h"
#include "capi/status_map.h"

namespace {

template <class I>
ViStatus CallNamed(ViSession vi, HRESULT (I::*method)(BSTR), ViConstString name) {
  return OnRoot<I>(vi, [&](I* object) {
    Bstr text = ToBstr(name, "Name");
    return MapHresultToStatus(vi, (object->*method)(text.Get()));
  });
}

// Serves argument-free methods of a collection or of the event log, with the HRESULT mapped on the
// session.
template <class I>
ViStatus Call(ViSession vi, HRESULT (I::*method)()) {
  return OnRoot<I>(vi, [&](I* object) { return MapHresultToStatus(vi, (object->*method)()); });
}

template <class I>
ViStatus NameAt(ViSession vi, ViInt32 index, ViInt32 bufferSize, ViChar* name) {
  // index goes straight to the driver's get_Name with no check here, so an out-of-range index is
  // answered by the driver's HRESULT; the name is then copied by BufferResult within bufferSize.
  return TextOnRoot<I>(vi, bufferSize, name, [&](I* collection, BSTR* text) {
    return collection->get_Name(index, text);
  });
}

}  // namespace

extern "C" {

ViStatus QuarnPlatform_IviLxiSync_AddArmAlarm(ViSession vi, ViConstString name) {
  return CallNamed(vi, &IIviLxiSyncArmAlarms::Add, name);
}
ViStatus QuarnPlatform_IviLxiSync_AddArmSource(ViSession vi, ViConstString name) {
  return CallNamed(vi, &IIviLxiSyncArmSources::Add, name);
}
ViStatus QuarnPlatform_IviLxiSync_AddEvent(ViSession vi, ViConstString name) {
  return CallNamed(vi, &IIviLxiSyncEvents::Add, name);
}
ViStatus QuarnPlatform_IviLxiSync_AddTriggerAlarm(ViSession vi, ViConstString name) {
  return CallNamed(vi, &IIviLxiSyncTriggerAlarms::Add, name);
}
ViStatus QuarnPlatform_IviLxiSync_AddTriggerSource(ViSession vi, ViConstString name) {
  return CallNamed(vi, &IIviLxiSyncTriggerSources::Add, name);
}

ViStatus QuarnPlatform_IviLxiSync_RemoveArmAlarm(ViSession vi, ViConstString name) {
  return CallNamed(vi, &IIviLxiSyncArmAlarms::Remove, name);
}
ViStatus QuarnPlatform_IviLxiSync_RemoveArmSource(ViSession vi, ViConstString name) {
  return CallNamed(vi, &IIviLxiSyncArmSources::Remove, name);
}
ViStatus QuarnPlatform_IviLxiSync_RemoveEvent(ViSession vi, ViConstString name) {
  return CallNamed(vi, &IIviLxiSyncEvents::Remove, name);
}
ViStatus QuarnPlatform_IviLxiSync_RemoveTriggerAlarm(ViSession vi, ViConstString name) {
  return CallNamed(vi, &IIviLxiSyncTriggerAlarms::Remove, name);
}
ViStatus QuarnPlatform_IviLxiSync_RemoveTriggerSource(ViSession vi, ViConstString name) {
  return CallNamed(vi, &IIviLxiSyncTriggerSources::Remove, name);
}

// The trigger-alarm export calls RemoveAllTriggerAlarms, while the other four call a
// RemoveAllCustom method of their collection.
ViStatus QuarnPlatform_IviLxiSync_RemoveAllCustomArmAlarms(ViSession vi) {
  return Call(vi, &IIviLxiSyncArmAlarms::RemoveAllCustomArmAlarms);
}
ViStatus QuarnPlatform_IviLxiSync_RemoveAllCustomArmSources(ViSession vi) {
  return Call(vi, &IIviLxiSyncArmSources::RemoveAllCustomArmSources);
}
ViStatus QuarnPlatform_IviLxiSync_RemoveAllCustomEvents(ViSession vi) {
  return Call(vi, &IIviLxiSyncEvents::RemoveAllCustomEvents);
}
ViStatus QuarnPlatform_IviLxiSync_RemoveAllCustomTriggerSources(ViSession vi) {
  return Call(vi, &IIviLxiSyncTriggerSources::RemoveAllCustomTriggerSources);
}
ViStatus QuarnPlatform_IviLxiSync_RemoveAllTriggerAlarms(ViSession vi) {
  return Call(vi, &IIviLxiSyncTriggerAlarms::RemoveAllTriggerAlarms);
}

// DisableAll is called on four collections: arm alarms, arm sources, events and trigger alarms.
ViStatus QuarnPlatform_IviLxiSync_DisableAllArmAlarms(ViSession vi) {
  return Call(vi, &IIviLxiSyncArmAlarms::DisableAll);
}
ViStatus QuarnPlatform_IviLxiSync_DisableAllArmSources(ViSession vi) {
  return Call(vi, &IIviLxiSyncArmSources::DisableAll);
}
ViStatus QuarnPlatform_IviLxiSync_DisableAllEvents(ViSession vi) {
  return Call(vi, &IIviLxiSyncEvents::DisableAll);
}
ViStatus QuarnPlatform_IviLxiSync_DisableAllTriggerAlarms(ViSession vi) {
  return Call(vi, &IIviLxiSyncTriggerAlarms::DisableAll);
}

// Clear goes to IIviLxiSyncEventLog of the driver object, with no selector involved.
ViStatus QuarnPlatform_IviLxiSync_ClearEventLog(ViSession vi) {
  return Call(vi, &IIviLxiSyncEventLog::Clear);
}

ViStatus QuarnPlatform_IviLxiSync_GetNextEventLogEntry(ViSession vi, ViInt32 bufferSize,
                                                       ViChar entry[]) {
  // The entry text is copied by TextOnRoot in the same way as the name getters' texts; the lambda
  // captures nothing because the log arrives as its argument.
  return TextOnRoot<IIviLxiSyncEventLog>(
      vi, bufferSize, entry,
      [](IIviLxiSyncEventLog* log, BSTR* text) { return log->GetNextEntry(text); });
}

// Nothing here shifts index; whether it counts from zero or one is up to the driver's get_Name.
ViStatus QuarnPlatform_IviLxiSync_GetArmAlarmName(ViSession vi, ViInt32 index, ViInt32 bufferSize,
                                                  ViChar name[]) {
  return NameAt<IIviLxiSyncArmAlarms>(vi, index, bufferSize, name);
}
ViStatus QuarnPlatform_IviLxiSync_GetArmSourceName(ViSession vi, ViInt32 index, ViInt32 bufferSize,
                                                   ViChar name[]) {
  return NameAt<IIviLxiSyncArmSources>(vi, index, bufferSize, name);
}
ViStatus QuarnPlatform_IviLxiSync_GetEventName(ViSession vi, ViInt32 index, ViInt32 bufferSize,
                                               ViChar name[]) {
  return NameAt<IIviLxiSyncEvents>(vi, index, bufferSize, name);
}
ViStatus QuarnPlatform_IviLxiSync_GetTriggerAlarmName(ViSession vi, ViInt32 index,
                                                      ViInt32 bufferSize, ViChar name[]) {
  return NameAt<IIviLxiSyncTriggerAlarms>(vi, index, bufferSize, name);
}
ViStatus QuarnPlatform_IviLxiSync_GetTriggerSourceName(ViSession vi, ViInt32 index,
                                                       ViInt32 bufferSize, ViChar name[]) {
  return NameAt<IIviLxiSyncTriggerSources>(vi, index, bufferSize, name);
}

// Same helper as for IQuarnPlatformTime, instantiated here for IIviLxiSyncTime.
ViStatus QuarnPlatform_IviLxiSync_GetSystemTime(ViSession vi, ViReal64* timeSeconds,
                                                ViReal64* timeFractional) {
  return SystemTimeOnRoot<IIviLxiSyncTime>(vi, timeSeconds, timeFractional);
}

ViStatus QuarnPlatform_IviLxiSync_ConfigureArmAlarm(ViSession vi, ViConstString alarmName,
                                                    ViBoolean enabled, ViReal64 timeSeconds,
                                                    ViReal64 timeFraction, ViReal64 period,
                                                    ViInt32 repeatCount) {
  // Resolves alarmName with ranges allowed and configures each alarm in selector order. For
  // "A1,A2,A3" where A2 fails, A1 stays configured, A3 is not touched and A2's status is returned;
  // a selector naming nothing answers 0.
  return OnEveryItem(
      vi, alarmName, &GetRepCapItems_ArmAlarm_IIviLxiSyncArmAlarm, [&](IIviLxiSyncArmAlarm* alarm) {
        // ToVariantBool turns the ViBoolean into the COM boolean that the interface takes.
        return MapHresultToStatus(vi, alarm->Configure(ToVariantBool(enabled), timeSeconds,
                                                       timeFraction, period, repeatCount));
      });
}

ViStatus QuarnPlatform_IviLxiSync_ConfigureArmSource(ViSession vi, ViConstString sourceName,
                                                     ViBoolean enabled, ViInt32 detection) {
  // The resolver walks the driver's IQuarnPlatformArmSources collection, then asks each source
  // found for IIviLxiSyncArmSource.
  return OnEveryItem(vi, sourceName, &GetRepCapItems_ArmSource_IIviLxiSyncArmSource,
                     [&](IIviLxiSyncArmSource* source) {
                       return MapHresultToStatus(
                           vi, source->Configure(ToVariantBool(enabled), detection));
                     });
}

ViStatus QuarnPlatform_IviLxiSync_ConfigureEvent(ViSession vi, ViConstString eventName,
                                                 ViInt32 driveMode, ViConstString source,
                                                 ViConstString destinationPath, ViInt32 slope) {
  // The selector is resolved before either text is converted, so a bad selector is reported first.
  return OnEveryItem(
      vi, eventName, &GetRepCapItems_Event_IIviLxiSyncEvent, [&](IIviLxiSyncEvent* event) {
        // The texts are converted again for each event; a refused text is refused at the first
        // event, before any event is configured.
        Bstr sourceText = ToBstr(source, "Source");
        Bstr destinationText = ToBstr(destinationPath, "DestinationPath");
        // Both Bstr objects live until the lambda returns, so the pointers given to Configure stay
        // valid for the whole call.
        return MapHresultToStatus(
            vi, event->Configure(driveMode, sourceText.Get(), destinationText.Get(), slope));
      });
}

ViStatus QuarnPlatform_IviLxiSync_ConfigureTriggerAlarm(ViSession vi, ViConstString alarmName,
                                                        ViReal64 timeSeconds, ViReal64 timeFraction,
                                                        ViReal64 period, ViInt32 repeatCount) {
  // The resolver walks IIviLxiSyncTriggerAlarms; unlike arm alarms, trigger alarms take no enabled
  // flag.
  return OnEveryItem(vi, alarmName, &GetRepCapItems_TriggerAlarm_IIviLxiSyncTriggerAlarm,
                     [&](IIviLxiSyncTriggerAlarm* alarm) {
                       return MapHresultToStatus(
                           vi, alarm->Configure(timeSeconds, timeFraction, period, repeatCount));
                     });
}

ViStatus QuarnPlatform_IviLxiSync_ConfigureTriggerSource(ViSession vi, ViConstString sourceName,
                                                         ViReal64 delay, ViInt32 detection) {
  // The resolver walks IQuarnPlatformTriggerSources and asks each source for
  // IIviLxiSyncTriggerSource; delay and detection go to the driver with no check at this layer.
  return OnEveryItem(vi, sourceName, &GetRepCapItems_TriggerSource_IIviLxiSyncTriggerSource,
                     [&](IIviLxiSyncTriggerSource* source) {
                       return MapHresultToStatus(vi, source->Configure(delay, detection));
                     });
}

}  // extern "C"

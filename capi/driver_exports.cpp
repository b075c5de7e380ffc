// The driver's own functions of the C interface: each calls one method of a driver-specific
// interface, on the session's driver object or on the items a selector names.

#include "QuarnPlatform/QuarnPlatform.h"
#include "QuarnPlatform/QuarnPlatformLib.h"
#include "capi/c_values.h"
#include "capi/export_calls.h"
#include "capi/status_map.h"

namespace {

template <class I>
ViStatus Call(ViSession vi, HRESULT (I::*method)()) {
  // The HRESULT is mapped with vi, so the resulting status is reported for that session.
  return OnRoot<I>(vi, [&](I* object) { return MapHresultToStatus(vi, (object->*method)()); });
}

// The name at a 1-based index of the collection that the first item of the selector answers.
template <class I>
ViStatus ItemNameAt(ViSession vi, ViConstString selector, RepCapResolver<I> resolve, ViInt32 index,
                    ViInt32 bufferSize, ViChar* name) {
  // Only the first item the selector names is used, because there is one output buffer. The index
  // goes to get_Name unchanged, and this code checks no range.
  return OnFirstItem(vi, selector, resolve, [&](I* collection) {
    Bstr text;
    const ViStatus status = MapHresultToStatus(vi, collection->get_Name(index, text.Receive()));
    // The name buffer is written only when the mapped status is not negative. On a failed get_Name
    // the caller's buffer keeps its old contents.
    return BufferResult(status, text.Get(), name, bufferSize);
  });
}

}  // namespace

extern "C" {

// Any non-zero ViBoolean becomes VARIANT_TRUE; for example, enabled = 2 configures the alarm as
// enabled. The other four values go to Configure unchanged.
ViStatus QuarnPlatform_AlarmConfigure(ViSession vi, ViBoolean enabled, ViReal64 timeSeconds,
                                      ViReal64 timeFraction, ViReal64 period, ViInt32 repeatCount) {
  return OnRoot<IQuarnPlatformAlarm>(vi, [&](IQuarnPlatformAlarm* alarm) {
    return MapHresultToStatus(vi, alarm->Configure(ToVariantBool(enabled), timeSeconds,
                                                   timeFraction, period, repeatCount));
  });
}

// These plain actions all go through Call: no arguments, the root object only, and one mapped
// status.
ViStatus QuarnPlatform_ArmSourcesDisableAll(ViSession vi) {
  return Call(vi, &IQuarnPlatformArmSources::DisableAll);
}

ViStatus QuarnPlatform_SendSoftwareArm(ViSession vi) {
  return Call(vi, &IQuarnPlatformArm::SendSoftwareArm);
}

ViStatus QuarnPlatform_SendSoftwareTrigger(ViSession vi) {
  return Call(vi, &IQuarnPlatformTrigger::SendSoftwareTrigger);
}

ViStatus QuarnPlatform_EventsDisableAll(ViSession vi) {
  return Call(vi, &IQuarnPlatformEvents::DisableAll);
}

ViStatus QuarnPlatform_SendSoftwareEvent(ViSession vi, ViConstString destinationPath, ViInt32 slope,
                                         ViReal64 timeSeconds, ViReal64 timeFraction) {
  return OnRoot<IQuarnPlatformEvents>(vi, [&](IQuarnPlatformEvents* events) {
    // The path is converted before SendSoftwareEvent is called. A path that is not UTF-8 therefore
    // throws NotUtf8Text naming DestinationPath and sends nothing. VI_NULL becomes the null BSTR.
    Bstr destination = ToBstr(destinationPath, "DestinationPath");
    // The slope integer is cast to the driver's enum without any check here.
    return MapHresultToStatus(
        vi, events->SendSoftwareEvent(destination.Get(),
                                      static_cast<QuarnPlatformSourceSlopeEnum>(slope), timeSeconds,
                                      timeFraction));
  });
}

ViStatus QuarnPlatform_EventLogClear(ViSession vi) {
  return Call(vi, &IQuarnPlatformEventLog::Clear);
}

ViStatus QuarnPlatform_EventLogGetNextEntry(ViSession vi, ViInt32 bufferSize, ViChar entry[]) {
  // The lambda only adapts GetNextEntry to the text helper's callback form; the helper owns the
  // buffer and size handling.
  return TextOnRoot<IQuarnPlatformEventLog>(
      vi, bufferSize, entry,
      [](IQuarnPlatformEventLog* log, BSTR* text) { return log->GetNextEntry(text); });
}

ViStatus QuarnPlatform_GetSystemTime(ViSession vi, ViReal64* timeSeconds,
                                     ViReal64* timeFractional) {
  // Both output pointers go to the helper as they are; no null check happens in this export.
  return SystemTimeOnRoot<IQuarnPlatformTime>(vi, timeSeconds, timeFractional);
}

ViStatus QuarnPlatform_SetSystemTime(ViSession vi, ViReal64 timeSeconds, ViReal64 timeFractional) {
  return OnRoot<IQuarnPlatformTime>(vi, [&](IQuarnPlatformTime* time) {
    return MapHresultToStatus(vi, time->SetSystemTime(timeSeconds, timeFractional));
  });
}

ViStatus QuarnPlatform_GetChassisName(ViSession vi, ViInt32 index, ViInt32 bufferSize,
                                      ViChar name[]) {
  // The lambda captures index by reference, which holds because the lambda runs inside this call.
  return TextOnRoot<IQuarnPlatformChassiss>(vi, bufferSize, name,
                                            [&](IQuarnPlatformChassiss* chassiss, BSTR* text) {
                                              return chassiss->get_Name(index, text);
                                            });
}

ViStatus QuarnPlatform_ArmSourceConfigure(ViSession vi, ViConstString sourceName, ViBoolean enabled,
                                          ViInt32 detection) {
  // The same enabled and detection values are applied to every arm source the selector names, one
  // Configure call per item.
  return OnEveryItem(
      vi, sourceName, &GetRepCapItems_ArmSource_IQuarnPlatformArmSource,
      [&](IQuarnPlatformArmSource* source) {
        return MapHresultToStatus(
            vi, source->Configure(ToVariantBool(enabled),
                                  static_cast<QuarnPlatformArmSourceDetectionEnum>(detection)));
      });
}

// Mirrors ArmSourceConfigure for trigger sources: one shared delay and detection for every named
// source.
ViStatus QuarnPlatform_TriggerSourceConfigure(ViSession vi, ViConstString sourceName,
                                              ViReal64 delay, ViInt32 detection) {
  return OnEveryItem(
      vi, sourceName, &GetRepCapItems_TriggerSource_IQuarnPlatformTriggerSource,
      [&](IQuarnPlatformTriggerSource* source) {
        return MapHresultToStatus(
            vi, source->Configure(delay,
                                  static_cast<QuarnPlatformTriggerSourceDetectionEnum>(detection)));
      });
}

ViStatus QuarnPlatform_EventConfigure(ViSession vi, ViConstString eventName, ViInt32 driveMode,
                                      ViConstString source, ViConstString destinationPath,
                                      ViInt32 slope) {
  return OnEveryItem(
      vi, eventName, &GetRepCapItems_Event_IQuarnPlatformEvent, [&](IQuarnPlatformEvent* event) {
        // Source is converted before DestinationPath, so when both are not UTF-8 the error names
        // Source. The texts are converted afresh for each event, and a bad text throws at the
        // first event before any Configure call.
        Bstr sourceText = ToBstr(source, "Source");
        Bstr destinationText = ToBstr(destinationPath, "DestinationPath");
        return MapHresultToStatus(
            vi, event->Configure(static_cast<QuarnPlatformEventDriveModeEnum>(driveMode),
                                 sourceText.Get(), destinationText.Get(),
                                 static_cast<QuarnPlatformSourceSlopeEnum>(slope)));
      });
}

ViStatus QuarnPlatform_RouteAdd(ViSession vi, ViConstString chassisName, ViConstString routeName,
                                ViConstString sourceBus, ViConstString destinationBus,
                                ViConstString sourceLine, ViConstString destinationLine) {
  return OnEveryItem(
      vi, chassisName, &GetRepCapItems_Chassis_IQuarnPlatformRoutes,
      [&](IQuarnPlatformRoutes* routes) {
        // The five texts are converted in parameter order before Add. A text that is not UTF-8
        // throws at the first chassis, so no route is added anywhere, and the error names the
        // first bad parameter in that order.
        Bstr route = ToBstr(routeName, "RouteName");
        Bstr fromBus = ToBstr(sourceBus, "SourceBus");
        Bstr toBus = ToBstr(destinationBus, "DestinationBus");
        Bstr fromLine = ToBstr(sourceLine, "SourceLine");
        Bstr toLine = ToBstr(destinationLine, "DestinationLine");
        return MapHresultToStatus(
            vi, routes->Add(route.Get(), fromBus.Get(), toBus.Get(), fromLine.Get(), toLine.Get()));
      });
}

ViStatus QuarnPlatform_RouteRemove(ViSession vi, ViConstString chassisName,
                                   ViConstString routeName) {
  return OnEveryItem(vi, chassisName, &GetRepCapItems_Chassis_IQuarnPlatformRoutes,
                     [&](IQuarnPlatformRoutes* routes) {
                       // The route name is converted per chassis, so a name that is not UTF-8
                       // throws before any Remove call.
                       Bstr route = ToBstr(routeName, "RouteName");
                       return MapHresultToStatus(vi, routes->Remove(route.Get()));
                     });
}

ViStatus QuarnPlatform_RouteRemoveAll(ViSession vi, ViConstString chassisName) {
  // Clears the routes of every chassis the selector names, one RemoveAll call each.
  return OnEveryItem(
      vi, chassisName, &GetRepCapItems_Chassis_IQuarnPlatformRoutes,
      [&](IQuarnPlatformRoutes* routes) { return MapHresultToStatus(vi, routes->RemoveAll()); });
}

ViStatus QuarnPlatform_GetBusName(ViSession vi, ViConstString chassisName, ViInt32 index,
                                  ViInt32 bufferSize, ViChar name[]) {
  // Each Get...Name export differs only in the collection interface the chassis selector resolves
  // to; index, size and buffer pass straight through.
  return ItemNameAt(vi, chassisName, &GetRepCapItems_Chassis_IQuarnPlatformBuss, index, bufferSize,
                    name);
}
ViStatus QuarnPlatform_GetSlotName(ViSession vi, ViConstString chassisName, ViInt32 index,
                                   ViInt32 bufferSize, ViChar name[]) {
  return ItemNameAt(vi, chassisName, &GetRepCapItems_Chassis_IQuarnPlatformSlots, index, bufferSize,
                    name);
}
ViStatus QuarnPlatform_GetFanName(ViSession vi, ViConstString chassisName, ViInt32 index,
                                  ViInt32 bufferSize, ViChar name[]) {
  return ItemNameAt(vi, chassisName, &GetRepCapItems_Chassis_IQuarnPlatformFans, index, bufferSize,
                    name);
}
ViStatus QuarnPlatform_GetPowerLineName(ViSession vi, ViConstString chassisName, ViInt32 index,
                                        ViInt32 bufferSize, ViChar name[]) {
  return ItemNameAt(vi, chassisName, &GetRepCapItems_Chassis_IQuarnPlatformPowerLines, index,
                    bufferSize, name);
}
ViStatus QuarnPlatform_GetTemperatureName(ViSession vi, ViConstString chassisName, ViInt32 index,
                                          ViInt32 bufferSize, ViChar name[]) {
  return ItemNameAt(vi, chassisName, &GetRepCapItems_Chassis_IQuarnPlatformTemperatures, index,
                    bufferSize, name);
}
ViStatus QuarnPlatform_GetRouteName(ViSession vi, ViConstString chassisName, ViInt32 index,
                                    ViInt32 bufferSize, ViChar name[]) {
  return ItemNameAt(vi, chassisName, &GetRepCapItems_Chassis_IQuarnPlatformRoutes, index,
                    bufferSize, name);
}
// Here the selector names a bus of a chassis rather than a chassis, and lines are the collection
// that is read.
ViStatus QuarnPlatform_GetLineName(ViSession vi, ViConstString busName, ViInt32 index,
                                   ViInt32 bufferSize, ViChar name[]) {
  return ItemNameAt(vi, busName, &GetRepCapItems_ChassisBus_IQuarnPlatformLines, index, bufferSize,
                    name);
}

ViStatus QuarnPlatform_GetEeprom(ViSession vi, ViConstString chassisName, ViConstString name,
                                 ViConstString addressInfo, ViInt32 bufferSize, ViChar eeprom[]) {
  // Only the first named chassis is read, because its contents fill one caller buffer.
  return OnFirstItem(vi, chassisName, &GetRepCapItems_Chassis_IQuarnPlatformChassis,
                     [&](IQuarnPlatformChassis* chassis) {
                       // Both texts are converted before GetEeprom, so a text that is not UTF-8
                       // ends the call with no read. Name is converted first, so it is the
                       // parameter reported when both are bad.
                       Bstr nameText = ToBstr(name, "Name");
                       Bstr address = ToBstr(addressInfo, "AddressInfo");
                       Bstr contents;
                       const ViStatus status = MapHresultToStatus(
                           vi,
                           chassis->GetEeprom(nameText.Get(), address.Get(), contents.Receive()));
                       // The eeprom buffer is written only when the mapped status is not negative,
                       // and a warning from GetEeprom is returned in place of the copy's result.
                       return BufferResult(status, contents.Get(), eeprom, bufferSize);
                     });
}

ViStatus QuarnPlatform_SMBusOperation(ViSession vi, ViConstString chassisName, ViConstString name,
                                      ViConstString addressInfo, ViInt32 protocol, ViInt32 address,
                                      ViInt32 command, ViBoolean packetErrorCode,
                                      ViConstString writeBuffer, ViInt32 readBufferSize,
                                      ViChar readBuffer[]) {
  // Runs on the first named chassis only, because there is one read buffer.
  return OnFirstItem(
      vi, chassisName, &GetRepCapItems_Chassis_IQuarnPlatformChassis,
      [&](IQuarnPlatformChassis* chassis) {
        Bstr nameText = ToBstr(name, "Name");
        Bstr addressText = ToBstr(addressInfo, "AddressInfo");
        // The write data is passed as text. VI_NULL becomes the null BSTR, and data that is not
        // UTF-8 throws before the operation runs.
        Bstr written = ToBstr(writeBuffer, "WriteBuffer");
        Bstr read;
        // The protocol integer is cast to the driver's enum without a check here. The packet error
        // flag follows the ViBoolean rule, where any non-zero value is true.
        const ViStatus status = MapHresultToStatus(
            vi, chassis->SMBusOperation(nameText.Get(), addressText.Get(),
                                        static_cast<QuarnPlatformSMBusProtocolEnum>(protocol),
                                        address, command, ToVariantBool(packetErrorCode),
                                        written.Get(), read.Receive()));
        // The read data reaches readBuffer only when the mapped status is not negative.
        return BufferResult(status, read.Get(), readBuffer, readBufferSize);
      });
}

}  // extern "C"

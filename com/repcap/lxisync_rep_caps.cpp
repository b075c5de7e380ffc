/*
 * Connects the IVI LxiSync alarm, arm-source, trigger-source and event members to the platform's
 * implementation objects. Each driver-specific member hands a lambda to OnAlarm, OnSource or
 * OnEvent. That helper runs it inside Guarded on the platform's alarm, or on the collection item
 * named by GetPhysicalName, where ReadProperty or WriteProperty moves one value. The IVI source
 * and event members first range-check their LONG enumeration arguments and report bad ones through
 * ReportInvalidValue. They then reach the same-named driver-specific member through CallOwn, and
 * their enumeration getters go through CheckedGet. The RepCapAlarm members are defined here and
 * explicitly instantiated for both alarm classes.
 */
#include "com/repcap/lxisync_rep_caps.h"

#include "lxisync/imp_platform_alarm.h"
#include "lxisync/imp_platform_arm.h"
#include "lxisync/imp_platform_events.h"
#include "lxisync/imp_platform_trigger.h"

namespace {

// An IVI enumeration value checked against first..last.
bool InRange(LONG value, LONG first, LONG last) { return value >= first && value <= last; }

// The IVI get of an enumeration: the driver-specific get into a local, its value passed on only
// when it is one the IVI enumeration has.
template <class Enum, class Node, class Get>
HRESULT CheckedGet(Node* node, Get get, std::string_view method, LONG last, LONG* val) {
  // Value-initialised so the range check never reads an indeterminate value; *val is written only
  // after both the call and the check pass, so on either failure the caller's variable is left as
  // it was.
  Enum value{};
  // get is the caller's lambda, which reaches the driver-specific getter through CallOwn and so
  // returns that getter's HRESULT.
  HRESULT hr = get(&value);
  if (FAILED(hr)) return hr;
  // Negative values fail too. Example: the trigger source passes last 1, so a stored detection of
  // 2 gives InRange(2, 0, 1) false and ReportInvalidValue("get_Detection", "val", 2) is returned
  // instead of the value.
  if (!InRange(static_cast<LONG>(value), 0, last))
    return node->ReportInvalidValue(method, "val", static_cast<LONG>(value));
  *val = static_cast<LONG>(value);
  // Returns the getter's own success code rather than S_OK, so any non-failure code it gave
  // reaches the caller.
  return hr;
}

}  // namespace

// ---- alarms

template <class Self>
template <class Body>
HRESULT RepCapAlarm<Self>::OnAlarm(Body&& body) {
  // this-> is needed because Guarded lives in the dependent base _RepCap<Self>. Both alarm classes
  // reach the same platform.alarm, so an arm-alarm put is visible through the trigger alarm.
  // Whatever the body returns is dropped; the HRESULT is Guarded's.
  return this->Guarded([&](LibPlatform& platform) { body(*platform.alarm); });
}

// Every alarm getter and setter below is one property access on the shared alarm; ReadProperty
// fills the COM out value, and WriteProperty stores the COM argument.
template <class Self>
HRESULT RepCapAlarm<Self>::Alarm_get_Enabled(VARIANT_BOOL* val) {
  return OnAlarm([&](LibPlatformAlarm& alarm) { ReadProperty(alarm.Enabled, val); });
}
template <class Self>
HRESULT RepCapAlarm<Self>::Alarm_put_Enabled(VARIANT_BOOL val) {
  return OnAlarm([&](LibPlatformAlarm& alarm) { WriteProperty(alarm.Enabled, val); });
}
template <class Self>
HRESULT RepCapAlarm<Self>::Alarm_get_Period(DOUBLE* val) {
  return OnAlarm([&](LibPlatformAlarm& alarm) { ReadProperty(alarm.Period, val); });
}
template <class Self>
HRESULT RepCapAlarm<Self>::Alarm_put_Period(DOUBLE val) {
  return OnAlarm([&](LibPlatformAlarm& alarm) { WriteProperty(alarm.Period, val); });
}
template <class Self>
HRESULT RepCapAlarm<Self>::Alarm_get_RepeatCount(LONG* val) {
  return OnAlarm([&](LibPlatformAlarm& alarm) { ReadProperty(alarm.RepeatCount, val); });
}
template <class Self>
HRESULT RepCapAlarm<Self>::Alarm_put_RepeatCount(LONG val) {
  return OnAlarm([&](LibPlatformAlarm& alarm) { WriteProperty(alarm.RepeatCount, val); });
}
template <class Self>
HRESULT RepCapAlarm<Self>::Alarm_get_TimeFraction(DOUBLE* val) {
  return OnAlarm([&](LibPlatformAlarm& alarm) { ReadProperty(alarm.TimeFraction, val); });
}
template <class Self>
HRESULT RepCapAlarm<Self>::Alarm_put_TimeFraction(DOUBLE val) {
  return OnAlarm([&](LibPlatformAlarm& alarm) { WriteProperty(alarm.TimeFraction, val); });
}
template <class Self>
HRESULT RepCapAlarm<Self>::Alarm_get_TimeSeconds(DOUBLE* val) {
  return OnAlarm([&](LibPlatformAlarm& alarm) { ReadProperty(alarm.TimeSeconds, val); });
}
template <class Self>
HRESULT RepCapAlarm<Self>::Alarm_put_TimeSeconds(DOUBLE val) {
  return OnAlarm([&](LibPlatformAlarm& alarm) { WriteProperty(alarm.TimeSeconds, val); });
}
// Backs the arm alarm's IVI Configure directly; the trigger alarm's Configure builds its own call
// because it has no Enabled argument.
template <class Self>
HRESULT RepCapAlarm<Self>::Alarm_Configure(VARIANT_BOOL Enabled, DOUBLE TimeSeconds,
                                           DOUBLE TimeFraction, DOUBLE Period, LONG RepeatCount) {
  return OnAlarm([&](LibPlatformAlarm& alarm) {
    // Enabled goes through FromComValue to reach the implementation's type. The four timing values
    // are passed as given, with no range check at this layer.
    alarm.Configure(FromComValue(Enabled), TimeSeconds, TimeFraction, Period, RepeatCount);
  });
}

// Explicit instantiations are required because the RepCapAlarm member definitions exist only in
// this file. Without them, the inline IIviLxiSync wrappers in the header that call
// Alarm_get_Period and the like would not link.
template class RepCapAlarm<QuarnPlatformArmAlarm>;
template class RepCapAlarm<QuarnPlatformTriggerAlarm>;

HRESULT QuarnPlatformArmAlarm::IIviLxiSyncArmAlarm_Configure(VARIANT_BOOL Enabled,
                                                             DOUBLE TimeSeconds,
                                                             DOUBLE TimeFraction, DOUBLE Period,
                                                             LONG RepeatCount) {
  // Passes straight to the shared member with no extra argument checks.
  return Alarm_Configure(Enabled, TimeSeconds, TimeFraction, Period, RepeatCount);
}

HRESULT QuarnPlatformTriggerAlarm::IIviLxiSyncTriggerAlarm_Configure(DOUBLE TimeSeconds,
                                                                     DOUBLE TimeFraction,
                                                                     DOUBLE Period,
                                                                     LONG RepeatCount) {
  // The read of the current state and the Configure run inside one Guarded call, on the same alarm
  // object.
  return OnAlarm([&](LibPlatformAlarm& alarm) {
    // Starts false, so the alarm is configured disabled unless Get stores true into it; the result
    // of Get is not examined here.
    bool enabled = false;
    alarm.Enabled.Get(&enabled);
    alarm.Configure(enabled, TimeSeconds, TimeFraction, Period, RepeatCount);
  });
}

// ---- arm sources

template <class Body>
HRESULT QuarnPlatformArmSource::OnSource(Body&& body) {
  return Guarded([&](LibPlatform& platform) {
    // The repeated-capability instance's physical name selects the item in the arm collection. The
    // item is dereferenced at once, so every arm-source member works on the source of that name.
    body(*platform.arm->Sources->Item(GetPhysicalName()));
  });
}

HRESULT QuarnPlatformArmSource::IIviLxiSyncArmSource_Configure(VARIANT_BOOL Enabled,
                                                               LONG Detection) {
  // Checked before anything is called. Detection 4, for example, is reported as ("Configure",
  // "Detection", 4) and no implementation call is made. The cast to the driver enum happens only
  // after the check, so it only sees 0 to 3.
  if (!InRange(Detection, 0, 3)) return ReportInvalidValue("Configure", "Detection", Detection);
  // Going through CallOwn and the object's own interface means the call runs through the
  // driver-specific member's wrapper rather than calling OnSource here.
  return CallOwn<IQuarnPlatformArmSource>(IID_IQuarnPlatformArmSource,
                                          &IQuarnPlatformArmSource::Configure, Enabled,
                                          static_cast<QuarnPlatformArmSourceDetectionEnum>(Detection));
}
// Enabled, Filter and EventId need no conversion at the IVI layer and are forwarded unchanged.
HRESULT QuarnPlatformArmSource::IIviLxiSyncArmSource_get_Enabled(VARIANT_BOOL* val) {
  return CallOwn<IQuarnPlatformArmSource>(IID_IQuarnPlatformArmSource,
                                          &IQuarnPlatformArmSource::get_Enabled, val);
}
HRESULT QuarnPlatformArmSource::IIviLxiSyncArmSource_put_Enabled(VARIANT_BOOL val) {
  return CallOwn<IQuarnPlatformArmSource>(IID_IQuarnPlatformArmSource,
                                          &IQuarnPlatformArmSource::put_Enabled, val);
}
HRESULT QuarnPlatformArmSource::IIviLxiSyncArmSource_get_Detection(LONG* val) {
  // CheckedGet with last 3 rejects any stored detection outside 0 to 3 before it is handed back as
  // a LONG.
  return CheckedGet<QuarnPlatformArmSourceDetectionEnum>(
      this,
      [this](QuarnPlatformArmSourceDetectionEnum* value) {
        return CallOwn<IQuarnPlatformArmSource>(IID_IQuarnPlatformArmSource,
                                                &IQuarnPlatformArmSource::get_Detection, value);
      },
      "get_Detection", 3, val);
}
HRESULT QuarnPlatformArmSource::IIviLxiSyncArmSource_put_Detection(LONG val) {
  // Same bounds as Configure; an out-of-range value never reaches put_Detection.
  if (!InRange(val, 0, 3)) return ReportInvalidValue("put_Detection", "val", val);
  return CallOwn<IQuarnPlatformArmSource>(IID_IQuarnPlatformArmSource,
                                          &IQuarnPlatformArmSource::put_Detection,
                                          static_cast<QuarnPlatformArmSourceDetectionEnum>(val));
}
HRESULT QuarnPlatformArmSource::IIviLxiSyncArmSource_get_Filter(BSTR* val) {
  return CallOwn<IQuarnPlatformArmSource>(IID_IQuarnPlatformArmSource,
                                          &IQuarnPlatformArmSource::get_Filter, val);
}
HRESULT QuarnPlatformArmSource::IIviLxiSyncArmSource_put_Filter(BSTR val) {
  return CallOwn<IQuarnPlatformArmSource>(IID_IQuarnPlatformArmSource,
                                          &IQuarnPlatformArmSource::put_Filter, val);
}
HRESULT QuarnPlatformArmSource::IIviLxiSyncArmSource_get_EventId(BSTR* val) {
  return CallOwn<IQuarnPlatformArmSource>(IID_IQuarnPlatformArmSource,
                                          &IQuarnPlatformArmSource::get_EventId, val);
}
HRESULT QuarnPlatformArmSource::IIviLxiSyncArmSource_put_EventId(BSTR val) {
  return CallOwn<IQuarnPlatformArmSource>(IID_IQuarnPlatformArmSource,
                                          &IQuarnPlatformArmSource::put_EventId, val);
}

HRESULT QuarnPlatformArmSource::IQuarnPlatformArmSource_Configure(
    VARIANT_BOOL Enabled, QuarnPlatformArmSourceDetectionEnum Detection) {
  return OnSource([&](LibPlatformArmSource& source) {
    // Both arguments are converted with FromComValue and applied in one Configure call on the
    // implementation source.
    source.Configure(FromComValue(Enabled), FromComValue(Detection));
  });
}
HRESULT QuarnPlatformArmSource::IQuarnPlatformArmSource_get_Detection(
    QuarnPlatformArmSourceDetectionEnum* val) {
  // The driver-specific getters and setters below each touch exactly one property of the item that
  // OnSource finds.
  return OnSource([&](LibPlatformArmSource& source) { ReadProperty(source.Detection, val); });
}
HRESULT QuarnPlatformArmSource::IQuarnPlatformArmSource_put_Detection(
    QuarnPlatformArmSourceDetectionEnum val) {
  return OnSource([&](LibPlatformArmSource& source) { WriteProperty(source.Detection, val); });
}
HRESULT QuarnPlatformArmSource::IQuarnPlatformArmSource_get_Enabled(VARIANT_BOOL* val) {
  return OnSource([&](LibPlatformArmSource& source) { ReadProperty(source.Enabled, val); });
}
HRESULT QuarnPlatformArmSource::IQuarnPlatformArmSource_put_Enabled(VARIANT_BOOL val) {
  return OnSource([&](LibPlatformArmSource& source) { WriteProperty(source.Enabled, val); });
}
HRESULT QuarnPlatformArmSource::IQuarnPlatformArmSource_get_EventId(BSTR* val) {
  return OnSource([&](LibPlatformArmSource& source) { ReadProperty(source.EventId, val); });
}
HRESULT QuarnPlatformArmSource::IQuarnPlatformArmSource_put_EventId(BSTR val) {
  return OnSource([&](LibPlatformArmSource& source) { WriteProperty(source.EventId, val); });
}
HRESULT QuarnPlatformArmSource::IQuarnPlatformArmSource_get_Filter(BSTR* val) {
  return OnSource([&](LibPlatformArmSource& source) { ReadProperty(source.Filter, val); });
}
HRESULT QuarnPlatformArmSource::IQuarnPlatformArmSource_put_Filter(BSTR val) {
  return OnSource([&](LibPlatformArmSource& source) { WriteProperty(source.Filter, val); });
}

// ---- trigger sources

template <class Body>
HRESULT QuarnPlatformTriggerSource::OnSource(Body&& body) {
  // Same lookup as the arm source, but in the trigger collection; a trigger source and an arm
  // source with the same physical name are different items.
  return Guarded([&](LibPlatform& platform) {
    body(*platform.trigger->Sources->Item(GetPhysicalName()));
  });
}

HRESULT QuarnPlatformTriggerSource::IIviLxiSyncTriggerSource_Configure(DOUBLE Delay,
                                                                       LONG Detection) {
  // Trigger detection has only two values, so the bound is 1 here rather than 3. Detection 2 is
  // reported as ("Configure", "Detection", 2).
  if (!InRange(Detection, 0, 1)) return ReportInvalidValue("Configure", "Detection", Detection);
  return CallOwn<IQuarnPlatformTriggerSource>(
      IID_IQuarnPlatformTriggerSource, &IQuarnPlatformTriggerSource::Configure, Delay,
      static_cast<QuarnPlatformTriggerSourceDetectionEnum>(Detection));
}
// Delay is forwarded unchecked, in both directions.
HRESULT QuarnPlatformTriggerSource::IIviLxiSyncTriggerSource_get_Delay(DOUBLE* val) {
  return CallOwn<IQuarnPlatformTriggerSource>(IID_IQuarnPlatformTriggerSource,
                                              &IQuarnPlatformTriggerSource::get_Delay, val);
}
HRESULT QuarnPlatformTriggerSource::IIviLxiSyncTriggerSource_put_Delay(DOUBLE val) {
  return CallOwn<IQuarnPlatformTriggerSource>(IID_IQuarnPlatformTriggerSource,
                                              &IQuarnPlatformTriggerSource::put_Delay, val);
}
HRESULT QuarnPlatformTriggerSource::IIviLxiSyncTriggerSource_get_Detection(LONG* val) {
  // last 1 matches the two trigger detection values accepted by the setters.
  return CheckedGet<QuarnPlatformTriggerSourceDetectionEnum>(
      this,
      [this](QuarnPlatformTriggerSourceDetectionEnum* value) {
        return CallOwn<IQuarnPlatformTriggerSource>(
            IID_IQuarnPlatformTriggerSource, &IQuarnPlatformTriggerSource::get_Detection, value);
      },
      "get_Detection", 1, val);
}
HRESULT QuarnPlatformTriggerSource::IIviLxiSyncTriggerSource_put_Detection(LONG val) {
  // Mirrors the Configure bound, so both IVI entry points accept the same detection values.
  if (!InRange(val, 0, 1)) return ReportInvalidValue("put_Detection", "val", val);
  return CallOwn<IQuarnPlatformTriggerSource>(
      IID_IQuarnPlatformTriggerSource, &IQuarnPlatformTriggerSource::put_Detection,
      static_cast<QuarnPlatformTriggerSourceDetectionEnum>(val));
}
HRESULT QuarnPlatformTriggerSource::IIviLxiSyncTriggerSource_get_EventId(BSTR* val) {
  return CallOwn<IQuarnPlatformTriggerSource>(IID_IQuarnPlatformTriggerSource,
                                              &IQuarnPlatformTriggerSource::get_EventId, val);
}
HRESULT QuarnPlatformTriggerSource::IIviLxiSyncTriggerSource_put_EventId(BSTR val) {
  return CallOwn<IQuarnPlatformTriggerSource>(IID_IQuarnPlatformTriggerSource,
                                              &IQuarnPlatformTriggerSource::put_EventId, val);
}
HRESULT QuarnPlatformTriggerSource::IIviLxiSyncTriggerSource_get_Filter(BSTR* val) {
  return CallOwn<IQuarnPlatformTriggerSource>(IID_IQuarnPlatformTriggerSource,
                                              &IQuarnPlatformTriggerSource::get_Filter, val);
}
HRESULT QuarnPlatformTriggerSource::IIviLxiSyncTriggerSource_put_Filter(BSTR val) {
  return CallOwn<IQuarnPlatformTriggerSource>(IID_IQuarnPlatformTriggerSource,
                                              &IQuarnPlatformTriggerSource::put_Filter, val);
}

HRESULT QuarnPlatformTriggerSource::IQuarnPlatformTriggerSource_get_Detection(
    QuarnPlatformTriggerSourceDetectionEnum* val) {
  // Each member below reads or writes one property of the item that OnSource finds; Delay is a
  // plain DOUBLE.
  return OnSource([&](LibPlatformTriggerSource& source) { ReadProperty(source.Detection, val); });
}
HRESULT QuarnPlatformTriggerSource::IQuarnPlatformTriggerSource_put_Detection(
    QuarnPlatformTriggerSourceDetectionEnum val) {
  return OnSource([&](LibPlatformTriggerSource& source) { WriteProperty(source.Detection, val); });
}
HRESULT QuarnPlatformTriggerSource::IQuarnPlatformTriggerSource_get_EventId(BSTR* val) {
  return OnSource([&](LibPlatformTriggerSource& source) { ReadProperty(source.EventId, val); });
}
HRESULT QuarnPlatformTriggerSource::IQuarnPlatformTriggerSource_put_EventId(BSTR val) {
  return OnSource([&](LibPlatformTriggerSource& source) { WriteProperty(source.EventId, val); });
}
HRESULT QuarnPlatformTriggerSource::IQuarnPlatformTriggerSource_get_Filter(BSTR* val) {
  return OnSource([&](LibPlatformTriggerSource& source) { ReadProperty(source.Filter, val); });
}
HRESULT QuarnPlatformTriggerSource::IQuarnPlatformTriggerSource_put_Filter(BSTR val) {
  return OnSource([&](LibPlatformTriggerSource& source) { WriteProperty(source.Filter, val); });
}
HRESULT QuarnPlatformTriggerSource::IQuarnPlatformTriggerSource_get_Delay(DOUBLE* val) {
  return OnSource([&](LibPlatformTriggerSource& source) { ReadProperty(source.Delay, val); });
}
HRESULT QuarnPlatformTriggerSource::IQuarnPlatformTriggerSource_put_Delay(DOUBLE val) {
  return OnSource([&](LibPlatformTriggerSource& source) { WriteProperty(source.Delay, val); });
}
HRESULT QuarnPlatformTriggerSource::IQuarnPlatformTriggerSource_Configure(
    DOUBLE Delay, QuarnPlatformTriggerSourceDetectionEnum Detection) {
  // When simulating, the values are stored through the object's own puts, so later get_Delay and
  // get_Detection calls return them. Delay goes first; if put_Delay fails, the detection is not
  // written.
  if (IsSimulating()) {
    HRESULT hr = CallOwn<IQuarnPlatformTriggerSource>(
        IID_IQuarnPlatformTriggerSource, &IQuarnPlatformTriggerSource::put_Delay, Delay);
    if (FAILED(hr)) return hr;
    return CallOwn<IQuarnPlatformTriggerSource>(
        IID_IQuarnPlatformTriggerSource, &IQuarnPlatformTriggerSource::put_Detection, Detection);
  }
  // When not simulating, both values go to the implementation in a single Configure call, with
  // Detection converted through FromComValue.
  return OnSource([&](LibPlatformTriggerSource& source) {
    source.Configure(Delay, FromComValue(Detection));
  });
}

// ---- events

template <class Body>
HRESULT QuarnPlatformEvent::OnEvent(Body&& body) {
  // Events are looked up directly in platform.events by physical name, with no Sources level as
  // the arm and trigger collections have.
  return Guarded([&](LibPlatform& platform) { body(*platform.events->Item(GetPhysicalName())); });
}

HRESULT QuarnPlatformEvent::IIviLxiSyncEvent_Configure(LONG DriveMode, BSTR Source,
                                                       BSTR DestinationPath, LONG Slope) {
  // DriveMode is checked before Slope. With DriveMode 5 and Slope 7, only DriveMode is reported
  // and Slope is never examined.
  if (!InRange(DriveMode, 0, 2)) return ReportInvalidValue("Configure", "DriveMode", DriveMode);
  if (!InRange(Slope, 0, 1)) return ReportInvalidValue("Configure", "Slope", Slope);
  // Source and DestinationPath are BSTRs passed through unchanged; only the two enumerations are
  // cast after their checks.
  return CallOwn<IQuarnPlatformEvent>(IID_IQuarnPlatformEvent, &IQuarnPlatformEvent::Configure,
                                      static_cast<QuarnPlatformEventDriveModeEnum>(DriveMode),
                                      Source, DestinationPath,
                                      static_cast<QuarnPlatformSourceSlopeEnum>(Slope));
}
HRESULT QuarnPlatformEvent::IIviLxiSyncEvent_get_Source(BSTR* val) {
  return CallOwn<IQuarnPlatformEvent>(IID_IQuarnPlatformEvent, &IQuarnPlatformEvent::get_Source,
                                      val);
}
HRESULT QuarnPlatformEvent::IIviLxiSyncEvent_put_Source(BSTR val) {
  return CallOwn<IQuarnPlatformEvent>(IID_IQuarnPlatformEvent, &IQuarnPlatformEvent::put_Source,
                                      val);
}
HRESULT QuarnPlatformEvent::IIviLxiSyncEvent_get_DestinationPath(BSTR* val) {
  return CallOwn<IQuarnPlatformEvent>(IID_IQuarnPlatformEvent,
                                      &IQuarnPlatformEvent::get_DestinationPath, val);
}
HRESULT QuarnPlatformEvent::IIviLxiSyncEvent_put_DestinationPath(BSTR val) {
  return CallOwn<IQuarnPlatformEvent>(IID_IQuarnPlatformEvent,
                                      &IQuarnPlatformEvent::put_DestinationPath, val);
}
HRESULT QuarnPlatformEvent::IIviLxiSyncEvent_get_Slope(LONG* val) {
  // last 1 bounds the slope to the two values put_Slope accepts.
  return CheckedGet<QuarnPlatformSourceSlopeEnum>(
      this,
      [this](QuarnPlatformSourceSlopeEnum* value) {
        return CallOwn<IQuarnPlatformEvent>(IID_IQuarnPlatformEvent,
                                            &IQuarnPlatformEvent::get_Slope, value);
      },
      "get_Slope", 1, val);
}
HRESULT QuarnPlatformEvent::IIviLxiSyncEvent_put_Slope(LONG val) {
  if (!InRange(val, 0, 1)) return ReportInvalidValue("put_Slope", "val", val);
  return CallOwn<IQuarnPlatformEvent>(IID_IQuarnPlatformEvent, &IQuarnPlatformEvent::put_Slope,
                                      static_cast<QuarnPlatformSourceSlopeEnum>(val));
}
HRESULT QuarnPlatformEvent::IIviLxiSyncEvent_get_DriveMode(LONG* val) {
  // last 2 bounds the drive mode to the three values put_DriveMode and Configure accept.
  return CheckedGet<QuarnPlatformEventDriveModeEnum>(
      this,
      [this](QuarnPlatformEventDriveModeEnum* value) {
        return CallOwn<IQuarnPlatformEvent>(IID_IQuarnPlatformEvent,
                                            &IQuarnPlatformEvent::get_DriveMode, value);
      },
      "get_DriveMode", 2, val);
}
HRESULT QuarnPlatformEvent::IIviLxiSyncEvent_put_DriveMode(LONG val) {
  // The same bounds as the DriveMode check in Configure.
  if (!InRange(val, 0, 2)) return ReportInvalidValue("put_DriveMode", "val", val);
  return CallOwn<IQuarnPlatformEvent>(IID_IQuarnPlatformEvent,
                                      &IQuarnPlatformEvent::put_DriveMode,
                                      static_cast<QuarnPlatformEventDriveModeEnum>(val));
}

HRESULT QuarnPlatformEvent::IQuarnPlatformEvent_Configure(QuarnPlatformEventDriveModeEnum DriveMode,
                                                          BSTR Source, BSTR DestinationPath,
                                                          QuarnPlatformSourceSlopeEnum Slope) {
  // Simulated, an event's Configure changes nothing: its getters keep answering what they did
  // (unlike the trigger source's, whose Configure stores through its puts).
  if (IsSimulating()) return S_OK;
  // When not simulating, all four values are converted and applied in one Configure call on the
  // event item.
  return OnEvent([&](LibPlatformEvent& event) {
    event.Configure(FromComValue(DriveMode), FromComValue(Source), FromComValue(DestinationPath),
                    FromComValue(Slope));
  });
}
// Each getter and setter below touches one property of the event item and converts between the COM
// and implementation types.
HRESULT QuarnPlatformEvent::IQuarnPlatformEvent_get_DestinationPath(BSTR* val) {
  return OnEvent([&](LibPlatformEvent& event) { ReadProperty(event.DestinationPath, val); });
}
HRESULT QuarnPlatformEvent::IQuarnPlatformEvent_put_DestinationPath(BSTR val) {
  return OnEvent([&](LibPlatformEvent& event) { WriteProperty(event.DestinationPath, val); });
}
HRESULT QuarnPlatformEvent::IQuarnPlatformEvent_get_DriveMode(QuarnPlatformEventDriveModeEnum* val) {
  return OnEvent([&](LibPlatformEvent& event) { ReadProperty(event.DriveMode, val); });
}
HRESULT QuarnPlatformEvent::IQuarnPlatformEvent_put_DriveMode(QuarnPlatformEventDriveModeEnum val) {
  return OnEvent([&](LibPlatformEvent& event) { WriteProperty(event.DriveMode, val); });
}
HRESULT QuarnPlatformEvent::IQuarnPlatformEvent_get_Slope(QuarnPlatformSourceSlopeEnum* val) {
  return OnEvent([&](LibPlatformEvent& event) { ReadProperty(event.Slope, val); });
}
HRESULT QuarnPlatformEvent::IQuarnPlatformEvent_put_Slope(QuarnPlatformSourceSlopeEnum val) {
  return OnEvent([&](LibPlatformEvent& event) { WriteProperty(event.Slope, val); });
}
HRESULT QuarnPlatformEvent::IQuarnPlatformEvent_get_Source(BSTR* val) {
  return OnEvent([&](LibPlatformEvent& event) { ReadProperty(event.Source, val); });
}
HRESULT QuarnPlatformEvent::IQuarnPlatformEvent_put_Source(BSTR val) {
  return OnEvent([&](LibPlatformEvent& event) { WriteProperty(event.Source, val); });
}

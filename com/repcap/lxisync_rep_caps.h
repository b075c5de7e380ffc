#pragma once
// The LxiSync repeated capabilities: arm alarm, trigger alarm, arm source, trigger source and
// event. Their bodies keep nothing between calls: each finds its implementation object again
// (the ImpPlatform's alarm, or the item of its physical name in the arm-source, trigger-source
// or event collection), calls it and converts the values.
//
// The IVI LxiSync members of the source and event classes check their enumeration values and
// then call the driver-specific member of the same name through the object's own interface, so
// through that member's wrapper (its trace record, initialisation check, "PXIe" gate and
// simulation). The IVI alarm members call the alarm members of this class directly.

#include "QuarnPlatform/QuarnPlatformLib.h"
#include "com/repcap/rep_cap.h"
#include "com/typelib/interface_entries.h"

class LibPlatformAlarm;
class LibPlatformArmSource;
class LibPlatformEvent;
class LibPlatformTriggerSource;

// The alarm members both alarm classes share; they all change the controller's one alarm.
template <class Self>
class RepCapAlarm : public _RepCap<Self> {
 public:
  HRESULT Alarm_get_Enabled(VARIANT_BOOL* val);
  HRESULT Alarm_put_Enabled(VARIANT_BOOL val);
  HRESULT Alarm_get_Period(DOUBLE* val);
  HRESULT Alarm_put_Period(DOUBLE val);
  HRESULT Alarm_get_RepeatCount(LONG* val);
  HRESULT Alarm_put_RepeatCount(LONG val);
  HRESULT Alarm_get_TimeFraction(DOUBLE* val);
  HRESULT Alarm_put_TimeFraction(DOUBLE val);
  HRESULT Alarm_get_TimeSeconds(DOUBLE* val);
  HRESULT Alarm_put_TimeSeconds(DOUBLE val);
  // Disables the alarm, writes the four timing values, then the given enabled state.
  HRESULT Alarm_Configure(VARIANT_BOOL Enabled, DOUBLE TimeSeconds, DOUBLE TimeFraction,
                          DOUBLE Period, LONG RepeatCount);

  RepCapChildTable GetRepCapChildTable() override { return {}; }

 protected:
  template <class Body>
  HRESULT OnAlarm(Body&& body);
};

class QuarnPlatformArmAlarm : public RepCapAlarm<QuarnPlatformArmAlarm> {
 public:
  static constexpr ClassId kClassId = ClassId::QuarnPlatformArmAlarm;
  template <class Object>
  using Interfaces = QuarnPlatformArmAlarmInterfaces<Object>;
  static constexpr std::string_view kRepCapName = "ArmAlarm";

  HRESULT IIviLxiSyncArmAlarm_Configure(VARIANT_BOOL Enabled, DOUBLE TimeSeconds,
                                        DOUBLE TimeFraction, DOUBLE Period, LONG RepeatCount);
  HRESULT IIviLxiSyncArmAlarm_get_TimeSeconds(DOUBLE* val) { return Alarm_get_TimeSeconds(val); }
  HRESULT IIviLxiSyncArmAlarm_put_TimeSeconds(DOUBLE val) { return Alarm_put_TimeSeconds(val); }
  HRESULT IIviLxiSyncArmAlarm_get_TimeFraction(DOUBLE* val) { return Alarm_get_TimeFraction(val); }
  HRESULT IIviLxiSyncArmAlarm_put_TimeFraction(DOUBLE val) { return Alarm_put_TimeFraction(val); }
  HRESULT IIviLxiSyncArmAlarm_get_Period(DOUBLE* val) { return Alarm_get_Period(val); }
  HRESULT IIviLxiSyncArmAlarm_put_Period(DOUBLE val) { return Alarm_put_Period(val); }
  HRESULT IIviLxiSyncArmAlarm_get_RepeatCount(LONG* val) { return Alarm_get_RepeatCount(val); }
  HRESULT IIviLxiSyncArmAlarm_put_RepeatCount(LONG val) { return Alarm_put_RepeatCount(val); }
  HRESULT IIviLxiSyncArmAlarm_get_Enabled(VARIANT_BOOL* val) { return Alarm_get_Enabled(val); }
  HRESULT IIviLxiSyncArmAlarm_put_Enabled(VARIANT_BOOL val) { return Alarm_put_Enabled(val); }
};

class QuarnPlatformTriggerAlarm : public RepCapAlarm<QuarnPlatformTriggerAlarm> {
 public:
  static constexpr ClassId kClassId = ClassId::QuarnPlatformTriggerAlarm;
  template <class Object>
  using Interfaces = QuarnPlatformTriggerAlarmInterfaces<Object>;
  static constexpr std::string_view kRepCapName = "TriggerAlarm";

  // The IVI member has no Enabled: the alarm's current state is read first and kept.
  HRESULT IIviLxiSyncTriggerAlarm_Configure(DOUBLE TimeSeconds, DOUBLE TimeFraction,
                                            DOUBLE Period, LONG RepeatCount);
  HRESULT IIviLxiSyncTriggerAlarm_get_Period(DOUBLE* val) { return Alarm_get_Period(val); }
  HRESULT IIviLxiSyncTriggerAlarm_put_Period(DOUBLE val) { return Alarm_put_Period(val); }
  HRESULT IIviLxiSyncTriggerAlarm_get_RepeatCount(LONG* val) { return Alarm_get_RepeatCount(val); }
  HRESULT IIviLxiSyncTriggerAlarm_put_RepeatCount(LONG val) { return Alarm_put_RepeatCount(val); }
  HRESULT IIviLxiSyncTriggerAlarm_get_TimeFraction(DOUBLE* val) {
    return Alarm_get_TimeFraction(val);
  }
  HRESULT IIviLxiSyncTriggerAlarm_put_TimeFraction(DOUBLE val) {
    return Alarm_put_TimeFraction(val);
  }
  HRESULT IIviLxiSyncTriggerAlarm_get_TimeSeconds(DOUBLE* val) {
    return Alarm_get_TimeSeconds(val);
  }
  HRESULT IIviLxiSyncTriggerAlarm_put_TimeSeconds(DOUBLE val) { return Alarm_put_TimeSeconds(val); }
  HRESULT IIviLxiSyncTriggerAlarm_get_Enabled(VARIANT_BOOL* val) { return Alarm_get_Enabled(val); }
  HRESULT IIviLxiSyncTriggerAlarm_put_Enabled(VARIANT_BOOL val) { return Alarm_put_Enabled(val); }
};

class QuarnPlatformArmSource : public _RepCap<QuarnPlatformArmSource> {
 public:
  static constexpr ClassId kClassId = ClassId::QuarnPlatformArmSource;
  template <class Object>
  using Interfaces = QuarnPlatformArmSourceInterfaces<Object>;
  static constexpr std::string_view kRepCapName = "ArmSource";
  RepCapChildTable GetRepCapChildTable() override { return {}; }

  // Detection 0 to 3 (rise, fall, high, low).
  HRESULT IIviLxiSyncArmSource_Configure(VARIANT_BOOL Enabled, LONG Detection);
  HRESULT IIviLxiSyncArmSource_get_Enabled(VARIANT_BOOL* val);
  HRESULT IIviLxiSyncArmSource_put_Enabled(VARIANT_BOOL val);
  HRESULT IIviLxiSyncArmSource_get_Detection(LONG* val);
  HRESULT IIviLxiSyncArmSource_put_Detection(LONG val);
  HRESULT IIviLxiSyncArmSource_get_Filter(BSTR* val);
  HRESULT IIviLxiSyncArmSource_put_Filter(BSTR val);
  HRESULT IIviLxiSyncArmSource_get_EventId(BSTR* val);
  HRESULT IIviLxiSyncArmSource_put_EventId(BSTR val);

  // Configure calls the implementation also while simulating.
  HRESULT IQuarnPlatformArmSource_Configure(VARIANT_BOOL Enabled,
                                            QuarnPlatformArmSourceDetectionEnum Detection);
  HRESULT IQuarnPlatformArmSource_get_Detection(QuarnPlatformArmSourceDetectionEnum* val);
  HRESULT IQuarnPlatformArmSource_put_Detection(QuarnPlatformArmSourceDetectionEnum val);
  HRESULT IQuarnPlatformArmSource_get_Enabled(VARIANT_BOOL* val);
  HRESULT IQuarnPlatformArmSource_put_Enabled(VARIANT_BOOL val);
  HRESULT IQuarnPlatformArmSource_get_EventId(BSTR* val);
  HRESULT IQuarnPlatformArmSource_put_EventId(BSTR val);
  HRESULT IQuarnPlatformArmSource_get_Filter(BSTR* val);
  HRESULT IQuarnPlatformArmSource_put_Filter(BSTR val);

 private:
  template <class Body>
  HRESULT OnSource(Body&& body);
};

class QuarnPlatformTriggerSource : public _RepCap<QuarnPlatformTriggerSource> {
 public:
  static constexpr ClassId kClassId = ClassId::QuarnPlatformTriggerSource;
  template <class Object>
  using Interfaces = QuarnPlatformTriggerSourceInterfaces<Object>;
  static constexpr std::string_view kRepCapName = "TriggerSource";
  RepCapChildTable GetRepCapChildTable() override { return {}; }

  // Detection 0 or 1 (rise, fall).
  HRESULT IIviLxiSyncTriggerSource_Configure(DOUBLE Delay, LONG Detection);
  HRESULT IIviLxiSyncTriggerSource_get_Delay(DOUBLE* val);
  HRESULT IIviLxiSyncTriggerSource_put_Delay(DOUBLE val);
  HRESULT IIviLxiSyncTriggerSource_get_Detection(LONG* val);
  HRESULT IIviLxiSyncTriggerSource_put_Detection(LONG val);
  HRESULT IIviLxiSyncTriggerSource_get_EventId(BSTR* val);
  HRESULT IIviLxiSyncTriggerSource_put_EventId(BSTR val);
  HRESULT IIviLxiSyncTriggerSource_get_Filter(BSTR* val);
  HRESULT IIviLxiSyncTriggerSource_put_Filter(BSTR val);

  HRESULT IQuarnPlatformTriggerSource_get_Detection(QuarnPlatformTriggerSourceDetectionEnum* val);
  HRESULT IQuarnPlatformTriggerSource_put_Detection(QuarnPlatformTriggerSourceDetectionEnum val);
  HRESULT IQuarnPlatformTriggerSource_get_EventId(BSTR* val);
  HRESULT IQuarnPlatformTriggerSource_put_EventId(BSTR val);
  HRESULT IQuarnPlatformTriggerSource_get_Filter(BSTR* val);
  HRESULT IQuarnPlatformTriggerSource_put_Filter(BSTR val);
  HRESULT IQuarnPlatformTriggerSource_get_Delay(DOUBLE* val);
  HRESULT IQuarnPlatformTriggerSource_put_Delay(DOUBLE val);
  // Simulated: put_Delay, then put_Detection, through this object's own interface; the first
  // failure ends it.
  HRESULT IQuarnPlatformTriggerSource_Configure(DOUBLE Delay,
                                                QuarnPlatformTriggerSourceDetectionEnum Detection);

 private:
  template <class Body>
  HRESULT OnSource(Body&& body);
};

class QuarnPlatformEvent : public _RepCap<QuarnPlatformEvent> {
 public:
  static constexpr ClassId kClassId = ClassId::QuarnPlatformEvent;
  template <class Object>
  using Interfaces = QuarnPlatformEventInterfaces<Object>;
  static constexpr std::string_view kRepCapName = "Event";
  RepCapChildTable GetRepCapChildTable() override { return {}; }

  // DriveMode 0 to 2 (driven, off, wired-OR) is checked before Slope 0 or 1 (rise, fall).
  HRESULT IIviLxiSyncEvent_Configure(LONG DriveMode, BSTR Source, BSTR DestinationPath,
                                     LONG Slope);
  HRESULT IIviLxiSyncEvent_get_Source(BSTR* val);
  HRESULT IIviLxiSyncEvent_put_Source(BSTR val);
  HRESULT IIviLxiSyncEvent_get_DestinationPath(BSTR* val);
  HRESULT IIviLxiSyncEvent_put_DestinationPath(BSTR val);
  HRESULT IIviLxiSyncEvent_get_Slope(LONG* val);
  HRESULT IIviLxiSyncEvent_put_Slope(LONG val);
  HRESULT IIviLxiSyncEvent_get_DriveMode(LONG* val);
  HRESULT IIviLxiSyncEvent_put_DriveMode(LONG val);

  // Simulated, it changes nothing: the getters keep answering what they did (unlike the trigger
  // source's Configure, which stores its two values through its own puts).
  HRESULT IQuarnPlatformEvent_Configure(QuarnPlatformEventDriveModeEnum DriveMode, BSTR Source,
                                        BSTR DestinationPath, QuarnPlatformSourceSlopeEnum Slope);
  HRESULT IQuarnPlatformEvent_get_DestinationPath(BSTR* val);
  HRESULT IQuarnPlatformEvent_put_DestinationPath(BSTR val);
  HRESULT IQuarnPlatformEvent_get_DriveMode(QuarnPlatformEventDriveModeEnum* val);
  HRESULT IQuarnPlatformEvent_put_DriveMode(QuarnPlatformEventDriveModeEnum val);
  HRESULT IQuarnPlatformEvent_get_Slope(QuarnPlatformSourceSlopeEnum* val);
  HRESULT IQuarnPlatformEvent_put_Slope(QuarnPlatformSourceSlopeEnum val);
  HRESULT IQuarnPlatformEvent_get_Source(BSTR* val);
  HRESULT IQuarnPlatformEvent_put_Source(BSTR val);

 private:
  template <class Body>
  HRESULT OnEvent(Body&& body);
};

#pragma once
// The LxiSync alarm, on the controller node "alarms/ALARM0/": the time at which the controller's
// alarm goes off, optionally repeated at a period. The root creates it with the session and
// deletes it with itself; its node handle is set at every Initialize. The object keeps no setting
// of its own; every read and write goes to the controller, values unchecked.

#include <cstdint>

#include "platform/types.h"
#include "session/imp_platform.h"

class ImpQuarnInherent;

class LibPlatformAlarm {
 public:
  virtual ~LibPlatformAlarm() = default;
  // Disables the alarm, writes the four timing members in one transfer, then writes `enabled`.
  virtual LONG Configure(bool enabled, double timeSeconds, double timeFraction, double period,
                         int32_t repeatCount) = 0;
  virtual LONG get_Enabled(bool* val) = 0;
  virtual LONG put_Enabled(bool val) = 0;
  // Seconds between repetitions.
  virtual LONG get_Period(double* val) = 0;
  virtual LONG put_Period(double val) = 0;
  virtual LONG get_RepeatCount(int32_t* val) = 0;
  virtual LONG put_RepeatCount(int32_t val) = 0;
  // The time at which the alarm goes off: whole seconds and the fraction of a second.
  virtual LONG get_TimeSeconds(double* val) = 0;
  virtual LONG put_TimeSeconds(double val) = 0;
  virtual LONG get_TimeFraction(double* val) = 0;
  virtual LONG put_TimeFraction(double val) = 0;

  LibProperty<bool> Enabled;
  LibProperty<double> Period;
  LibProperty<int32_t> RepeatCount;
  LibProperty<double> TimeSeconds;
  LibProperty<double> TimeFraction;
};

class ImpPlatformAlarm : public LibPlatformAlarm {
 public:
  explicit ImpPlatformAlarm(ImpQuarnInherent* session);
  ~ImpPlatformAlarm() override;
  ImpPlatformAlarm(const ImpPlatformAlarm&) = delete;
  ImpPlatformAlarm& operator=(const ImpPlatformAlarm&) = delete;

  LONG Configure(bool enabled, double timeSeconds, double timeFraction, double period,
                 int32_t repeatCount) override;
  LONG get_Enabled(bool* val) override;
  LONG put_Enabled(bool val) override;
  LONG get_Period(double* val) override;
  LONG put_Period(double val) override;
  LONG get_RepeatCount(int32_t* val) override;
  LONG put_RepeatCount(int32_t val) override;
  LONG get_TimeSeconds(double* val) override;
  LONG put_TimeSeconds(double val) override;
  LONG get_TimeFraction(double* val) override;
  LONG put_TimeFraction(double val) override;

  // "alarms/ALARM0/"; -1 until the first Initialize.
  int node = -1;
  ImpQuarnInherent* session;
};

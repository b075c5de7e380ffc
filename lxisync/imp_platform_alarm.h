#pragma once
// The LxiSync alarm, on the controller node "alarms/ALARM0/". The root creates it with the session and
// deletes it with itself; its node handle is set at every Initialize.

class ImpQuarnInherent;

class LibPlatformAlarm {
 public:
  virtual ~LibPlatformAlarm() = default;
};

class ImpPlatformAlarm : public LibPlatformAlarm {
 public:
  explicit ImpPlatformAlarm(ImpQuarnInherent* session);
  ~ImpPlatformAlarm() override;
  ImpPlatformAlarm(const ImpPlatformAlarm&) = delete;
  ImpPlatformAlarm& operator=(const ImpPlatformAlarm&) = delete;

  // "alarms/ALARM0/"; -1 until the first Initialize.
  int node = -1;
  ImpQuarnInherent* session;
};

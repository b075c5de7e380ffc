#pragma once
// The LxiSync event log, on the controller node "event_log/". The root creates it with the session and
// deletes it with itself; its node handle is set at every Initialize.

class ImpQuarnInherent;

class LibPlatformEventLog {
 public:
  virtual ~LibPlatformEventLog() = default;
};

class ImpPlatformEventLog : public LibPlatformEventLog {
 public:
  explicit ImpPlatformEventLog(ImpQuarnInherent* session);
  ~ImpPlatformEventLog() override;
  ImpPlatformEventLog(const ImpPlatformEventLog&) = delete;
  ImpPlatformEventLog& operator=(const ImpPlatformEventLog&) = delete;

  // "event_log/"; -1 until the first Initialize.
  int node = -1;
  ImpQuarnInherent* session;
};

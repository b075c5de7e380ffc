#pragma once
// The LxiSync system time, on the controller node "time/". The root creates it with the session and
// deletes it with itself; its node handle is set at every Initialize.

class ImpQuarnInherent;

class LibPlatformTime {
 public:
  virtual ~LibPlatformTime() = default;
};

class ImpPlatformTime : public LibPlatformTime {
 public:
  explicit ImpPlatformTime(ImpQuarnInherent* session);
  ~ImpPlatformTime() override;
  ImpPlatformTime(const ImpPlatformTime&) = delete;
  ImpPlatformTime& operator=(const ImpPlatformTime&) = delete;

  // "time/"; -1 until the first Initialize.
  int node = -1;
  ImpQuarnInherent* session;
};

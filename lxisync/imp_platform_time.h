#pragma once
// The LxiSync system time, on the controller node "time/": the controller's PTP time (whole
// seconds and a fraction on the TAI timescale), its PTP state and its time source. The root
// creates it with the session and deletes it with itself; its node handle is set at every
// Initialize. Values go out unchecked.

#include <cstdint>

#include "QuarnPlatform/QuarnPlatformLibEnums.h"
#include "platform/types.h"
#include "session/imp_platform.h"

class ImpQuarnInherent;

class LibPlatformTime {
 public:
  virtual ~LibPlatformTime() = default;
  // Both outputs are written only when the whole read succeeds.
  virtual LONG GetSystemTime(double* seconds, double* fraction) = 0;
  // Refused (0x80044000) when the controllers' time source is PTP and this one is not the master.
  virtual LONG SetSystemTime(double seconds, double fraction) = 0;
  // Nanoseconds.
  virtual LONG get_AverageOffsetFromMaster(double* val) = 0;
  virtual LONG get_IsMaster(bool* val) = 0;
  virtual LONG get_IsSynchronized(bool* val) = 0;
  // Nanoseconds, from the latest sync message.
  virtual LONG get_OffsetFromMaster(double* val) = 0;
  virtual LONG get_PTPDomain(int32_t* val) = 0;
  virtual LONG put_PTPDomain(int32_t val) = 0;
  // Nanoseconds. Controllers keep it as an integer or as a decimal text.
  virtual LONG get_SyncThreshold(int32_t* val) = 0;
  virtual LONG put_SyncThreshold(int32_t val) = 0;
  // A QuarnPlatformSystemTimeSourceEnum value; Manual also when the controller has no "source".
  virtual LONG get_SystemTimeSource(int32_t* val) = 0;
  // Seconds of TAI ahead of UTC.
  virtual LONG get_UTCOffset(int32_t* val) = 0;

  LibProperty<double> AverageOffsetFromMaster;
  LibProperty<bool> IsMaster;
  LibProperty<bool> IsSynchronized;
  LibProperty<double> OffsetFromMaster;
  LibProperty<int32_t> PTPDomain;
  LibProperty<int32_t> SyncThreshold;
  LibProperty<int32_t> SystemTimeSource;
  LibProperty<int32_t> UTCOffset;
};

class ImpPlatformTime : public LibPlatformTime {
 public:
  explicit ImpPlatformTime(ImpQuarnInherent* session);
  ~ImpPlatformTime() override;
  ImpPlatformTime(const ImpPlatformTime&) = delete;
  ImpPlatformTime& operator=(const ImpPlatformTime&) = delete;

  LONG GetSystemTime(double* seconds, double* fraction) override;
  LONG SetSystemTime(double seconds, double fraction) override;
  LONG get_AverageOffsetFromMaster(double* val) override;
  LONG get_IsMaster(bool* val) override;
  LONG get_IsSynchronized(bool* val) override;
  LONG get_OffsetFromMaster(double* val) override;
  LONG get_PTPDomain(int32_t* val) override;
  LONG put_PTPDomain(int32_t val) override;
  LONG get_SyncThreshold(int32_t* val) override;
  LONG put_SyncThreshold(int32_t val) override;
  LONG get_SystemTimeSource(int32_t* val) override;
  LONG get_UTCOffset(int32_t* val) override;

  // "time/"; -1 until the first Initialize.
  int node = -1;
  ImpQuarnInherent* session;
};

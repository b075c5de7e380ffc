#pragma once
// The LxiSync event log, on the controller node "event_log/": logging on and off, the number of
// entries waiting, the oldest entry (which the controller removes as it hands it out), clearing,
// and what the controller does when the log is full. The root creates it with the session and
// deletes it with itself; its node handle is set at every Initialize.

#include <cstdint>
#include <string>

#include "platform/types.h"
#include "session/imp_platform.h"

class ImpQuarnInherent;

class LibPlatformEventLog {
 public:
  virtual ~LibPlatformEventLog() = default;
  virtual LONG Clear() = 0;
  // The oldest entry of every address of the node, joined with ", "; read past the response
  // cache, since each read pops one.
  virtual std::string GetNextEntry() = 0;
  virtual LONG get_Enabled(bool* val) = 0;
  virtual LONG put_Enabled(bool val) = 0;
  virtual LONG get_EntryCount(int32_t* val) = 0;
  // 1000 stop, 1001 overwrite; any other number passes unchanged both ways.
  virtual LONG get_OverflowMode(int32_t* val) = 0;
  virtual LONG put_OverflowMode(int32_t val) = 0;

  LibProperty<bool> Enabled;
  LibProperty<int32_t> EntryCount;
  LibProperty<int32_t> OverflowMode;
};

class ImpPlatformEventLog : public LibPlatformEventLog {
 public:
  explicit ImpPlatformEventLog(ImpQuarnInherent* session);
  ~ImpPlatformEventLog() override;
  ImpPlatformEventLog(const ImpPlatformEventLog&) = delete;
  ImpPlatformEventLog& operator=(const ImpPlatformEventLog&) = delete;

  LONG Clear() override;
  std::string GetNextEntry() override;
  LONG get_Enabled(bool* val) override;
  LONG put_Enabled(bool val) override;
  LONG get_EntryCount(int32_t* val) override;
  LONG get_OverflowMode(int32_t* val) override;
  LONG put_OverflowMode(int32_t val) override;

  // "event_log/"; -1 until the first Initialize.
  int node = -1;
  ImpQuarnInherent* session;
};

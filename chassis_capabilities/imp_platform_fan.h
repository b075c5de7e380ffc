#pragma once
// The fans of a chassis: the collection on the controller node "fans/" below the chassis node,
// and one fan per listed name on "fans/<name>/". Speeds (revolutions per minute) and PWM duty
// cycles (percent) pass through unscaled; nothing is kept but the name and the node.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QuarnPlatform/QuarnPlatformLibEnums.h"
#include "platform/types.h"
#include "session/imp_platform.h"
#include "session/item_collection.h"

class ImpQuarnInherent;
struct ChassisTreeTally;

// Speed modes are QuarnPlatformFanSpeedModeEnum values; the controller's "speed_mode" holds the
// value less QuarnPlatformFanSpeedModeAuto.

class LibPlatformFan {
 public:
  LibPlatformFan() = default;
  LibPlatformFan(const LibPlatformFan&) = delete;
  LibPlatformFan& operator=(const LibPlatformFan&) = delete;
  virtual ~LibPlatformFan() = default;

  virtual LONG get_MaxPWMDutyCycle(double* val) = 0;
  virtual LONG put_MaxPWMDutyCycle(double val) = 0;
  virtual LONG get_MinPWMDutyCycle(double* val) = 0;
  virtual LONG put_MinPWMDutyCycle(double val) = 0;
  virtual LONG get_Speed(double* val) = 0;
  virtual LONG get_SpeedLimit(double* val) = 0;
  virtual LONG put_SpeedLimit(double val) = 0;
  virtual LONG get_SpeedMode(int32_t* val) = 0;
  virtual LONG put_SpeedMode(int32_t val) = 0;
  virtual LONG get_SpeedTarget(double* val) = 0;
  virtual LONG put_SpeedTarget(double val) = 0;

  LibProperty<double> MaxPWMDutyCycle;
  LibProperty<double> MinPWMDutyCycle;
  LibProperty<double> Speed;
  LibProperty<double> SpeedLimit;
  LibProperty<int32_t> SpeedMode;
  LibProperty<double> SpeedTarget;
};

class ImpPlatformFan : public LibPlatformFan {
 public:
  // Registers "<name>/" below every address of the fan collection's node; reads nothing.
  // Throws what ClientManager::GetAddressGroup or AddNode throws.
  ImpPlatformFan(std::string itemName, ImpQuarnInherent* owner, int parentNode);
  // Leaves the fan's node registered: the transport drops it when the session clears it.
  ~ImpPlatformFan() override;

  // A string "55.5" read as a number; an integer reply is taken on a second read.
  LONG get_MaxPWMDutyCycle(double* val) override;
  LONG put_MaxPWMDutyCycle(double val) override;
  LONG get_MinPWMDutyCycle(double* val) override;
  LONG put_MinPWMDutyCycle(double val) override;
  // An integer; a real reply is taken on a second read.
  LONG get_Speed(double* val) override;
  // A real or an integer; a string reply is read as a number on a second read.
  LONG get_SpeedLimit(double* val) override;
  LONG put_SpeedLimit(double val) override;
  // "speed_mode" 0..3 is 1000..1003; anything else is 0x80047059.
  LONG get_SpeedMode(int32_t* val) override;
  // 1000..1003 are sent as 0..3, any other value unchanged.
  LONG put_SpeedMode(int32_t val) override;
  // The controller keeps no target speed: the getter answers 0.0 and the setter sends nothing;
  // both still need a connected session.
  LONG get_SpeedTarget(double* val) override;
  LONG put_SpeedTarget(double val) override;

  int node = -1;
  ImpQuarnInherent* session;
  // As the collection listed it, without the trailing "/".
  std::string name;
};

class LibPlatformFans : public LibItemCollection<LibPlatformFan> {};

class ImpPlatformFans : public ImpItemCollection<LibPlatformFans, ImpPlatformFan> {
 public:
  explicit ImpPlatformFans(ImpQuarnInherent* owner);
  // Deletes every fan.
  ~ImpPlatformFans() override;

  // Registers "fans/" below `parentNode` and makes one fan per name its listing holds
  // (LoadListedNames), counting them in `tree` where given. Fan pointers handed out before are
  // no longer valid.
  void Refresh(ChassisTreeTally* tree = nullptr);

  // The chassis node, set before Refresh; the collection's own node is kept apart from it, so a
  // second Refresh registers "fans/" below the chassis again, never below "fans/".
  int parentNode = -1;
  // "fans/" below the chassis node; -1 until Refresh registers it.
  int node = -1;
};

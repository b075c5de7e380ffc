#pragma once
// The temperature sensors of a chassis: the collection lists the member "temperatures/" of the
// chassis node, and each sensor reads and writes its node "temperatures/<name>/". Values are
// degrees Celsius as the controller gives them; nothing converts them (unlike the board
// temperature, a sensor keeps no units).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"
#include "session/imp_platform.h"
#include "session/item_collection.h"

class ImpQuarnInherent;
struct ChassisTreeTally;

class LibPlatformTemperature {
 public:
  LibPlatformTemperature() = default;
  LibPlatformTemperature(const LibPlatformTemperature&) = delete;
  LibPlatformTemperature& operator=(const LibPlatformTemperature&) = delete;
  virtual ~LibPlatformTemperature() = default;

  virtual LONG get_Limit(double* val) = 0;
  virtual LONG put_Limit(double val) = 0;
  virtual LONG get_Target(double* val) = 0;
  virtual LONG put_Target(double val) = 0;
  virtual LONG get_Temperature(double* val) = 0;

  LibProperty<double> Limit;
  LibProperty<double> Target;
  LibProperty<double> Temperature;
};

class ImpPlatformTemperature : public LibPlatformTemperature {
 public:
  // Registers "temperatures/<name>/" below every address of the chassis node; reads nothing.
  // Throws what ClientManager::GetAddressGroup or AddNode throws.
  ImpPlatformTemperature(std::string itemName, ImpQuarnInherent* owner, int chassisNode);
  ~ImpPlatformTemperature() override;

  // Each getter takes the first controller's reply: a real, or a string read as a number
  // (ReadFirstReplyAsReal); an integer or a boolean is refused.
  LONG get_Limit(double* val) override;
  LONG put_Limit(double val) override;
  LONG get_Target(double* val) override;
  LONG put_Target(double val) override;
  LONG get_Temperature(double* val) override;

  int node = -1;
  ImpQuarnInherent* session;
  std::string name;
};

class LibPlatformTemperatures : public LibItemCollection<LibPlatformTemperature> {};

class ImpPlatformTemperatures
    : public ImpItemCollection<LibPlatformTemperatures, ImpPlatformTemperature> {
 public:
  explicit ImpPlatformTemperatures(ImpQuarnInherent* owner);
  ~ImpPlatformTemperatures() override;

  // Makes one sensor per name that the chassis node's "temperatures/" lists, counting them in
  // `tree` where given; registers no node of the collection's own.
  void Refresh(ChassisTreeTally* tree = nullptr);

  // The chassis node, set before Refresh.
  int chassisNode = -1;
};

#pragma once
// The power lines (supply voltage lines) of a chassis: the collection on the controller node
// "power/" below the chassis node, and one line per listed name on "power/<name>/". Values pass
// through without unit conversion or range check; nothing is kept but the name and the node.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"
#include "session/imp_platform.h"
#include "session/item_collection.h"

class ImpQuarnInherent;
struct ChassisTreeTally;

class LibPlatformPowerLine {
 public:
  LibPlatformPowerLine() = default;
  LibPlatformPowerLine(const LibPlatformPowerLine&) = delete;
  LibPlatformPowerLine& operator=(const LibPlatformPowerLine&) = delete;
  virtual ~LibPlatformPowerLine() = default;

  virtual LONG get_Voltage(double* val) = 0;
  virtual LONG get_VoltageLimit(double* val) = 0;
  virtual LONG put_VoltageLimit(double val) = 0;
  virtual LONG get_VoltageTarget(double* val) = 0;
  virtual LONG put_VoltageTarget(double val) = 0;
  virtual LONG get_Current(double* val) = 0;

  LibProperty<double> Voltage;
  LibProperty<double> VoltageLimit;
  LibProperty<double> VoltageTarget;
  LibProperty<double> Current;
};

class ImpPlatformPowerLine : public LibPlatformPowerLine {
 public:
  // Registers "<name>/" below every address of the power-line collection's node; reads nothing.
  // Throws what ClientManager::GetAddressGroup or AddNode throws.
  ImpPlatformPowerLine(std::string itemName, ImpQuarnInherent* owner, int parentNode);
  ~ImpPlatformPowerLine() override;

  // Each getter takes the first controller's reply: a real, or a string read as a number
  // (ReadFirstReplyAsReal); an integer is refused.
  LONG get_Voltage(double* val) override;
  LONG get_VoltageLimit(double* val) override;
  LONG put_VoltageLimit(double val) override;
  LONG get_VoltageTarget(double* val) override;
  LONG put_VoltageTarget(double val) override;
  LONG get_Current(double* val) override;

  int node = -1;
  ImpQuarnInherent* session;
  std::string name;
};

class LibPlatformPowerLines : public LibItemCollection<LibPlatformPowerLine> {};

class ImpPlatformPowerLines
    : public ImpItemCollection<LibPlatformPowerLines, ImpPlatformPowerLine> {
 public:
  explicit ImpPlatformPowerLines(ImpQuarnInherent* owner);
  ~ImpPlatformPowerLines() override;

  // Registers "power/" below `parentNode` and makes one line per name its listing holds,
  // counting them in `tree` where given.
  void Refresh(ChassisTreeTally* tree = nullptr);

  // The chassis node, set before Refresh, kept apart from the collection's own node.
  int parentNode = -1;
  // "power/" below the chassis node; -1 until Refresh registers it.
  int node = -1;
};

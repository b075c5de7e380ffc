#pragma once
// One LxiSync arm source, an item of the arm-source collection: the controller node
// "arm/sources/<name>/". The object keeps no setting of its own; every read and write goes to the
// controllers.

#include <cstdint>
#include <string>

#include "platform/types.h"
#include "session/imp_platform.h"

class ImpQuarnInherent;

class LibPlatformArmSource {
 public:
  virtual ~LibPlatformArmSource() = default;
  // One write of {"detection", "enabled"} to "configure".
  virtual LONG Configure(bool enabled, int32_t detection) = 0;
  virtual LONG get_Detection(int32_t* val) = 0;
  virtual LONG put_Detection(int32_t val) = 0;
  virtual LONG get_Enabled(bool* val) = 0;
  virtual LONG put_Enabled(bool val) = 0;
  virtual LONG get_Filter(std::string* val) = 0;
  virtual LONG put_Filter(std::string val) = 0;
  virtual LONG get_EventId(std::string* val) = 0;
  virtual LONG put_EventId(std::string val) = 0;

  LibProperty<int32_t> Detection;
  LibProperty<bool> Enabled;
  LibProperty<std::string> EventId;
  LibProperty<std::string> Filter;
};

class ImpPlatformArmSource : public LibPlatformArmSource {
 public:
  // Registers "<name>/" below every address of the parent node; reads and writes nothing.
  // Throws what ClientManager::GetAddressGroup or AddNode throws.
  ImpPlatformArmSource(std::string itemName, ImpQuarnInherent* owner, int parentNode);
  // Leaves the item's node registered: the transport drops it when the session clears it.
  ~ImpPlatformArmSource() override;
  ImpPlatformArmSource(const ImpPlatformArmSource&) = delete;
  ImpPlatformArmSource& operator=(const ImpPlatformArmSource&) = delete;

  LONG Configure(bool enabled, int32_t detection) override;
  LONG get_Detection(int32_t* val) override;
  LONG put_Detection(int32_t val) override;
  LONG get_Enabled(bool* val) override;
  LONG put_Enabled(bool val) override;
  LONG get_Filter(std::string* val) override;
  LONG put_Filter(std::string val) override;
  LONG get_EventId(std::string* val) override;
  LONG put_EventId(std::string val) override;

  int node = -1;
  ImpQuarnInherent* session;
  // As the collection listed it, without the trailing "/".
  std::string name;
};

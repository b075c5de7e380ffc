#pragma once
// One LxiSync trigger source, an item of the trigger-source collection: the controller node
// "trigger/sources/<name>/". The object keeps no setting of its own; every read and write goes to
// the controllers.

#include <cstdint>
#include <string>

#include "platform/types.h"
#include "session/imp_platform.h"

class ImpQuarnInherent;

class LibPlatformTriggerSource {
 public:
  virtual ~LibPlatformTriggerSource() = default;
  // One write of {"delay", "detection"} to "configure".
  virtual LONG Configure(double delay, int32_t detection) = 0;
  virtual LONG get_Delay(double* val) = 0;
  virtual LONG put_Delay(double val) = 0;
  virtual LONG get_Detection(int32_t* val) = 0;
  virtual LONG put_Detection(int32_t val) = 0;
  virtual LONG get_EventId(std::string* val) = 0;
  virtual LONG put_EventId(std::string val) = 0;
  virtual LONG get_Filter(std::string* val) = 0;
  virtual LONG put_Filter(std::string val) = 0;

  // Seconds; a negative delay asks for pre-trigger acquisition.
  LibProperty<double> Delay;
  LibProperty<int32_t> Detection;
  LibProperty<std::string> EventId;
  LibProperty<std::string> Filter;
};

class ImpPlatformTriggerSource : public LibPlatformTriggerSource {
 public:
  // Registers "<name>/" below every address of the parent node; reads and writes nothing.
  // Throws what ClientManager::GetAddressGroup or AddNode throws.
  ImpPlatformTriggerSource(std::string itemName, ImpQuarnInherent* owner, int parentNode);
  // Leaves the item's node registered: the transport drops it when the session clears it.
  ~ImpPlatformTriggerSource() override;
  ImpPlatformTriggerSource(const ImpPlatformTriggerSource&) = delete;
  ImpPlatformTriggerSource& operator=(const ImpPlatformTriggerSource&) = delete;

  LONG Configure(double delay, int32_t detection) override;
  LONG get_Delay(double* val) override;
  LONG put_Delay(double val) override;
  LONG get_Detection(int32_t* val) override;
  LONG put_Detection(int32_t val) override;
  LONG get_EventId(std::string* val) override;
  LONG put_EventId(std::string val) override;
  LONG get_Filter(std::string* val) override;
  LONG put_Filter(std::string val) override;

  int node = -1;
  ImpQuarnInherent* session;
  // As the collection listed it, without the trailing "/".
  std::string name;
};

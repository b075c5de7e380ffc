#pragma once
// The LxiSync trigger (controller node "trigger/") and its source collection
// ("trigger/sources/"). The root creates the trigger with the session; the trigger creates and
// owns the collection. Node handles are set at every Initialize, right before the collection
// loads its items.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lxisync/imp_platform_trigger_source.h"
#include "platform/types.h"
#include "session/imp_platform.h"

class ImpQuarnInherent;

class LibPlatformTriggerSources {
 public:
  virtual ~LibPlatformTriggerSources() = default;
  // The first item whose name matches without regard to letter case; the collection keeps it.
  virtual LibPlatformTriggerSource* get_Item(std::string name) = 0;
  // 1-based.
  virtual std::string get_Name(int32_t index) = 0;
  virtual LONG get_Count(int32_t* count) = 0;

  LibProperty<int32_t> Count;
  LibIndexedProperty<LibPlatformTriggerSource*, std::string> Item;
  LibIndexedProperty<std::string, int32_t> Name;
};

// The items listed under "trigger/sources/", owned by the collection. Count, Name and Item
// answer from the list the latest Refresh built, without a controller request.
class ImpPlatformTriggerSources : public LibPlatformTriggerSources {
 public:
  explicit ImpPlatformTriggerSources(ImpQuarnInherent* owner);
  // Deletes every item.
  ~ImpPlatformTriggerSources() override;
  ImpPlatformTriggerSources(const ImpPlatformTriggerSources&) = delete;
  ImpPlatformTriggerSources& operator=(const ImpPlatformTriggerSources&) = delete;

  LibPlatformTriggerSource* get_Item(std::string name) override;
  std::string get_Name(int32_t index) override;
  LONG get_Count(int32_t* count) override;

  // Rebuilds the items from the node's listing (LoadListedItems); runs at every Initialize once
  // `node` is set. Item pointers handed out before are no longer valid.
  void Refresh();
  // Deletes every item and leaves the list empty.
  void DeleteItems();

  // "trigger/sources/"; -1 until the first Initialize.
  int node = -1;
  ImpQuarnInherent* session;
  std::vector<std::unique_ptr<ImpPlatformTriggerSource>> items;
};

class LibPlatformTrigger {
 public:
  virtual ~LibPlatformTrigger() = default;
  // Writes the command "send_software_trigger".
  virtual LONG SendSoftwareTrigger() = 0;
  // The backplane trigger lines, a comma-separated list passed through unchanged.
  virtual LONG get_Lines(std::string* val) = 0;
  virtual LONG put_Lines(std::string val) = 0;
  // The source that triggers the device; the controller judges the value, not the driver.
  virtual LONG get_TriggerSource(std::string* val) = 0;
  virtual LONG put_TriggerSource(std::string val) = 0;

  LibPlatformTriggerSources* Sources = nullptr;
  LibProperty<std::string> Lines;
  LibProperty<std::string> TriggerSource;
};

class ImpPlatformTrigger : public LibPlatformTrigger {
 public:
  // Creates the source collection with the same session.
  explicit ImpPlatformTrigger(ImpQuarnInherent* owner);
  ~ImpPlatformTrigger() override;
  ImpPlatformTrigger(const ImpPlatformTrigger&) = delete;
  ImpPlatformTrigger& operator=(const ImpPlatformTrigger&) = delete;

  LONG SendSoftwareTrigger() override;
  LONG get_Lines(std::string* val) override;
  LONG put_Lines(std::string val) override;
  LONG get_TriggerSource(std::string* val) override;
  LONG put_TriggerSource(std::string val) override;

  // "trigger/"; -1 until the first Initialize.
  int node = -1;
  ImpQuarnInherent* session;
};

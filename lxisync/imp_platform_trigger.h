#pragma once
// The LxiSync trigger (controller node "trigger/") and its source collection ("trigger/sources/"). The root
// creates the trigger with the session; the trigger creates and owns the collection. Node handles
// are set at every Initialize.

#include <memory>
#include <vector>

class ImpQuarnInherent;

// One item; the collection deletes its items only through this destructor.
class LibPlatformTriggerSource {
 public:
  virtual ~LibPlatformTriggerSource() = default;
};

class LibPlatformTriggerSources {
 public:
  virtual ~LibPlatformTriggerSources() = default;
};

// The items listed under "trigger/sources/", owned by the collection.
class ImpPlatformTriggerSources : public LibPlatformTriggerSources {
 public:
  explicit ImpPlatformTriggerSources(ImpQuarnInherent* session);
  // Deletes every item.
  ~ImpPlatformTriggerSources() override;
  ImpPlatformTriggerSources(const ImpPlatformTriggerSources&) = delete;
  ImpPlatformTriggerSources& operator=(const ImpPlatformTriggerSources&) = delete;

  // Rebuilds the items from the node's listing; runs at every Initialize once `node` is set.
  // The listing is not read yet, so the list stays empty.
  void Refresh();
  // Deletes every item and leaves the list empty.
  void DeleteItems();

  // "trigger/sources/"; -1 until the first Initialize.
  int node = -1;
  ImpQuarnInherent* session;
  std::vector<std::unique_ptr<LibPlatformTriggerSource>> items;
};

class LibPlatformTrigger {
 public:
  virtual ~LibPlatformTrigger() = default;

  LibPlatformTriggerSources* Sources = nullptr;
};

class ImpPlatformTrigger : public LibPlatformTrigger {
 public:
  // Creates the source collection with the same session.
  explicit ImpPlatformTrigger(ImpQuarnInherent* session);
  ~ImpPlatformTrigger() override;
  ImpPlatformTrigger(const ImpPlatformTrigger&) = delete;
  ImpPlatformTrigger& operator=(const ImpPlatformTrigger&) = delete;

  // "trigger/"; -1 until the first Initialize.
  int node = -1;
  ImpQuarnInherent* session;
};

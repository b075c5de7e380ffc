#pragma once
// The LxiSync event collection, on the controller node "events/". The root creates it with the
// session and deletes it with itself; its node handle is set at every Initialize.

#include <memory>
#include <vector>

class ImpQuarnInherent;

// One item; the collection deletes its items only through this destructor.
class LibPlatformEvent {
 public:
  virtual ~LibPlatformEvent() = default;
};

class LibPlatformEvents {
 public:
  virtual ~LibPlatformEvents() = default;
};

// The items listed under "events/", owned by the collection.
class ImpPlatformEvents : public LibPlatformEvents {
 public:
  explicit ImpPlatformEvents(ImpQuarnInherent* session);
  // Deletes every item.
  ~ImpPlatformEvents() override;
  ImpPlatformEvents(const ImpPlatformEvents&) = delete;
  ImpPlatformEvents& operator=(const ImpPlatformEvents&) = delete;

  // Rebuilds the items from the node's listing; runs at every Initialize once `node` is set.
  // The listing is not read yet, so the list stays empty.
  void Refresh();
  // Deletes every item and leaves the list empty.
  void DeleteItems();

  // "events/"; -1 until the first Initialize.
  int node = -1;
  ImpQuarnInherent* session;
  std::vector<std::unique_ptr<LibPlatformEvent>> items;
};

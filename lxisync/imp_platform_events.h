#pragma once
// The LxiSync event collection, on the controller node "events/". The root creates it with the
// session and deletes it with itself; its node handle is set at every Initialize, right before it
// loads its items. Besides the items it holds the wired-OR bias mode and the list of possible
// event sources, and it sends software LAN events from this host.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lxisync/imp_platform_event.h"
#include "platform/types.h"
#include "session/imp_platform.h"

class ImpQuarnInherent;

class LibPlatformEvents {
 public:
  virtual ~LibPlatformEvents() = default;
  // Writes the drive mode off (1) to every loaded event in one request group.
  virtual LONG DisableAll() = 0;
  // The first item whose name matches without regard to letter case; the collection keeps it.
  virtual LibPlatformEvent* get_Item(std::string name) = 0;
  // 1-based.
  virtual std::string get_Name(int32_t index) = 0;
  virtual LONG get_Count(int32_t* count) = 0;
  // A comma-separated list of the values an event's Source may take.
  virtual LONG get_ListOfSources(std::string* val) = 0;
  virtual LONG get_WiredOrBiasMode(int32_t* val) = 0;
  virtual LONG put_WiredOrBiasMode(int32_t val) = 0;
  // Sends one LXI LAN event packet per destination of the comma-separated path (an empty path:
  // one to the IPv4 multicast group), stamped with the platform's LXI domain. Every packet is
  // built before the first goes out; the first send that fails ends the call.
  virtual LONG SendSoftwareEvent(std::string destinationPath, int32_t slope, double timeSeconds,
                                 double timeFraction) = 0;

  LibProperty<int32_t> Count;
  LibIndexedProperty<LibPlatformEvent*, std::string> Item;
  LibIndexedProperty<std::string, int32_t> Name;
  LibProperty<std::string> ListOfSources;
  LibProperty<int32_t> WiredOrBiasMode;
};

// The items listed under "events/", owned by the collection. Count, Name and Item answer from
// the list the latest Refresh built, without a controller request.
class ImpPlatformEvents : public LibPlatformEvents {
 public:
  explicit ImpPlatformEvents(ImpQuarnInherent* owner);
  // Deletes every item.
  ~ImpPlatformEvents() override;
  ImpPlatformEvents(const ImpPlatformEvents&) = delete;
  ImpPlatformEvents& operator=(const ImpPlatformEvents&) = delete;

  LONG DisableAll() override;
  LibPlatformEvent* get_Item(std::string name) override;
  std::string get_Name(int32_t index) override;
  LONG get_Count(int32_t* count) override;
  LONG get_ListOfSources(std::string* val) override;
  LONG get_WiredOrBiasMode(int32_t* val) override;
  LONG put_WiredOrBiasMode(int32_t val) override;
  LONG SendSoftwareEvent(std::string destinationPath, int32_t slope, double timeSeconds,
                         double timeFraction) override;

  // Rebuilds the items from the node's listing (LoadListedItems); runs at every Initialize once
  // `node` is set. Item pointers handed out before are no longer valid.
  void Refresh();
  // Deletes every item and leaves the list empty.
  void DeleteItems();

  // "events/"; -1 until the first Initialize.
  int node = -1;
  ImpQuarnInherent* session;
  std::vector<std::unique_ptr<ImpPlatformEvent>> items;
};

#pragma once
// The LxiSync arm (controller node "arm/") and its source collection ("arm/sources/"). The root
// creates the arm with the session; the arm creates and owns the collection. Node handles are set
// at every Initialize, right before the collection loads its items.
//
// Also here: the load rule that all three LxiSync collections (arm sources, trigger sources,
// events) rebuild their items with; their Count/Name/Item answers are those of
// session/item_collection.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lxisync/imp_platform_arm_source.h"
#include "platform/types.h"
#include "session/imp_platform.h"

class ImpQuarnInherent;

// ---- The load rule of the LxiSync collections ----
//
// Reads the listing of `node` (its member "", one array per controller) and calls makeItem with
// every name that each controller lists, in the order of the first controller's listing:
// upper-case or digit names and node names ("LAN1/" gives LAN1); lower_snake_case member keys are
// not items. A name that cannot be a segment of a controller path (empty, holding "/", "\", "?",
// "#", "%", ".." or a control character), that a selector cannot name (holding ':', ',', '['
// or ']') or that is longer than kMaxListedNameLength (255) is skipped, with a warning line in
// the call log naming `nodeName`.
// A pakt::BadTransfer, from the listing or from makeItem, ends the load without an error and
// keeps the items made so far. A reply that is not an array (pakt::BadAccess), a non-string
// listed by every controller (pakt::BadConversion), or more names than a collection takes
// (kMaxListedItems; InternalException 0x80044000 naming `nodeName`) leaves before any item is
// made.
void LoadListedItems(ImpQuarnInherent& session, int node, std::string_view nodeName,
                     const std::function<void(std::string)>& makeItem);

// ---- Arm sources ----

class LibPlatformArmSources {
 public:
  virtual ~LibPlatformArmSources() = default;
  // Writes the boolean false to "disable_all".
  virtual LONG DisableAll() = 0;
  // The first item whose name matches without regard to letter case; the collection keeps it.
  virtual LibPlatformArmSource* get_Item(std::string name) = 0;
  // 1-based.
  virtual std::string get_Name(int32_t index) = 0;
  virtual LONG get_Count(int32_t* count) = 0;

  LibProperty<int32_t> Count;
  LibIndexedProperty<LibPlatformArmSource*, std::string> Item;
  LibIndexedProperty<std::string, int32_t> Name;
};

// The items listed under "arm/sources/", owned by the collection. Count, Name and Item answer
// from the list the latest Refresh built, without a controller request.
class ImpPlatformArmSources : public LibPlatformArmSources {
 public:
  explicit ImpPlatformArmSources(ImpQuarnInherent* owner);
  // Deletes every item.
  ~ImpPlatformArmSources() override;
  ImpPlatformArmSources(const ImpPlatformArmSources&) = delete;
  ImpPlatformArmSources& operator=(const ImpPlatformArmSources&) = delete;

  LONG DisableAll() override;
  LibPlatformArmSource* get_Item(std::string name) override;
  std::string get_Name(int32_t index) override;
  LONG get_Count(int32_t* count) override;

  // Rebuilds the items from the node's listing (LoadListedItems); runs at every Initialize once
  // `node` is set. Item pointers handed out before are no longer valid.
  void Refresh();
  // Deletes every item and leaves the list empty.
  void DeleteItems();

  // "arm/sources/"; -1 until the first Initialize.
  int node = -1;
  ImpQuarnInherent* session;
  std::vector<std::unique_ptr<ImpPlatformArmSource>> items;
};

// ---- Arm ----

class LibPlatformArm {
 public:
  virtual ~LibPlatformArm() = default;
  // Writes the command "send_soft_arm".
  virtual LONG SendSoftwareArm() = 0;
  // The backplane trigger lines, a comma-separated list passed through unchanged.
  virtual LONG get_Lines(std::string* val) = 0;
  virtual LONG put_Lines(std::string val) = 0;

  LibPlatformArmSources* Sources = nullptr;
  LibProperty<std::string> Lines;
};

class ImpPlatformArm : public LibPlatformArm {
 public:
  // Creates the source collection with the same session.
  explicit ImpPlatformArm(ImpQuarnInherent* owner);
  ~ImpPlatformArm() override;
  ImpPlatformArm(const ImpPlatformArm&) = delete;
  ImpPlatformArm& operator=(const ImpPlatformArm&) = delete;

  LONG SendSoftwareArm() override;
  LONG get_Lines(std::string* val) override;
  LONG put_Lines(std::string val) override;

  // "arm/"; -1 until the first Initialize.
  int node = -1;
  ImpQuarnInherent* session;
};

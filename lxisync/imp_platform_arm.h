#pragma once
// The LxiSync arm (controller node "arm/") and its source collection ("arm/sources/"). The root
// creates the arm with the session; the arm creates and owns the collection. Node handles
// are set at every Initialize.

#include <memory>
#include <vector>

class ImpQuarnInherent;

// One item; the collection deletes its items only through this destructor.
class LibPlatformArmSource {
 public:
  virtual ~LibPlatformArmSource() = default;
};

class LibPlatformArmSources {
 public:
  virtual ~LibPlatformArmSources() = default;
};

// The items listed under "arm/sources/", owned by the collection.
class ImpPlatformArmSources : public LibPlatformArmSources {
 public:
  explicit ImpPlatformArmSources(ImpQuarnInherent* session);
  // Deletes every item.
  ~ImpPlatformArmSources() override;
  ImpPlatformArmSources(const ImpPlatformArmSources&) = delete;
  ImpPlatformArmSources& operator=(const ImpPlatformArmSources&) = delete;

  // Rebuilds the items from the node's listing; runs at every Initialize once `node` is set.
  // The listing is not read yet, so the list stays empty.
  void Refresh();
  // Deletes every item and leaves the list empty.
  void DeleteItems();

  // "arm/sources/"; -1 until the first Initialize.
  int node = -1;
  ImpQuarnInherent* session;
  std::vector<std::unique_ptr<LibPlatformArmSource>> items;
};

class LibPlatformArm {
 public:
  virtual ~LibPlatformArm() = default;

  LibPlatformArmSources* Sources = nullptr;
};

class ImpPlatformArm : public LibPlatformArm {
 public:
  // Creates the source collection with the same session.
  explicit ImpPlatformArm(ImpQuarnInherent* session);
  ~ImpPlatformArm() override;
  ImpPlatformArm(const ImpPlatformArm&) = delete;
  ImpPlatformArm& operator=(const ImpPlatformArm&) = delete;

  // "arm/"; -1 until the first Initialize.
  int node = -1;
  ImpQuarnInherent* session;
};

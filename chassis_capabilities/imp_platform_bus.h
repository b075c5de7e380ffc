#pragma once
// The trigger buses of a chassis: the bus segments that the controller lists below its bus node
// ("bus/" below the chassis node, children whose names hold "BUS"), each with the trigger lines
// it lists (children whose names hold "PXI"), and each line's reservation ("reserved").

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"
#include "session/imp_platform.h"
#include "session/item_collection.h"

class ImpQuarnInherent;
struct ChassisTreeTally;

// ---- Trigger lines ----

class LibPlatformLine {
 public:
  LibPlatformLine() = default;
  LibPlatformLine(const LibPlatformLine&) = delete;
  LibPlatformLine& operator=(const LibPlatformLine&) = delete;
  virtual ~LibPlatformLine() = default;

  virtual LONG get_Reserved(bool* val) = 0;
  virtual LONG put_Reserved(bool val) = 0;

  LibProperty<bool> Reserved;
};

class ImpPlatformLine : public LibPlatformLine {
 public:
  // Registers "<name>/" below every address of the segment's node; reads nothing. Throws what
  // ClientManager::GetAddressGroup or AddNode throws.
  ImpPlatformLine(std::string itemName, ImpQuarnInherent* owner, int segmentNode);
  ~ImpPlatformLine() override;

  // The boolean "reserved" of the line's node.
  LONG get_Reserved(bool* val) override;
  LONG put_Reserved(bool val) override;

  int node = -1;
  ImpQuarnInherent* session;
  std::string name;
};

class LibPlatformLines : public LibItemCollection<LibPlatformLine> {};

class ImpPlatformLines : public ImpItemCollection<LibPlatformLines, ImpPlatformLine> {
 public:
  // Reads and registers nothing.
  ImpPlatformLines(ImpQuarnInherent* owner, int segmentNode, std::string segmentPath);
  ~ImpPlatformLines() override;

  // Makes one line per name holding "PXI" that the segment's node lists, counting them in
  // `tree` where given.
  void Refresh(ChassisTreeTally* tree = nullptr);

  // The segment's node.
  int node = -1;
  // "chassis/bus/<segment>/", for the call log.
  std::string path;
};

// ---- Bus segments ----

class LibPlatformBus {
 public:
  LibPlatformBus() = default;
  LibPlatformBus(const LibPlatformBus&) = delete;
  LibPlatformBus& operator=(const LibPlatformBus&) = delete;
  virtual ~LibPlatformBus() = default;

  // The segment's trigger lines; owned by the segment.
  LibPlatformLines* Lines = nullptr;
};

class ImpPlatformBus : public LibPlatformBus {
 public:
  // Registers "<name>/" below every address of the bus node and makes the (empty) line
  // collection on it. Throws what ClientManager::GetAddressGroup or AddNode throws.
  ImpPlatformBus(std::string itemName, ImpQuarnInherent* owner, int busNode);
  // Deletes the line collection with its lines.
  ~ImpPlatformBus() override;

  int node = -1;
  ImpQuarnInherent* session;
  std::string name;
};

class LibPlatformBuss : public LibItemCollection<LibPlatformBus> {};

class ImpPlatformBuss : public ImpItemCollection<LibPlatformBuss, ImpPlatformBus> {
 public:
  explicit ImpPlatformBuss(ImpQuarnInherent* owner);
  ~ImpPlatformBuss() override;

  // Registers "bus/" below `parentNode` and makes one segment per name holding "BUS" that its
  // listing holds, filling each segment's lines as soon as it is made; `tree`, where given,
  // counts the segments and their lines.
  void Refresh(ChassisTreeTally* tree = nullptr);

  // The chassis node, set before Refresh, kept apart from the collection's own node.
  int parentNode = -1;
  // "bus/" below the chassis node; -1 until Refresh registers it.
  int node = -1;
};

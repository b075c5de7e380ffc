#pragma once
// The trigger routes of a chassis. A route joins a trigger line of one bus segment to a line of
// another across a trigger bridge; the controller keeps the routes below its bus node ("bus/"
// below the chassis node): the member "routes/" lists them, "add_route", "remove_route" and
// "remove_all_routes" change them, and each route's end points are read from
// "routes/<name>/src/…" and "routes/<name>/dest/…".

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"
#include "session/imp_platform.h"
#include "session/item_collection.h"

class ImpQuarnInherent;
struct ChassisTreeTally;

// The name a new route may have, the same while simulating: 1 to 255 ASCII letters, digits, "-"
// or "_"; else InternalException 0x80047010 naming ImpPlatformRoutes::Add's parameter "name".
void CheckRouteName(const std::string& name);
// InternalException 0x80044002, "The repeated capability identifier <name> already exists.": a
// new route named as one there is, in any letter case.
[[noreturn]] void ThrowRouteNameTaken(const std::string& name);

class LibPlatformRoute {
 public:
  LibPlatformRoute() = default;
  LibPlatformRoute(const LibPlatformRoute&) = delete;
  LibPlatformRoute& operator=(const LibPlatformRoute&) = delete;
  virtual ~LibPlatformRoute() = default;

  virtual LONG get_DestinationBus(std::string* val) = 0;
  virtual LONG get_DestinationLine(std::string* val) = 0;
  virtual LONG get_SourceBus(std::string* val) = 0;
  virtual LONG get_SourceLine(std::string* val) = 0;

  LibProperty<std::string> DestinationBus;
  LibProperty<std::string> DestinationLine;
  LibProperty<std::string> SourceBus;
  LibProperty<std::string> SourceLine;
};

class ImpPlatformRoute : public LibPlatformRoute {
 public:
  // Registers "routes/<name>/" below every address of the routes node; reads nothing. Throws
  // what ClientManager::GetAddressGroup or AddNode throws.
  ImpPlatformRoute(std::string itemName, ImpQuarnInherent* owner, int routesNode);
  ~ImpPlatformRoute() override;

  // "dest/segment", "dest/name", "src/segment", "src/name": strings every controller must agree
  // on.
  LONG get_DestinationBus(std::string* val) override;
  LONG get_DestinationLine(std::string* val) override;
  LONG get_SourceBus(std::string* val) override;
  LONG get_SourceLine(std::string* val) override;

  int node = -1;
  ImpQuarnInherent* session;
  std::string name;
};

class LibPlatformRoutes : public LibItemCollection<LibPlatformRoute> {
 public:
  // Creates a route on the controller and adds it to the collection.
  virtual LONG Add(std::string name, std::string sourceBus, std::string destinationBus,
                   std::string sourceLine, std::string destinationLine) = 0;
  virtual LONG Remove(std::string name) = 0;
  virtual LONG RemoveAll() = 0;
};

class ImpPlatformRoutes : public ImpItemCollection<LibPlatformRoutes, ImpPlatformRoute> {
 public:
  // Registers the routes node, "bus/" below every address of the chassis node. Throws what
  // ClientManager::GetAddressGroup or AddNode throws, and then no collection is made.
  ImpPlatformRoutes(ImpQuarnInherent* owner, int chassisNode);
  ~ImpPlatformRoutes() override;

  // The name must be 1 to 255 ASCII letters, digits, "-" or "_" (0x80047010), and differ, in
  // any letter case, from every route's name (0x80044002) and from the name the session would
  // route it by ("301!name", 0x80047010). Writes {name, source_bus, destination_bus,
  // source_line, destination_line} to "add_route"; only then is the route added, as spelled.
  LONG Add(std::string name, std::string sourceBus, std::string destinationBus,
           std::string sourceLine, std::string destinationLine) override;
  // The first route of that name in any letter case (else 0x80047065, nothing sent): its own
  // spelling is written to "remove_route", and only then is it taken out.
  LONG Remove(std::string name) override;
  // Writes the empty string to "remove_all_routes"; only then are the routes dropped.
  LONG RemoveAll() override;

  // Makes one route per name that the routes node's "routes/" lists, counting them in `tree`
  // where given.
  void Refresh(ChassisTreeTally* tree = nullptr);

  // "bus/" below the chassis node, registered by the constructor.
  int node = -1;
};

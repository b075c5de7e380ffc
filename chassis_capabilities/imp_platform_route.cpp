/*
 * Implements the trigger routes of a chassis. Each route registers its node "routes/<name>/" below
 * the collection's bus node and reads its four end-point strings inside RunMethod, which frames
 * the call with the method name, its arguments and the property or method. The collection
 * registers "bus/" once, in its constructor. Refresh rebuilds the items from the controller's
 * listing. Add, Remove and RemoveAll first write a command to the bus node and change the items
 * only after that write returns, so a write that throws leaves the local collection as it was.
 * Route names are compared without regard to letter case.
 */
#include "chassis_capabilities/imp_platform_route.h"

#include <algorithm>
#include <utility>

#include "chassis_capabilities/chassis_listing.h"
#include "session/imp_quarn_inherent.h"
#include "session/item_collection.h"
#include "session/method_frame.h"
#include "transport/pakt.h"

namespace {

using Route = LibPlatformRoute;

// The longest accepted route name; a 256-character name is refused by CheckRouteName.
constexpr std::size_t kMaxRouteName = 255;

// A plain ASCII range test, so no locale affects it; a space, "." or "!" fails it.
bool IsRouteNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Whichever check fails, the message names ImpPlatformRoutes::Add and its parameter "name".
[[noreturn]] void ThrowInvalidRouteName(const std::string& name) {
  throw InternalException(E_IVI_INVALID_VALUE,
                          ErrorCatalog::FormatErrorMessage(E_IVI_INVALID_VALUE, name,
                                                           "ImpPlatformRoutes::Add", "name"));
}

}  // namespace

// Checks emptiness first, then length, then each character: "trig_1" passes, while "" and "a.b"
// throw.
void CheckRouteName(const std::string& name) {
  if (name.empty() || name.size() > kMaxRouteName ||
      !std::all_of(name.begin(), name.end(), IsRouteNameCharacter)) {
    ThrowInvalidRouteName(name);
  }
}

void ThrowRouteNameTaken(const std::string& name) {
  throw InternalException(
      E_QUARNPLATFORM_REPEATED_CAPABILITY_IDENTIFIER_EXISTS,
      ErrorCatalog::FormatErrorMessage(E_QUARNPLATFORM_REPEATED_CAPABILITY_IDENTIFIER_EXISTS,
                                       name));
}

// The node is registered before the properties are bound; each property reads through the virtual
// getter of Route, and each is bound with a getter only.
ImpPlatformRoute::ImpPlatformRoute(std::string itemName, ImpQuarnInherent* owner, int routesNode)
    : session(owner), name(std::move(itemName)) {
  // routesNode is the collection's "bus/" node, so this route's node lies below it, under
  // "routes/".
  node = RegisterChildNode(*session, routesNode, "routes/" + name + "/");
  DestinationBus.Bind<Route>(this, &Route::get_DestinationBus);
  DestinationLine.Bind<Route>(this, &Route::get_DestinationLine);
  SourceBus.Bind<Route>(this, &Route::get_SourceBus);
  SourceLine.Bind<Route>(this, &Route::get_SourceLine);
}

ImpPlatformRoute::~ImpPlatformRoute() = default;

LONG ImpPlatformRoute::get_DestinationBus(std::string* val) {
  // The lambda captures val by reference; GetMemberString fills it from the member "dest/segment"
  // of this route's node.
  return RunMethod(*session, "ImpPlatformRoute::get_DestinationBus", {},
                   FrameVariant::Property("DestinationBus"),
                   [&] { session->GetMemberString(node, "dest/segment", val); });
}

LONG ImpPlatformRoute::get_DestinationLine(std::string* val) {
  return RunMethod(*session, "ImpPlatformRoute::get_DestinationLine", {},
                   FrameVariant::Property("DestinationLine"),
                   [&] { session->GetMemberString(node, "dest/name", val); });
}

LONG ImpPlatformRoute::get_SourceBus(std::string* val) {
  return RunMethod(*session, "ImpPlatformRoute::get_SourceBus", {},
                   FrameVariant::Property("SourceBus"),
                   [&] { session->GetMemberString(node, "src/segment", val); });
}

LONG ImpPlatformRoute::get_SourceLine(std::string* val) {
  return RunMethod(*session, "ImpPlatformRoute::get_SourceLine", {},
                   FrameVariant::Property("SourceLine"),
                   [&] { session->GetMemberString(node, "src/name", val); });
}

// ---- The collection ----

ImpPlatformRoutes::ImpPlatformRoutes(ImpQuarnInherent* owner, int chassisNode)
    : ImpItemCollection(owner, "ImpPlatformRoutes"),
      node(RegisterChildNode(*owner, chassisNode, "bus/")) {}

ImpPlatformRoutes::~ImpPlatformRoutes() = default;

// The items are cleared first, so nothing made by an earlier Refresh or Add survives; each listed
// name gets a newly registered route below node.
void ImpPlatformRoutes::Refresh(ChassisTreeTally* tree) {
  items.clear();
  // The node is handed over as a lambda, so it is read when the listing runs; the brace group
  // carries the tally path and passes tree on.
  LoadListedNames(*session, [this] { return node; }, "routes/", {"chassis/bus/routes/", {}, tree},
                  [this](std::string name) {
                    items.push_back(
                        std::make_unique<ImpPlatformRoute>(std::move(name), session, node));
                  });
}

LONG ImpPlatformRoutes::Add(std::string name, std::string sourceBus, std::string destinationBus,
                            std::string sourceLine, std::string destinationLine) {
  return RunMethod(
      *session, "ImpPlatformRoutes::Add",
      {{"name", name},
       {"source_bus", sourceBus},
       {"destination_bus", destinationBus},
       {"source_line", sourceLine},
       {"destination_line", destinationLine}},
      FrameVariant::Method("Add"), [&] {
        // The name is validated before anything else, so an invalid name sends nothing to the
        // controller.
        CheckRouteName(name);
        // This is the name as the session resolves it; a route already stored under that resolved
        // form blocks the new name.
        const std::string qualified = session->ResolveNodePath(name);
        for (const auto& route : items) {
          // A duplicate in any letter case, such as "Trig" when "trig" exists, is 0x80044002; the
          // first route that matches either test decides which error is thrown.
          if (EqualsNoCase(route->name, name)) ThrowRouteNameTaken(name);
          if (EqualsNoCase(route->name, qualified)) ThrowInvalidRouteName(name);
        }

        // All five arguments travel as the members of one object, in a single PutMember to
        // "add_route".
        pakt::Object command;
        command.Member("name") = pakt::Object(name);
        command.Member("source_bus") = pakt::Object(sourceBus);
        command.Member("destination_bus") = pakt::Object(destinationBus);
        command.Member("source_line") = pakt::Object(sourceLine);
        command.Member("destination_line") = pakt::Object(destinationLine);
        session->clientManager->PutMember(node, "add_route", command);
        // The route is appended only after PutMember returns, and keeps the name exactly as the
        // caller spelled it.
        items.push_back(std::make_unique<ImpPlatformRoute>(name, session, node));
      });
}

LONG ImpPlatformRoutes::Remove(std::string name) {
  return RunMethod(*session, "ImpPlatformRoutes::Remove", {{"route_name", name}},
                   FrameVariant::Method("Remove"), [&] {
                     // The first match in collection order wins, compared without regard to letter
                     // case.
                     auto route = std::find_if(items.begin(), items.end(), [&](const auto& item) {
                       return EqualsNoCase(item->name, name);
                     });
                     // With no match, ThrowUnknownItemName throws before anything is sent.
                     if (route == items.end()) ThrowUnknownItemName();
                     // The stored spelling is sent, not the caller's: Remove("TRIG") on a route
                     // named "trig" sends "trig".
                     session->SetMemberString(node, "remove_route", (*route)->name);
                     // The route is erased only after the write returns; if the write throws, the
                     // route stays in the collection.
                     items.erase(route);
                   });
}

LONG ImpPlatformRoutes::RemoveAll() {
  return RunMethod(*session, "ImpPlatformRoutes::RemoveAll", {}, FrameVariant::Method("RemoveAll"),
                   [&] {
                     // The empty string is the payload; the items are cleared only after the write
                     // returns.
                     session->clientManager->PutMember(node, "remove_all_routes",
                                                       pakt::Object(std::string()));
                     items.clear();
                   });
}

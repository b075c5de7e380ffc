/*
 * Implements the chassis temperature sensors. Each sensor registers "temperatures/<name>/" below
 * the chassis node and reads or writes its members "limit", "target" and "temperature" inside
 * RunMethod, which frames each call with its method name, arguments and property. The collection
 * registers no node of its own. Refresh rebuilds the sensors from the chassis node's listing, so
 * chassisNode must be set before it runs.
 */
#include "chassis_capabilities/imp_platform_temperature.h"

#include <utility>

#include "chassis_capabilities/chassis_listing.h"
#include "session/imp_quarn_inherent.h"
#include "session/item_collection.h"
#include "session/method_frame.h"

namespace {

using Sensor = LibPlatformTemperature;

}  // namespace

ImpPlatformTemperature::ImpPlatformTemperature(std::string itemName, ImpQuarnInherent* owner,
                                               int chassisNode)
    : session(owner), name(std::move(itemName)) {
  // The chassis addresses end in "/"; AddNode folds the doubled one.
  node = RegisterChildNode(*session, chassisNode, "/temperatures/" + name + "/");
  // Limit and Target are each bound with a getter and a setter; Temperature gets a getter only.
  Limit.Bind<Sensor>(this, &Sensor::get_Limit, &Sensor::put_Limit);
  Target.Bind<Sensor>(this, &Sensor::get_Target, &Sensor::put_Target);
  Temperature.Bind<Sensor>(this, &Sensor::get_Temperature);
}

ImpPlatformTemperature::~ImpPlatformTemperature() = default;

// *val is assigned only after ReadFirstReplyAsReal returns, so a read that throws leaves the
// caller's value untouched.
LONG ImpPlatformTemperature::get_Limit(double* val) {
  return RunMethod(*session, "ImpPlatformTemperature::get_Limit", {},
                   FrameVariant::Property("Limit"),
                   [&] { *val = ReadFirstReplyAsReal(*session, node, "limit"); });
}

// val is recorded in the frame as the argument "val" and written unchanged; no range check is made
// here.
LONG ImpPlatformTemperature::put_Limit(double val) {
  return RunMethod(*session, "ImpPlatformTemperature::put_Limit", {{"val", val}},
                   FrameVariant::Property("Limit"),
                   [&] { session->SetMemberDouble(node, "limit", val); });
}

LONG ImpPlatformTemperature::get_Target(double* val) {
  return RunMethod(*session, "ImpPlatformTemperature::get_Target", {},
                   FrameVariant::Property("Target"),
                   [&] { *val = ReadFirstReplyAsReal(*session, node, "target"); });
}

LONG ImpPlatformTemperature::put_Target(double val) {
  return RunMethod(*session, "ImpPlatformTemperature::put_Target", {{"val", val}},
                   FrameVariant::Property("Target"),
                   [&] { session->SetMemberDouble(node, "target", val); });
}

LONG ImpPlatformTemperature::get_Temperature(double* val) {
  return RunMethod(*session, "ImpPlatformTemperature::get_Temperature", {},
                   FrameVariant::Property("Temperature"),
                   [&] { *val = ReadFirstReplyAsReal(*session, node, "temperature"); });
}

// ---- The collection ----

ImpPlatformTemperatures::ImpPlatformTemperatures(ImpQuarnInherent* owner)
    : ImpItemCollection(owner, "ImpPlatformTemperatures") {}

ImpPlatformTemperatures::~ImpPlatformTemperatures() = default;

// The items are cleared first, so no sensor from an earlier Refresh survives; each listed name
// gets a new sensor registered below chassisNode.
void ImpPlatformTemperatures::Refresh(ChassisTreeTally* tree) {
  items.clear();
  // chassisNode is handed over as a lambda, so its value is read when the listing runs, not when
  // Refresh starts.
  LoadListedNames(
      *session, [this] { return chassisNode; }, "temperatures/",
      {"chassis/temperatures/", {}, tree},
      [this](std::string name) {
        items.push_back(
            std::make_unique<ImpPlatformTemperature>(std::move(name), session, chassisNode));
      });
}

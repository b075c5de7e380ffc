#include "chassis_capabilities/imp_platform_chassiss.h"

#include "chassis_capabilities/chassis_listing.h"
#include "chassis_capabilities/imp_platform_bus.h"
#include "chassis_capabilities/imp_platform_fan.h"
#include "chassis_capabilities/imp_platform_power_line.h"
#include "chassis_capabilities/imp_platform_route.h"
#include "chassis_capabilities/imp_platform_temperature.h"
#include "session/imp_quarn_inherent.h"
#include "session/item_collection.h"
#include "transport/pakt_client.h"

namespace {

const char* const kChassisName = "CHASSIS";

// Fills the parts of a new chassis from the controller, in the order the controller expects,
// all of them counted against the bound of one chassis tree.
void LoadParts(ImpPlatformChassis& chassis) {
  ChassisTreeTally tree;
  auto& temperatures = static_cast<ImpPlatformTemperatures&>(*chassis.Temperatures);
  temperatures.chassisNode = chassis.node;
  temperatures.Refresh(&tree);
  auto& fans = static_cast<ImpPlatformFans&>(*chassis.Fans);
  fans.parentNode = chassis.node;
  fans.Refresh(&tree);
  auto& powerLines = static_cast<ImpPlatformPowerLines&>(*chassis.PowerLines);
  powerLines.parentNode = chassis.node;
  powerLines.Refresh(&tree);
  auto& buses = static_cast<ImpPlatformBuss&>(*chassis.Buss);
  buses.parentNode = chassis.node;
  buses.Refresh(&tree);
  static_cast<ImpPlatformRoutes&>(*chassis.Routes).Refresh(&tree);
}

}  // namespace

ImpPlatformChassiss::ImpPlatformChassiss(ImpQuarnInherent* owner)
    : ImpItemCollection(owner, "ImpPlatformChassiss") {}

ImpPlatformChassiss::~ImpPlatformChassiss() = default;

void ImpPlatformChassiss::Refresh() {
  items.clear();
  ClientManager& manager = *session->clientManager;
  for (const std::string& client : manager.clients) {
    // Folded as every node path is, so a client or card type ending in "/" still probes the node.
    std::string probe = manager.NodeBase(client) + "chassis/";
    NormalizePath(probe);
    try {
      pakt::Object reply;
      manager.GetUrl(probe, reply);
    } catch (const pakt::BadTransfer&) {
      continue;
    }
    auto chassis = std::make_unique<ImpPlatformChassis>(kChassisName, session, node);
    LoadParts(*chassis);
    items.push_back(std::move(chassis));
  }
}

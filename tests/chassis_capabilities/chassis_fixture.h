#pragma once
// A platform root initialized against a controller stand-in that serves a chassis (the platform
// fixture of the LxiSync tests with the stand-in's chassis behaviour), for the end-to-end tests
// of the chassis, its collections and their items.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chassis_capabilities/imp_platform_bus.h"
#include "chassis_capabilities/imp_platform_chassiss.h"
#include "chassis_capabilities/imp_platform_fan.h"
#include "chassis_capabilities/imp_platform_power_line.h"
#include "chassis_capabilities/imp_platform_route.h"
#include "chassis_capabilities/imp_platform_slots.h"
#include "chassis_capabilities/imp_platform_temperature.h"
#include "tests/lxisync/platform_fixture.h"
#include "tools/controller-sim/chassis_behaviour.h"

namespace chassis_test {

using lxisync_test::Failure;
using lxisync_test::List;

// The frame's codes, and those the chassis objects raise themselves.
using namespace lxisync_test::codes;  // NOLINT: the codes read like the catalogue's names
inline constexpr HRESULT kInvalidValue = MakeHresult(0x80047010);
inline constexpr HRESULT kUnexpectedResponse = MakeHresult(0x80047059);
inline constexpr HRESULT kUnknownName = MakeHresult(0x80047065);
inline constexpr HRESULT kExists = MakeHresult(0x80044002);

// The tree path of a chassis node or member of the stand-in's one card.
inline std::string ChassisPath(const std::string& path = std::string()) {
  return lxisync_test::Node("chassis/" + path);
}

class ChassisFixture : public lxisync_test::PlatformFixture {
 protected:
  ChassisFixture() : chassis(std::make_unique<SimChassisBehaviour>(sim)) {}

  ImpPlatformChassiss& Collection() {
    return *static_cast<ImpPlatformChassiss*>(platform->chassiss);
  }
  // The one chassis of the session.
  ImpPlatformChassis& Chassis() {
    EXPECT_EQ(Collection().items.size(), 1u);
    return *Collection().items.at(0);
  }
  ImpPlatformFans& Fans() { return *static_cast<ImpPlatformFans*>(Chassis().Fans); }
  ImpPlatformPowerLines& PowerLines() {
    return *static_cast<ImpPlatformPowerLines*>(Chassis().PowerLines);
  }
  ImpPlatformTemperatures& Temperatures() {
    return *static_cast<ImpPlatformTemperatures*>(Chassis().Temperatures);
  }
  ImpPlatformBuss& Buses() { return *static_cast<ImpPlatformBuss*>(Chassis().Buss); }
  ImpPlatformLines& Lines(const std::string& bus) {
    return *static_cast<ImpPlatformLines*>(Buses().Item(bus)->Lines);
  }
  ImpPlatformRoutes& Routes() { return *static_cast<ImpPlatformRoutes*>(Chassis().Routes); }
  ImpPlatformSlots& Slots() { return *static_cast<ImpPlatformSlots*>(Chassis().Slots); }

  // The names through a collection's own records, 1 to Count.
  template <class Collection>
  std::vector<std::string> NamesOf(Collection& collection) {
    int32_t count = -1;
    EXPECT_EQ(collection.Count.Get(&count), 0);
    std::vector<std::string> names;
    for (int32_t i = 1; i <= count; ++i) names.push_back(collection.Name(i));
    return names;
  }

  // Lists exactly these values under a chassis path of the stand-in.
  void ListUnder(ControllerSim& server, const std::string& path, pakt::Object listing) {
    server.OnRead(ChassisPath(path), [listing] { return listing; });
  }

  // The chassis node on both stand-ins (the other one serving a chassis too), as one node.
  int ChassisOnTwoControllers() {
    if (!other.Running()) {
      other.LoadDefaultTree();
      otherChassis = std::make_unique<SimChassisBehaviour>(other);
      other.Start();
    }
    return NodeOnTwoControllers("chassis/");
  }

  // The GET requests of the stand-in, as tree paths, from the first chassis probe on.
  std::vector<std::string> ChassisReads() const {
    std::vector<std::string> reads;
    for (const SimRequest& r : sim.Requests()) {
      if (r.method == "GET" && r.path.starts_with(ChassisPath())) {
        reads.push_back(r.path.substr(ChassisPath().size()));
      }
    }
    return reads;
  }

  std::unique_ptr<SimChassisBehaviour> chassis;
  std::unique_ptr<SimChassisBehaviour> otherChassis;
};

}  // namespace chassis_test

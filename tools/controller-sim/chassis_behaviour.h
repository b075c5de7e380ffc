#pragma once
// The chassis behind a controller, as the stand-in serves it below every card's platform
// directory ("card/slot0_1/platform_1_3/chassis/"):
//   - identity members ("model", "vendor", "serial", "firmware_revision", "backplane_revision"),
//     "cooling_air_detected" and "link"; members the loaded tree already holds are kept;
//   - "dump_eeprom", a text read fresh on every request, and "smbus_op/?name=..&..", whose
//     reads record their raw query and answer a text;
//   - the "temperatures/" listing with each sensor's "temperature", "limit" and "target";
//   - "fans/" ("speed", "speed_limit", "speed_mode", "max_duty_cycle", "min_duty_cycle") and
//     "power/" ("voltage", "voltage_limit", "voltage_target", "current");
//   - "bus/" with its segments "BUS<i>/", each listing its trigger lines "PXI_TRIG<j>/" (member
//     "reserved"), and "bus/routes/" listing the routes, each with "src/segment", "src/name",
//     "dest/segment" and "dest/name". The commands "bus/add_route" (an object of name,
//     source_bus, destination_bus, source_line, destination_line), "bus/remove_route" (a name)
//     and "bus/remove_all_routes" change that listing.
//
//   ControllerSim sim;
//   sim.LoadDefaultTree();
//   SimChassisBehaviour chassis(sim, SimChassisSize::Scaled(10));   // after the tree is loaded
//   sim.Start();
//
// The hooks share their state with this object, so either may outlive the other. Every method
// may be called from any thread.

#include <memory>
#include <string>
#include <vector>

#include "tools/controller-sim/controller_sim.h"

// How many of each part a chassis has.
struct SimChassisSize {
  int fans = 3;
  int powerLines = 4;
  int sensors = 3;
  int buses = 3;
  int linesPerBus = 8;
  int routes = 2;

  // The default size with every count but the lines per bus multiplied, so that every kind of
  // part, lines included, grows by the factor.
  static SimChassisSize Scaled(int factor);
  // The chassis objects a driver makes of it: the chassis, its fans, power lines, sensors,
  // buses, lines and routes.
  int Objects() const;
};

class SimChassisBehaviour {
 public:
  // Builds the chassis below every "card/<card>/platform_1_3/" of the loaded tree and installs
  // its hooks; a tree loaded afterwards needs a new behaviour. Throws ControllerSimError for
  // counts below zero.
  explicit SimChassisBehaviour(ControllerSim& sim, const SimChassisSize& size = SimChassisSize());

  // The chassis nodes served, as tree paths.
  std::vector<std::string> Chassis() const;
  // The raw queries of the "smbus_op/" reads, in the order they arrived.
  std::vector<std::string> SmbusQueries() const;
  // The text every SMBus operation answers ("0x5A" at first).
  void SetSmbusReply(const std::string& text);
  // The text "dump_eeprom" answers.
  void SetEeprom(const std::string& text);

  // The names the default parts get ("FAN0", "3V3", "INLET", "BUS0", "PXI_TRIG0", "R0"); the
  // i-th part of a kind beyond the default names gets the kind's prefix and i.
  static std::string FanName(int i);
  static std::string PowerLineName(int i);
  static std::string SensorName(int i);
  static std::string BusName(int i);
  static std::string LineName(int i);
  static std::string RouteName(int i);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

/*
 * Builds a simulated chassis subtree below each card's platform_1_3 directory in a ControllerSim
 * tree, and installs the hooks that serve its commands and live reads. The constructor walks
 * "card/" and fills in identity defaults and part members for each card that has such a child. It
 * then registers write hooks for the route commands and read hooks for the EEPROM text and SMBus
 * queries. The hooks and the accessor methods share one State behind a mutex, held by shared_ptr
 * so it lives as long as either side does. Build it after the tree is loaded, since only cards
 * present at that moment are served.
 */
#include "tools/controller-sim/chassis_behaviour.h"

#include <cstdint>
#include <mutex>
#include <string_view>
#include <utility>

#include "transport/pakt.h"

// Shared by the object and every hook it installs; the mutex guards all four fields and is mutable
// so the const accessors can lock it.
struct SimChassisBehaviour::State {
  mutable std::mutex mutex;
  std::vector<std::string> chassis;
  std::vector<std::string> smbusQueries;
  std::string smbusReply = "0x5A";
  std::string eeprom =
      "Chassis EEPROM\n"
      "Manufacturer: Quarn\n"
      "Model: QC-8\n"
      "Serial: QC8-000123\n";
};

namespace {

// Compared with ChildNames entries, whose trailing slash marks a child node rather than a member.
constexpr const char* kCardType = "platform_1_3/";

// Returns the table's name for an index inside the table, otherwise the prefix followed by the
// index. With the four power-line names, 1 gives "5V" and 5 gives "AUX5"; a negative index also
// falls through, so -1 gives "AUX-1".
template <std::size_t N>
std::string Named(const char* const (&names)[N], const char* prefix, int i) {
  if (i >= 0 && static_cast<std::size_t>(i) < N) return names[i];
  return prefix + std::to_string(i);
}

pakt::Object Integer(int64_t value) { return pakt::Object(value); }

// Sets a member unless the loaded tree already holds it.
void Default(ControllerSim& sim, const std::string& path, const pakt::Object& value) {
  if (!sim.GetValue(path)) sim.SetValue(path, value);
}

void AddRoute(ControllerSim& sim, const std::string& routes, const std::string& name,
              const std::string& sourceBus, const std::string& destinationBus,
              const std::string& sourceLine, const std::string& destinationLine) {
  const std::string route = routes + name + "/";
  // Removing the route first means a repeated name replaces the whole route instead of leaving
  // members of the old one beside the new ones.
  sim.Remove(route);
  sim.SetValue(route + "src/segment", pakt::Object(sourceBus));
  sim.SetValue(route + "src/name", pakt::Object(sourceLine));
  sim.SetValue(route + "dest/segment", pakt::Object(destinationBus));
  sim.SetValue(route + "dest/name", pakt::Object(destinationLine));
}

// The text of a member of a command's object, or "" when it has none.
std::string Text(const pakt::Object& value, const char* key) {
  // A lookup that throws BadAccess and a member that is not a string both yield "", so a missing
  // or mistyped field reaches AddRoute as an empty text.
  try {
    const pakt::Object& member = value.MemberAt(key);
    return member.GetType() == pakt::Type::String ? member.AsString() : std::string();
  } catch (const pakt::BadAccess&) {
    return std::string();
  }
}

// A name that the stand-in can make a node of; a controller refuses the others.
bool IsNodeName(const std::string& name) {
  // Empty names and names holding '/', '?' or '#' are refused, since they would add path levels or
  // start a query or fragment in the route's path.
  return !name.empty() && name.find_first_of("/?#") == std::string::npos;
}

}  // namespace

// Starts from the defaults and leaves linesPerBus at 8. Factor 10 therefore gives 30 fans, 40
// power lines, 30 sensors, 30 buses with 240 lines and 20 routes. A negative factor yields
// negative counts, which the constructor refuses.
SimChassisSize SimChassisSize::Scaled(int factor) {
  SimChassisSize size;
  size.fans *= factor;
  size.powerLines *= factor;
  size.sensors *= factor;
  size.buses *= factor;
  size.routes *= factor;
  return size;
}

int SimChassisSize::Objects() const {
  // Counts each bus's lines separately: the default size gives 1 + 3 + 4 + 3 + 3 + 3 * 8 + 2 = 40.
  return 1 + fans + powerLines + sensors + buses + buses * linesPerBus + routes;
}

std::string SimChassisBehaviour::FanName(int i) { return "FAN" + std::to_string(i); }

std::string SimChassisBehaviour::PowerLineName(int i) {
  static const char* const kNames[] = {"3V3", "5V", "12V", "-12V"};
  return Named(kNames, "AUX", i);
}

std::string SimChassisBehaviour::SensorName(int i) {
  static const char* const kNames[] = {"INLET", "EXHAUST", "CONTROLLER"};
  return Named(kNames, "SENSOR", i);
}

std::string SimChassisBehaviour::BusName(int i) { return "BUS" + std::to_string(i); }
std::string SimChassisBehaviour::LineName(int i) { return "PXI_TRIG" + std::to_string(i); }
// Appended rather than "R" + ...: GCC 12 at -O3 takes the one-letter prefix's insert for an
// overlapping copy (-Wrestrict).
std::string SimChassisBehaviour::RouteName(int i) {
  return std::string("R").append(std::to_string(i));
}

SimChassisBehaviour::SimChassisBehaviour(ControllerSim& sim, const SimChassisSize& size)
    : state_(std::make_shared<State>()) {
  // Every count is checked before the tree is touched, so a refused size leaves no partial chassis
  // behind.
  if (size.fans < 0 || size.powerLines < 0 || size.sensors < 0 || size.buses < 0 ||
      size.linesPerBus < 0 || size.routes < 0) {
    throw ControllerSimError("a chassis cannot have fewer than no parts");
  }
  // Indexed like PowerLineName's default names; power lines past the fourth fall back to 3.3.
  static const double kVoltages[] = {3.3, 5.0, 12.0, -12.0};

  for (const std::string& card : sim.ChildNames("card/")) {
    // Entries without a trailing slash are members, not card nodes.
    if (card.empty() || card.back() != '/') continue;
    bool platform = false;
    for (const std::string& child : sim.ChildNames("card/" + card)) platform |= child == kCardType;
    if (!platform) continue;
    const std::string chassis = "card/" + card + kCardType + "chassis/";
    state_->chassis.push_back(chassis);

    Default(sim, chassis + "model", pakt::Object("QC-8"));
    Default(sim, chassis + "vendor", pakt::Object("Quarn"));
    Default(sim, chassis + "serial", pakt::Object("QC8-000123"));
    Default(sim, chassis + "firmware_revision", pakt::Object("2.4.1"));
    Default(sim, chassis + "backplane_revision", pakt::Object("B"));
    Default(sim, chassis + "cooling_air_detected", pakt::Object(true));
    Default(sim, chassis + "link", Integer(4));

    for (int i = 0; i < size.sensors; ++i) {
      const std::string sensor = chassis + "temperatures/" + SensorName(i) + "/";
      // The temperature is a text that cycles through 30 to 49 with ".5" appended, so sensor 21
      // reads "31.5". Unlike the identity members, these part members are overwritten even when
      // the loaded tree holds them.
      sim.SetValue(sensor + "temperature", pakt::Object(std::to_string(30 + i % 20) + ".5"));
      sim.SetVolatile(sensor + "temperature", true);
      sim.SetValue(sensor + "limit", pakt::Object(70.0));
      sim.SetValue(sensor + "target", pakt::Object(45.0));
    }
    // Made explicitly so the listing exists even with zero sensors; the same holds for fans/ and
    // power/ below.
    sim.AddNode(chassis + "temperatures/");

    for (int i = 0; i < size.fans; ++i) {
      const std::string fan = chassis + "fans/" + FanName(i) + "/";
      // Speeds step by 10 and wrap every 50 fans, so fan 55 reads 2450.
      sim.SetValue(fan + "speed", Integer(2400 + 10 * (i % 50)));
      sim.SetVolatile(fan + "speed", true);
      sim.SetValue(fan + "speed_limit", pakt::Object(800.0));
      sim.SetValue(fan + "speed_mode", Integer(0));
      sim.SetValue(fan + "max_duty_cycle", pakt::Object("100"));
      sim.SetValue(fan + "min_duty_cycle", pakt::Object("20"));
    }
    sim.AddNode(chassis + "fans/");

    for (int i = 0; i < size.powerLines; ++i) {
      const std::string line = chassis + "power/" + PowerLineName(i) + "/";
      const double nominal = i < 4 ? kVoltages[i] : 3.3;
      sim.SetValue(line + "voltage", pakt::Object(nominal));
      sim.SetValue(line + "voltage_limit", pakt::Object(5.0));
      sim.SetValue(line + "voltage_target", pakt::Object(nominal));
      sim.SetValue(line + "current", pakt::Object("2.50"));
    }
    sim.AddNode(chassis + "power/");

    const std::string bus = chassis + "bus/";
    sim.SetValue(bus + "segment_count", Integer(size.buses));
    for (int b = 0; b < size.buses; ++b) {
      const std::string segment = bus + BusName(b) + "/";
      sim.SetValue(segment + "segment", Integer(b));
      for (int l = 0; l < size.linesPerBus; ++l) {
        // Each trigger line is a node of its own that holds only reserved = false.
        sim.SetValue(segment + LineName(l) + "/reserved", pakt::Object(false));
      }
      // Made explicitly so that a segment with no lines still appears in the listing.
      sim.AddNode(segment);
    }
    const std::string routes = bus + "routes/";
    // Created before any route, so the listing exists and remove_all_routes has a node to walk
    // even with zero routes.
    sim.AddNode(routes);
    for (int r = 0; r < size.routes; ++r) {
      // The fallbacks to one guard against a modulo by zero. Route r runs from bus r to bus r + 1,
      // wrapping around, on line r of each; with 3 buses and 8 lines, route 2 goes from BUS2 to
      // BUS0 on PXI_TRIG2.
      const int lines = size.linesPerBus > 0 ? size.linesPerBus : 1;
      const int buses = size.buses > 0 ? size.buses : 1;
      AddRoute(sim, routes, RouteName(r), BusName(r % buses), BusName((r + 1) % buses),
               LineName(r % lines), LineName(r % lines));
    }

    // The hooks keep a raw pointer because they are stored in sim's own hook maps and are called
    // by sim.
    ControllerSim* server = &sim;
    sim.OnWrite(bus + "add_route", [server, routes](const pakt::Object& value) {
      const std::string name = Text(value, "name");
      // A refused name raises no refusal, so the write still answers 200. Missing fields become
      // empty texts in the route.
      if (!IsNodeName(name)) return;
      AddRoute(*server, routes, name, Text(value, "source_bus"), Text(value, "destination_bus"),
               Text(value, "source_line"), Text(value, "destination_line"));
    });
    sim.OnWrite(bus + "remove_route", [server, routes](const pakt::Object& value) {
      // Anything other than a valid name given as a string is ignored in the same way.
      if (value.GetType() != pakt::Type::String || !IsNodeName(value.AsString())) return;
      server->Remove(routes + value.AsString() + "/");
    });
    sim.OnWrite(bus + "remove_all_routes", [server, routes](const pakt::Object&) {
      // ChildNames gives each route with its trailing slash, so routes + route is that node's
      // path; a member written directly under routes/ is removed too.
      for (const std::string& route : server->ChildNames(routes)) server->Remove(routes + route);
    });

    // Each hook holds its own reference, which keeps State alive after this object is destroyed.
    std::shared_ptr<State> state = state_;
    // The text is read under the lock on every request, so SetEeprom takes effect on the next
    // read.
    sim.OnRead(chassis + "dump_eeprom", [state] {
      std::lock_guard<std::mutex> lock(state->mutex);
      return pakt::Object(state->eeprom);
    });
    sim.OnReadRequest(chassis + "smbus_op/", [state](const SimRequest& request) {
      // Everything after the first '?' of the raw target is recorded without decoding; a target
      // with no '?' records "".
      const std::size_t query = request.target.find('?');
      std::lock_guard<std::mutex> lock(state->mutex);
      state->smbusQueries.push_back(query == std::string::npos ? std::string()
                                                               : request.target.substr(query + 1));
      // The reply is read under the same lock, so a concurrent SetSmbusReply is seen either wholly
      // or not at all.
      return pakt::Object(state->smbusReply);
    });
  }
}

std::vector<std::string> SimChassisBehaviour::Chassis() const {
  // Each accessor returns a copy taken under the lock, so callers can use it while hooks keep
  // running.
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->chassis;
}

std::vector<std::string> SimChassisBehaviour::SmbusQueries() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->smbusQueries;
}

void SimChassisBehaviour::SetSmbusReply(const std::string& text) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->smbusReply = text;
}

void SimChassisBehaviour::SetEeprom(const std::string& text) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->eeprom = text;
}

// Opens a session on the chassis controller named by a resource name and prints its chassis:
// identity and backplane link, fans with their speeds, temperature sensors and the controller
// board's temperature, power lines, trigger buses and routes. Then closes the session.
//
// Usage: chassis_demo RESOURCE-NAME        e.g. chassis_demo "TCPIP0::127.0.0.1:8080::INSTR"
// Exits 0 on success, 1 when the driver reports an error (its code and text go to stderr), 2 on
// a usage error.

#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>

#include "chassis_capabilities/imp_platform_board_temperature.h"
#include "chassis_capabilities/imp_platform_bus.h"
#include "chassis_capabilities/imp_platform_chassiss.h"
#include "chassis_capabilities/imp_platform_fan.h"
#include "chassis_capabilities/imp_platform_power_line.h"
#include "chassis_capabilities/imp_platform_route.h"
#include "chassis_capabilities/imp_platform_temperature.h"
#include "root/imp_platform.h"
#include "session/internal_exception.h"

namespace {

// Formats a driver error code as "0x" and eight upper-case hex digits; 11 bytes with the NUL fit
// in 16. The unsigned cast shows a negative code as its two's-complement bits, so -1 prints as
// 0xFFFFFFFF.
std::string Hex(LONG code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

// Reads a property through its Get and returns what Get wrote into a value-initialized T (zero,
// false or empty to start with).
template <class T>
T Read(const LibProperty<T>& property) {
  T value{};
  property.Get(&value);
  return value;
}

// The size of any driver collection, read from its Count property; the loops below call it again
// on each pass.
template <class Collection>
int32_t CountOf(Collection& collection) {
  return Read(collection.Count);
}

// Only the 4-link and 2-link constants are named; every other value prints as "1 link".
const char* LinkText(int32_t link) {
  switch (link) {
    case QuarnPlatformLinkConfiguration4Links: return "4 links";
    case QuarnPlatformLinkConfiguration2Links: return "2 links";
    default: return "1 link";
  }
}

// Indexes kModes by the offset from QuarnPlatformFanSpeedModeAuto, so the four names must follow
// the enumeration's order from Auto to Off; any value outside that range prints "?".
const char* SpeedModeText(int32_t mode) {
  static const char* const kModes[] = {"auto", "high", "low", "off"};
  return mode >= QuarnPlatformFanSpeedModeAuto && mode <= QuarnPlatformFanSpeedModeOff ? kModes[mode - QuarnPlatformFanSpeedModeAuto]
                                                               : "?";
}

// Collections are walked by 1-based index: Name(i) gives an item's name and Item(name) the item
// itself. Each chassis prints its identity line, then its fans, temperatures, power lines, buses
// and routes.
void PrintChassis(LibPlatform& platform) {
  LibPlatformChassiss& all = *platform.chassiss;
  const int32_t count = CountOf(all);
  // With no chassis the loop is skipped, but the controller board's temperature is still printed
  // at the end.
  if (count == 0) std::cout << "No chassis behind this controller.\n";
  // The stream stays in fixed notation with one decimal for every real printed after this line,
  // fan speeds and temperatures included.
  std::cout << std::fixed << std::setprecision(1);
  for (int32_t c = 1; c <= count; ++c) {
    LibPlatformChassis& chassis = *all.Item(all.Name(c));
    std::cout << "Chassis " << all.Name(c) << ": " << Read(chassis.Vendor) << " "
              << Read(chassis.Model) << ", serial " << Read(chassis.SerialNumber) << ", firmware "
              << Read(chassis.FirmwareRevision) << ", backplane " << Read(chassis.Revision)
              << ", " << LinkText(Read(chassis.LinkConfiguration)) << ", cooling air "
              << (Read(chassis.CoolingAirDetected) ? "detected" : "not detected") << "\n";

    LibPlatformFans& fans = *chassis.Fans;
    std::cout << "  Fans:\n";
    for (int32_t i = 1; i <= CountOf(fans); ++i) {
      LibPlatformFan& fan = *fans.Item(fans.Name(i));
      std::cout << "    " << std::left << std::setw(12) << fans.Name(i) << std::right
                << std::setw(8) << Read(fan.Speed) << " rpm  (mode "
                << SpeedModeText(Read(fan.SpeedMode)) << ", limit " << Read(fan.SpeedLimit)
                << " rpm, duty cycle "
                << Read(fan.MinPWMDutyCycle) << "-" << Read(fan.MaxPWMDutyCycle) << " %)\n";
    }

    LibPlatformTemperatures& sensors = *chassis.Temperatures;
    std::cout << "  Temperatures:\n";
    for (int32_t i = 1; i <= CountOf(sensors); ++i) {
      LibPlatformTemperature& sensor = *sensors.Item(sensors.Name(i));
      std::cout << "    " << std::left << std::setw(12) << sensors.Name(i) << std::right
                << std::setw(8) << Read(sensor.Temperature) << " C    (limit " << Read(sensor.Limit)
                << " C, target " << Read(sensor.Target) << " C)\n";
    }

    LibPlatformPowerLines& power = *chassis.PowerLines;
    std::cout << "  Power lines:\n";
    for (int32_t i = 1; i <= CountOf(power); ++i) {
      LibPlatformPowerLine& line = *power.Item(power.Name(i));
      // Voltages and currents switch to two decimals (12 prints as 12.00), and one decimal is
      // restored after each line so the later sections print as before.
      std::cout << "    " << std::left << std::setw(12) << power.Name(i) << std::right
                << std::setw(8) << std::setprecision(2) << Read(line.Voltage) << " V   "
                << Read(line.Current) << " A\n"
                << std::setprecision(1);
    }

    LibPlatformBuss& buses = *chassis.Buss;
    std::cout << "  Trigger buses:";
    for (int32_t i = 1; i <= CountOf(buses); ++i) {
      // A bus's line count comes from the Lines collection of the bus item looked up by its name.
      std::cout << " " << buses.Name(i) << " (" << CountOf(*buses.Item(buses.Name(i))->Lines)
                << " lines)";
    }
    std::cout << "\n";

    LibPlatformRoutes& routes = *chassis.Routes;
    std::cout << "  Trigger routes:\n";
    for (int32_t i = 1; i <= CountOf(routes); ++i) {
      LibPlatformRoute& route = *routes.Item(routes.Name(i));
      std::cout << "    " << routes.Name(i) << ": " << Read(route.SourceBus) << "/"
                << Read(route.SourceLine) << " -> " << Read(route.DestinationBus) << "/"
                << Read(route.DestinationLine) << "\n";
    }
  }
  // Printed once, after every chassis, from the platform's own board-temperature capability.
  std::cout << "Controller board: " << Read(platform.boardTemperature->BoardTemperature) << " C\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: chassis_demo RESOURCE-NAME   (e.g. \"TCPIP0::127.0.0.1:8080::INSTR\")\n";
    return 2;
  }
  const std::string resource = argv[1];

  // Owning the platform here lets the cleanup after the catch blocks still reach it, and frees it
  // on every path out of main.
  std::unique_ptr<LibPlatform> platform;
  try {
    platform.reset(CreateLibPlatform());
    platform->Initialize(resource, false, false);
    PrintChassis(*platform);
    platform->Close();
    return 0;
  } catch (const Harrowline::QuarnException& e) {
    std::cerr << "chassis_demo: " << resource << ": error " << Hex(e.code) << ": " << e.message
              << "\n";
  } catch (const std::exception& e) {
    std::cerr << "chassis_demo: " << e.what() << "\n";
  }
  // Close is called only on a session that get_Initialized reports open, so a failure inside
  // Initialize does not lead to closing a session that was never opened.
  if (platform) {
    bool initialized = false;
    try {
      platform->get_Initialized(&initialized);
      if (initialized) platform->Close();
    } catch (const Harrowline::QuarnException&) {
      // The error above is the one worth reporting.
    }
  }
  // Only the error paths reach this line; success returns 0 inside the try.
  return 1;
}

// Opens a session on the chassis controller named by a resource name, prints the driver's and the
// instrument's identity, the controller's system time, how many entries its event log holds and
// everything in the instrument's error queue, and closes the session.
//
// Usage: session_demo RESOURCE-NAME [OPTION-STRING]
//   e.g. session_demo "TCPIP0::127.0.0.1:8080::INSTR"
//        session_demo "TCPIP0::127.0.0.1:8080::INSTR"
//            "DriverSetup=DDSControl=true, DDSDomainId=0, DDSNetworkInterface=127.0.0.1"
// Exits 0 on success, 1 when the driver reports an error (its code and text go to stderr), 2 on
// a usage error.

#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>

#include "lxisync/imp_platform_event_log.h"
#include "lxisync/imp_platform_time.h"
#include "root/imp_platform.h"
#include "session/imp_platform_identity.h"
#include "session/imp_platform_utility.h"
#include "session/internal_exception.h"

namespace {

// A controller that never reports an empty queue must not keep the demo running for ever.
constexpr int kMaxQueuedErrors = 100;

std::string Hex(LONG code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

std::string Text(LibProperty<std::string>& property) {
  std::string value;
  property.Get(&value);
  return value;
}

void PrintIdentity(LibPlatform& platform) {
  quarnInherentCapabilityIdentity& identity = *platform.identity;
  std::cout << "Driver:            " << Text(identity.Identifier) << " " << Text(identity.Revision)
            << " (" << Text(identity.Vendor) << ")\n"
            << "Instrument vendor: " << Text(identity.InstrumentManufacturer) << "\n"
            << "Instrument model:  " << Text(identity.InstrumentModel) << "\n"
            << "Firmware revision: " << Text(identity.InstrumentFirmwareRevision) << "\n"
            << "Serial number:     " << Text(platform.SerialNumber) << "\n";
}

void PrintTimeAndEventLog(LibPlatform& platform) {
  double seconds = 0;
  double fraction = 0;
  platform.time->GetSystemTime(&seconds, &fraction);
  int32_t entries = 0;
  platform.eventLog->EntryCount.Get(&entries);
  std::cout << "System time:       " << std::fixed << std::setprecision(0) << seconds << " s + "
            << std::setprecision(9) << fraction << " (TAI)\n"
            << std::defaultfloat << "Event log:         " << entries << " entries\n";
}

void PrintErrorQueue(LibPlatform& platform) {
  std::cout << "Error queue:\n";
  for (int i = 0; i < kMaxQueuedErrors; ++i) {
    LONG code = 0;
    std::string message;
    platform.utility->ErrorQuery(&code, &message);
    std::cout << "  " << Hex(code) << " " << message << "\n";
    if (code == 0) return;
  }
  std::cout << "  (stopped after " << kMaxQueuedErrors << " entries)\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: session_demo RESOURCE-NAME [OPTION-STRING]"
                 "   (e.g. \"TCPIP0::127.0.0.1:8080::INSTR\")\n";
    return 2;
  }
  const std::string resource = argv[1];
  const std::string optionString = argc == 3 ? argv[2] : "";

  std::unique_ptr<LibPlatform> platform;
  try {
    platform.reset(CreateLibPlatform());
    platform->Initialize(resource, true, false, optionString);
    PrintIdentity(*platform);
    PrintTimeAndEventLog(*platform);
    PrintErrorQueue(*platform);
    platform->Close();
    return 0;
  } catch (const Harrowline::QuarnException& e) {
    std::cerr << "session_demo: " << resource << ": error " << Hex(e.code) << ": " << e.message
              << "\n";
  } catch (const QuarnStreamException& e) {
    std::cerr << "session_demo: error " << Hex(e.code) << ": " << e.message << "\n";
  } catch (const std::exception& e) {
    std::cerr << "session_demo: " << e.what() << "\n";
  }

  // Leave the controller as a client that closed its session.
  if (platform) {
    bool initialized = false;
    try {
      platform->get_Initialized(&initialized);
      if (initialized) platform->Close();
    } catch (const Harrowline::QuarnException&) {
      // The error above is the one worth reporting.
    }
  }
  return 1;
}

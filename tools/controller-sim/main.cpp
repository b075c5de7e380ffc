// controller-sim: serves a controller tree on a loopback address until SIGINT or SIGTERM, over
// HTTP and, with --dds, over DDS as well.
// Usage: controller-sim [--port N] [--tree FILE] [--host ADDRESS] [--chassis-scale N]
//        [--dds DOMAIN [--node ID]]   (--help prints the defaults)
// The first line on stdout is the port served (useful with --port 0). The chassis below each
// card has the stand-in's default number of fans, power lines, sensors, buses and routes times
// the chassis scale (1 unless given). With --dds the face joins the DDS domain on the host's
// address as the node ID (by default "HOST:PORT", the address a session names the controller
// by), and the second line is that node id.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>

#include "tools/controller-sim/chassis_behaviour.h"
#include "tools/controller-sim/controller_behaviour.h"
#include "tools/controller-sim/controller_sim.h"
#include "tools/controller-sim/dds_face.h"

namespace {

void PrintUsage(std::ostream& out) {
  out << "usage: controller-sim [--port N] [--tree FILE] [--host LOOPBACK-ADDRESS]"
         " [--chassis-scale N] [--dds DOMAIN [--node ID]]\n"
      << "Serves a chassis-controller tree over HTTP, and with --dds over DDS too, until SIGINT\n"
      << "or SIGTERM; the first line on stdout is the port served, the second the DDS node id.\n"
      << "  --port N     the port to listen on, 0 for a free one (default 0)\n"
      << "  --tree FILE  the tree to serve (default " << ControllerSim::DefaultTreePath() << ")\n"
      << "  --host ADDR  a loopback address: 127.0.0.0/8, ::1 or localhost (default 127.0.0.1)\n"
      << "  --chassis-scale N  the default chassis's fans, power lines, sensors, buses and\n"
      << "               routes times N, 0 to 1000 (default 1)\n"
      << "  --dds N      also join DDS domain N (0 to 232) on the host's address\n"
      << "  --node ID    the DDS node id (default HOST:PORT, as a session names the controller)\n"
      << "  --help       this text\n";
}

int Usage(const std::string& why) {
  std::cerr << "controller-sim: " << why << "\n";
  PrintUsage(std::cerr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  std::string tree = ControllerSim::DefaultTreePath();
  long port = 0;
  long chassisScale = 1;
  long domain = -1;
  std::string node;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      PrintUsage(std::cout);
      return 0;
    }
    if (option != "--port" && option != "--tree" && option != "--host" &&
        option != "--chassis-scale" && option != "--dds" && option != "--node") {
      return Usage("unknown option " + option);
    }
    if (i + 1 >= argc) return Usage("missing value after " + option);
    const std::string value = argv[++i];
    if (option == "--port") {
      char* end = nullptr;
      port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || port < 0 || port > 65535) {
        return Usage("the port must be a number from 0 to 65535");
      }
    } else if (option == "--chassis-scale") {
      char* end = nullptr;
      chassisScale = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || chassisScale < 0 || chassisScale > 1000) {
        return Usage("the chassis scale must be a number from 0 to 1000");
      }
    } else if (option == "--tree") {
      tree = value;
    } else if (option == "--dds") {
      char* end = nullptr;
      domain = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || domain < 0 || domain > 232) {
        return Usage("the DDS domain must be a number from 0 to 232");
      }
    } else if (option == "--node") {
      node = value;
    } else {
      host = value;
    }
  }
  if (!node.empty() && domain < 0) return Usage("--node goes with --dds");

  // Blocked before any server thread starts, so only sigwait below receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  ControllerSim sim;
  std::unique_ptr<ControllerDdsFace> face;
  try {
    sim.LoadTreeFile(tree);
    // The error queues, "reset", event logs and time of the cards, as a controller runs them.
    SimControllerBehaviour controller(sim);
    // The chassis below each card, with its fans, sensors, power lines, buses and routes.
    SimChassisBehaviour chassis(sim, SimChassisSize::Scaled(static_cast<int>(chassisScale)));
    sim.Start(host, static_cast<uint16_t>(port));
    if (domain >= 0) {
      face = std::make_unique<ControllerDdsFace>(sim, static_cast<int32_t>(domain),
                                                 node.empty() ? sim.BaseUrl() : node,
                                                 host == "localhost" ? "127.0.0.1" : host);
      face->Start();
    }
  } catch (const ControllerSimError& error) {
    std::cerr << "controller-sim: " << error.what() << "\n";
    return 1;
  }
  // Both lines in one write: a reader that wants the port alone may close the pipe after it.
  std::cout << sim.Port() << "\n" << (face ? face->NodeId() + "\n" : std::string()) << std::flush;

  int received = 0;
  sigwait(&signals, &received);
  face.reset();
  sim.Stop();
  return 0;
}

#pragma once
// What the benchmarks of one member's road share (main road, object road, C road): one
// in-process controller stand-in for the whole run whose LXI domain member is volatile, so that
// every read reaches it instead of the response cache, which the driver keeps on by default; and
// the URL the driver reads that member from, for the bare libcurl handle beside it.

#include <memory>
#include <string>

#include "root/imp_platform.h"
#include "tools/controller-sim/controller_sim.h"

namespace quarn_bench {

inline constexpr const char* kPlatformPath = "card/slot0_1/platform_1_3/";
inline constexpr const char* kMember = "lxidomain";

inline std::string MemberPath() { return std::string(kPlatformPath) + kMember; }

inline ControllerSim& RoadSim() {
  static ControllerSim* sim = [] {
    auto* started = new ControllerSim();
    started->LoadDefaultTree();
    started->SetVolatile(MemberPath(), true);
    started->Start();
    return started;
  }();
  return *sim;
}

inline std::string RoadResource() { return "TCPIP0::" + RoadSim().BaseUrl() + "::INSTR"; }

// The member's URL as a session on the stand-in builds it.
inline const std::string& RoadMemberUrl() {
  static const std::string url = [] {
    std::unique_ptr<LibPlatform> platform(CreateLibPlatform());
    platform->Initialize(RoadResource(), false, false, "");
    auto& imp = dynamic_cast<ImpPlatform&>(*platform);
    std::string found = imp.clientManager->GetAddressGroup(imp.platformNode).front() + kMember;
    platform->Close();
    return found;
  }();
  return url;
}

}  // namespace quarn_bench

#pragma once
// A platform root and one controller stand-in on 127.0.0.1 that runs the controller's error queue
// and "reset", with the call log in a private directory: the setting of the tests of the inherent
// utility, identity and driver-operation capabilities.
//
// Built with QUARN_TEST_OVER_DDS=1 (the test_*_dds programs), the session reaches the stand-in over
// DDS instead, through its DDS face in a domain of the test's own: LogOption() then also names
// the DDS entries of DriverSetup, and the root's DDS transport is made ahead with short waits.

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "root/imp_platform.h"
#include "session/imp_driver_operation.h"
#include "session/imp_platform_identity.h"
#include "session/imp_platform_utility.h"
#include "session/internal_exception.h"
#include "tests/support/dds_peer.h"
#include "tests/support/failure.h"
#include "tests/support/over_dds.h"
#include "tools/controller-sim/controller_behaviour.h"
#include "tools/controller-sim/controller_sim.h"

// Fills the session's own error queues, which nothing in the driver does.
class ErrorCatalogTestAccess {
 public:
  static void PushPending(ErrorCatalog& catalog, HRESULT code, std::string message) {
    std::lock_guard lock(catalog.mutex_);
    catalog.pendingErrors.push_back({code, std::move(message)});
  }
  static void PushAsync(ErrorCatalog& catalog, HRESULT code, std::string message) {
    std::lock_guard lock(catalog.mutex_);
    catalog.asyncErrors.push_back({code, std::move(message)});
  }
  static size_t Queued(ErrorCatalog& catalog) {
    std::lock_guard lock(catalog.mutex_);
    return catalog.pendingErrors.size() + catalog.asyncErrors.size();
  }
};

namespace inherent_test {

// The stand-in's one card.
inline const std::string kCard = "card/slot0_1/";

using quarn_test::Failure;

using quarn_test::kOverDds;

class InherentFixture : public ::testing::Test {
 protected:
  InherentFixture() {
    sim.LoadDefaultTree();
    controller = std::make_unique<SimControllerBehaviour>(sim);
    sim.Start();
    host = sim.BaseUrl();
    char pattern[] = "/tmp/quarn-inherent-XXXXXX";
    directory = mkdtemp(pattern);
    logPath = directory + "/call.log";
    if (kOverDds) {
      ddsDomain = quarn_test::ClaimDomainId();
      face = std::make_unique<ControllerDdsFace>(sim, ddsDomain, host);
      face->Start();
      UseFastDdsTransport();
    }
  }
  ~InherentFixture() override {
    platform.reset();
    otherFaces.clear();
    face.reset();
    sim.Stop();
    std::remove(logPath.c_str());
    rmdir(directory.c_str());
  }

  std::string LogOption() const {
    return "DriverSetup=LogFile=" + logPath + quarn_test::DdsDriverSetupEntries(ddsDomain);
  }

  // Initializes with the call log open; extra options come before DriverSetup.
  void Connect(const std::string& iviOptions = std::string()) {
    const std::string options = iviOptions.empty() ? LogOption() : iviOptions + "," + LogOption();
    UseFastDdsTransport();
    ASSERT_EQ(platform->Initialize(host, false, false, options), 0);
    sim.ClearRequests();
  }

  // Over DDS, a session without a transport yet gets the DDS one with short waits.
  void UseFastDdsTransport() {
    if (kOverDds && !platform->clientManager) {
      quarn_test::UseFastDdsTransport(*platform, ddsDomain);
    }
  }

  // Over DDS, serves another stand-in through a DDS face of its own in the test's domain, and
  // makes its node one of the set-up nodes, as if a handshake had found it, so that reads by full
  // path reach it.
  void ServeOverDds(ControllerSim& other) {
    if (!kOverDds) return;
    UseFastDdsTransport();
    otherFaces.push_back(std::make_unique<ControllerDdsFace>(other, ddsDomain, other.BaseUrl()));
    otherFaces.back()->Start();
    auto& manager = dynamic_cast<DDSClientManager&>(*platform->clientManager);
    quarn_test::WaitForPeers(manager, static_cast<int>(otherFaces.size()) + 1);
    manager.setupNodes.push_back(other.BaseUrl());
  }

  // The call log's lines; a call line's time is cut out ("call <trace>    <parameters>").
  std::vector<std::string> LogLines() const {
    platform->functionLogger.flush();
    std::ifstream in(logPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("Function call:  ")) line = "call " + line.substr(16 + 24 + 2);
      lines.push_back(line);
    }
    return lines;
  }

  // What reached the stand-in since the last ClearRequests: "GET card/slot0_1/common/model".
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    for (const SimRequest& r : sim.Requests()) lines.push_back(r.method + " " + r.path);
    return lines;
  }

  quarnInherentCapabilityUtility& Utility() { return *platform->utility; }
  quarnInherentCapabilityIdentity& Identity() { return *platform->identity; }
  quarnInherentCapabilityDriverOperation& DriverOperation() { return *platform->driverOperation; }

  ControllerSim sim;
  std::unique_ptr<SimControllerBehaviour> controller;
  // Over DDS: the domain of this test and the stand-in's face in it.
  dds_domainid_t ddsDomain = 0;
  std::unique_ptr<ControllerDdsFace> face;
  std::vector<std::unique_ptr<ControllerDdsFace>> otherFaces;
  std::string host;
  std::string directory;
  std::string logPath;
  std::unique_ptr<ImpPlatform> platform = std::make_unique<ImpPlatform>();
};

}  // namespace inherent_test

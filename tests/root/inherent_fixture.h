#pragma once
// A platform root and one controller stand-in on 127.0.0.1 that runs the controller's error queue
// and "reset", with the call log in a private directory: the setting of the tests of the inherent
// utility, identity and driver-operation capabilities.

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
#include "tests/support/failure.h"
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
  }
  ~InherentFixture() override {
    platform.reset();
    sim.Stop();
    std::remove(logPath.c_str());
    rmdir(directory.c_str());
  }

  std::string LogOption() const { return "DriverSetup=LogFile=" + logPath; }

  // Initializes with the call log open; extra options come before DriverSetup.
  void Connect(const std::string& iviOptions = std::string()) {
    const std::string options = iviOptions.empty() ? LogOption() : iviOptions + "," + LogOption();
    ASSERT_EQ(platform->Initialize(host, false, false, options), 0);
    sim.ClearRequests();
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
  std::string host;
  std::string directory;
  std::string logPath;
  std::unique_ptr<ImpPlatform> platform = std::make_unique<ImpPlatform>();
};

}  // namespace inherent_test

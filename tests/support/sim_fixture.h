#pragma once
// GoogleTest fixtures that run controller stand-ins on 127.0.0.1 for the length of one test.

#include <gtest/gtest.h>

#include <string>

#include "tools/controller-sim/controller_sim.h"

// One stand-in serving the default tree.
class SimFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // "127.0.0.1:PORT/" followed by the tree path, as the driver writes URLs (no scheme).
  std::string Url(const std::string& path) const;
  // The base address of the one card of the default tree: "127.0.0.1:PORT/card/slot0_1/".
  std::string ClientBase() const;
  // The base of the platform's nodes: ClientBase() followed by "platform_1_3/".
  std::string PlatformBase() const;

  ControllerSim sim;
};

// Two stand-ins, both serving the default tree, for tests of several controllers.
class TwoSimFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Url(int which, const std::string& path) const;

  ControllerSim sims[2];
};

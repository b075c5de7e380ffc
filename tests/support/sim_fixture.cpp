#include "tests/support/sim_fixture.h"

void SimFixture::SetUp() {
  sim.LoadDefaultTree();
  sim.Start();
}

void SimFixture::TearDown() { sim.Stop(); }

std::string SimFixture::Url(const std::string& path) const { return sim.BaseUrl() + "/" + path; }

std::string SimFixture::ClientBase() const { return Url("card/slot0_1/"); }

std::string SimFixture::PlatformBase() const { return ClientBase() + "platform_1_3/"; }

void TwoSimFixture::SetUp() {
  for (ControllerSim& sim : sims) {
    sim.LoadDefaultTree();
    sim.Start();
  }
}

void TwoSimFixture::TearDown() {
  for (ControllerSim& sim : sims) sim.Stop();
}

std::string TwoSimFixture::Url(int which, const std::string& path) const {
  return sims[which].BaseUrl() + "/" + path;
}

// Whole sessions over DDS against the controller stand-in's DDS face.

#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "root/imp_platform.h"
#include "tests/support/dds_peer.h"
#include "tests/support/failure.h"

namespace {

class DdsSessionTest : public ::testing::Test {
 protected:
  quarn_test::DdsPeer peer;
  std::unique_ptr<ImpPlatform> platform = std::make_unique<ImpPlatform>();
};

TEST_F(DdsSessionTest, InitializeReadsAndWritesLXIDomainOverDds) {
  quarn_test::UseFastDdsTransport(*platform, peer.domain);
  ASSERT_EQ(platform->Initialize(peer.Host(), false, false, "DriverSetup=" + peer.DriverSetup()), 0);
  int32_t domain = -1;
  ASSERT_EQ(platform->get_LXIDomain(&domain), 0);
  EXPECT_EQ(domain, 0);
  ASSERT_EQ(platform->put_LXIDomain(7), 0);
  EXPECT_EQ(peer.sim.GetValue("card/slot0_1/platform_1_3/lxidomain")->AsInt64(), 7);
  ASSERT_EQ(platform->Close(), 0);
}

}  // namespace

// The stand-in's chassis: the parts it serves for a size, the route commands that change its
// route listing, and the SMBus and EEPROM reads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tests/support/sim_fixture.h"
#include "tools/controller-sim/chassis_behaviour.h"
#include "transport/pakt.h"
#include "transport/pakt_client.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Path prefix of the one chassis the default tree holds. It ends in '/', so kChassis + "fans/" is
// already a full listing path, and Chassis() is expected to list exactly this string.
const std::string kChassis = "card/slot0_1/platform_1_3/chassis/";

// Each test calls Serve once, before any Read, Write or Names, because those helpers talk to the
// server that Serve starts.
class SimChassisTest : public ::testing::Test {
 protected:
  // The steps run in a fixed order: the default tree is loaded, then the chassis behaviour is
  // built over it with the given size, and only then is the server started.
  void Serve(const SimChassisSize& size) {
    sim.LoadDefaultTree();
    chassis = std::make_unique<SimChassisBehaviour>(sim, size);
    sim.Start();
  }
  // Sends a get for a single URL and returns the first of the results, so each call reads exactly
  // one value.
  pakt::Object Read(const std::string& path) {
    std::deque<pakt::Object> results;
    client.Get({sim.BaseUrl() + "/" + path}, results);
    return results[0];
  }
  // Puts one value to one URL. Route commands and other writes go through here.
  void Write(const std::string& path, const pakt::Object& value) {
    client.PutSame({sim.BaseUrl() + "/" + path}, value);
  }
  // Turns a listing into its element strings in order. Sub-listings end in '/' ("FAN0/"), while
  // plain members do not ("segment_count").
  std::vector<std::string> Names(const std::string& path) {
    const pakt::Object listing = Read(path);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < listing.ArraySize(); ++i) {
      names.push_back(listing.ElementAt(i).AsString());
    }
    return names;
  }

  ControllerSim sim;
  // Declared after sim, so it is destroyed before the simulator it was built over.
  std::unique_ptr<SimChassisBehaviour> chassis;
  pakt::Client client;
};

TEST_F(SimChassisTest, DefaultChassisServesItsPartsWithTheirMembers) {
  Serve(SimChassisSize());
  EXPECT_THAT(chassis->Chassis(), ElementsAre(kChassis));
  EXPECT_THAT(Names(kChassis + "temperatures/"), ElementsAre("INLET/", "EXHAUST/", "CONTROLLER/"));
  EXPECT_THAT(Names(kChassis + "fans/"), ElementsAre("FAN0/", "FAN1/", "FAN2/"));
  EXPECT_THAT(Names(kChassis + "power/"), ElementsAre("3V3/", "5V/", "12V/", "-12V/"));
  EXPECT_THAT(Names(kChassis + "bus/"),
              ElementsAre("segment_count", "BUS0/", "BUS1/", "BUS2/", "routes/"));
  // BUS1 lists nine members. BUS2 has at least PXI_TRIG7 among its own.
  EXPECT_EQ(Names(kChassis + "bus/BUS1/").size(), 9u);
  EXPECT_THAT(Names(kChassis + "bus/routes/"), ElementsAre("R0/", "R1/"));

  EXPECT_EQ(Read(kChassis + "model"), pakt::Object("QC-8"));
  EXPECT_EQ(Read(kChassis + "link"), pakt::Object(int64_t{4}));
  EXPECT_EQ(Read(kChassis + "fans/FAN1/speed"), pakt::Object(int64_t{2410}));
  EXPECT_EQ(Read(kChassis + "temperatures/INLET/temperature"), pakt::Object("30.5"));
  EXPECT_EQ(Read(kChassis + "power/12V/voltage"), pakt::Object(12.0));
  EXPECT_EQ(Read(kChassis + "bus/BUS2/PXI_TRIG7/reserved"), pakt::Object(false));
  EXPECT_EQ(Read(kChassis + "bus/routes/R1/src/segment"), pakt::Object("BUS1"));
  EXPECT_EQ(Read(kChassis + "bus/routes/R1/dest/segment"), pakt::Object("BUS2"));
  EXPECT_EQ(Read(kChassis + "bus/routes/R1/dest/name"), pakt::Object("PXI_TRIG1"));
}

TEST_F(SimChassisTest, ScaledChassisGrowsEveryKindOfPartByTheFactor) {
  const SimChassisSize size = SimChassisSize::Scaled(10);
  // Scaling keeps one object out of the multiplication: ten times the default count, minus nine.
  EXPECT_EQ(size.Objects(), 10 * SimChassisSize().Objects() - 9);
  Serve(size);
  // Every part kind is multiplied by ten. 3 fans become 30, 4 power rails become 40 (the last
  // named AUX39/), 3 temperatures become 30, and 2 routes become 20.
  EXPECT_EQ(Names(kChassis + "fans/").size(), 30u);
  EXPECT_EQ(Names(kChassis + "power/").back(), "AUX39/");
  EXPECT_EQ(Names(kChassis + "temperatures/").size(), 30u);
  // 30 segments plus the two fixed entries "segment_count" and "routes/" give 32.
  EXPECT_EQ(Names(kChassis + "bus/").size(), 32u);
  EXPECT_EQ(Names(kChassis + "bus/routes/").size(), 20u);
}

TEST_F(SimChassisTest, RouteCommandsChangeTheRouteListing) {
  Serve(SimChassisSize());
  pakt::Object route;
  route.Member("name") = pakt::Object("A-1");
  route.Member("source_bus") = pakt::Object("BUS0");
  route.Member("destination_bus") = pakt::Object("BUS2");
  route.Member("source_line") = pakt::Object("PXI_TRIG3");
  route.Member("destination_line") = pakt::Object("PXI_TRIG4");
  // An added route is listed under its given name after the existing ones. Its lines show up as
  // the route's dest/name and src members.
  Write(kChassis + "bus/add_route", route);
  EXPECT_THAT(Names(kChassis + "bus/routes/"), ElementsAre("R0/", "R1/", "A-1/"));
  EXPECT_EQ(Read(kChassis + "bus/routes/A-1/dest/name"), pakt::Object("PXI_TRIG4"));

  // remove_route takes the bare route name, without the trailing '/'.
  Write(kChassis + "bus/remove_route", pakt::Object("R0"));
  EXPECT_THAT(Names(kChassis + "bus/routes/"), ElementsAre("R1/", "A-1/"));
  Write(kChassis + "bus/remove_all_routes", pakt::Object(std::string()));
  EXPECT_THAT(Names(kChassis + "bus/routes/"), IsEmpty());
}

TEST_F(SimChassisTest, SmbusReadsRecordTheirRawQueryAndEepromReadsAnswerText) {
  Serve(SimChassisSize());
  chassis->SetSmbusReply("0x11");
  // The query after "?" is recorded as sent, so the %20 in the next call stays escaped. One
  // SetSmbusReply answers every later read.
  EXPECT_EQ(Read(kChassis + "smbus_op/?name=PSU0&address=88"), pakt::Object("0x11"));
  EXPECT_EQ(Read(kChassis + "smbus_op/?name=a%20b"), pakt::Object("0x11"));
  EXPECT_THAT(chassis->SmbusQueries(), ElementsAre("name=PSU0&address=88", "name=a%20b"));
  chassis->SetEeprom("dump");
  EXPECT_EQ(Read(kChassis + "dump_eeprom"), pakt::Object("dump"));
}

}  // namespace

// The trigger buses of a chassis and their trigger lines, end to end against the controller
// stand-in: the segments and lines that the listings name, their nodes, the reservation of a
// line, and the failures.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/chassis_capabilities/chassis_fixture.h"

namespace {

using chassis_test::ChassisPath;
using chassis_test::Failure;
using chassis_test::List;
using namespace chassis_test;  // NOLINT: the error codes
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Uses the chassis fixture unchanged. Each test starts from the simulated controller's default
// chassis, whose three segments hold eight lines each.
class BusTest : public chassis_test::ChassisFixture {};

TEST_F(BusTest, SegmentsAndTheirLinesComeFromTheBusNodeAndEachSegmentsListing) {
  Initialize();
  EXPECT_THAT(NamesOf(Buses()), ElementsAre("BUS0", "BUS1", "BUS2"));
  EXPECT_THAT(Addresses(Buses().node), ElementsAre(Address(ChassisPath("bus/"))));
  EXPECT_THAT(Addresses(Buses().items[2]->node), ElementsAre(Address(ChassisPath("bus/BUS2/"))));
  // Lines("bus1") finds BUS1, so looking up a segment ignores case.
  EXPECT_EQ(NamesOf(Lines("bus1")).size(), 8u);
  // Name counts from 1, so Name(8) is the line stored at items[7].
  EXPECT_EQ(Lines("BUS1").Name(8), "PXI_TRIG7");
  EXPECT_THAT(Addresses(Lines("BUS1").items[7]->node),
              ElementsAre(Address(ChassisPath("bus/BUS1/PXI_TRIG7/"))));
  // One listing per segment, nothing of the lines themselves.
  EXPECT_EQ(RequestsTo(sim, "GET", ChassisPath("bus/BUS1/")).size(), 1u);
  // Building the lines never reads a line's own members; reserved is read only when a caller asks
  // for it.
  EXPECT_TRUE(RequestsTo(sim, "GET", ChassisPath("bus/BUS1/PXI_TRIG0/reserved")).empty());
}

// A listing to serve and the names expected from it, in order.
struct FilterCase {
  const char* behaviour;
  pakt::Object listing;
  std::vector<std::string> names;
};

TEST_F(BusTest, OnlyNamesHoldingBUSAreSegmentsAndOnlyNamesHoldingPXIAreLines) {
  // A name counts as a segment when it holds BUS in upper case anywhere, so "XBUSY" counts and
  // "bus1" does not. Names holding ':', ',' or '[', and names that would step to another node, are
  // dropped.
  const FilterCase buses[] = {
      {"members and lower case are no segments", List({"BUS0/", "bus1/", "routes/", "XBUSY/"}),
       {"BUS0", "XBUSY"}},
      {"a name without a slash stays whole", List({"BUS9"}), {"BUS9"}},
      {"a name listed twice is kept once", List({"BUS0/", "BUS0/"}), {"BUS0"}},
      {"names a selector cannot name", List({"BUS:0/", "BUS,1/", "BUS[2]/", "BUS3/"}), {"BUS3"}},
      {"names holding BUS that reach other nodes", List({"BUS/../", "BUS?/", "..BUS/"}), {}},
  };
  for (const FilterCase& c : buses) {
    SCOPED_TRACE(c.behaviour);
    // Each case serves its own listing and runs a full Initialize. It then closes, so the next
    // Initialize builds the tree again.
    ListUnder(sim, "bus/", c.listing);
    Initialize();
    EXPECT_THAT(NamesOf(Buses()), ElementsAreArray(c.names));
    ASSERT_EQ(platform->Close(), 0);
  }
  // Drops the bus/ override, so the line cases run against the three default segments.
  sim.ClearHooks();

  // A line needs PXI in upper case anywhere in its name. A name without a slash, such as "PXI", is
  // kept whole.
  const FilterCase lines[] = {
      {"members and lower case are no lines", List({"PXI_TRIG0/", "pxi_trig1/", "reserved"}),
       {"PXI_TRIG0"}},
      {"PXI anywhere in the name", List({"STAR_PXI/", "PXI"}), {"STAR_PXI", "PXI"}},
      {"names holding PXI that reach other nodes", List({"PXI/x/", "PXI%00/"}), {}},
  };
  for (const FilterCase& c : lines) {
    SCOPED_TRACE(c.behaviour);
    ListUnder(sim, "bus/BUS2/", c.listing);
    Initialize();
    EXPECT_THAT(NamesOf(Lines("BUS2")), ElementsAreArray(c.names));
    // Overriding BUS2's listing leaves the eight lines of BUS0 as they were.
    EXPECT_EQ(NamesOf(Lines("BUS0")).size(), 8u);
    ASSERT_EQ(platform->Close(), 0);
  }
}

TEST_F(BusTest, UnusableSegmentAndLineNamesAreLoggedUnderTheirListing) {
  ListUnder(sim, "bus/", List({"BUS0/", "BUS../", "BUS1/"}));
  ListUnder(sim, "bus/BUS1/", List({"PXI?/", "PXI_TRIG0/"}));
  Initialize();
  EXPECT_THAT(NamesOf(Buses()), ElementsAre("BUS0", "BUS1"));
  EXPECT_THAT(NamesOf(Lines("BUS1")), ElementsAre("PXI_TRIG0"));
  // Each dropped name is logged together with the listing it came from.
  EXPECT_THAT(LogLines(), Contains("Warning:  ignored the name \"BUS..\" listed under "
                                   "chassis/bus/: it cannot name a controller node"));
  EXPECT_THAT(LogLines(), Contains("Warning:  ignored the name \"PXI?\" listed under "
                                   "chassis/bus/BUS1/: it cannot name a controller node"));
}

// Every address below a bus repeats its name: a bus of 60000 letters over a thousand lines made a
// gigabyte of them. Such a bus is no item; the others keep their lines.
TEST_F(BusTest, ABusNameLongerThan255CharactersIsNoBusAndTheOthersStay) {
  // The 60000-letter segment is dropped. Its neighbours on both sides still become items.
  ListUnder(sim, "bus/", List({"BUS0/", "BUS" + std::string(60000, 'L') + "/", "BUS1/"}));
  Initialize();
  EXPECT_THAT(NamesOf(Buses()), ElementsAre("BUS0", "BUS1"));
  EXPECT_EQ(NamesOf(Lines("BUS1")).size(), 8u);
  // The log cuts the name to 64 characters, "BUS" and 61 L's, and adds "...".
  EXPECT_THAT(LogLines(), Contains("Warning:  ignored the name \"BUS" + std::string(61, 'L') +
                                   "...\" listed under chassis/bus/: it is longer than 255 "
                                   "characters"));
}

TEST_F(BusTest, ListingsThatCannotBeReadLeaveTheirCollectionEmpty) {
  // Only BUS1's listing fails. The segment still exists, but it gets no lines.
  sim.SetFault(ChassisPath("bus/BUS1/"),
               quarn_test::UnreadableListing(SimFault{.method = "GET", .drop = true}));
  Initialize();
  EXPECT_THAT(NamesOf(Buses()), ElementsAre("BUS0", "BUS1", "BUS2"));
  EXPECT_THAT(NamesOf(Lines("BUS1")), IsEmpty());
  EXPECT_EQ(NamesOf(Lines("BUS2")).size(), 8u);
  ASSERT_EQ(platform->Close(), 0);

  // With bus/ refused there are no segments at all. The routes, which are listed on their own,
  // still number two.
  sim.SetFault(ChassisPath("bus/"), SimFault{.method = "GET", .status = 404});
  Initialize();
  int32_t count = -1;
  EXPECT_EQ(Buses().Count.Get(&count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(NamesOf(Routes()).size(), 2u);
}

// A listing that is a number rather than an array is not treated as empty. Initialize fails with
// kInternal and leaves no chassis.
TEST_F(BusTest, ListingThatIsNoArrayFailsInitialize) {
  ListUnder(sim, "bus/BUS2/", pakt::Object(int64_t{8}));
  const auto failure = Failure([&] { platform->Initialize(host, false, false, ""); });
  EXPECT_EQ(failure.code, kInternal);
  EXPECT_EQ(failure.message,
            "An internal error has occurred: cannot use 'integer' type as a 'array'.");
  EXPECT_THAT(Collection().items, IsEmpty());
}

TEST_F(BusTest, SegmentsAndLinesListedByTwoControllersAreKeptOnceOnBoth) {
  Initialize();
  ImpPlatformBuss buses(Session());
  // Builds a bus collection by hand on a chassis node that spans both controllers, each of which
  // serves the same segments.
  buses.parentNode = ChassisOnTwoControllers();
  buses.Refresh();
  EXPECT_THAT(NamesOf(buses), ElementsAre("BUS0", "BUS1", "BUS2"));
  // A segment listed by both controllers becomes one item with an address on each.
  EXPECT_THAT(Addresses(buses.items[2]->node), ElementsAre(Address(ChassisPath("bus/BUS2/")),
                                                          OtherAddress(ChassisPath("bus/BUS2/"))));
  EXPECT_EQ(NamesOf(*static_cast<ImpPlatformLines*>(buses.items[0]->Lines)).size(), 8u);
  // Item ignores case and returns the stored item itself.
  EXPECT_EQ(buses.Item("bus0"), buses.items[0].get());

  // A second refresh registers "bus/" below the chassis again.
  buses.Refresh();
  // The refresh rebuilds the bus node, again with one address per controller.
  EXPECT_THAT(Addresses(buses.node),
              ElementsAre(Address(ChassisPath("bus/")), OtherAddress(ChassisPath("bus/"))));
}

TEST_F(BusTest, ReservedReadsAndWritesABooleanOnEveryAddressOfTheLine) {
  Initialize();
  ImpPlatformBuss buses(Session());
  buses.parentNode = ChassisOnTwoControllers();
  buses.Refresh();
  LibPlatformLine& line = *static_cast<ImpPlatformLines*>(buses.items[1]->Lines)->Item("pxi_trig3");

  // One Set writes true to the line's member on both controllers.
  EXPECT_EQ(line.Reserved.Set(true), 0);
  for (const ControllerSim* server : {&sim, &other}) {
    EXPECT_EQ(server->GetValue(ChassisPath("bus/BUS1/PXI_TRIG3/reserved")), pakt::Object(true));
  }
  bool reserved = false;
  EXPECT_EQ(line.Reserved.Get(&reserved), 0);
  EXPECT_TRUE(reserved);
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformLine::put_Reserved    val = true"));

  other.SetValue(ChassisPath("bus/BUS1/PXI_TRIG3/reserved"), false);
  // When the two controllers disagree, the read fails with kNotConsistent.
  EXPECT_EQ(Failure([&] { line.get_Reserved(&reserved); }).code, kNotConsistent);
  sim.SetValue(ChassisPath("bus/BUS1/PXI_TRIG3/reserved"), "no");
  other.SetValue(ChassisPath("bus/BUS1/PXI_TRIG3/reserved"), "no");
  // Both controllers now agree, but on a string, which cannot be read as a boolean.
  EXPECT_EQ(Failure([&] { line.get_Reserved(&reserved); }).message,
            "An internal error has occurred: cannot use 'string' type as a 'boolean'.");
  sim.SetFault(ChassisPath("bus/BUS1/PXI_TRIG3/reserved"), SimFault{.status = 405});
  // A 405 on the write is reported as an unsupported property, named in the message.
  EXPECT_EQ(Failure([&] { line.put_Reserved(false); }).message,
            "Does not support this class-compliant feature: property Reserved");
  // None of the failed reads changed the caller's value.
  EXPECT_TRUE(reserved);
}

TEST_F(BusTest, LinesAndBusesNeedAConnection) {
  Initialize();
  ImpPlatformBuss buses(Session());
  buses.parentNode = Chassis().node;
  buses.Refresh();
  // The line is built directly on the first segment's node, so it exists before Close.
  ImpPlatformLine line("PXI_TRIG0", Session(), buses.items[0]->node);
  ASSERT_EQ(platform->Close(), 0);
  // Cleared so that the zero count below shows the refused calls sent nothing.
  sim.ClearRequests();
  bool reserved = true;
  int32_t count = -1;
  const std::function<void()> calls[] = {
      [&] { line.get_Reserved(&reserved); }, [&] { line.put_Reserved(false); },
      [&] { buses.get_Count(&count); },      [&] { buses.Name(1); },
      [&] { buses.Item("BUS0"); },
      [&] { buses.items[0]->Lines->Count.Get(&count); },
  };
  for (const auto& call : calls) EXPECT_EQ(Failure(call).code, kNotConnected);
  EXPECT_TRUE(reserved);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(sim.RequestCount(), 0u);
}

}  // namespace

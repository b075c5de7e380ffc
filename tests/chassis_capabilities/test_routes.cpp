// The trigger routes of a chassis, end to end against the controller stand-in, whose route
// commands really change its listing: the routes read at Initialize, their end points, Add with
// its name rule, duplicate checks and command body, Remove and RemoveAll, and the failures.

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
using lxisync_test::KeyOffset;
using namespace chassis_test;  // NOLINT: the error codes
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Adds two views of the simulated controller's own state, so a test can compare the driver's route
// list with what the controller lists and can tell whether any command left the driver.
class RouteTest : public chassis_test::ChassisFixture {
 protected:
  // The routes the stand-in lists now, without their trailing "/".
  std::vector<std::string> ListedRoutes() const {
    std::vector<std::string> names;
    // Each child name comes back with a trailing "/", which pop_back drops, so "R1/" becomes "R1".
    for (std::string name : sim.ChildNames(ChassisPath("bus/routes/"))) {
      name.pop_back();
      names.push_back(name);
    }
    return names;
  }
  size_t Commands() const {
    size_t n = 0;
    // Route commands (add_route, remove_route, remove_all_routes) travel as PUT. Each matching
    // request adds one to n, so a result of zero means no command was sent.
    for (const SimRequest& r : sim.Requests()) n += r.method == "PUT";
    return n;
  }
};

// Routes are listed once at Initialize. The collection sits on the chassis "bus/" node, while each
// route reads from its own "bus/routes/<name>/" node.
TEST_F(RouteTest, RoutesListedAtInitializeReadTheirEndPointsFromTheirOwnNodes) {
  Initialize();
  EXPECT_THAT(NamesOf(Routes()), ElementsAre("R0", "R1"));
  EXPECT_THAT(Addresses(Routes().node), ElementsAre(Address(ChassisPath("bus/"))));
  EXPECT_THAT(Addresses(Routes().items[1]->node),
              ElementsAre(Address(ChassisPath("bus/routes/R1/"))));

  // Item matches names without regard to case, so "r1" finds R1.
  LibPlatformRoute& route = *Routes().Item("r1");
  struct Case {
    LibProperty<std::string>* record;
    const char* key;
    const char* value;
  };
  const Case cases[] = {{&route.SourceBus, "src/segment", "BUS1"},
                        {&route.SourceLine, "src/name", "PXI_TRIG1"},
                        {&route.DestinationBus, "dest/segment", "BUS2"},
                        {&route.DestinationLine, "dest/name", "PXI_TRIG1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::string out;
    EXPECT_EQ(c.record->Get(&out), 0);
    EXPECT_EQ(out, c.value);
    EXPECT_TRUE(c.record->ReadOnly());
    // One GET per key shows that each end point is read once from the route's own node and not
    // taken from the listing.
    EXPECT_EQ(RequestsTo(sim, "GET", ChassisPath("bus/routes/R1/") + c.key).size(), 1u);
  }
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformRoute::get_DestinationLine    "));
}

TEST_F(RouteTest, RouteListingsKeepEveryUsableNameInOrder) {
  struct Case {
    const char* behaviour;
    pakt::Object listing;
    std::vector<std::string> names;
  };
  // Only one trailing "/" is stripped. A second entry with identical spelling is dropped, while
  // "a" survives beside "A". Names holding ":", ",", "[" or "]" are dropped because a selector
  // could not name them.
  const Case cases[] = {
      {"one trailing slash goes", List({"A/", "B"}), {"A", "B"}},
      {"a name listed again is skipped, one differing in case kept", List({"A/", "a/", "A"}),
       {"A", "a"}},
      {"names a selector cannot name", List({"R:0/", "R,1", "R[2]/", "R]/", "R3/"}), {"R3"}},
      {"unusable names are skipped", List({"", "A//", "../", "x%2F"}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // Each case replaces the listing and closes afterwards, so every Initialize starts from that
    // case's listing alone.
    ListUnder(sim, "bus/routes/", c.listing);
    Initialize();
    EXPECT_THAT(NamesOf(Routes()), ElementsAreArray(c.names));
    ASSERT_EQ(platform->Close(), 0);
  }

  sim.ClearHooks();
  // A listing that answers 503 after a delay leaves the collection empty, and Initialize still
  // succeeds.
  sim.SetFault(ChassisPath("bus/routes/"), quarn_test::UnreadableListing(SimFault{
                                               .method = "GET", .delayMs = 50, .status = 503}));
  Initialize();
  EXPECT_THAT(NamesOf(Routes()), IsEmpty());
  ASSERT_EQ(platform->Close(), 0);

  sim.ClearFaults();
  pakt::Object object;
  object.Member("R0/") = pakt::Object(true);
  ListUnder(sim, "bus/routes/", object);
  // An object where an array is expected, or an integer where a name is expected, does make
  // Initialize fail with an internal error.
  EXPECT_EQ(Failure([&] { platform->Initialize(host, false, false, ""); }).message,
            "An internal error has occurred: cannot use 'object' type as a 'array'.");
  ListUnder(sim, "bus/routes/", List({"R0/", int64_t{3}}));
  EXPECT_EQ(Failure([&] { platform->Initialize(host, false, false, ""); }).message,
            "An internal error has occurred: cannot use 'integer' type as a 'string'.");
}

TEST_F(RouteTest, AddSendsOneObjectAndAddsTheRouteAsSpelled) {
  Initialize();
  // Arguments go out exactly as given: mixed case stays, the leading space in " PXI_TRIG3" is
  // kept, and the empty destination line is sent.
  EXPECT_EQ(Routes().Add("Star-1_a", "BUS0", "bus2", " PXI_TRIG3", ""), 0);

  const auto puts = PutsTo(ChassisPath("bus/add_route"));
  ASSERT_EQ(puts.size(), 1u);
  ASSERT_TRUE(puts[0].bodyDecoded);
  EXPECT_EQ(pakt::ToText(puts[0].value),
            "{\"destination_bus\": \"bus2\", \"destination_line\": \"\", \"name\": \"Star-1_a\", "
            "\"source_bus\": \"BUS0\", \"source_line\": \" PXI_TRIG3\"}");
  // Members travel ordered by key.
  EXPECT_LT(KeyOffset(puts[0].body, "destination_bus"),
            KeyOffset(puts[0].body, "destination_line"));
  EXPECT_LT(KeyOffset(puts[0].body, "destination_line"), KeyOffset(puts[0].body, "name"));
  EXPECT_LT(KeyOffset(puts[0].body, "source_bus"), KeyOffset(puts[0].body, "source_line"));
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformRoutes::Add    name = Star-1_a, source_bus = "
                                   "BUS0, destination_bus = bus2, source_line =  PXI_TRIG3, "
                                   "destination_line = "));

  // A successful Add appends the new route after R0 and R1, both in the driver's list and in the
  // controller's listing.
  EXPECT_THAT(NamesOf(Routes()), ElementsAre("R0", "R1", "Star-1_a"));
  EXPECT_THAT(ListedRoutes(), ElementsAre("R0", "R1", "Star-1_a"));
  std::string line;
  // The lookup ignores case, and the read-back goes to the controller, which returns the leading
  // space intact.
  EXPECT_EQ(Routes().Item("STAR-1_A")->SourceLine.Get(&line), 0);
  EXPECT_EQ(line, " PXI_TRIG3");
}

TEST_F(RouteTest, AddRefusesNamesOutsideTheRuleBeforeSendingAnything) {
  Initialize();
  // 256 characters are refused and 255 are accepted below, so the length bound is 255.
  const std::string tooLong(256, 'a');
  const std::string refused[] = {std::string(),   tooLong,          "a.b", "a b",
                                 "caf\xC3\xA9", "a/b", "a!b"};
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    const auto failure =
        Failure([&] { Routes().Add(name, "BUS0", "BUS1", "PXI_TRIG0", "PXI_TRIG0"); });
    EXPECT_EQ(failure.code, kInvalidValue);
    // The message quotes the refused name exactly as it was passed.
    EXPECT_EQ(failure.message,
              "Invalid value (" + name + ") for method ImpPlatformRoutes::Add, parameter name.");
  }
  // No PUT was counted, so every name was refused before anything was sent.
  EXPECT_EQ(Commands(), 0u);
  EXPECT_EQ(NamesOf(Routes()).size(), 2u);

  const std::string longest = std::string(200, 'Z') + std::string(55, '-');
  EXPECT_EQ(Routes().Add(longest, "BUS0", "BUS1", "PXI_TRIG0", "PXI_TRIG0"), 0);
  // Name takes a one-based index: after R0 and R1, the new route is number 3.
  EXPECT_EQ(Routes().Name(3), longest);
}

TEST_F(RouteTest, AddRefusesANameTakenInAnyCaseOrAsTheSessionWouldRouteIt) {
  const std::string routed = "AB";
  Initialize();
  // The session's resolved form of "AB" must differ from "AB" itself for this test to mean
  // anything.
  const std::string qualified = Session()->ResolveNodePath(routed);
  ASSERT_NE(qualified, routed);
  ListUnder(sim, "bus/routes/", List({"R0/", qualified + "/"}));
  ASSERT_EQ(platform->Close(), 0);
  Initialize();
  ASSERT_THAT(NamesOf(Routes()), ElementsAre("R0", qualified));

  // "r0" differs from the listed R0 only in case, and gives kExists.
  const auto taken = Failure([&] { Routes().Add("r0", "BUS0", "BUS1", "PXI_TRIG0", "PXI_TRIG0"); });
  EXPECT_EQ(taken.code, kExists);
  EXPECT_EQ(taken.message, "The repeated capability identifier r0 already exists.");
  // "ab" is not listed under that spelling. It is refused with kInvalidValue because of the name
  // the session would route it to.
  const auto routedAs =
      Failure([&] { Routes().Add("ab", "BUS0", "BUS1", "PXI_TRIG0", "PXI_TRIG0"); });
  EXPECT_EQ(routedAs.code, kInvalidValue);
  EXPECT_EQ(routedAs.message,
            "Invalid value (ab) for method ImpPlatformRoutes::Add, parameter name.");
  EXPECT_EQ(Commands(), 0u);
}

TEST_F(RouteTest, RemoveSendsTheStoredSpellingAndRemoveAllEmptiesTheController) {
  Initialize();
  ASSERT_EQ(Routes().Add("Mixed", "BUS0", "BUS1", "PXI_TRIG2", "PXI_TRIG2"), 0);
  // Remove finds "Mixed" through "mIXED", but the command body carries the stored spelling "Mixed"
  // as a bare string.
  EXPECT_EQ(Routes().Remove("mIXED"), 0);
  const auto removed = PutsTo(ChassisPath("bus/remove_route"));
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].value, pakt::Object("Mixed"));
  EXPECT_THAT(NamesOf(Routes()), ElementsAre("R0", "R1"));
  EXPECT_THAT(ListedRoutes(), ElementsAre("R0", "R1"));
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformRoutes::Remove    route_name = mIXED"));

  // Requests are cleared so that Commands counts only what the failed Remove sends.
  sim.ClearRequests();
  // A name no longer listed fails with kUnknownName and no command.
  EXPECT_EQ(Failure([&] { Routes().Remove("Mixed"); }).code, kUnknownName);
  EXPECT_EQ(Commands(), 0u);

  EXPECT_EQ(Routes().RemoveAll(), 0);
  const auto all = PutsTo(ChassisPath("bus/remove_all_routes"));
  ASSERT_EQ(all.size(), 1u);
  // The body is checked to be a string, an empty one.
  EXPECT_EQ(all[0].value.GetType(), pakt::Type::String);
  EXPECT_EQ(all[0].value, pakt::Object(std::string()));
  EXPECT_THAT(NamesOf(Routes()), IsEmpty());
  EXPECT_THAT(ListedRoutes(), IsEmpty());
}

TEST_F(RouteTest, CommandsTheControllerRefusesLeaveTheListAsItWas) {
  Initialize();
  struct Case {
    const char* command;
    int status;
    std::function<void()> call;
    HRESULT code;
    std::string message;
  };
  // Statuses 405 and 404 become kMethodNotSupported, naming the method. A 409 becomes the
  // other-refusal code with its own message.
  const Case cases[] = {
      {"remove_all_routes", 405, [&] { Routes().RemoveAll(); }, kMethodNotSupported,
       "Does not support this class-compliant feature: method RemoveAll."},
      {"remove_route", 404, [&] { Routes().Remove("R0"); }, kMethodNotSupported,
       "Does not support this class-compliant feature: method Remove."},
      {"add_route", 409, [&] { Routes().Add("R9", "BUS0", "BUS1", "PXI_TRIG0", "PXI_TRIG0"); },
       quarn_test::kOtherRefusal, quarn_test::OtherRefusalMessage(409)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    sim.ClearFaults();
    // Faults are cleared before each case, so only the PUT to that case's command fails.
    sim.SetFault(ChassisPath("bus/") + c.command, SimFault{.method = "PUT", .status = c.status});
    const auto failure = Failure(c.call);
    EXPECT_EQ(failure.code, c.code);
    EXPECT_EQ(failure.message, c.message);
    // After each refusal R0 is still listed and no R9 has appeared.
    EXPECT_THAT(NamesOf(Routes()), ElementsAre("R0", "R1"));
  }
}

TEST_F(RouteTest, RouteTheControllerNoLongerKnowsIsNotSupported) {
  Initialize();
  LibPlatformRoute& route = *Routes().Item("R0");
  // The controller forgets R0 after the driver has built its route object.
  ASSERT_TRUE(sim.Remove(ChassisPath("bus/routes/R0/")));
  std::string out = "kept";
  const auto failure = Failure([&] { route.get_SourceBus(&out); });
  EXPECT_EQ(failure.code, kPropertyNotSupported);
  EXPECT_EQ(failure.message, "Does not support this class-compliant feature: property SourceBus");
  // On failure the output argument is left untouched.
  EXPECT_EQ(out, "kept");
}

TEST_F(RouteTest, EveryRouteOperationNeedsAConnection) {
  Initialize();
  // A collection and a route are built on the live session and refreshed, so they outlive the
  // Close below.
  ImpPlatformRoutes routes(Session(), Chassis().node);
  routes.Refresh();
  ImpPlatformRoute route("R0", Session(), routes.node);
  ASSERT_EQ(platform->Close(), 0);
  // Clearing the requests after Close lets RequestCount show that none of the calls reached the
  // controller.
  sim.ClearRequests();
  std::string text = "kept";
  int32_t count = -1;
  const std::function<void()> calls[] = {
      [&] { routes.Add("R5", "BUS0", "BUS1", "PXI_TRIG0", "PXI_TRIG0"); },
      [&] { routes.Remove("R0"); },        [&] { routes.RemoveAll(); },
      [&] { routes.get_Count(&count); },   [&] { routes.Name(1); },
      [&] { routes.Item("R0"); },          [&] { route.get_SourceBus(&text); },
      [&] { route.get_DestinationLine(&text); },
  };
  for (const auto& call : calls) EXPECT_EQ(Failure(call).code, kNotConnected);
  // The two routes loaded by Refresh stay in place even though every call failed.
  EXPECT_EQ(routes.items.size(), 2u);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(sim.RequestCount(), 0u);
}

}  // namespace

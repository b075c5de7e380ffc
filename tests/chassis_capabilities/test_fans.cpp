// The fans and power lines of a chassis, end to end against the controller stand-in: the
// collections' listings, the fans' shape-dependent reads and second reads, the speed-mode
// mapping, the power lines' first-reply reads, the written types, and the failures.

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/chassis_capabilities/chassis_fixture.h"
#include "tests/transport/recording_client_manager.h"
#include "transport/pakt_client.h"

namespace {

using chassis_test::ChassisPath;
using chassis_test::Failure;
using chassis_test::List;
using namespace chassis_test;  // NOLINT: the error codes
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class FanTest : public chassis_test::ChassisFixture {
 protected:
  size_t Reads(const std::string& path) const {
    return RequestsTo(sim, "GET", ChassisPath(path)).size();
  }
};

// ---------------------------------------------------------------------------------------------
// The collections

TEST_F(FanTest, ListedFansAndPowerLinesBecomeItemsOnTheirOwnNodes) {
  Initialize();
  EXPECT_THAT(NamesOf(Fans()), ElementsAre("FAN0", "FAN1", "FAN2"));
  EXPECT_THAT(NamesOf(PowerLines()), ElementsAre("3V3", "5V", "12V", "-12V"));
  EXPECT_THAT(Addresses(Fans().node), ElementsAre(Address(ChassisPath("fans/"))));
  EXPECT_THAT(Addresses(Fans().items[1]->node), ElementsAre(Address(ChassisPath("fans/FAN1/"))));
  EXPECT_THAT(Addresses(PowerLines().items[3]->node),
              ElementsAre(Address(ChassisPath("power/-12V/"))));
  // Making the items reads nothing but the two listings.
  EXPECT_EQ(Reads("fans/"), 1u);
  EXPECT_EQ(Reads("fans/FAN0/speed"), 0u);
}

// One listing case: `behaviour` names the case in the trace, `listing` is served under fans/, and
// `names` are the item names expected after Initialize, in listed order.
struct ListingCase {
  const char* behaviour;
  pakt::Object listing;
  std::vector<std::string> names;
};

// Taken together, the cases show the kept names. One trailing slash is dropped, so "A" and "A/"
// are duplicates, while "a" is kept because the match is case-sensitive. Names holding ':', ',',
// '[' or ']' are dropped, but '-' and a space are kept. An empty name, a name still holding a
// slash, a path step or an escape is dropped. A name of 255 characters is kept and one of 256 is
// not.
TEST_F(FanTest, ListedNamesLoseOneTrailingSlashAndUnusableNamesAreSkipped) {
  const ListingCase cases[] = {
      {"numbered node names", List({"0/", "1/", "2/"}), {"0", "1", "2"}},
      {"a name without a slash is taken unchanged", List({"fan1"}), {"fan1"}},
      {"a name listed again is skipped, one differing in case kept", List({"A/", "a/", "A", "A/"}),
       {"A", "a"}},
      {"names holding selector characters", List({"A:B/", "A,B/", "[A]/", "A]/", "A-B/", "A B"}),
       {"A-B", "A B"}},
      {"two trailing slashes leave a name holding a slash", List({"A//", "B/"}), {"B"}},
      {"an empty name would address the collection itself", List({"", "/", "C/"}), {"C"}},
      {"names that reach other nodes", List({"../", "x?y/", "x#/", "%2e%2e/", "a\\b"}), {}},
      {"nothing listed", List({}), {}},
      {"a name longer than 255 characters", List({std::string(256, 'F') + "/", "B/",
                                                  std::string(255, 'F') + "/"}),
       {"B", std::string(255, 'F')}},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.behaviour);
    ListUnder(sim, "fans/", c.listing);
    Initialize();
    EXPECT_THAT(NamesOf(Fans()), ElementsAreArray(c.names));
    // Each case initializes anew, so the platform must close cleanly before the next case's
    // listing is served.
    ASSERT_EQ(platform->Close(), 0);
  }
}

TEST_F(FanTest, UnusableAndRepeatedListedNamesAreLoggedOncePerLoad) {
  // Nine entries yield one item. "..", "" and "A\x7f" cannot name a node. "5V" repeats, since
  // "5V/", "5V" and "5V/" all trim to it. "A:B" holds a selector character. Each distinct rejected
  // name appears once in the log even when listed twice.
  ListUnder(sim, "power/", List({"../", "", "../", std::string("A\x7f/"), "5V/", "5V", "A:B/",
                                  "5V/", "A:B"}));
  Initialize();
  EXPECT_THAT(NamesOf(PowerLines()), ElementsAre("5V"));
  std::vector<std::string> warnings;
  // The log is filtered to warning lines, so the call and error lines don't disturb the exact
  // sequence below.
  for (const std::string& line : LogLines()) {
    if (line.starts_with("Warning:  ")) warnings.push_back(line);
  }
  EXPECT_THAT(warnings,
              ElementsAre("Warning:  ignored the name \"..\" listed under chassis/power/: it "
                          "cannot name a controller node",
                          "Warning:  ignored the name \"\" listed under chassis/power/: it cannot "
                          "name a controller node",
                          "Warning:  ignored the name \"A\\x7F\" listed under chassis/power/: it "
                          "cannot name a controller node",
                          "Warning:  ignored the name \"5V\" listed under chassis/power/: it is "
                          "listed more than once",
                          "Warning:  ignored the name \"A:B\" listed under chassis/power/: a "
                          "selector cannot name it"));
}

TEST_F(FanTest, ItemIgnoresLetterCaseAndTakesTheFirstMatch) {
  // "fan1/" at index 0 and "FAN1/" at index 1 differ only in case, so both load, and a case-blind
  // lookup of "FAN1" must land on the first.
  ListUnder(sim, "fans/", List({"fan1/", "FAN1/", "Fan2"}));
  Initialize();
  EXPECT_EQ(Fans().Item("FAN1"), Fans().items[0].get());
  EXPECT_EQ(Fans().Item("fan2"), Fans().items[2].get());
  // "FAN" is only a prefix of the listed names, so it matches nothing; the failure is both
  // returned and logged after the call line.
  const auto unknown = Failure([&] { Fans().Item("FAN"); });
  EXPECT_EQ(unknown.code, kUnknownName);
  EXPECT_EQ(unknown.message, "Unknown name in selector.");
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformFans::get_Item    name = FAN"));
  EXPECT_THAT(LogLines(), Contains("Error:  Unknown name in selector."));

  // Name takes a 1-based index: with four power lines, 0, -1 and 5 are refused, while 1 and 4 give
  // the first and last names.
  for (int32_t index : {0, -1, 5}) {
    const auto failure = Failure([&] { PowerLines().Name(index); });
    EXPECT_EQ(failure.code, kInvalidValue);
    EXPECT_EQ(failure.message, "Invalid value (" + std::to_string(index) +
                                   ") for method get_Name, parameter index.");
  }
  EXPECT_EQ(PowerLines().Name(1), "3V3");
  EXPECT_EQ(PowerLines().Name(4), "-12V");
}

TEST_F(FanTest, ListingThatCannotBeReadLeavesTheCollectionEmptyAndTheRestFilled) {
  // Only the fans listing fails. The other collections still load, showing that one unreadable
  // listing does not stop Initialize.
  sim.SetFault(ChassisPath("fans/"),
               quarn_test::UnreadableListing(SimFault{.method = "GET", .status = 500}));
  Initialize();
  EXPECT_THAT(NamesOf(Fans()), IsEmpty());
  EXPECT_EQ(NamesOf(PowerLines()).size(), 4u);
  EXPECT_EQ(NamesOf(Buses()).size(), 3u);
}

TEST_F(FanTest, ListingThatHoldsNoNamesFailsInitializeAfterTheNamesBeforeIt) {
  struct Case {
    const char* path;
    pakt::Object listing;
    const char* text;
  };
  // A listing holding a non-string, or a listing that is not an array at all, is a type error:
  // Initialize fails with kInternal, and the message carries the conversion text.
  const Case cases[] = {
      {"fans/", List({"A/", int64_t{1}, "B/"}), "cannot use 'integer' type as a 'string'"},
      {"power/", pakt::Object("5V/"), "cannot use 'string' type as a 'array'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    sim.ClearHooks();
    ListUnder(sim, c.path, c.listing);
    try {
      // Initialize is called directly and its exception caught, so a success is reported as a test
      // failure rather than ignored.
      platform->Initialize(host, false, false, "Cache=False");
      ADD_FAILURE() << "Initialize succeeded";
    } catch (const Harrowline::QuarnException& e) {
      EXPECT_EQ(e.code, kInternal);
      EXPECT_EQ(e.message, std::string("An internal error has occurred: ") + c.text + ".");
    }
    // After the failed Initialize, no items are left behind.
    EXPECT_THAT(Collection().items, IsEmpty());
  }
}

// `count` node names "<prefix>0/", "<prefix>1/" and so on.
pakt::Object Numbered(const std::string& prefix, uint32_t count) {
  // For example, Numbered("FAN", 3) gives "FAN0/", "FAN1/", "FAN2/".
  pakt::Object listing;
  listing.ResizeArray(count);
  for (uint32_t i = 0; i < count; ++i) {
    listing.Element(i) = pakt::Object(prefix + std::to_string(i) + "/");
  }
  return listing;
}

TEST_F(FanTest, AListingOfMoreNamesThanACollectionTakesFailsInitializeNamingIt) {
  struct Case {
    const char* path;
    const char* prefix;
    const char* shownAs;
  };
  // The bound each listing is checked against; the expected message shows it as 1024.
  constexpr auto kMost = static_cast<uint32_t>(kMaxListedItems);
  const Case cases[] = {
      {"fans/", "FAN", "chassis/fans/"},
      {"power/", "V", "chassis/power/"},
      {"temperatures/", "T", "chassis/temperatures/"},
      {"bus/", "BUS", "chassis/bus/"},
      {"bus/BUS1/", "PXI", "chassis/bus/BUS1/"},
      {"bus/routes/", "R", "chassis/bus/routes/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    sim.ClearHooks();
    // As many as a collection takes, and names it skips besides.
    pakt::Object most = Numbered(c.prefix, kMost + 2);
    // The two extra entries repeat the first name and add a name with a selector character. Both
    // are skipped, so exactly kMost names are kept, and this load must succeed: the bound counts
    // kept names, not raw entries.
    most.Element(kMost) = pakt::Object(std::string(c.prefix) + "0/");
    most.Element(kMost + 1) = pakt::Object(std::string(c.prefix) + ":/");
    ListUnder(sim, c.path, most);
    Initialize();
    ASSERT_EQ(platform->Close(), 0);

    // One usable name past the bound makes Initialize fail for every collection, nested bus lines
    // and routes included, naming the listing's chassis path.
    ListUnder(sim, c.path, Numbered(c.prefix, kMost + 1));
    const auto failure = Failure([&] { platform->Initialize(host, false, false, ""); });
    EXPECT_EQ(failure.code, kInternal);
    EXPECT_EQ(failure.message, "An internal error has occurred: " + std::string(c.shownAs) +
                                   " lists more than 1024 items, the most one collection takes.");
    EXPECT_THAT(Collection().items, IsEmpty());
  }
}

// Every listing within its own bound, yet buses times lines reach a million: the whole chassis
// tree is bounded too, counting every part against it in the order they are loaded.
TEST_F(FanTest, AChassisTreeOfMoreItemsThanItTakesFailsInitializeNamingTheListingThatPassedIt) {
  struct Case {
    const char* behaviour;
    uint32_t fans;
    uint32_t buses;
    uint32_t linesPerBus;
    uint32_t routes;
    const char* passedBy;  // nullptr: the tree loads
  };
  // Sensors (3) and power lines (4) stay as served; 7 + fans + buses * (1 + lines) + routes.
  const Case cases[] = {
      {"a thousand buses of a thousand lines", 3, 1024, 1024, 2, "chassis/bus/BUS15/"},
      {"as many items as the tree takes", 3, 15, 1024, 999, nullptr},
      {"one route more", 3, 15, 1024, 1000, "chassis/bus/routes/"},
      {"a bus more after full buses", 1002, 16, 1024, 0, "chassis/bus/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    sim.ClearHooks();
    ListUnder(sim, "fans/", Numbered("FAN", c.fans));
    ListUnder(sim, "bus/", Numbered("BUS", c.buses));
    ListUnder(sim, "bus/routes/", Numbered("R", c.routes));
    // One listing shared by every bus, so that a thousand of them cost the stand-in little.
    auto lines = std::make_shared<const pakt::Object>(Numbered("PXI", c.linesPerBus));
    for (uint32_t bus = 0; bus < c.buses; ++bus) {
      sim.OnRead(ChassisPath("bus/BUS" + std::to_string(bus) + "/"), [lines] { return *lines; });
    }
    // Requests are cleared after the hooks are installed, so ChassisReads later counts only this
    // case's reads.
    sim.ClearRequests();

    if (c.passedBy == nullptr) {
      Initialize();
      // The count covers every collection, plus each bus's lines below.
      size_t items = Temperatures().items.size() + Fans().items.size() +
                     PowerLines().items.size() + Buses().items.size() + Routes().items.size();
      for (const auto& bus : Buses().items) {
        // Each bus's Lines member is cast to ImpPlatformLines to reach the items it loaded.
        items += static_cast<ImpPlatformLines*>(bus->Lines)->items.size();
      }
      EXPECT_EQ(items, 16384u);
      ASSERT_EQ(platform->Close(), 0);
      continue;
    }
    const auto failure = Failure([&] { Initialize(); });
    // A code of 0 means Initialize unexpectedly succeeded. In that case the platform is closed, so
    // the next case can initialize again before the expectations below report the mismatch.
    if (failure.code == 0) {
      ASSERT_EQ(platform->Close(), 0);
    }
    EXPECT_EQ(failure.code, kInternal);
    EXPECT_EQ(failure.message, "An internal error has occurred: " + std::string(c.passedBy) +
                                   " brings the chassis tree to more than 16384 items, the most "
                                   "one chassis tree takes.");
    EXPECT_THAT(Collection().items, IsEmpty());
    // Loading stopped there: no bus after the one that passed the bound was listed.
    size_t busListings = 0;
    // starts_with yields a bool, so each bus listing read adds one to the count.
    for (const std::string& read : ChassisReads()) busListings += read.starts_with("bus/BUS");
    EXPECT_LE(busListings, 16u);
  }
}

TEST_F(FanTest, NamesOfEveryAddressComeInAddressOrder) {
  Initialize();
  // The node returned spans the addresses of both sim and other, and the fans collection is
  // repointed at it before refreshing.
  const int node = ChassisOnTwoControllers();
  ListUnder(sim, "fans/", List({"B/", "A/"}));
  ListUnder(other, "fans/", List({"A/", "C/"}));
  Fans().parentNode = node;
  Fans().Refresh();
  // The A of the second listing is the A of the first: its item already spans both addresses.
  EXPECT_THAT(NamesOf(Fans()), ElementsAre("B", "A", "C"));
  // C was listed only by other, yet its item carries both addresses, so an item's addresses follow
  // its parent node rather than the controller that listed it.
  EXPECT_THAT(Addresses(Fans().items[2]->node),
              ElementsAre(Address(ChassisPath("fans/C/")), OtherAddress(ChassisPath("fans/C/"))));
}

TEST_F(FanTest, ASecondRefreshListsBelowTheChassisAgain) {
  Initialize();
  // Refreshing twice must leave one address per collection node and three fans, not a doubled set.
  for (int refresh = 0; refresh < 2; ++refresh) {
    Fans().Refresh();
    PowerLines().Refresh();
    EXPECT_THAT(Addresses(Fans().node), ElementsAre(Address(ChassisPath("fans/"))));
    EXPECT_THAT(Addresses(PowerLines().node), ElementsAre(Address(ChassisPath("power/"))));
    EXPECT_EQ(NamesOf(Fans()).size(), 3u);
  }
}

// ---------------------------------------------------------------------------------------------
// Fan members

struct FanRead {
  const char* behaviour;
  const char* key;
  pakt::Object stored;
  // The value expected from Get when `error` is 0.
  double value;   // read, unless `error`
  HRESULT error;  // 0: none
  // Expected count of GET requests sim records for the member's path, so 2 means a second read
  // took place.
  size_t requests;
};

TEST_F(FanTest, FanReadsAcceptTheShapesOfTheirMemberWithASecondReadWhereNeeded) {
  // Each member expects one shape first and may read again to accept a second. For speed, an
  // integer reads once, of which only the low 32 bits count (2^32 + 900 gives 900), and a real
  // reads twice. For speed_limit, a real or integer reads once, and a number at the start of text
  // ("800 rpm") reads twice. For the duty cycles, text reads once, and an integer is accepted on a
  // second read. A shape accepted by neither read fails.
  const FanRead cases[] = {
      {"speed as an integer", "speed", int64_t{900}, 900.0, 0, 1},
      {"speed's low 32 bits", "speed", int64_t{4294967296LL + 900}, 900.0, 0, 1},
      {"a negative speed", "speed", int64_t{-1}, -1.0, 0, 1},
      {"speed as a real", "speed", 899.5, 899.5, 0, 2},
      {"speed as a string", "speed", "900", 0, kInternal, 2},
      {"speed limit as a real", "speed_limit", 800.0, 800.0, 0, 1},
      {"speed limit as an integer", "speed_limit", int64_t{800}, 800.0, 0, 1},
      {"speed limit as text", "speed_limit", "800 rpm", 800.0, 0, 2},
      {"speed limit as letters", "speed_limit", "fast", 0, kInternal, 2},
      {"speed limit as a boolean", "speed_limit", true, 0, kInternal, 2},
      {"duty cycle as text", "max_duty_cycle", "55.5", 55.5, 0, 1},
      {"duty cycle as a text without a number", "max_duty_cycle", "", 0, kInternal, 1},
      {"duty cycle as an integer", "max_duty_cycle", int64_t{60}, 60.0, 0, 2},
      {"duty cycle as a real", "max_duty_cycle", 60.0, 0, kInternal, 2},
      {"minimum duty cycle as text", "min_duty_cycle", " 12.5%", 12.5, 0, 1},
  };
  Initialize();
  LibPlatformFan& fan = *Fans().Item("FAN1");
  const std::map<std::string, LibProperty<double>*> records = {
      {"speed", &fan.Speed},
      {"speed_limit", &fan.SpeedLimit},
      {"max_duty_cycle", &fan.MaxPWMDutyCycle},
      {"min_duty_cycle", &fan.MinPWMDutyCycle}};
  for (const FanRead& c : cases) {
    SCOPED_TRACE(c.behaviour);
    sim.SetValue(ChassisPath("fans/FAN1/") + c.key, c.stored);
    sim.ClearRequests();
    // The sentinel -77 shows that a failed read leaves the output untouched.
    double out = -77.0;
    if (c.error == 0) {
      EXPECT_EQ(records.at(c.key)->Get(&out), 0);
      EXPECT_EQ(out, c.value);
    } else {
      EXPECT_EQ(Failure([&] { records.at(c.key)->Get(&out); }).code, c.error);
      EXPECT_EQ(out, -77.0);
    }
    EXPECT_EQ(Reads("fans/FAN1/" + std::string(c.key)), c.requests);
  }
}

TEST_F(FanTest, SpeedModeMapsTheControllersZeroToThreeOntoTheEnumeration) {
  Initialize();
  LibPlatformFan& fan = *Fans().Item("FAN0");
  // Controller modes 0 through 3 are read as 1000 through 1003.
  for (int64_t mode = 0; mode <= 3; ++mode) {
    sim.SetValue(ChassisPath("fans/FAN0/speed_mode"), mode);
    int32_t out = 0;
    EXPECT_EQ(fan.SpeedMode.Get(&out), 0);
    EXPECT_EQ(out, 1000 + mode);
  }
  // Modes outside 0 to 3 are rejected as an unexpected response, and the output keeps its prior
  // value.
  for (int64_t mode : {4, -1}) {
    sim.SetValue(ChassisPath("fans/FAN0/speed_mode"), mode);
    int32_t out = 1002;
    const auto failure = Failure([&] { fan.get_SpeedMode(&out); });
    EXPECT_EQ(failure.code, kUnexpectedResponse);
    EXPECT_EQ(failure.message, "Unexpected response from instrument.");
    EXPECT_EQ(out, 1002);
  }
  EXPECT_THAT(LogLines(), Contains("Error:  Unexpected response from instrument."));

  struct Write {
    int32_t mode;
    int64_t sent;
  };
  // Writes map 1000 to 1003 back to 0 to 3. Any other value, such as 5, 0 or 1004, is sent
  // unchanged, and the log shows the value as the caller passed it.
  for (const Write w :
       {Write{1003, 3}, Write{1000, 0}, Write{5, 5}, Write{0, 0}, Write{1004, 1004}}) {
    EXPECT_EQ(fan.SpeedMode.Set(w.mode), 0);
    const auto stored = sim.GetValue(ChassisPath("fans/FAN0/speed_mode"));
    EXPECT_EQ(stored, pakt::Object(w.sent)) << w.mode;
  }
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformFan::put_SpeedMode    val = 1003"));
}

TEST_F(FanTest, FanAndPowerLineWritesSendRealsEvenForWholeNumbers) {
  Initialize();
  LibPlatformFan& fan = *Fans().Item("FAN2");
  LibPlatformPowerLine& line = *PowerLines().Item("12V");
  struct Write {
    std::function<LONG()> put;
    const char* path;
    double sent;
  };
  // Whole-number arguments such as 900 or 12 still reach the controller stored as Real, which the
  // type check below confirms.
  const Write writes[] = {
      {[&] { return fan.SpeedLimit.Set(900); }, "fans/FAN2/speed_limit", 900.0},
      {[&] { return fan.MaxPWMDutyCycle.Set(80); }, "fans/FAN2/max_duty_cycle", 80.0},
      {[&] { return fan.MinPWMDutyCycle.Set(12.5); }, "fans/FAN2/min_duty_cycle", 12.5},
      {[&] { return line.VoltageLimit.Set(5); }, "power/12V/voltage_limit", 5.0},
      {[&] { return line.VoltageTarget.Set(12); }, "power/12V/voltage_target", 12.0},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(w.path);
    EXPECT_EQ(w.put(), 0);
    const auto stored = sim.GetValue(ChassisPath(w.path));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->GetType(), pakt::Type::Real);
    EXPECT_EQ(*stored, pakt::Object(w.sent));
  }
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformPowerLine::put_VoltageTarget    val = 12"));
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformFan::put_SpeedLimit    val = 900"));
}

TEST_F(FanTest, TargetSpeedIsNotKeptByTheController) {
  Initialize();
  LibPlatformFan& fan = *Fans().Item("FAN0");
  sim.ClearRequests();
  double out = 1234.5;
  // SpeedTarget gives 0 and accepts writes without any request to sim; only the call line is
  // logged.
  EXPECT_EQ(fan.SpeedTarget.Get(&out), 0);
  EXPECT_EQ(out, 0.0);
  EXPECT_EQ(fan.SpeedTarget.Set(1500.0), 0);
  EXPECT_EQ(sim.RequestCount(), 0u);
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformFan::put_SpeedTarget    val = 1500"));
}

TEST_F(FanTest, FanOfTwoControllersThatDisagreeFailsWithoutASecondRead) {
  Initialize();
  // A separate fans collection built on a node spanning both controllers, each of which will
  // report a different speed for FAN0.
  ImpPlatformFans fans(Session());
  fans.parentNode = ChassisOnTwoControllers();
  fans.Refresh();
  ASSERT_EQ(fans.items.size(), 3u);
  sim.SetValue(ChassisPath("fans/FAN0/speed"), int64_t{900});
  other.SetValue(ChassisPath("fans/FAN0/speed"), int64_t{910});
  sim.ClearRequests();
  double out = 0;
  // Replies of 900 and 910 disagree, which fails at once: sim sees a single speed read, with no
  // second read in another shape.
  EXPECT_EQ(Failure([&] { fans.items[0]->get_Speed(&out); }).code, kNotConsistent);
  EXPECT_EQ(Reads("fans/FAN0/speed"), 1u);
}

// ---------------------------------------------------------------------------------------------
// Power-line members

TEST_F(FanTest, PowerLineReadsTakeTheFirstReplyAsARealOrANumberAtTheStartOfItsText) {
  struct Case {
    pakt::Object stored;
    double value;
  };
  // Each text is read from its leading number, as C's strtod would read it: " -3e1" gives -30,
  // "12V" gives 12, "0x10" gives 16, and "1e999" overflows to HUGE_VAL. A stored real is taken as
  // it is.
  const Case cases[] = {
      {"12.5", 12.5},       {" -3e1", -30.0}, {"12V", 12.0},         {"0x10", 16.0},
      {"\t+4.25 A", 4.25}, {3.3, 3.3},       {"1e999", HUGE_VAL},
  };
  Initialize();
  LibPlatformPowerLine& line = *PowerLines().Item("5V");
  for (const Case& c : cases) {
    SCOPED_TRACE(pakt::ToText(c.stored));
    sim.SetValue(ChassisPath("power/5V/current"), c.stored);
    double out = -1.0;
    EXPECT_EQ(line.Current.Get(&out), 0);
    EXPECT_EQ(out, c.value);
  }

  // A text that starts with no number is no reading, as a text is where only numbers are read.
  for (const char* text : {"abc", "x", "", "  ", ".", "+", "V12"}) {
    SCOPED_TRACE(text);
    sim.SetValue(ChassisPath("power/5V/voltage_limit"), text);
    double out = -1.0;
    const auto refused = Failure([&] { line.VoltageLimit.Get(&out); });
    EXPECT_EQ(refused.code, kInternal);
    EXPECT_EQ(refused.message,
              "An internal error has occurred: cannot use 'string' type as a 'real'.");
    EXPECT_EQ(out, -1.0);
  }

  // The record reads what the operation reads; Voltage and Current take no writes.
  double direct = 0;
  // current still holds "1e999" from the last case above, so the direct operation reads HUGE_VAL,
  // just as the record did.
  EXPECT_EQ(line.get_Current(&direct), 0);
  EXPECT_EQ(direct, HUGE_VAL);
  EXPECT_TRUE(line.Voltage.ReadOnly());
  EXPECT_TRUE(line.Current.ReadOnly());
  EXPECT_FALSE(line.VoltageTarget.ReadOnly());

  // Unlike a fan's members, a power line takes no integer: 12 fails the type conversion, and
  // `kept` stays 7.
  sim.SetValue(ChassisPath("power/5V/voltage"), int64_t{12});
  double kept = 7.0;
  const auto refused = Failure([&] { line.get_Voltage(&kept); });
  EXPECT_EQ(refused.code, kInternal);
  EXPECT_EQ(refused.message,
            "An internal error has occurred: cannot use 'integer' type as a 'real'.");
  EXPECT_EQ(kept, 7.0);
}

TEST_F(FanTest, PowerLineOfTwoControllersTakesTheFirstReplyWithoutComparing) {
  Initialize();
  ImpPlatformPowerLines lines(Session());
  lines.parentNode = ChassisOnTwoControllers();
  lines.Refresh();
  // The two controllers reply 5.0 and 5.2, and the line returns 5.0 with no consistency check.
  sim.SetValue(ChassisPath("power/3V3/voltage"), 5.0);
  other.SetValue(ChassisPath("power/3V3/voltage"), 5.2);
  double out = 0;
  EXPECT_EQ(lines.items[0]->get_Voltage(&out), 0);
  EXPECT_EQ(out, 5.0);
}

TEST_F(FanTest, RefusedOrWarnedMembersMapAsPropertiesOfTheirNames) {
  // The case is skipped on DDS transport, since these statuses are HTTP's.
  SKIP_OVER_DDS("the statuses 500 and 203 are HTTP's own");
  Initialize();
  LibPlatformPowerLine& line = *PowerLines().Item("3V3");
  LibPlatformFan& fan = *Fans().Item("FAN0");
  struct Case {
    const char* path;
    SimFault fault;
    std::function<void()> call;
    HRESULT code;
    const char* message;
  };
  double out = 0;
  // A 404 on a read and a 405 on a write both become kPropertyNotSupported, naming the property. A
  // 500 becomes kNetwork carrying the status. A 203 on a write becomes kInstrumentStatus.
  const Case cases[] = {
      {"power/3V3/current", SimFault{.status = 404}, [&] { line.get_Current(&out); },
       kPropertyNotSupported, "Does not support this class-compliant feature: property Current"},
      {"power/3V3/voltage_limit", SimFault{.status = 405}, [&] { line.put_VoltageLimit(1); },
       kPropertyNotSupported,
       "Does not support this class-compliant feature: property VoltageLimit"},
      {"fans/FAN0/speed_limit", SimFault{.status = 404}, [&] { fan.get_SpeedLimit(&out); },
       kPropertyNotSupported, "Does not support this class-compliant feature: property SpeedLimit"},
      {"fans/FAN0/speed", SimFault{.status = 500}, [&] { fan.get_Speed(&out); }, kNetwork,
       "A network error has occurred: error during transfer (500)."},
      {"fans/FAN0/speed_mode", SimFault{.status = 203}, [&] { fan.put_SpeedMode(1000); },
       kInstrumentStatus, "Instrument error detected. Use ErrorQuery() to determine the error(s)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Faults are cleared each time, so each call meets only its own case's fault.
    sim.ClearFaults();
    sim.SetFault(ChassisPath(c.path), c.fault);
    const auto failure = Failure(c.call);
    EXPECT_EQ(failure.code, c.code);
    EXPECT_EQ(failure.message, c.message);
  }
  // A warning status leaves without an error line.
  EXPECT_THAT(LogLines(),
              Contains("Error:  A network error has occurred: error during transfer (500)."));
  // The 203 case produced no error line, although its call failed with kInstrumentStatus.
  EXPECT_THAT(LogLines(), Not(Contains(HasSubstr("Error:  Instrument error"))));
}

TEST_F(FanTest, AnEmptyReplyListIsNoAgreementNeverARead) {
  Initialize();
  // A transport that answers a read with no reply at all.
  auto silent = std::make_unique<RecordingClientManager>(Session());
  // The silent manager gets one address group, and its node is what the hand-built items below are
  // given.
  const int node = silent->AddAddressGroup({Address(ChassisPath("power/"))});
  // The session's original manager is kept, so it can be put back after the items below go out of
  // scope.
  std::unique_ptr<ClientManager> http = std::exchange(Session()->clientManager, std::move(silent));
  {
    ImpPlatformPowerLine line("5V", Session(), node);
    ImpPlatformFan fan("FAN0", Session(), node);
    ImpPlatformTemperature sensor("INLET", Session(), node);
    double out = 2.5;
    // Power lines, sensors and fans alike treat zero replies as a consistency failure rather than
    // a read of any value, and `out` keeps 2.5.
    const std::function<void()> reads[] = {
        [&] { line.get_Voltage(&out); },     [&] { sensor.get_Temperature(&out); },
        [&] { fan.get_SpeedLimit(&out); },   [&] { fan.get_Speed(&out); },
        [&] { fan.get_MaxPWMDutyCycle(&out); },
    };
    for (const auto& read : reads) {
      const auto failure = Failure(read);
      EXPECT_EQ(failure.code, kNotConsistent);
      EXPECT_EQ(failure.message, "Virtual instrument not consistent across slots.");
    }
    EXPECT_EQ(out, 2.5);
  }
  Session()->clientManager = std::move(http);
}

TEST_F(FanTest, EveryAccessorNeedsAConnection) {
  Initialize();
  // Items kept past Close: their operations refuse as well.
  ImpPlatformFan fan("FAN0", Session(), Fans().node);
  ImpPlatformPowerLine line("5V", Session(), PowerLines().node);
  ASSERT_EQ(platform->Close(), 0);
  sim.ClearRequests();
  double value = 3.5;
  int32_t mode = 1001;
  const std::function<void()> calls[] = {
      [&] { fan.get_Speed(&value); },          [&] { fan.get_SpeedLimit(&value); },
      [&] { fan.put_SpeedLimit(1); },          [&] { fan.get_SpeedMode(&mode); },
      [&] { fan.put_SpeedMode(1000); },        [&] { fan.get_MaxPWMDutyCycle(&value); },
      [&] { fan.put_MaxPWMDutyCycle(1); },     [&] { fan.get_MinPWMDutyCycle(&value); },
      [&] { fan.put_MinPWMDutyCycle(1); },     [&] { fan.get_SpeedTarget(&value); },
      [&] { fan.put_SpeedTarget(1); },         [&] { line.get_Voltage(&value); },
      [&] { line.get_VoltageLimit(&value); },  [&] { line.put_VoltageLimit(1); },
      [&] { line.get_VoltageTarget(&value); }, [&] { line.put_VoltageTarget(2.5); },
      [&] { line.get_Current(&value); },
  };
  // Every getter and setter fails with kNotConnected, even SpeedTarget, which sends nothing when
  // connected. No request reaches sim, and neither output changes.
  for (const auto& call : calls) EXPECT_EQ(Failure(call).code, kNotConnected);
  EXPECT_EQ(value, 3.5);
  EXPECT_EQ(mode, 1001);
  EXPECT_EQ(sim.RequestCount(), 0u);
}

}  // namespace

// The platform root against the controller stand-in: construction, Initialize and its failures,
// the nodes it registers, Close, the platform properties end to end, and destruction.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chassis_capabilities/imp_platform_board_temperature.h"
#include "lxisync/imp_platform_alarm.h"
#include "lxisync/imp_platform_arm.h"
#include "lxisync/imp_platform_event_log.h"
#include "lxisync/imp_platform_events.h"
#include "lxisync/imp_platform_time.h"
#include "lxisync/imp_platform_trigger.h"
#include "root/imp_platform.h"
#include "tests/support/failure.h"
#include "tools/controller-sim/controller_sim.h"
#include "transport/http_client_manager.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class InitializeTest : public ::testing::Test {
 protected:
  InitializeTest() {
    sim.LoadDefaultTree();
    sim.Start();
    host = sim.BaseUrl();
    // mkdtemp replaces the six X's in place in this writable array and returns the path of the
    // directory it created.
    char pattern[] = "/tmp/quarn-init-XXXXXX";
    directory = mkdtemp(pattern);
    logPath = directory + "/call.log";
  }
  ~InitializeTest() override {
    // Releases the root before removing its log files; rmdir only removes an empty directory, so
    // both log files the tests may create are removed first.
    platform.reset();
    std::remove(logPath.c_str());
    std::remove((directory + "/selftest.log").c_str());
    rmdir(directory.c_str());
  }

  // Forwards to quarn_test::Failure, which returns the exception thrown by the call so that its
  // code and message can be compared.
  template <class Call>
  static Harrowline::QuarnException Failure(Call&& call) {
    return quarn_test::Failure(std::forward<Call>(call));
  }

  // Puts the call log in the temporary directory; callers append more options after a comma.
  std::string LogOption() const { return "DriverSetup=LogFile=" + logPath; }

  std::vector<std::string> LogLines() const {
    std::ifstream in(logPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      // Drops the 16-character "Function call:  " prefix and the 26 characters after it, so tests
      // compare only the method and its arguments, as in "call ImpQuarnInherent::Close    ".
      if (line.starts_with("Function call:  ")) line = "call " + line.substr(16 + 24 + 2);
      lines.push_back(line);
    }
    return lines;
  }

  // Addresses registered in the client manager for a node number.
  std::deque<std::string> Addresses(int node) const {
    return platform->clientManager->GetAddressGroup(node);
  }

  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    // Each recorded request as method and path, for example "GET dds/enabled".
    for (const SimRequest& r : sim.Requests()) lines.push_back(r.method + " " + r.path);
    return lines;
  }

  ControllerSim sim;
  std::string host;
  std::string directory;
  std::string logPath;
  // Tests that loop over cases replace this root with a fresh one for each case.
  std::unique_ptr<ImpPlatform> platform = std::make_unique<ImpPlatform>();
};

TEST_F(InitializeTest, NewRootIsNotInitializedAndContactsNoController) {
  bool initialized = true;
  EXPECT_EQ(platform->Initialized.Get(&initialized), 0);
  EXPECT_FALSE(initialized);
  EXPECT_TRUE(platform->Initialized.ReadOnly());
  EXPECT_THAT(platform->GetSupportedCardTypes(), ElementsAre("platform_1_3"));
  EXPECT_FALSE(platform->UsesGrv());
  // No transport exists until Initialize creates one.
  EXPECT_EQ(platform->clientManager, nullptr);
  EXPECT_EQ(sim.RequestCount(), 0u);

  // The factory returns a root in the same uninitialized state; unique_ptr takes ownership of it
  // here.
  std::unique_ptr<LibPlatform> made(CreateLibPlatform());
  bool made_initialized = true;
  EXPECT_EQ(made->get_Initialized(&made_initialized), 0);
  EXPECT_FALSE(made_initialized);
}

TEST_F(InitializeTest, InitializeRegistersEveryNodeOnThePlatformDirectory) {
  // Arguments are resource, idQuery and reset; the default tree holds a single card at slot0_1.
  ASSERT_EQ(platform->Initialize(host, false, false), 0);

  bool initialized = false;
  platform->Initialized.Get(&initialized);
  EXPECT_TRUE(initialized);
  // The client is the card directory; most nodes lie under its platform_1_3 directory, while
  // platformGroup points at the card's platform/ directory.
  const std::string card = host + "/card/slot0_1/";
  const std::string base = card + "platform_1_3/";
  EXPECT_THAT(platform->clientManager->clients, ElementsAre(card));
  EXPECT_THAT(Addresses(platform->platformGroup), ElementsAre(card + "platform/"));
  EXPECT_THAT(Addresses(platform->platformNode), ElementsAre(base));
  EXPECT_THAT(Addresses(static_cast<ImpPlatformAlarm*>(platform->alarm)->node),
              ElementsAre(base + "alarms/ALARM0/"));
  EXPECT_THAT(Addresses(static_cast<ImpPlatformArm*>(platform->arm)->node), ElementsAre(base + "arm/"));
  EXPECT_THAT(Addresses(static_cast<ImpPlatformEventLog*>(platform->eventLog)->node),
              ElementsAre(base + "event_log/"));
  EXPECT_THAT(Addresses(static_cast<ImpPlatformTime*>(platform->time)->node),
              ElementsAre(base + "time/"));
  EXPECT_THAT(Addresses(static_cast<ImpPlatformTrigger*>(platform->trigger)->node),
              ElementsAre(base + "trigger/"));
  // Board temperature has no address of its own and shares the common node.
  EXPECT_EQ(static_cast<ImpPlatformBoardTemperature*>(platform->boardTemperature)->node,
            platform->clientManager->commonNode);
  EXPECT_THAT(Addresses(static_cast<ImpPlatformArmSources*>(platform->arm->Sources)->node),
              ElementsAre(base + "arm/sources/"));
  EXPECT_THAT(Addresses(static_cast<ImpPlatformEvents*>(platform->events)->node),
              ElementsAre(base + "events/"));
  EXPECT_THAT(Addresses(static_cast<ImpPlatformTriggerSources*>(platform->trigger->Sources)->node),
              ElementsAre(base + "trigger/sources/"));
  // Initialize probes the DDS status while connecting.
  EXPECT_THAT(Requests(), Contains("GET dds/enabled"));
  // No reset was asked for.
  EXPECT_THAT(Requests(), Not(Contains("PUT card/slot0_1/common/reset")));
}

TEST_F(InitializeTest, InitializeWritesItsCallLineAfterOpeningTheLog) {
  const std::string options = "Cache=False," + LogOption();
  // The call line lists all four arguments with the option string exactly as given, which shows
  // the log was opened from the options before the line was written.
  ASSERT_EQ(platform->Initialize(host, true, false, options), 0);
  EXPECT_THAT(LogLines(), ElementsAre("call ImpQuarnInherent::Initialize    resourceName = " + host +
                                      ", idQuery = true, reset = false, optionString = " + options));
  // The transport is the HTTP client manager, and Cache=False reached its client.
  auto* http = dynamic_cast<HTTPClientManager*>(platform->clientManager.get());
  ASSERT_NE(http, nullptr);
  EXPECT_FALSE(http->client.UseCache());
}

TEST_F(InitializeTest, ResetSendsTheControllerResetWhileConnecting) {
  ASSERT_EQ(platform->Initialize(host, false, true), 0);
  const std::vector<std::string> requests = Requests();
  EXPECT_THAT(requests, Contains("PUT card/slot0_1/common/reset"));
  // Not yet connected while the nodes are registered: the units are left alone.
  EXPECT_EQ(static_cast<ImpPlatformBoardTemperature*>(platform->boardTemperature)->units, 1000);
}

TEST_F(InitializeTest, ControllerWithoutDdsStillConnects) {
  // With the whole dds/ subtree gone Initialize still succeeds, while a DDS status of the wrong
  // type, as in the next test, fails it.
  ASSERT_TRUE(sim.Remove("dds/"));
  EXPECT_EQ(platform->Initialize(host, false, false), 0);
}

TEST_F(InitializeTest, DdsStatusOfAnotherTypeFailsInitialize) {
  // A string where a boolean status is expected.
  sim.SetValue("dds/enabled", pakt::Object("yes"));
  const Harrowline::QuarnException e = Failure([&] { platform->Initialize(host, false, false); });
  EXPECT_EQ(e.code, MakeHresult(0x80044000));
  EXPECT_EQ(e.message, "An internal error has occurred: cannot use 'string' type as a 'boolean'.");
}

struct FailureCase {
  const char* name;
  // Changes the failing controller's default tree before it starts.
  std::function<void(ControllerSim&)> prepare;
  std::string resourceSuffix;
  std::string options;
  bool reset;
  // Raw code, compared after MakeHresult.
  uint32_t code;
  std::string text;
  // The call log the failed Initialize leaves; "call" stands for its own call line. Failures up
  // to the transport are reported to the log that parsing opened; internal errors of the
  // connection and registration close the logs first; other transport failures are reported.
  std::vector<std::string> logged;
};

TEST_F(InitializeTest, FailedInitializeReportsAsItsStepAllowsAndLeavesTheSessionReadyForAnother) {
  // tree(json) replaces the whole tree, keep leaves the default tree, and warning answers a path
  // with status 201.
  const auto tree = [](const char* json) {
    return [json](ControllerSim& controller) { controller.LoadTreeJson(json); };
  };
  const auto keep = [](ControllerSim&) {};
  // Two cards that each hold platform_1_3 give the session two clients.
  const char* const kTwoCards =
      R"({"card/": {"slot0_1/": {"platform_1_3/": {}, "common/": {}},
                    "slot0_2/": {"platform_1_3/": {}, "common/": {}}}, "dds/": {"enabled": false}})";
  const auto warning = [](const char* path) {
    return [path](ControllerSim& controller) { controller.SetFault(path, SimFault{.status = 201}); };
  };
  const std::string conflictPcie =
      "The value of DDSControl (True) conflicts with the value of PreferPCIeConnection (True).";
  const std::string conflictSimulate =
      "The value of DDSControl (True) conflicts with the value of Simulate (True).";
  const std::string instrumentError =
      "Instrument error detected. Use ErrorQuery() to determine the error(s).";
  // The first five cases fail in option checks and leave no call line; the rest fail after the
  // call line was written.
  const std::vector<FailureCase> cases = {
      {"unknown DriverSetup key, before the log opens", keep, "", "DriverSetup=Colour=blue", false,
       0x8004704B, "The colour name in the option string is unknown.", {}},
      {"DDS and PCIe", keep, "", "DriverSetup=DDSControl=true,PreferPCIeConnection=true", false,
       0x80044017, conflictPcie, {"Error:  " + conflictPcie}},
      {"DDS and simulation", keep, "", "Simulate=True,DriverSetup=DDSControl=true", false,
       0x80044017, conflictSimulate, {"Error:  " + conflictSimulate}},
      {"DDS data", keep, "", "DriverSetup=DDSData=true", false, 0x80044000,
       "An internal error has occurred: DDSData is currently not supported.",
       {"Error:  An internal error has occurred: DDSData is currently not supported."}},
      // A domain whose port numbers would lie beyond 65535 has no participant.
      {"DDS transport", keep, "", "DriverSetup=DDSControl=true,DDSDomainId=300", false, 0x80044000,
       "An internal error has occurred: DDS failed to initialize.",
       {"Error:  An internal error has occurred: DDS failed to initialize."}},
      {"unknown resource", keep, "::instX", "", false, 0x80047060, "Unknown resource.", {"call"}},
      {"slot number that is no number", keep, "::slot0_1,abc", "", false, 0x80047060,
       "Unknown resource.", {"call"}},
      {"no card", tree(R"({"card/": {"readme": 1}})"), "", "", false, 0x80044051,
       "No modules initialized.", {"call"}},
      {"unsupported card", tree(R"({"card/": {"slot3_1/": {"analyzer_2_0/": {}}}})"), "::slot3_1",
       "", false, 0x80044013,
       "The device at the specified slot (slot3_1) is not a model supported by this driver.",
       {"call"}},
      {"DDS status of another type",
       [](ControllerSim& controller) { controller.SetValue("dds/enabled", pakt::Object("yes")); },
       "", "", false, 0x80044000,
       "An internal error has occurred: cannot use 'string' type as a 'boolean'.",
       {"call", "Error:  An internal error has occurred: cannot use 'string' type as a 'boolean'."}},
      {"warning status of the DDS probe", warning("dds/enabled"), "", "", false, 0x80047001,
       instrumentError, {"call"}},
      {"two clients", tree(kTwoCards), "", "", false, 0x80044016,
       "This operation cannot be completed when connected to multiple plug-in modules.", {"call"}},
      // The reset reads Initialized through its property record, which writes a call line.
      {"instrument error while connecting", warning("card/slot0_1/common/reset"), "", "", true,
       0x80047001, instrumentError, {"call", "call ImpQuarnInherent::get_Initialized    "}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform = std::make_unique<ImpPlatform>();
    std::remove(logPath.c_str());
    ControllerSim failing;
    failing.LoadDefaultTree();
    c.prepare(failing);
    failing.Start();
    // Adds the log option: on its own when the case has no options, with its own "DriverSetup="
    // prefix when the options lack one, and otherwise inside the existing group, so
    // "DriverSetup=DDSData=true" becomes "DriverSetup=DDSData=true,LogFile=" plus the path.
    const std::string options =
        c.options.empty() ? LogOption() : c.options + (c.options.find("DriverSetup") == std::string::npos
                                                           ? "," + LogOption()
                                                           : ",LogFile=" + logPath);

    const Harrowline::QuarnException e = Failure(
        [&] { platform->Initialize(failing.BaseUrl() + c.resourceSuffix, false, c.reset, options); });

    EXPECT_EQ(e.code, MakeHresult(c.code));
    EXPECT_EQ(e.message, c.text);
    std::vector<std::string> logged;
    // The Initialize call line holds the per-case URL and options, so it is compared only as
    // "call".
    for (const std::string& line : LogLines()) {
      logged.push_back(line.starts_with("call ImpQuarnInherent::Initialize ") ? "call" : line);
    }
    EXPECT_EQ(logged, c.logged);
    bool initialized = true;
    platform->get_Initialized(&initialized);
    EXPECT_FALSE(initialized);
    // The log named by the failed Initialize was closed, so the next one may name it again.
    EXPECT_EQ(platform->Initialize(host, false, false, LogOption()), 0);
    // Closes that session so its log is closed before the next case removes the file.
    EXPECT_EQ(platform->Close(), 0);
  }
}

// The real card, and `extra` more directories that a controller of this kind never has.
pakt::Object CardListingOf(uint32_t extra) {
  // An array of extra + 1 names: the real "slot0_1/" first, then "slot9_0/", "slot9_1/" and so on.
  pakt::Object listing;
  listing.ResizeArray(extra + 1);
  listing.Element(0) = "slot0_1/";
  for (uint32_t i = 0; i < extra; ++i) {
    listing.Element(i + 1) = pakt::Object("slot9_" + std::to_string(i) + "/");
  }
  return listing;
}

TEST_F(InitializeTest, ACardListingOfMoreCardsThanOneControllerTakesFailsInitializeAtOnce) {
  // 2001 names exceed the limit of 1024, and Initialize is expected to fail before it reads any
  // card directory.
  sim.OnRead("card/", [] { return CardListingOf(2000); });
  const Harrowline::QuarnException e =
      Failure([&] { platform->Initialize(host, false, false, LogOption()); });
  EXPECT_EQ(e.code, MakeHresult(0x80044000));
  EXPECT_EQ(e.message, "An internal error has occurred: " + host +
                           "/card/ lists more than 1024 items, the most one collection takes.");
  // No card was read.
  for (const std::string& request : Requests()) {
    EXPECT_FALSE(request.starts_with("GET card/slot")) << request;
  }
}

// The platform directory is looked for in the listing once more, reading a directory per name;
// a controller that lists more of them the second time is not read name by name either.
TEST_F(InitializeTest, LookingForThePlatformDirectoryReadsNoMoreDirectoriesThanAListingTakes) {
  // A first session with the ordinary listing, closed again, so the listing set up below only
  // affects the direct call to FindPlatformPath.
  ASSERT_EQ(platform->Initialize(host, false, false), 0);
  ASSERT_EQ(platform->Close(), 0);
  // Puts "slot9_2000/" first and the real "slot0_1/" last at index 2000, so the real card lies
  // beyond the limit.
  sim.OnRead("card/", [] {
    pakt::Object listing = CardListingOf(2000);
    listing.Element(0) = "slot9_2000/";
    listing.Element(2000) = "slot0_1/";
    return listing;
  });
  sim.ClearRequests();
  try {
    // FindPlatformPath is expected to throw; reaching this line means it returned a path, which is
    // printed.
    ADD_FAILURE() << "found " << platform->FindPlatformPath(host + "/card/slot0_1/");
  } catch (const InternalException& e) {
    EXPECT_EQ(e.code, MakeHresult(0x80044000));
    EXPECT_EQ(e.message, "An internal error has occurred: " + host +
                             "/card/ lists more than 1024 items, the most one collection takes.");
  }
  // One listing read plus 1024 directory reads: the search reads up to the limit and then throws
  // instead of reading all 2001 names.
  EXPECT_EQ(sim.RequestCount(), 1u + 1024u) << "the listing and a directory per name taken";
}

TEST_F(InitializeTest, InitializeWhileConnectedChangesNothing) {
  ASSERT_EQ(platform->Initialize(host, false, false, LogOption()), 0);
  ClientManager* transport = platform->clientManager.get();
  // A second Initialize with Simulate=True is refused, and the transport and the simulate option
  // stay as the first session left them.
  const Harrowline::QuarnException e =
      Failure([&] { platform->Initialize(host, false, false, "Simulate=True"); });
  EXPECT_EQ(e.code, MakeHresult(0x80047061));
  EXPECT_EQ(e.message, "The driver is already initialized.");
  EXPECT_EQ(platform->clientManager.get(), transport);
  EXPECT_FALSE(platform->options.simulate);
  // The log stays open and got the error line.
  EXPECT_THAT(LogLines(), Contains("Error:  The driver is already initialized."));
  // The first session still answers.
  int32_t domain = -1;
  EXPECT_EQ(platform->get_LXIDomain(&domain), 0);
}

TEST_F(InitializeTest, CloseWithoutInitializeIsNotConnected) {
  const Harrowline::QuarnException e = Failure([&] { platform->Close(); });
  EXPECT_EQ(e.code, MakeHresult(0x8004701D));
  EXPECT_EQ(e.message, "A connection to the instrument has not been established.");
}

TEST_F(InitializeTest, CloseKeepsTheTransportForTheNextInitialize) {
  // Both the call log and the self-test log go to the temporary directory, so Close can be checked
  // to close each of them.
  const std::string options = LogOption() + ",SelfTestLogFile=" + directory + "/selftest.log";
  ASSERT_EQ(platform->Initialize(host, false, false, options), 0);
  ClientManager* transport = platform->clientManager.get();
  ASSERT_EQ(platform->Close(), 0);

  bool initialized = true;
  platform->get_Initialized(&initialized);
  EXPECT_FALSE(initialized);
  EXPECT_FALSE(platform->functionLogger.isOpen());
  EXPECT_FALSE(platform->selfTestLogger.isOpen());
  // Close empties the client list but keeps the manager object itself.
  EXPECT_THAT(platform->clientManager->clients, IsEmpty());
  EXPECT_THAT(LogLines(), Contains("call ImpQuarnInherent::Close    "));

  // A DDS request on a later Initialize does not replace the transport made by the first.
  ASSERT_EQ(platform->Initialize(host, false, false, options + ",DDSControl=true"), 0);
  EXPECT_EQ(platform->clientManager.get(), transport);
  EXPECT_NE(dynamic_cast<HTTPClientManager*>(transport), nullptr);
  int32_t domain = -1;
  EXPECT_EQ(platform->get_LXIDomain(&domain), 0);
}

TEST_F(InitializeTest, LxiDomainAndSerialNumberEndToEnd) {
  ASSERT_EQ(platform->Initialize(host, false, false, LogOption()), 0);

  // The default tree holds lxidomain 0.
  int32_t domain = -1;
  EXPECT_EQ(platform->LXIDomain.Get(&domain), 0);
  EXPECT_EQ(domain, 0);
  EXPECT_EQ(platform->put_LXIDomain(3), 0);
  EXPECT_EQ(sim.GetValue("card/slot0_1/platform_1_3/lxidomain"), pakt::Object(int64_t{3}));
  EXPECT_EQ(platform->LXIDomain.Set(-1), 0);
  EXPECT_EQ(sim.GetValue("card/slot0_1/platform_1_3/lxidomain"), pakt::Object(int64_t{-1}));
  EXPECT_EQ(platform->get_LXIDomain(&domain), 0);
  EXPECT_EQ(domain, -1);

  std::string serial;
  EXPECT_TRUE(platform->SerialNumber.ReadOnly());
  EXPECT_EQ(platform->SerialNumber.Get(&serial), 0);
  EXPECT_EQ(serial, "QP1300-004711");

  // With lxidomain removed from the tree, writing it fails as an unsupported feature.
  ASSERT_TRUE(sim.Remove("card/slot0_1/platform_1_3/lxidomain"));
  const Harrowline::QuarnException e = Failure([&] { platform->put_LXIDomain(4); });
  EXPECT_EQ(e.code, MakeHresult(0x80047012));
  EXPECT_EQ(e.message, "Does not support this class-compliant feature: property LXIDomain");

  // Put call lines carry their argument as "val = "; the failed put is followed by its error line.
  EXPECT_THAT(LogLines(),
              testing::IsSupersetOf({"call ImpPlatform::get_LXIDomain    ",
                                     "call ImpPlatform::put_LXIDomain    val = 3",
                                     "call ImpPlatform::put_LXIDomain    val = -1",
                                     "call ImpPlatform::get_SerialNumber    ",
                                     "call ImpPlatform::put_LXIDomain    val = 4",
                                     "Error:  Does not support this class-compliant feature: "
                                     "property LXIDomain"}));
}

TEST_F(InitializeTest, PlatformPropertiesBeforeInitializeAreNotConnected) {
  // The seeded 7 must survive, and nothing is sent before Initialize.
  int32_t domain = 7;
  const Harrowline::QuarnException e = Failure([&] { platform->get_LXIDomain(&domain); });
  EXPECT_EQ(e.code, MakeHresult(0x8004701D));
  EXPECT_EQ(domain, 7);
  EXPECT_EQ(sim.RequestCount(), 0u);
}

// Destroying an initialized root without Close sends no request.
TEST_F(InitializeTest, ReleasingAnInitializedRootSendsNothing) {
  ASSERT_EQ(platform->Initialize(host, false, false), 0);
  const size_t before = sim.RequestCount();
  platform.reset();
  EXPECT_EQ(sim.RequestCount(), before);
}

TEST_F(InitializeTest, PlatformPathIsFoundFromTheCardListing) {
  // "slot" plus 252 ones is 256 characters long; "slot" plus 251 twos is 255 characters, the
  // longest name still taken as a directory.
  const std::string longCard = "slot" + std::string(252, '1');
  const std::string longestCard = "slot" + std::string(251, '2');
  struct Case {
    const char* name;
    std::string tree;
    // FindPlatformPath gets host plus client, and its result is compared with host plus expected.
    std::string client;  // after the host
    std::string expected;
  };
  // A card directory that lists platform/ wins over the client's own directory; a pxi_platform
  // entry gives slot0_1's platform/, or the client's own when the client is inst0; otherwise the
  // answer is the card directory itself.
  const std::vector<Case> cases = {
      {"directory with a platform listing",
       R"({"card/": {"slot0_1/": {"platform/": {}}, "slot3_1/": {}}})", "/card/slot3_1/",
       "/card/slot0_1/platform/"},
      {"later directory", R"({"card/": {"slot2_1/": {}, "slot5_1/": {"platform/": {}}}})",
       "/card/slot2_1/", "/card/slot5_1/platform/"},
      {"platform entry", R"({"card/": {"pxi_platform": 1}})", "/card/slot3_1/",
       "/card/slot0_1/platform/"},
      {"platform entry, inst0", R"({"card/": {"pxi_platform": 1}})", "/card/inst0/",
       "/card/inst0/platform/"},
      {"neither", R"({"card/": {"slot3_1/": {}}})", "/card/slot3_1/", "/card/"},
      // A listed name is one URL segment: "../" and "./" would reach outside the card directory.
      {"dot segments are no directories",
       R"({"platform/": {}, "card/": {"../": {}, "./": {}, "slot3_1/": {}}})", "/card/slot3_1/",
       "/card/"},
      // Every address of the platform repeats the directory's name.
      {"a name longer than 255 characters is no directory",
       R"({"card/": {")" + longCard + R"(/": {"platform/": {}}, ")" + longestCard +
           R"(/": {"platform/": {}}}})",
       "/card/slot3_1/", "/card/" + longestCard + "/platform/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerSim controller;
    controller.LoadTreeJson(c.tree);
    controller.Start();
    // Installs an HTTP manager bound to the root without calling Initialize, so FindPlatformPath
    // talks to this case's controller.
    auto manager = std::make_unique<HTTPClientManager>();
    manager->session = platform.get();
    platform->clientManager = std::move(manager);
    const std::string h = controller.BaseUrl();
    EXPECT_EQ(platform->FindPlatformPath(h + c.client), h + c.expected);
  }
}

}  // namespace

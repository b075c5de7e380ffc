// The chassis collection, the chassis and the board temperature, end to end against the
// controller stand-in: the tree that Initialize builds and the order of its reads, Close and a
// new Initialize, the chassis identity and link, SMBus operations and the EEPROM dump (never from
// the response cache), the slot collection, and the collection answers of every chassis-side
// collection.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chassis_capabilities/imp_platform_board_temperature.h"
#include "tests/chassis_capabilities/chassis_fixture.h"
#include "transport/client_manager.h"

namespace {

using chassis_test::ChassisPath;
using chassis_test::Failure;
using chassis_test::List;
using namespace chassis_test;  // NOLINT: the error codes
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class ChassisTest : public chassis_test::ChassisFixture {
 protected:
  ImpPlatformBoardTemperature& Board() {
    // The board temperature belongs to the platform, not to the chassis.
    return *static_cast<ImpPlatformBoardTemperature*>(platform->boardTemperature);
  }
};

// ---------------------------------------------------------------------------------------------
// The tree Initialize builds

TEST_F(ChassisTest, InitializeReadsTheChassisPartsInOrderAndBuildsOneChassis) {
  Initialize();
  // The reads follow the build order: the chassis node, then temperatures, fans and power, then
  // the bus node, each of its three segments in listing order, and finally the routes under bus/.
  EXPECT_THAT(ChassisReads(),
              ElementsAre("", "temperatures/", "fans/", "power/", "bus/", "bus/BUS0/",
                          "bus/BUS1/", "bus/BUS2/", "bus/routes/"));
  EXPECT_THAT(NamesOf(Collection()), ElementsAre("CHASSIS"));
  EXPECT_EQ(Collection().Item("chassis"), &Chassis());
  // Item ignores case and returns the one chassis.
  EXPECT_EQ(Collection().Item("ChAsSiS"), &Chassis());
  EXPECT_THAT(Addresses(Chassis().node), ElementsAre(Address(ChassisPath())));
  // With one chassis, index 2 is past Count. It fails with kInvalidValue, and the index is named
  // in the message.
  const auto second = Failure([&] { Collection().Name(2); });
  EXPECT_EQ(second.code, kInvalidValue);
  EXPECT_EQ(second.message, "Invalid value (2) for method get_Name, parameter index.");
}

TEST_F(ChassisTest, ControllerWithoutAChassisGivesAnEmptyCollection) {
  // A 404 on the chassis node means there is no chassis, and nothing below the node is read.
  sim.SetFault(ChassisPath(), SimFault{.method = "GET", .status = 404});
  Initialize();
  EXPECT_THAT(NamesOf(Collection()), IsEmpty());
  EXPECT_THAT(ChassisReads(), ElementsAre(""));
  EXPECT_EQ(Failure([&] { Collection().Item("CHASSIS"); }).code, kUnknownName);
}

TEST_F(ChassisTest, ChassisIsMadeWhenOnePartCannotBeListedAndFreedWhenOneListsNoNames) {
  // A part that cannot be listed just comes out empty; the chassis and its other parts are still
  // made.
  sim.SetFault(ChassisPath("fans/"), SimFault{.method = "GET", .status = 404});
  Initialize();
  EXPECT_THAT(NamesOf(Fans()), IsEmpty());
  EXPECT_EQ(NamesOf(Temperatures()).size(), 3u);
  EXPECT_EQ(NamesOf(Routes()).size(), 2u);
  ASSERT_EQ(platform->Close(), 0);

  // The chassis being made when the listing fails is freed (the sanitizer run sees no leak).
  ListUnder(sim, "power/", List({"3V3/", 3.3}));
  EXPECT_EQ(Failure([&] { platform->Initialize(host, false, false, ""); }).code, kInternal);
  EXPECT_THAT(Collection().items, IsEmpty());
  int32_t count = -1;
  // The failed Initialize leaves no connection, so even Count refuses.
  EXPECT_EQ(Failure([&] { Collection().get_Count(&count); }).code, kNotConnected);
}

TEST_F(ChassisTest, CloseKeepsTheTreeRefusingEveryCallUntilTheNextInitializeBuildsItAnew) {
  Initialize();
  EXPECT_EQ(NamesOf(Fans()).size(), 3u);
  // What a caller got from Item before Close (the sanitizer run sees any use of freed memory).
  LibPlatformChassis* kept = Collection().Item("CHASSIS");
  LibPlatformFan* fan = Fans().Item("FAN1");
  LibPlatformLine* line = Lines("BUS0").Item("PXI_TRIG2");
  ASSERT_EQ(platform->Close(), 0);
  // Close keeps the built items, so the pointers taken from Item still point at live objects, and
  // each of them refuses.
  EXPECT_EQ(Collection().items.size(), 1u);
  sim.ClearRequests();
  std::string text = "kept";
  double speed = -1;
  bool reserved = true;
  int32_t count = -1;
  const std::function<void()> calls[] = {
      [&] { Collection().Count.Get(&count); },
      [&] { Collection().Name(1); },
      [&] { Collection().Item("CHASSIS"); },
      [&] { kept->get_Model(&text); },
      [&] { kept->Fans->Item("FAN1"); },
      [&] { fan->get_Speed(&speed); },
      [&] { fan->put_SpeedLimit(1000); },
      [&] { line->get_Reserved(&reserved); },
  };
  for (const auto& call : calls) EXPECT_EQ(Failure(call).code, kNotConnected);
  // The refused calls left every output untouched.
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(speed, -1);
  EXPECT_TRUE(sim.Requests().empty());

  // The fans change between sessions to show that the next Initialize lists them afresh: FAN2 is
  // gone and FAN7 comes third.
  ASSERT_TRUE(sim.Remove(ChassisPath("fans/FAN2/")));
  sim.AddNode(ChassisPath("fans/FAN7/"));
  Initialize();
  EXPECT_THAT(NamesOf(Fans()), ElementsAre("FAN0", "FAN1", "FAN7"));
  EXPECT_THAT(Addresses(Fans().items[2]->node), ElementsAre(Address(ChassisPath("fans/FAN7/"))));
  // This is the single GET of fans/ made by the new Initialize.
  EXPECT_EQ(RequestsTo(sim, "GET", ChassisPath("fans/")).size(), 1u);
}

TEST_F(ChassisTest, ProbeFoldsADoubledSlashAsNodePathsDo) {
  Initialize();
  ClientManager& manager = *platform->clientManager;
  // A client without a card type has the node base "<client>/".
  const std::string client = manager.clients.front();
  manager.cardTypes.erase(client);
  // Re-adds the collection node on the client's bare base, so the refresh has to join "<client>/"
  // and "chassis/" into one path.
  Collection().node = manager.AddNode({manager.NodeBase(client)}, "chassis/");
  sim.AddNode("card/slot0_1/chassis/");
  sim.ClearRequests();
  Collection().Refresh();
  const std::vector<SimRequest> requests = sim.Requests();
  ASSERT_FALSE(requests.empty());
  // The first probe hits the chassis node at its folded path, and no request target may hold "//".
  EXPECT_EQ(requests.front().path, "card/slot0_1/chassis/");
  for (const SimRequest& r : requests) EXPECT_THAT(r.target, Not(HasSubstr("//"))) << r.target;
  EXPECT_EQ(Collection().items.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// The chassis

TEST_F(ChassisTest, IdentityAndCoolingAreReadFromTheChassisNode) {
  Initialize();
  ImpPlatformChassis& made = Chassis();
  struct Case {
    LibProperty<std::string>* record;
    const char* key;
    const char* value;
  };
  // Each text property, the key it reads under the chassis node, and the value expected back.
  const Case texts[] = {{&made.FirmwareRevision, "firmware_revision", "2.4.1"},
                        {&made.Model, "model", "QC-8"},
                        {&made.Revision, "backplane_revision", "B"},
                        {&made.SerialNumber, "serial", "QC8-000123"},
                        {&made.Vendor, "vendor", "Quarn \xC3\xA9 \"x\""}};
  // The vendor text carries a non-ASCII byte and quotes, and it must come back byte for byte.
  sim.SetValue(ChassisPath("vendor"), "Quarn \xC3\xA9 \"x\"");
  for (const Case& c : texts) {
    SCOPED_TRACE(c.key);
    std::string out;
    EXPECT_EQ(c.record->Get(&out), 0);
    EXPECT_EQ(out, c.value);
    EXPECT_TRUE(c.record->ReadOnly());
    // Each property costs exactly one GET of its own key.
    EXPECT_EQ(RequestsTo(sim, "GET", ChassisPath(c.key)).size(), 1u);
  }
  bool cooling = false;
  EXPECT_EQ(made.CoolingAirDetected.Get(&cooling), 0);
  EXPECT_TRUE(cooling);

  sim.SetValue(ChassisPath("cooling_air_detected"), int64_t{1});
  // An integer where a boolean is expected fails as an internal error, with both type names in the
  // message.
  const auto wrongType = Failure([&] { made.get_CoolingAirDetected(&cooling); });
  EXPECT_EQ(wrongType.code, kInternal);
  EXPECT_EQ(wrongType.message,
            "An internal error has occurred: cannot use 'integer' type as a 'boolean'.");
  sim.SetValue(ChassisPath("model"), int64_t{8});
  std::string model = "kept";
  EXPECT_EQ(Failure([&] { made.get_Model(&model); }).code, kInternal);
  // A failed read leaves the caller's string as it was.
  EXPECT_EQ(model, "kept");
  sim.SetFault(ChassisPath("serial"), SimFault{.status = 404});
  // A 404 on a property is reported as an unsupported property.
  EXPECT_EQ(Failure([&] { made.get_SerialNumber(&model); }).message,
            "Does not support this class-compliant feature: property SerialNumber");
}

TEST_F(ChassisTest, LinkConfigurationMapsFourTwoAndOneLinks) {
  Initialize();
  struct Case {
    int64_t link;
    int32_t value;  // 0: unexpected
  };
  // Link counts 4, 2 and 1 map to 1000, 1001 and 1002. Every other count, including 0, 3, 8 and
  // -4, is an unexpected response.
  for (const Case c : {Case{4, 1000}, Case{2, 1001}, Case{1, 1002}, Case{0, 0}, Case{3, 0},
                       Case{8, 0}, Case{-4, 0}}) {
    SCOPED_TRACE(c.link);
    sim.SetValue(ChassisPath("link"), c.link);
    int32_t out = 77;
    if (c.value != 0) {
      EXPECT_EQ(Chassis().LinkConfiguration.Get(&out), 0);
      EXPECT_EQ(out, c.value);
    } else {
      const auto failure = Failure([&] { Chassis().get_LinkConfiguration(&out); });
      EXPECT_EQ(failure.code, kUnexpectedResponse);
      EXPECT_EQ(failure.message, "Unexpected response from instrument.");
      // On an unexpected response the output keeps its 77.
      EXPECT_EQ(out, 77);
    }
  }
}

TEST_F(ChassisTest, PropertiesWithoutAControllerMemberRunTheFrameAndSendNothing) {
  Initialize();
  sim.ClearRequests();
  std::string serial = "caller's";
  bool inhibit = true;
  // These properties have no controller member. The getters answer an empty text and false, the
  // setters are accepted and logged, and nothing is sent.
  EXPECT_EQ(Chassis().BackplaneSerialNumber.Get(&serial), 0);
  EXPECT_EQ(serial, "");
  EXPECT_EQ(Chassis().RemoteInhibit.Get(&inhibit), 0);
  EXPECT_FALSE(inhibit);
  EXPECT_EQ(Chassis().RemoteInhibit.Set(true), 0);
  EXPECT_EQ(Chassis().LinkConfiguration.Set(1001), 0);
  EXPECT_EQ(sim.RequestCount(), 0u);
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformChassis::put_RemoteInhibit    val = true"));
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformChassis::put_LinkConfiguration    val = 1001"));
}

TEST_F(ChassisTest, SmbusOperationReadsItsQueryOnTheChassisNodeAndAnswersTheReplyText) {
  // The test is skipped over DDS, for the reason given.
  SKIP_OVER_DDS("an SMBus operation's query goes in its path, longer than a DDS path may be");
  Initialize();
  chassis->SetSmbusReply("0x5A");
  std::string read = "old";
  // The arguments are the name, address info, protocol, address, command, packet-error flag and
  // write buffer.
  EXPECT_EQ(Chassis().SMBusOperation("PSU0", "", 1004, 88, 1, false, "", &read), 0);
  EXPECT_EQ(read, "0x5A");
  EXPECT_EQ(Chassis().SMBusOperation("PSU0", "bus 1", 1005, -1, 255, true, "0x01,0x02", &read), 0);
  // The query carries the parameters in call order. The flag is sent as 0 or 1, and the space in
  // "bus 1" as %20.
  EXPECT_THAT(chassis->SmbusQueries(),
              ElementsAre("name=PSU0&address_info=&protocol=1004&address=88&command=1&"
                          "packet_error_code=0&write_buffer=",
                          "name=PSU0&address_info=bus%201&protocol=1005&address=-1&command=255&"
                          "packet_error_code=1&write_buffer=0x01,0x02"));
  // Each operation makes one GET of smbus_op/.
  EXPECT_EQ(RequestsTo(sim, "GET", ChassisPath("smbus_op/")).size(), 2u);
  EXPECT_THAT(LogLines(),
              Contains("call ImpPlatformChassis::SMBusOperation    name = PSU0, address_info = bus "
                       "1, protocol = 1005, address = -1, command = 255, packet_error_code = "
                       "true, write_buffer = 0x01,0x02"));
}

TEST_F(ChassisTest, SmbusTextsCanAddNoParameterAndNoPath) {
  SKIP_OVER_DDS("an SMBus operation's query goes in its path, longer than a DDS path may be");
  Initialize();
  struct Refused {
    const char* parameter;
    std::string text;
  };
  // Each refused text holds '&', '#', CR LF, DEL or a NUL, any of which could add a query
  // parameter or end the path.
  const Refused refused[] = {{"name", "a&b"},
                             {"address_info", "x#frag"},
                             {"write_buffer", "01&name=evil"},
                             {"write_buffer", std::string("01\r\nHost: x")},
                             {"name", std::string("a\x7f")},
                             {"address_info", std::string("a\0b", 3)}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.parameter);
    const std::string p = r.parameter;
    std::string read = "kept";
    const auto failure = Failure([&] {
      Chassis().SMBusOperation(p == "name" ? r.text : "PSU0", p == "address_info" ? r.text : "",
                               1000, 0, 0, false, p == "write_buffer" ? r.text : "", &read);
    });
    EXPECT_EQ(failure.code, kInvalidValue);
    EXPECT_EQ(failure.message,
              "Invalid value (" + r.text + ") for method SMBusOperation, parameter " + p + ".");
    EXPECT_EQ(read, "kept");
  }
  // No refused call reached the controller.
  EXPECT_THAT(chassis->SmbusQueries(), IsEmpty());

  struct Encoded {
    std::string text;
    const char* sent;
  };
  // Every byte outside the set in the last row is percent-encoded, including '/', so "../" cannot
  // climb the path.
  const Encoded encoded[] = {{"a b", "a%20b"},
                             {"50%", "50%25"},
                             {"1+1=2", "1%2B1%3D2"},
                             {"what?", "what%3F"},
                             {"../../common/reset", "..%2F..%2Fcommon%2Freset"},
                             {"\xC3\xA9;\"<>\\", "%C3%A9%3B%22%3C%3E%5C"},
                             {"0x1F,(a):b@c!$'*~.-_", "0x1F,(a):b@c!$'*~.-_"}};
  for (const Encoded& e : encoded) {
    std::string read;
    EXPECT_EQ(Chassis().SMBusOperation("PSU0", "", 1000, 0, 0, false, e.text, &read), 0);
    EXPECT_THAT(chassis->SmbusQueries().back(),
                ::testing::EndsWith(std::string("&write_buffer=") + e.sent))
        << e.text;
  }
  // Every read stayed on the chassis's own SMBus member.
  for (const SimRequest& r : sim.Requests()) {
    if (r.method == "GET" && r.target.find("smbus_op") != std::string::npos) {
      EXPECT_EQ(r.path, ChassisPath("smbus_op/"));
    }
    // No call writes to the controller.
    EXPECT_NE(r.method, "PUT");
  }
}

TEST_F(ChassisTest, ActionsNeverComeFromTheResponseCache) {
  // Cache=True turns on the response cache for this session.
  ASSERT_EQ(platform->Initialize(host, false, false, "Cache=True,DriverSetup=LogFile=" + logPath),
            0);
  chassis->SetEeprom("first dump");
  std::string text;
  EXPECT_EQ(Chassis().GetEeprom("EEPROM0", "", &text), 0);
  EXPECT_EQ(text, "first dump");
  chassis->SetEeprom("second dump");
  EXPECT_EQ(Chassis().GetEeprom("other", "0x50", &text), 0);
  EXPECT_EQ(text, "second dump");
  // The second dump still came from the controller: two calls make two GETs of dump_eeprom.
  EXPECT_EQ(RequestsTo(sim, "GET", ChassisPath("dump_eeprom")).size(), 2u);
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformChassis::GetEeprom    name = other, "
                                   "address_info = 0x50"));

  for (const char* reply : {"0x01", "0x02"}) {
    chassis->SetSmbusReply(reply);
    EXPECT_EQ(Chassis().SMBusOperation("PSU0", "", 1002, 88, 0, false, "", &text), 0);
    EXPECT_EQ(text, reply);
  }
  // Two SMBus calls make two queries, so their replies are not cached either.
  EXPECT_EQ(chassis->SmbusQueries().size(), 2u);

  // A plain read of the same session is cached, so the cache is on.
  std::string model;
  for (int i = 0; i < 2; ++i) Chassis().get_Model(&model);
  EXPECT_EQ(RequestsTo(sim, "GET", ChassisPath("model")).size(), 1u);
}

TEST_F(ChassisTest, ActionsTheControllerRefusesAreUnsupportedMethods) {
  SKIP_OVER_DDS("an SMBus operation's query goes in its path, longer than a DDS path may be");
  Initialize();
  struct Case {
    const char* path;
    SimFault fault;
    const char* message;
  };
  std::string text;
  // A 404 and a 405 on an action both map to kMethodNotSupported. Method messages end with a
  // period, unlike the property message.
  const Case cases[] = {
      {"smbus_op/", SimFault{.status = 404},
       "Does not support this class-compliant feature: method SMBusOperation."},
      {"dump_eeprom", SimFault{.status = 405},
       "Does not support this class-compliant feature: method GetEeprom."},
  };
  for (const Case& c : cases) {
    // Clearing the faults lets each case see only its own fault.
    sim.ClearFaults();
    sim.SetFault(ChassisPath(c.path), c.fault);
    const auto failure = Failure([&] {
      if (std::string(c.path) == "dump_eeprom") {
        Chassis().GetEeprom("", "", &text);
      } else {
        Chassis().SMBusOperation("PSU0", "", 1000, 0, 0, false, "", &text);
      }
    });
    EXPECT_EQ(failure.code, kMethodNotSupported);
    EXPECT_EQ(failure.message, c.message);
  }
  sim.ClearFaults();
  sim.SetFault(ChassisPath("dump_eeprom"), SimFault{.status = 404, .textBody = "x"});
  sim.SetFault(ChassisPath("smbus_op/"), SimFault{.status = 500});
  // A 500 on the SMBus member is a network failure, not an unsupported method.
  EXPECT_EQ(Failure([&] { Chassis().SMBusOperation("P", "", 1000, 0, 0, false, "", &text); }).code,
            kNetwork);
}

TEST_F(ChassisTest, EveryChassisOperationNeedsAConnectionAndSendsNothingWithout) {
  Initialize();
  // This chassis is built on the session's node before Close and outlives it.
  ImpPlatformChassis kept("CHASSIS", Session(), Chassis().node);
  ASSERT_EQ(platform->Close(), 0);
  sim.ClearRequests();
  std::string text = "kept";
  bool flag = true;
  int32_t number = 5;
  const std::function<void()> calls[] = {
      [&] { kept.SMBusOperation("PSU0", "", 1004, 88, 1, false, "", &text); },
      [&] { kept.GetEeprom("", "", &text); },
      [&] { kept.get_BackplaneSerialNumber(&text); },
      [&] { kept.get_CoolingAirDetected(&flag); },
      [&] { kept.get_FirmwareRevision(&text); },
      [&] { kept.get_LinkConfiguration(&number); },
      [&] { kept.put_LinkConfiguration(1000); },
      [&] { kept.get_Model(&text); },
      [&] { kept.get_RemoteInhibit(&flag); },
      [&] { kept.put_RemoteInhibit(false); },
      [&] { kept.get_Revision(&text); },
      [&] { kept.get_SerialNumber(&text); },
      [&] { kept.get_Vendor(&text); },
  };
  for (const auto& call : calls) EXPECT_EQ(Failure(call).code, kNotConnected);
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(flag);
  EXPECT_EQ(number, 5);
  // None of the thirteen refused calls sent a request.
  EXPECT_EQ(sim.RequestCount(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Every collection of the chassis side

TEST_F(ChassisTest, EveryCollectionAnswersThroughItsRecordsUnderItsOwnTraceNames) {
  Initialize();
  struct Case {
    const char* collection;
    std::function<LONG(int32_t*)> count;
    std::function<std::string(int32_t)> name;
    std::function<const void*(std::string)> item;
    int32_t items;
  };
  // For each collection: its count getter, name accessor, item lookup, and the item count it must
  // report.
  const Case cases[] = {
      {"ImpPlatformChassiss", Collection().Count.getter, Collection().Name.accessor,
       [&](std::string n) -> const void* { return Collection().Item(n); }, 1},
      {"ImpPlatformFans", Fans().Count.getter, Fans().Name.accessor,
       [&](std::string n) -> const void* { return Fans().Item(n); }, 3},
      {"ImpPlatformPowerLines", PowerLines().Count.getter, PowerLines().Name.accessor,
       [&](std::string n) -> const void* { return PowerLines().Item(n); }, 4},
      {"ImpPlatformTemperatures", Temperatures().Count.getter, Temperatures().Name.accessor,
       [&](std::string n) -> const void* { return Temperatures().Item(n); }, 3},
      {"ImpPlatformBuss", Buses().Count.getter, Buses().Name.accessor,
       [&](std::string n) -> const void* { return Buses().Item(n); }, 3},
      {"ImpPlatformLines", Lines("BUS0").Count.getter, Lines("BUS0").Name.accessor,
       [&](std::string n) -> const void* { return Lines("BUS0").Item(n); }, 8},
      {"ImpPlatformRoutes", Routes().Count.getter, Routes().Name.accessor,
       [&](std::string n) -> const void* { return Routes().Item(n); }, 2},
      {"ImpPlatformSlots", Slots().Count.getter, Slots().Name.accessor,
       [&](std::string n) -> const void* { return Slots().Item(n); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.collection);
    // Every call is logged under the collection's own class name, as "call <class>::<method>".
    const std::string trace = std::string("call ") + c.collection + "::";
    int32_t count = -1;
    EXPECT_EQ(c.count(&count), 0);
    EXPECT_EQ(count, c.items);
    EXPECT_THAT(LogLines(), Contains(trace + "get_Count    "));
    if (c.items > 0) {
      // Looks up the last index by name, then fetches the item by that name.
      const std::string last = c.name(c.items);
      EXPECT_NE(c.item(last), nullptr);
      EXPECT_THAT(LogLines(), Contains(trace + "get_Item    name = " + last));
    }
    // One past the count fails with kInvalidValue, and both the message and the log carry that
    // index.
    const auto beyond = Failure([&] { c.name(c.items + 1); });
    EXPECT_EQ(beyond.code, kInvalidValue);
    EXPECT_EQ(beyond.message, "Invalid value (" + std::to_string(c.items + 1) +
                                  ") for method get_Name, parameter index.");
    EXPECT_THAT(LogLines(), Contains(trace + "get_Name    index = " + std::to_string(c.items + 1)));
    // The empty name matches no item in any collection.
    EXPECT_EQ(Failure([&] { c.item(""); }).code, kUnknownName);
  }
  // The slots stay empty: every index and every name is unknown.
  for (int32_t index : {1, 0, -5}) {
    // Count is 0, so 1, 0 and -5 are all out of range.
    EXPECT_EQ(Failure([&] { Slots().Name(index); }).code, kInvalidValue);
  }
  EXPECT_EQ(Failure([&] { Slots().Item("1"); }).code, kUnknownName);
}

// ---------------------------------------------------------------------------------------------
// The board temperature

TEST_F(ChassisTest, BoardTemperatureIsConvertedToTheStoredUnits) {
  Initialize();
  // The controller reports 25.0.
  sim.SetValue("card/slot0_1/common/temperature", 25.0);
  struct Case {
    int32_t units;
    double value;
  };
  // For 1001 the value is 25 × 9/5 + 32 = 77, and for 1002 it is 25 + 273.15 = 298.15. For 1000,
  // 1003 and -1 the value is 25 as read, and Units reads back whatever was stored, even -1.
  for (const Case c : {Case{1000, 25.0}, Case{1001, 77.0}, Case{1002, 298.15}, Case{1003, 25.0},
                       Case{-1, 25.0}}) {
    SCOPED_TRACE(c.units);
    EXPECT_EQ(Board().Units.Set(c.units), 0);
    int32_t units = 0;
    EXPECT_EQ(Board().Units.Get(&units), 0);
    EXPECT_EQ(units, c.units);
    double out = 0;
    EXPECT_EQ(Board().BoardTemperature.Get(&out), 0);
    EXPECT_DOUBLE_EQ(out, c.value);
  }
  // Every read goes to the controller: five cases make five GETs.
  EXPECT_EQ(RequestsTo(sim, "GET", "card/slot0_1/common/temperature").size(), 5u);
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformBoardTemperature::put_Units    val = 1002"));

  sim.SetValue("card/slot0_1/common/temperature", int64_t{25});
  double kept = 1.5;
  // An integer where a real is expected fails as an internal error, and the caller's 1.5 stays.
  const auto failure = Failure([&] { Board().get_BoardTemperature(&kept); });
  EXPECT_EQ(failure.code, kInternal);
  EXPECT_EQ(failure.message,
            "An internal error has occurred: cannot use 'integer' type as a 'real'.");
  EXPECT_EQ(kept, 1.5);
  // Ladder B: a refused read is a network error, not an unsupported property.
  sim.SetFault("card/slot0_1/common/temperature", SimFault{.status = 404});
  EXPECT_EQ(Failure([&] { Board().get_BoardTemperature(&kept); }).code, kNetwork);
}

TEST_F(ChassisTest, UnitsOutlastCloseAndRefuseChangesWhileClosed) {
  int32_t units = 0;
  // Before the first Initialize, even reading Units refuses.
  EXPECT_EQ(Failure([&] { Board().get_Units(&units); }).code, kNotConnected);
  Initialize();
  ASSERT_EQ(Board().Units.Set(1001), 0);
  ASSERT_EQ(platform->Close(), 0);
  // While the platform is closed, a change to Units is refused.
  EXPECT_EQ(Failure([&] { Board().put_Units(1002); }).code, kNotConnected);
  Initialize();
  // The 1001 set in the first session is still held after a new Initialize.
  EXPECT_EQ(Board().Units.Get(&units), 0);
  EXPECT_EQ(units, 1001);

  ImpPlatform fresh;
  // A new platform starts with Units at 1000.
  EXPECT_EQ(static_cast<ImpPlatformBoardTemperature*>(fresh.boardTemperature)->units, 1000);
}

}  // namespace

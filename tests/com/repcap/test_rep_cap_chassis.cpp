// The chassis side of the repeated-capability tree on a controller stand-in that serves a
// chassis: the tree mirrors its buses with their lines, fans, power lines, sensors and routes;
// the chassis bodies and those of its children reach their implementation objects through the
// names of their nodes; routes added and removed change the controller and the tree together.

#include <gtest/gtest.h>


#include "tests/com/repcap/rep_cap_fixture.h"
#include "tools/controller-sim/chassis_behaviour.h"
#include "tools/controller-sim/controller_behaviour.h"
#include "tools/controller-sim/controller_sim.h"
#include "transport/pakt.h"

namespace {

using namespace repcap_test;

// Unknown routes come back with the unknown-name code, named here by their use.
constexpr HRESULT kUnknownItem = kUnknownName;

std::string ChassisPath(const std::string& path) {
  return "card/slot0_1/platform_1_3/chassis/" + path;
}

class RepCapChassis : public ControllerRepCapTest {
 protected:
  void SetUp() override {
    ControllerRepCapTest::SetUp();
    // The fixture relies on exactly one chassis; a failed ASSERT here stops the test before
    // chassis is used.
    ASSERT_EQ(Children(root.Get(), "QuarnPlatformChassis").size(), 1u);
    chassis = As<QuarnPlatformChassis>(Children(root.Get(), "QuarnPlatformChassis")[0]);
  }

  template <class Class>
  Class* Part(const std::string& className, size_t index) {
    // Children of the chassis by class in index order; at() throws past the end.
    return As<Class>(Children(chassis, className).at(index));
  }
  pakt::Object Value(const std::string& path) { return sim.GetValue(ChassisPath(path)).value(); }
  // Route names in index order, used to see additions and removals.
  std::vector<std::string> Routes() { return ChildNames(chassis, "QuarnPlatformRoute"); }

  QuarnPlatformChassis* chassis = nullptr;
};

std::vector<std::string> Names(std::string (*name)(int), int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(name(i));
  return names;
}

TEST_F(RepCapChassis, TheTreeMirrorsTheControllersChassis) {
  const SimChassisSize size;
  EXPECT_EQ(ChildNames(root.Get(), "QuarnPlatformChassis"), std::vector<std::string>{"CHASSIS"});
  EXPECT_EQ(ChildNames(chassis, "QuarnPlatformBus"), Names(&SimChassisBehaviour::BusName, size.buses));
  EXPECT_EQ(ChildNames(chassis, "QuarnPlatformFan"), Names(&SimChassisBehaviour::FanName, size.fans));
  EXPECT_EQ(ChildNames(chassis, "QuarnPlatformPowerLine"),
            Names(&SimChassisBehaviour::PowerLineName, size.powerLines));
  EXPECT_EQ(ChildNames(chassis, "QuarnPlatformTemperature"),
            Names(&SimChassisBehaviour::SensorName, size.sensors));
  EXPECT_EQ(Routes(), Names(&SimChassisBehaviour::RouteName, size.routes));
  EXPECT_EQ(ChildNames(chassis, "QuarnPlatformSlot"), std::vector<std::string>{});
  // Every bus carries linesPerBus lines; the count check after the loop expects one chassis,
  // size.Objects() parts and two each of arm sources, trigger sources and events above the
  // baseline.
  for (CNode* bus : Children(chassis, "QuarnPlatformBus"))
    EXPECT_EQ(ChildNames(bus, "QuarnPlatformLine"),
              Names(&SimChassisBehaviour::LineName, size.linesPerBus));
  // The chassis, its parts and the LxiSync sources and events of the default tree.
  EXPECT_EQ(LiveComObjects() - baseline, 1 + size.Objects() + 2 + 2 + 2);
}

TEST_F(RepCapChassis, ChassisPropertiesAreTheControllersIdentity) {
  struct Case {
    HRESULT (QuarnPlatformChassis::*get)(BSTR*);
    std::string expected;
  };
  const Case cases[] = {
      {&QuarnPlatformChassis::IQuarnPlatformChassis_get_Vendor, Value("vendor").AsString()},
      {&QuarnPlatformChassis::IQuarnPlatformChassis_get_Model, Value("model").AsString()},
      {&QuarnPlatformChassis::IQuarnPlatformChassis_get_SerialNumber, Value("serial").AsString()},
      {&QuarnPlatformChassis::IQuarnPlatformChassis_get_FirmwareRevision,
       Value("firmware_revision").AsString()},
      {&QuarnPlatformChassis::IQuarnPlatformChassis_get_BackplaneSerialNumber, ""},
  };
  for (const Case& c : cases) {
    Bstr text;
    // Each case calls its getter through the member pointer, so one loop checks all five
    // properties.
    ASSERT_EQ((chassis->*c.get)(text.Receive()), S_OK) << TakeErrorText();
    ASSERT_NE(text.Get(), nullptr);
    EXPECT_EQ(text.Utf8(), c.expected);
  }
  QuarnPlatformLinkConfigurationEnum link{};
  ASSERT_EQ(chassis->IQuarnPlatformChassis_get_LinkConfiguration(&link), S_OK);
  EXPECT_EQ(link, QuarnPlatformLinkConfiguration4Links);
  VARIANT_BOOL cooling = VARIANT_FALSE;
  ASSERT_EQ(chassis->IQuarnPlatformChassis_get_CoolingAirDetected(&cooling), S_OK);
  EXPECT_EQ(cooling, VARIANT_TRUE);
}

TEST_F(RepCapChassis, EepromAndSMBusReplaceTheCallersTextAndPassEveryCharacter) {
  chassisBehaviour->SetEeprom("00 11 22 33");
  // The output starts holding text; on success it holds only the controller's answer.
  BSTR eeprom = BstrFromUtf8("the caller's old text");
  ASSERT_EQ(chassis->IQuarnPlatformChassis_GetEeprom(Bstr("EEPROM0").Get(), Bstr("0x50").Get(),
                                                      &eeprom),
            S_OK)
      << TakeErrorText();
  EXPECT_EQ(Utf8FromBstr(eeprom), "00 11 22 33");
  SysFreeString(eeprom);

  BSTR read = BstrFromUtf8("old");
  // Protocol 1002 is passed as a raw enumeration value, and every argument, text or number, should
  // reach the controller.
  ASSERT_EQ(chassis->IQuarnPlatformChassis_SMBusOperation(
                Bstr("SENSOR_A").Get(), Bstr("0x48").Get(), QuarnPlatformSMBusProtocolEnum(1002),
                72, 5, 1, Bstr("ABCD").Get(), &read),
            S_OK)
      << TakeErrorText();
  EXPECT_EQ(Utf8FromBstr(read), "0x5A");
  SysFreeString(read);
  // Exactly one query was made, and it carries each argument as a name=value pair.
  const std::vector<std::string> queries = chassisBehaviour->SmbusQueries();
  ASSERT_EQ(queries.size(), 1u);
  for (const char* part : {"name=SENSOR_A", "address_info=0x48", "protocol=1002", "address=72",
                           "command=5", "packet_error_code=1", "write_buffer=ABCD"})
    EXPECT_NE(queries[0].find(part), std::string::npos) << part << " in " << queries[0];
}

TEST_F(RepCapChassis, FanMembersReachTheirFanAndSpeedTargetReadsZero) {
  QuarnPlatformFan* fan = Part<QuarnPlatformFan>("QuarnPlatformFan", 1);
  ASSERT_EQ(fan->IQuarnPlatformFan_put_SpeedLimit(2500.0), S_OK) << TakeErrorText();
  DOUBLE limit = 0;
  ASSERT_EQ(fan->IQuarnPlatformFan_get_SpeedLimit(&limit), S_OK);
  EXPECT_EQ(limit, 2500.0);
  EXPECT_EQ(Value("fans/" + SimChassisBehaviour::FanName(1) + "/speed_limit").AsReal(), 2500.0);
  // Starting at 42 shows the getter really writes 0.
  DOUBLE target = 42.0;
  ASSERT_EQ(fan->IQuarnPlatformFan_get_SpeedTarget(&target), S_OK);
  EXPECT_EQ(target, 0.0);
}

TEST_F(RepCapChassis, LinePowerLineAndSensorMembersReachTheirItems) {
  CNode* bus = Children(chassis, "QuarnPlatformBus").at(1);
  auto* line = As<QuarnPlatformLine>(Children(bus, "QuarnPlatformLine").at(3));
  ASSERT_EQ(line->IQuarnPlatformLine_put_Reserved(1), S_OK) << TakeErrorText();
  EXPECT_TRUE(Value("bus/" + SimChassisBehaviour::BusName(1) + "/" +
                    SimChassisBehaviour::LineName(3) + "/reserved")
                  .AsBool());
  VARIANT_BOOL reserved = VARIANT_FALSE;
  ASSERT_EQ(line->IQuarnPlatformLine_get_Reserved(&reserved), S_OK);
  EXPECT_EQ(reserved, VARIANT_TRUE);

  auto* power = Part<QuarnPlatformPowerLine>("QuarnPlatformPowerLine", 1);
  DOUBLE voltage = 0;
  ASSERT_EQ(power->IQuarnPlatformPowerLine_get_Voltage(&voltage), S_OK) << TakeErrorText();
  EXPECT_EQ(voltage,
            Value("power/" + SimChassisBehaviour::PowerLineName(1) + "/voltage").AsReal());

  auto* sensor = Part<QuarnPlatformTemperature>("QuarnPlatformTemperature", 0);
  ASSERT_EQ(sensor->IQuarnPlatformTemperature_put_Limit(70.0), S_OK) << TakeErrorText();
  DOUBLE limit = 0;
  ASSERT_EQ(sensor->IQuarnPlatformTemperature_get_Limit(&limit), S_OK);
  EXPECT_EQ(limit, 70.0);
}

TEST_F(RepCapChassis, RoutesAddedAndRemovedChangeTheControllerAndTheTree) {
  // A new route is appended after the default ones, so it is the last name.
  Bstr name("R9");
  ASSERT_EQ(chassis->IQuarnPlatformRoutes_Add(name.Get(), Bstr("BUS0").Get(), Bstr("BUS1").Get(),
                                              Bstr("PXI_TRIG2").Get(), Bstr("PXI_TRIG2").Get()),
            S_OK)
      << TakeErrorText();
  EXPECT_EQ(Routes().back(), "R9");
  ComPtr<IQuarnPlatformRoute> route;
  // Lookup by "r9" succeeds, so route names ignore case as source names do.
  ASSERT_EQ(chassis->IQuarnPlatformRoutes_get_Item(Bstr("r9").Get(), route.Receive()), S_OK);
  auto* node = Part<QuarnPlatformRoute>("QuarnPlatformRoute", Routes().size() - 1);
  Bstr source;
  ASSERT_EQ(node->IQuarnPlatformRoute_get_SourceBus(source.Receive()), S_OK) << TakeErrorText();
  EXPECT_EQ(source.Utf8(), "BUS0");

  // The implementation refuses a name a route already has: no node is added.
  const size_t before = Routes().size();
  // A second Add with the same name fails and the tree keeps its size.
  EXPECT_TRUE(FAILED(chassis->IQuarnPlatformRoutes_Add(name.Get(), Bstr("BUS0").Get(),
                                                       Bstr("BUS1").Get(), Bstr("PXI_TRIG2").Get(),
                                                       Bstr("PXI_TRIG2").Get())));
  EXPECT_EQ(Routes().size(), before);

  // Removing R9 restores the default names; the route held above is detached and answers not
  // initialised at its next call.
  ASSERT_EQ(chassis->IQuarnPlatformRoutes_Remove(Bstr("R9").Get()), S_OK) << TakeErrorText();
  EXPECT_EQ(Routes(), Names(&SimChassisBehaviour::RouteName, SimChassisSize().routes));
  // The held route is gone at its next call.
  EXPECT_EQ(route->get_SourceBus(source.Receive()), kNotInitialized);
  // Unknown to the implementation: nothing changes.
  EXPECT_EQ(chassis->IQuarnPlatformRoutes_Remove(Bstr("R9").Get()), kUnknownItem);
  // Removing R9 again fails with the unknown-item code and changes nothing.
  EXPECT_EQ(Routes(), Names(&SimChassisBehaviour::RouteName, SimChassisSize().routes));

  ASSERT_EQ(chassis->IQuarnPlatformRoutes_RemoveAll(), S_OK) << TakeErrorText();
  EXPECT_TRUE(Routes().empty());
  EXPECT_TRUE(sim.ChildNames(ChassisPath("bus/routes/")).empty());
}

}  // namespace

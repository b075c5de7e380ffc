// The chassis side of the object interface end to end: from the root's chassis collection down
// to the buses and their lines, the fans, power lines, temperature sensors, slots and routes, and
// the root's board temperature, through the interface entries, the wrapper engine and the bodies,
// on the controller stand-in's chassis and simulated. The fixture's TearDown checks that no object
// outlives the driver.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "session/error_catalog.h"
#include "session/imp_platform_identity.h"
#include "tests/com/wrappers/driver_fixture.h"
#include "tests/com/wrappers/trace_text.h"

using namespace driver_test;
using framework_test::TakePostedError;

namespace {

// The driver's codes, by the error catalogue's names.
constexpr HRESULT kInvalidValue = E_IVI_INVALID_VALUE;
constexpr HRESULT kPropertyNotSupported = E_IVI_ATTRIBUTE_NOT_SUPPORTED;
constexpr HRESULT kNotInitialized = E_IVI_NOT_INITIALIZED;
constexpr HRESULT kNullPointer = E_IVI_NULL_POINTER;
constexpr HRESULT kUnknownName = E_IVI_UNKNOWN_NAME_IN_SELECTOR;
// Collection lookups by an unknown name answer kUnknownSelector, while Routes::Remove of a name it
// does not hold answers kUnknownName; the tests below keep the two apart.
constexpr HRESULT kUnknownSelector = E_IVI_UNKNOWN_PHYSICAL_IDENTIFIER;

const std::string kChassis = "card/slot0_1/platform_1_3/chassis/";

// Each helper walks down again from the driver's root through the interface entries, so the
// navigation itself also runs through the wrappers under test.
class ChassisInterfaces : public DriverTest {
 protected:
  // Uses EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions
  // returning void; on failure the returned pointer is empty and the caller's next call shows it.
  ComPtr<IQuarnPlatformChassis> Chassis() {
    ComPtr<IQuarnPlatformChassiss> chassiss;
    EXPECT_EQ(driver->get_Chassiss(chassiss.Receive()), S_OK);
    ComPtr<IQuarnPlatformChassis> chassis;
    Bstr name("CHASSIS");
    // Taking the posted error puts its description into the failure message, so a refused lookup
    // says why.
    EXPECT_EQ(chassiss->get_Item(name.Get(), chassis.Receive()), S_OK)
        << TakePostedError().description;
    return chassis;
  }
  // An item of one of the chassis's collections, by name.
  template <class Item, class Collection>
  ComPtr<Item> ItemOf(HRESULT (IQuarnPlatformChassis::*navigate)(Collection**),
                      const std::string& name) {
    // `navigate` is a chassis getter given as a member pointer, such as
    // &IQuarnPlatformChassis::get_Fans; Collection is deduced from it, while Item must be named by
    // the caller. Each call fetches a fresh chassis through Chassis().
    ComPtr<Collection> items;
    EXPECT_EQ((Chassis().Get()->*navigate)(items.Receive()), S_OK);
    ComPtr<Item> item;
    Bstr text(name);
    EXPECT_EQ(items->get_Item(text.Get(), item.Receive()), S_OK)
        << name << ": " << TakePostedError().description;
    return item;
  }
  // Two lookups: the bus by name from the chassis's buses, then the line by name from that bus's
  // lines.
  ComPtr<IQuarnPlatformLine> Line(const std::string& bus, const std::string& line) {
    ComPtr<IQuarnPlatformBus> found = ItemOf<IQuarnPlatformBus>(
        &IQuarnPlatformChassis::get_Buss, bus);
    ComPtr<IQuarnPlatformLines> lines;
    EXPECT_EQ(found->get_Lines(lines.Receive()), S_OK);
    ComPtr<IQuarnPlatformLine> item;
    Bstr text(line);
    EXPECT_EQ(lines->get_Item(text.Get(), item.Receive()), S_OK);
    return item;
  }
  // The requests of one method to members below the chassis whose path starts with `member`.
  size_t RequestsTo(const std::string& method, const std::string& member = "") {
    // rfind(prefix, 0) == 0 is a starts-with test, so member "" counts every request under the
    // chassis, and "link" counts any path beginning with kChassis + "link".
    size_t found = 0;
    for (const SimRequest& request : sim.Requests())
      if (request.method == method && request.path.rfind(kChassis + member, 0) == 0) ++found;
    return found;
  }
  // The old session is closed first so that Initialize starts from no open session; ASSERT stops
  // the test when either step fails.
  void Reinitialize(const std::string& options) {
    ASSERT_EQ(driver->Close(), S_OK);
    ASSERT_EQ(Initialize(options), S_OK) << TakePostedError().description;
  }
};

// The exact text the driver posts for a null out parameter, such as NullPointerText("GetEeprom",
// "Eeprom").
std::string NullPointerText(const std::string& method, const std::string& parameter) {
  return "QuarnPlatform: Null pointer passed for method '" + method + "', parameter '" +
         parameter + "'.";
}

// ---- chassis

TEST_F(ChassisInterfaces, ChassisPropertiesReadTheControllersChassis) {
  ASSERT_EQ(Initialize(), S_OK) << TakePostedError().description;
  ComPtr<IQuarnPlatformChassis> chassis = Chassis();
  struct Case {
    const char* name;
    HRESULT (IQuarnPlatformChassis::*get)(BSTR*);
    std::string expected;
  };
  const Case cases[] = {
      {"Vendor", &IQuarnPlatformChassis::get_Vendor, "Quarn"},
      {"Model", &IQuarnPlatformChassis::get_Model, "QC-8"},
      {"SerialNumber", &IQuarnPlatformChassis::get_SerialNumber, "QC8-000123"},
      {"FirmwareRevision", &IQuarnPlatformChassis::get_FirmwareRevision, "2.4.1"},
      {"Revision", &IQuarnPlatformChassis::get_Revision, "B"},
      // The controller has no backplane serial number.
      {"BackplaneSerialNumber", &IQuarnPlatformChassis::get_BackplaneSerialNumber, ""},
  };
  for (const Case& c : cases) {
    Bstr text;
    ASSERT_EQ((chassis.Get()->*c.get)(text.Receive()), S_OK) << c.name;
    // An empty value must still come back as an allocated BSTR: BackplaneSerialNumber expects "",
    // and a null BSTR fails here before the text is compared.
    ASSERT_NE(text.Get(), nullptr) << c.name;
    EXPECT_EQ(text.Utf8(), c.expected) << c.name;
  }
  VARIANT_BOOL cooling = VARIANT_FALSE;
  ASSERT_EQ(chassis->get_CoolingAirDetected(&cooling), S_OK);
  EXPECT_EQ(cooling, VARIANT_TRUE);
  // The integer 2 stored on the controller is read back through the enum as the two-link
  // configuration.
  sim.SetValue(kChassis + "link", pakt::Object(int64_t{2}));
  QuarnPlatformLinkConfigurationEnum link{};
  ASSERT_EQ(chassis->get_LinkConfiguration(&link), S_OK);
  EXPECT_EQ(link, QuarnPlatformLinkConfiguration2Links);
}

TEST_F(ChassisInterfaces, UnsupportedChassisMembersAnswerNamingThePropertyAndChangeNothing) {
  ASSERT_EQ(Initialize(), S_OK) << TakePostedError().description;
  ComPtr<IQuarnPlatformChassis> chassis = Chassis();
  // The refusal is posted as an error object whose text names the property.
  EXPECT_EQ(chassis->put_LinkConfiguration(QuarnPlatformLinkConfiguration1Link),
            kPropertyNotSupported);
  EXPECT_EQ(TakePostedError().description,
            "QuarnPlatform: Does not support this class-compliant feature: property "
            "'LinkConfiguration'.");
  VARIANT_BOOL inhibit = VARIANT_TRUE;
  // Preset to TRUE so the check shows the refused getter still writes VARIANT_FALSE into the out
  // parameter.
  EXPECT_EQ(chassis->get_RemoteInhibit(&inhibit), kPropertyNotSupported);
  EXPECT_EQ(inhibit, VARIANT_FALSE);
  EXPECT_EQ(chassis->put_RemoteInhibit(VARIANT_TRUE), kPropertyNotSupported);
  EXPECT_EQ(TakePostedError().description,
            "QuarnPlatform: Does not support this class-compliant feature: property "
            "'RemoteInhibit'.");
  // Neither refused put reached the controller: no PUT request below the chassis at all.
  EXPECT_EQ(RequestsTo("PUT"), 0u);
  // The configuration is still the controller's.
  QuarnPlatformLinkConfigurationEnum link{};
  const size_t reads = RequestsTo("GET", "link");
  ASSERT_EQ(chassis->get_LinkConfiguration(&link), S_OK);
  EXPECT_EQ(link, QuarnPlatformLinkConfiguration4Links);
  EXPECT_EQ(RequestsTo("GET", "link"), reads + 1);
}

TEST_F(ChassisInterfaces, EepromAndSMBusReplaceTheCallersTextAndRefuseANullBuffer) {
  ASSERT_EQ(Initialize(), S_OK) << TakePostedError().description;
  ComPtr<IQuarnPlatformChassis> chassis = Chassis();
  Bstr name("EEPROM0"), address("0x50"), write("ABCD");
  // The caller's old texts are freed when replaced (the sanitizer build would see them leak).
  chassisSim->SetEeprom("00 11 22 33");
  // Allocated by the test and passed in-out, so the call must replace this text.
  BSTR eeprom = BstrFromUtf8("the caller's old text");
  ASSERT_EQ(chassis->GetEeprom(name.Get(), address.Get(), &eeprom), S_OK)
      << TakePostedError().description;
  EXPECT_EQ(Utf8FromBstr(eeprom), "00 11 22 33");
  SysFreeString(eeprom);
  BSTR read = BstrFromUtf8("old");
  ASSERT_EQ(chassis->SMBusOperation(name.Get(), address.Get(), QuarnPlatformSMBusProtocolReadByte,
                                    72, 5, VARIANT_TRUE, write.Get(), &read),
            S_OK)
      << TakePostedError().description;
  EXPECT_EQ(Utf8FromBstr(read), "0x5A");
  SysFreeString(read);
  EXPECT_EQ(chassisSim->SmbusQueries().size(), 1u);

  // A null out parameter is refused before anything runs, with a message naming that parameter.
  EXPECT_EQ(chassis->GetEeprom(name.Get(), address.Get(), nullptr), kNullPointer);
  EXPECT_EQ(TakePostedError().description, NullPointerText("GetEeprom", "Eeprom"));
  EXPECT_EQ(chassis->SMBusOperation(name.Get(), address.Get(), QuarnPlatformSMBusProtocolReadByte,
                                    72, 5, VARIANT_TRUE, write.Get(), nullptr),
            kNullPointer);
  EXPECT_EQ(TakePostedError().description, NullPointerText("SMBusOperation", "ReadBuffer"));

  // Simulated: an empty dump replaces the old text; the read buffer stays as the caller passed it.
  ASSERT_EQ(Simulate(true), S_OK);
  const size_t requests = sim.Requests().size();
  eeprom = BstrFromUtf8("old dump");
  ASSERT_EQ(chassis->GetEeprom(name.Get(), address.Get(), &eeprom), S_OK);
  ASSERT_NE(eeprom, nullptr);
  EXPECT_EQ(Utf8FromBstr(eeprom), "");
  SysFreeString(eeprom);
  read = BstrFromUtf8("kept");
  // Keeps the pointer itself, so the check can show the simulated SMBusOperation neither frees nor
  // replaces the caller's buffer.
  BSTR passed = read;
  ASSERT_EQ(chassis->SMBusOperation(name.Get(), address.Get(), QuarnPlatformSMBusProtocolReadByte,
                                    72, 5, VARIANT_TRUE, write.Get(), &read),
            S_OK);
  EXPECT_EQ(read, passed);
  EXPECT_EQ(Utf8FromBstr(read), "kept");
  SysFreeString(read);
  EXPECT_EQ(sim.Requests().size(), requests);
}

// Names are indexed from 1, so index 2 of a one-chassis collection is out of range, and the posted
// text mentions "Index".
TEST_F(ChassisInterfaces, ASimulatedChassisCollectionHoldsOneChassisFoundWithoutRegardToCase) {
  ASSERT_EQ(Initialize("Simulate=true"), S_OK) << TakePostedError().description;
  ComPtr<IQuarnPlatformChassiss> chassiss;
  ASSERT_EQ(driver->get_Chassiss(chassiss.Receive()), S_OK);
  LONG count = 0;
  ASSERT_EQ(chassiss->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  Bstr name;
  ASSERT_EQ(chassiss->get_Name(1, name.Receive()), S_OK);
  EXPECT_EQ(name.Utf8(), "CHASSIS");
  EXPECT_EQ(chassiss->get_Name(2, name.Receive()), kInvalidValue);
  EXPECT_NE(TakePostedError().description.find("Index"), std::string::npos);
  ComPtr<IQuarnPlatformChassis> chassis;
  Bstr lower("chassis"), unknown("CHASSIS2");
  ASSERT_EQ(chassiss->get_Item(lower.Get(), chassis.Receive()), S_OK);
  // The lower-case lookup and the upper-case lookup in Chassis() must give the same object,
  // compared here as IUnknown pointers.
  EXPECT_EQ(static_cast<IUnknown*>(chassis.Get()), static_cast<IUnknown*>(Chassis().Get()));
  ComPtr<IQuarnPlatformChassis> none;
  // An unknown name fails with kUnknownSelector and leaves the out pointer null.
  EXPECT_EQ(chassiss->get_Item(unknown.Get(), none.Receive()), kUnknownSelector);
  EXPECT_EQ(none.Get(), nullptr);
  EXPECT_EQ(TakePostedError().description,
            "QuarnPlatform: Unknown physical repeated capability selector.");
}

TEST_F(ChassisInterfaces, ASimulatedChassisKeepsItsLinkAndInhibitUntilTheAttributesAreInvalidated) {
  ASSERT_EQ(Initialize("Simulate=true"), S_OK) << TakePostedError().description;
  ComPtr<IQuarnPlatformChassis> chassis = Chassis();
  Bstr model, vendor;
  ASSERT_EQ(chassis->get_Model(model.Receive()), S_OK);
  // The simulated chassis reports its own model and the driver's vendor name instead of the
  // controller's.
  EXPECT_EQ(model.Utf8(), "GNT26");
  ASSERT_EQ(chassis->get_Vendor(vendor.Receive()), S_OK);
  EXPECT_EQ(vendor.Utf8(), kDriverVendorName);

  QuarnPlatformLinkConfigurationEnum link{};
  VARIANT_BOOL inhibit = VARIANT_TRUE;
  ASSERT_EQ(chassis->get_LinkConfiguration(&link), S_OK);
  EXPECT_EQ(link, QuarnPlatformLinkConfiguration4Links);
  ASSERT_EQ(chassis->get_RemoteInhibit(&inhibit), S_OK);
  EXPECT_EQ(inhibit, VARIANT_FALSE);
  // Stored unchecked, an unknown configuration too.
  for (int value : {1002, 7}) {
    ASSERT_EQ(chassis->put_LinkConfiguration(static_cast<QuarnPlatformLinkConfigurationEnum>(value)),
              S_OK);
    ASSERT_EQ(chassis->get_LinkConfiguration(&link), S_OK);
    EXPECT_EQ(static_cast<int>(link), value);
  }
  ASSERT_EQ(chassis->put_RemoteInhibit(VARIANT_TRUE), S_OK);
  ASSERT_EQ(chassis->get_RemoteInhibit(&inhibit), S_OK);
  EXPECT_EQ(inhibit, VARIANT_TRUE);

  // InvalidateAllAttributes puts the simulated link and inhibit back to their defaults of four
  // links and FALSE.
  auto operation = InterfaceOf<IIviDriverOperation>(driver.Get(), IID_IIviDriverOperation);
  ASSERT_EQ(operation->InvalidateAllAttributes(), S_OK);
  ASSERT_EQ(chassis->get_LinkConfiguration(&link), S_OK);
  EXPECT_EQ(link, QuarnPlatformLinkConfiguration4Links);
  ASSERT_EQ(chassis->get_RemoteInhibit(&inhibit), S_OK);
  EXPECT_EQ(inhibit, VARIANT_FALSE);
  // The whole simulated session, Initialize included, sent no request to the controller.
  EXPECT_TRUE(sim.Requests().empty());
}

TEST_F(ChassisInterfaces, ASimulatedChassisOfTheLb5500FamilyIsNamedAfterTheDriversModel) {
  // The model given in DriverSetup becomes the simulated chassis's model.
  ASSERT_EQ(Initialize("Simulate=true, DriverSetup=Model=LB5533"), S_OK)
      << TakePostedError().description;
  Bstr model;
  ASSERT_EQ(Chassis()->get_Model(model.Receive()), S_OK);
  EXPECT_EQ(model.Utf8(), "LB5533");
}

// ---- collections, buses, lines and slots

TEST_F(ChassisInterfaces, ChassisCollectionsNameAndFindTheirChildrenInBothModes) {
  // One row per mode: the first uses the controller, the second simulates; counts and first names
  // differ between the two.
  struct Mode {
    const char* options;
    LONG buses, fans, powerLines, sensors;
    const char *bus, *fan, *powerLine, *sensor;  // the first of each
  };
  const Mode modes[] = {{"", 3, 3, 4, 3, "BUS0", "FAN0", "3V3", "INLET"},
                        {"Simulate=true", 3, 3, 5, 8, "BUS1", "0", "3_3v", "0"}};
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.options);
    ASSERT_EQ(Initialize(mode.options), S_OK) << TakePostedError().description;
    ComPtr<IQuarnPlatformChassis> chassis = Chassis();
    // The names from 1 to Count, each finding its item also in lower case; 0 and Count + 1 are
    // no index, an unknown name no item.
    auto walk = [&]<class Item>(auto* items, LONG expected, const std::string& first) {
      LONG count = 0;
      ASSERT_EQ(items->get_Count(&count), S_OK);
      EXPECT_EQ(count, expected) << first;
      for (LONG index = 1; index <= count; ++index) {
        Bstr name;
        ASSERT_EQ(items->get_Name(index, name.Receive()), S_OK) << first;
        if (index == 1) {
          EXPECT_EQ(name.Utf8(), first);
        }
        // The cast to unsigned char keeps std::tolower defined for bytes above 127.
        std::string lower = name.Utf8();
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ComPtr<Item> exact, lowered;
        ASSERT_EQ(items->get_Item(name.Get(), exact.Receive()), S_OK) << name.Utf8();
        ASSERT_EQ(items->get_Item(Bstr(lower).Get(), lowered.Receive()), S_OK) << lower;
        // The exact name and its lower-case form must find the very same item object.
        EXPECT_EQ(exact.Get(), lowered.Get()) << name.Utf8();
      }
      // For a count of 3, indices 0 and 4 are both out of range and fail with kInvalidValue.
      for (LONG index : {0, count + 1}) {
        Bstr name;
        EXPECT_EQ(items->get_Name(index, name.Receive()), kInvalidValue) << first << index;
        EXPECT_NE(TakePostedError().description.find("Index"), std::string::npos);
      }
      ComPtr<Item> none;
      // The posted error is taken and dropped so it is not read by the next check as if it were
      // its own.
      EXPECT_EQ(items->get_Item(Bstr("NO_SUCH_PART").Get(), none.Receive()), kUnknownSelector);
      TakePostedError();
    };
    ComPtr<IQuarnPlatformBuss> buses;
    ComPtr<IQuarnPlatformFans> fans;
    ComPtr<IQuarnPlatformPowerLines> powerLines;
    ComPtr<IQuarnPlatformTemperatures> temperatures;
    ASSERT_EQ(chassis->get_Buss(buses.Receive()), S_OK);
    ASSERT_EQ(chassis->get_Fans(fans.Receive()), S_OK);
    ASSERT_EQ(chassis->get_PowerLines(powerLines.Receive()), S_OK);
    ASSERT_EQ(chassis->get_Temperatures(temperatures.Receive()), S_OK);
    walk.template operator()<IQuarnPlatformBus>(buses.Get(), mode.buses, mode.bus);
    walk.template operator()<IQuarnPlatformFan>(fans.Get(), mode.fans, mode.fan);
    walk.template operator()<IQuarnPlatformPowerLine>(powerLines.Get(), mode.powerLines,
                                                      mode.powerLine);
    walk.template operator()<IQuarnPlatformTemperature>(temperatures.Get(), mode.sensors,
                                                        mode.sensor);
    ComPtr<IQuarnPlatformLines> lines;
    ASSERT_EQ(ItemOf<IQuarnPlatformBus>(&IQuarnPlatformChassis::get_Buss, mode.bus)
                  ->get_Lines(lines.Receive()),
              S_OK);
    // Every bus in both modes has 8 lines; an empty options string, tested through its first
    // character, selects the controller's "PXI_TRIG0" naming.
    walk.template operator()<IQuarnPlatformLine>(lines.Get(), 8,
                                                 *mode.options ? "PXI0" : "PXI_TRIG0");
    // Closing at the end of each mode lets the next mode's Initialize start from no session.
    ASSERT_EQ(driver->Close(), S_OK);
  }
}

TEST_F(ChassisInterfaces, TheSlotCollectionIsEmptyInBothModes) {
  for (const char* options : {"", "Simulate=true"}) {
    SCOPED_TRACE(options);
    ASSERT_EQ(Initialize(options), S_OK) << TakePostedError().description;
    ComPtr<IQuarnPlatformSlots> slots;
    ASSERT_EQ(Chassis()->get_Slots(slots.Receive()), S_OK);
    LONG count = -1;
    ASSERT_EQ(slots->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    Bstr name;
    // An empty collection has no index 1, and its lookup by any name fails with kUnknownSelector
    // and a null item.
    EXPECT_EQ(slots->get_Name(1, name.Receive()), kInvalidValue);
    EXPECT_NE(TakePostedError().description.find("Index"), std::string::npos);
    ComPtr<IQuarnPlatformSlot> slot;
    EXPECT_EQ(slots->get_Item(Bstr("1").Get(), slot.Receive()), kUnknownSelector);
    EXPECT_EQ(slot.Get(), nullptr);
    TakePostedError();
    ASSERT_EQ(driver->Close(), S_OK);
  }
}

TEST_F(ChassisInterfaces, LineReservationIsTheControllersOrEachSimulatedLinesOwn) {
  ASSERT_EQ(Initialize(), S_OK) << TakePostedError().description;
  ComPtr<IQuarnPlatformLine> line = Line("BUS1", "PXI_TRIG3");
  // Reaches the controller: the stored reserved flag of that bus line reads as true afterwards.
  ASSERT_EQ(line->put_Reserved(1), S_OK) << TakePostedError().description;
  EXPECT_TRUE(sim.GetValue(kChassis + "bus/BUS1/PXI_TRIG3/reserved").value().AsBool());
  VARIANT_BOOL reserved = VARIANT_FALSE;
  ASSERT_EQ(line->get_Reserved(&reserved), S_OK);
  EXPECT_EQ(reserved, VARIANT_TRUE);

  // Lines are fetched again after reinitializing, and each simulated line keeps its own
  // reservation.
  Reinitialize("Simulate=true");
  line = Line("BUS1", "PXI0");
  ComPtr<IQuarnPlatformLine> other = Line("BUS1", "PXI1");
  ASSERT_EQ(line->get_Reserved(&reserved), S_OK);
  EXPECT_EQ(reserved, VARIANT_FALSE);
  // Stored as given: 1 is not made VARIANT_TRUE.
  ASSERT_EQ(line->put_Reserved(1), S_OK);
  ASSERT_EQ(line->get_Reserved(&reserved), S_OK);
  // The stored 1 comes back as 1, not as VARIANT_TRUE, which is -1.
  EXPECT_EQ(reserved, 1);
  ASSERT_EQ(other->get_Reserved(&reserved), S_OK);
  EXPECT_EQ(reserved, VARIANT_FALSE);
  auto operation = InterfaceOf<IIviDriverOperation>(driver.Get(), IID_IIviDriverOperation);
  // After invalidation the simulated line reads its default of FALSE again.
  ASSERT_EQ(operation->InvalidateAllAttributes(), S_OK);
  ASSERT_EQ(line->get_Reserved(&reserved), S_OK);
  EXPECT_EQ(reserved, VARIANT_FALSE);

  ComPtr<IQuarnPlatformBus> bus = ItemOf<IQuarnPlatformBus>(&IQuarnPlatformChassis::get_Buss, "BUS1");
  // The null check on the bus's collection getter names its parameter "val".
  EXPECT_EQ(bus->get_Lines(nullptr), kNullPointer);
  EXPECT_EQ(TakePostedError().description, NullPointerText("get_Lines", "val"));
}

// ---- fans, power lines, temperatures

TEST_F(ChassisInterfaces, FanMembersReachTheControllerButItsSpeedTargetIsNotSupported) {
  ASSERT_EQ(Initialize(), S_OK) << TakePostedError().description;
  ComPtr<IQuarnPlatformFan> fan = ItemOf<IQuarnPlatformFan>(&IQuarnPlatformChassis::get_Fans, "FAN1");
  ASSERT_EQ(fan->put_SpeedLimit(2500.0), S_OK) << TakePostedError().description;
  EXPECT_EQ(sim.GetValue(kChassis + "fans/FAN1/speed_limit").value().AsReal(), 2500.0);
  DOUBLE speed = 0;
  ASSERT_EQ(fan->get_Speed(&speed), S_OK);
  EXPECT_EQ(speed, 2410.0);

  // Nothing would keep a target speed: refused, where it used to be accepted and dropped.
  const size_t requests = sim.Requests().size();
  EXPECT_EQ(fan->put_SpeedTarget(1200.0), kPropertyNotSupported);
  EXPECT_EQ(TakePostedError().description,
            "QuarnPlatform: Does not support this class-compliant feature: property "
            "'SpeedTarget'.");
  EXPECT_EQ(sim.Requests().size(), requests);
  DOUBLE target = 42.0;
  // Preset to 42 so the check shows the getter writes 0.0.
  ASSERT_EQ(fan->get_SpeedTarget(&target), S_OK);
  EXPECT_EQ(target, 0.0);

  // A simulated fan keeps the target it is given.
  ASSERT_EQ(Simulate(true), S_OK);
  ASSERT_EQ(fan->put_SpeedTarget(1200.0), S_OK);
  ASSERT_EQ(fan->get_SpeedTarget(&target), S_OK);
  EXPECT_EQ(target, 1200.0);
  EXPECT_EQ(sim.Requests().size(), requests);
}

// A simulated double property: its getter, its putter (none for a reading) and its default.
struct SimulatedDouble {
  const char* name;
  std::function<HRESULT(DOUBLE*)> get;
  std::function<HRESULT(DOUBLE)> put;
  double byDefault;
};

TEST_F(ChassisInterfaces, SimulatedPartsAnswerTheirDefaultsAndKeepTheirOwnSettingsUntilReset) {
  ASSERT_EQ(Initialize("Simulate=true"), S_OK) << TakePostedError().description;
  auto fan = ItemOf<IQuarnPlatformFan>(&IQuarnPlatformChassis::get_Fans, "0");
  auto otherFan = ItemOf<IQuarnPlatformFan>(&IQuarnPlatformChassis::get_Fans, "1");
  auto power = ItemOf<IQuarnPlatformPowerLine>(&IQuarnPlatformChassis::get_PowerLines, "5v");
  auto sensor = ItemOf<IQuarnPlatformTemperature>(&IQuarnPlatformChassis::get_Temperatures, "3");
  // These adapters capture the item's ComPtr and the member pointer by value, and call the member
  // through the raw interface pointer.
  auto get = [](auto item, auto member) {
    return std::function<HRESULT(DOUBLE*)>([=](DOUBLE* v) { return (item.Get()->*member)(v); });
  };
  auto put = [](auto item, auto member) {
    return std::function<HRESULT(DOUBLE)>([=](DOUBLE v) { return (item.Get()->*member)(v); });
  };
  const SimulatedDouble cases[] = {
      {"MaxPWMDutyCycle", get(fan, &IQuarnPlatformFan::get_MaxPWMDutyCycle),
       put(fan, &IQuarnPlatformFan::put_MaxPWMDutyCycle), 99.0},
      {"MinPWMDutyCycle", get(fan, &IQuarnPlatformFan::get_MinPWMDutyCycle),
       put(fan, &IQuarnPlatformFan::put_MinPWMDutyCycle), 0.0},
      {"SpeedLimit", get(fan, &IQuarnPlatformFan::get_SpeedLimit),
       put(fan, &IQuarnPlatformFan::put_SpeedLimit), -1.0},
      {"SpeedTarget", get(fan, &IQuarnPlatformFan::get_SpeedTarget),
       put(fan, &IQuarnPlatformFan::put_SpeedTarget), 0.0},
      {"Speed", get(fan, &IQuarnPlatformFan::get_Speed), nullptr, 2525.0},
      {"VoltageLimit", get(power, &IQuarnPlatformPowerLine::get_VoltageLimit),
       put(power, &IQuarnPlatformPowerLine::put_VoltageLimit), 0.0},
      {"VoltageTarget", get(power, &IQuarnPlatformPowerLine::get_VoltageTarget),
       put(power, &IQuarnPlatformPowerLine::put_VoltageTarget), 0.0},
      {"Voltage", get(power, &IQuarnPlatformPowerLine::get_Voltage), nullptr, 5.0},
      {"Current", get(power, &IQuarnPlatformPowerLine::get_Current), nullptr, 0.0},
      {"Limit", get(sensor, &IQuarnPlatformTemperature::get_Limit),
       put(sensor, &IQuarnPlatformTemperature::put_Limit), 0.0},
      {"Target", get(sensor, &IQuarnPlatformTemperature::get_Target),
       put(sensor, &IQuarnPlatformTemperature::put_Target), 0.0},
      {"Temperature", get(sensor, &IQuarnPlatformTemperature::get_Temperature), nullptr, 16.0},
  };
  // The value is preset to 123 so a getter that writes nothing fails. For example, SpeedLimit
  // reads -1 before the puts and 150 after them, while Speed stays at 2525.
  auto expectAll = [&](const char* when, bool afterPuts) {
    for (const SimulatedDouble& c : cases) {
      DOUBLE value = 123.0;
      ASSERT_EQ(c.get(&value), S_OK) << c.name;
      // A put value is read back unchecked; the readings stay what they are.
      EXPECT_EQ(value, afterPuts && c.put ? 150.0 : c.byDefault) << c.name << " " << when;
    }
  };
  expectAll("before any put", false);
  QuarnPlatformFanSpeedModeEnum mode{};
  ASSERT_EQ(fan->get_SpeedMode(&mode), S_OK);
  EXPECT_EQ(mode, QuarnPlatformFanSpeedModeAuto);
  // Only rows with a putter are written, each with 150.
  for (const SimulatedDouble& c : cases)
    if (c.put) {
      ASSERT_EQ(c.put(150.0), S_OK) << c.name;
    }
  // The speed mode is also stored unchecked and read back as given.
  ASSERT_EQ(fan->put_SpeedMode(static_cast<QuarnPlatformFanSpeedModeEnum>(1007)), S_OK);
  ASSERT_EQ(fan->get_SpeedMode(&mode), S_OK);
  EXPECT_EQ(static_cast<int>(mode), 1007);
  expectAll("after the puts", true);
  // Another fan of the chassis keeps its own values.
  DOUBLE limit = 0;
  // The other fan still reads its default of -1, although the first fan's limit is now 150.
  ASSERT_EQ(otherFan->get_SpeedLimit(&limit), S_OK);
  EXPECT_EQ(limit, -1.0);

  auto utility = InterfaceOf<IIviDriverUtility>(driver.Get(), IID_IIviDriverUtility);
  // Reset through IIviDriverUtility brings every simulated value back to its default, still
  // without a single controller request.
  ASSERT_EQ(utility->Reset(), S_OK) << TakePostedError().description;
  expectAll("after Reset", false);
  EXPECT_TRUE(sim.Requests().empty());
}

TEST_F(ChassisInterfaces, PowerLineAndSensorMembersReachTheirControllerMembers) {
  ASSERT_EQ(Initialize(), S_OK) << TakePostedError().description;
  auto power = ItemOf<IQuarnPlatformPowerLine>(&IQuarnPlatformChassis::get_PowerLines, "5V");
  DOUBLE voltage = 0;
  ASSERT_EQ(power->get_Voltage(&voltage), S_OK) << TakePostedError().description;
  EXPECT_EQ(voltage, sim.GetValue(kChassis + "power/5V/voltage").value().AsReal());
  ASSERT_EQ(power->put_VoltageLimit(7.5), S_OK) << TakePostedError().description;
  EXPECT_EQ(sim.GetValue(kChassis + "power/5V/voltage_limit").value().AsReal(), 7.5);

  auto sensor = ItemOf<IQuarnPlatformTemperature>(&IQuarnPlatformChassis::get_Temperatures,
                                                  "EXHAUST");
  ASSERT_EQ(sensor->put_Target(45.0), S_OK) << TakePostedError().description;
  DOUBLE target = 0, temperature = 0;
  ASSERT_EQ(sensor->get_Target(&target), S_OK);
  EXPECT_EQ(target, 45.0);
  ASSERT_EQ(sensor->get_Temperature(&temperature), S_OK);
  EXPECT_EQ(temperature, 31.5);
}

TEST_F(ChassisInterfaces, BoardTemperatureIsReadInTheUnitsLastPut) {
  ASSERT_EQ(Initialize(), S_OK) << TakePostedError().description;
  // The board temperature is read from the card's common path, outside the chassis prefix.
  sim.SetValue("card/slot0_1/common/temperature", pakt::Object(40.0));
  ComPtr<IQuarnPlatformTemperature2> board;
  ASSERT_EQ(driver->get_Temperature(board.Receive()), S_OK);
  QuarnPlatformTemperatureUnitsEnum units{};
  ASSERT_EQ(board->get_Units(&units), S_OK);
  EXPECT_EQ(units, QuarnPlatformTemperatureUnitsCelsius);
  DOUBLE temperature = 0;
  ASSERT_EQ(board->get_BoardTemperature(&temperature), S_OK) << TakePostedError().description;
  EXPECT_EQ(temperature, 40.0);
  // Changing units makes no controller request; only the conversion of the reading changes.
  // Example: 40 °C × 9/5 + 32 = 104 °F.
  const size_t puts = sim.Requests().size();
  ASSERT_EQ(board->put_Units(QuarnPlatformTemperatureUnitsFahrenheit), S_OK);
  EXPECT_EQ(sim.Requests().size(), puts);
  ASSERT_EQ(board->get_BoardTemperature(&temperature), S_OK);
  EXPECT_EQ(temperature, 104.0);
  // The null check names the getter's parameter "val".
  EXPECT_EQ(board->get_BoardTemperature(nullptr), kNullPointer);
  EXPECT_EQ(TakePostedError().description, NullPointerText("get_BoardTemperature", "val"));

  // Simulated: 0.0 in any units, the units stored unchecked until the next Initialize.
  Reinitialize("Simulate=true");
  // The board object is fetched again from the new simulated session.
  ASSERT_EQ(driver->get_Temperature(board.Receive()), S_OK);
  // Both values are accepted unchecked, and the simulated reading is 0.0 whatever the units.
  for (int value : {1002, 5}) {
    ASSERT_EQ(board->put_Units(static_cast<QuarnPlatformTemperatureUnitsEnum>(value)), S_OK);
    ASSERT_EQ(board->get_Units(&units), S_OK);
    EXPECT_EQ(static_cast<int>(units), value);
    ASSERT_EQ(board->get_BoardTemperature(&temperature), S_OK);
    EXPECT_EQ(temperature, 0.0);
  }
  Reinitialize("Simulate=true");
  // The board object fetched before this Initialize still answers, and its units are back to
  // Celsius.
  ASSERT_EQ(board->get_Units(&units), S_OK);
  EXPECT_EQ(units, QuarnPlatformTemperatureUnitsCelsius);
}

// ---- routes

class Routes : public ChassisInterfaces {
 protected:
  ComPtr<IQuarnPlatformRoutes> RoutesOf() {
    ComPtr<IQuarnPlatformRoutes> routes;
    EXPECT_EQ(Chassis()->get_Routes(routes.Receive()), S_OK);
    return routes;
  }
  HRESULT Add(IQuarnPlatformRoutes* routes, const std::string& name) {
    // Arguments in the order name, SourceBus, DestinationBus, SourceLine, DestinationLine, so each
    // route built here runs from BUS0 line PXI_TRIG2 to BUS1 line PXI_TRIG5.
    return routes->Add(Bstr(name).Get(), Bstr("BUS0").Get(), Bstr("BUS1").Get(),
                       Bstr("PXI_TRIG2").Get(), Bstr("PXI_TRIG5").Get());
  }
  std::vector<std::string> Names(IQuarnPlatformRoutes* routes) {
    // Names are read by index from 1 to Count, so they come in the collection's own order.
    std::vector<std::string> names;
    LONG count = 0;
    EXPECT_EQ(routes->get_Count(&count), S_OK);
    for (LONG index = 1; index <= count; ++index) {
      Bstr name;
      EXPECT_EQ(routes->get_Name(index, name.Receive()), S_OK);
      names.push_back(name.Utf8());
    }
    return names;
  }
  // The four route getters, in the order DestinationBus, DestinationLine, SourceBus, SourceLine.
  std::vector<std::string> Ends(IQuarnPlatformRoute* route) {
    std::vector<std::string> ends;
    // Each getter must return a non-null BSTR, also when the end is empty in simulation.
    for (auto get : {&IQuarnPlatformRoute::get_DestinationBus,
                     &IQuarnPlatformRoute::get_DestinationLine, &IQuarnPlatformRoute::get_SourceBus,
                     &IQuarnPlatformRoute::get_SourceLine}) {
      Bstr text;
      EXPECT_EQ((route->*get)(text.Receive()), S_OK) << TakePostedError().description;
      EXPECT_NE(text.Get(), nullptr);
      ends.push_back(text.Utf8());
    }
    return ends;
  }
};

TEST_F(Routes, AddedAndRemovedOnTheControllerAndInTheCollectionTogether) {
  ASSERT_EQ(Initialize(), S_OK) << TakePostedError().description;
  ComPtr<IQuarnPlatformRoutes> routes = RoutesOf();
  // The controller already holds R0 and R1; an added route is appended after them.
  EXPECT_EQ(Names(routes.Get()), (std::vector<std::string>{"R0", "R1"}));
  ASSERT_EQ(Add(routes.Get(), "R9"), S_OK) << TakePostedError().description;
  EXPECT_EQ(Names(routes.Get()), (std::vector<std::string>{"R0", "R1", "R9"}));
  // The route is written to the controller: its source segment is BUS0.
  EXPECT_EQ(sim.GetValue(kChassis + "bus/routes/R9/src/segment").value().AsString(), "BUS0");
  ComPtr<IQuarnPlatformRoute> route;
  ASSERT_EQ(routes->get_Item(Bstr("r9").Get(), route.Receive()), S_OK);
  // In the Ends order: destination bus BUS1, destination line PXI_TRIG5, source bus BUS0, source
  // line PXI_TRIG2.
  EXPECT_EQ(Ends(route.Get()),
            (std::vector<std::string>{"BUS1", "PXI_TRIG5", "BUS0", "PXI_TRIG2"}));

  // The controller refuses a second route of the name: no item is added.
  EXPECT_TRUE(FAILED(Add(routes.Get(), "R9")));
  EXPECT_TRUE(TakePostedError().present);
  EXPECT_EQ(Names(routes.Get()).size(), 3u);

  // Remove deletes the route on the controller and in the collection at once.
  ASSERT_EQ(routes->Remove(Bstr("R9").Get()), S_OK) << TakePostedError().description;
  EXPECT_EQ(Names(routes.Get()), (std::vector<std::string>{"R0", "R1"}));
  EXPECT_FALSE(sim.GetValue(kChassis + "bus/routes/R9/src/segment").has_value());
  // The route kept by the client is detached: every member refuses, without an error object.
  Bstr text;
  for (auto get : {&IQuarnPlatformRoute::get_DestinationBus, &IQuarnPlatformRoute::get_SourceLine}) {
    // The detached route answers kNotInitialized even for a null out pointer.
    EXPECT_EQ((route.Get()->*get)(text.Receive()), kNotInitialized);
    EXPECT_EQ((route.Get()->*get)(nullptr), kNotInitialized);
  }
  EXPECT_FALSE(TakePostedError().present);
  // A second Remove of the same name fails with kUnknownName.
  EXPECT_EQ(routes->Remove(Bstr("R9").Get()), kUnknownName);
  EXPECT_EQ(TakePostedError().description, "QuarnPlatform: Unknown name in selector.");

  ASSERT_EQ(routes->RemoveAll(), S_OK) << TakePostedError().description;
  EXPECT_TRUE(Names(routes.Get()).empty());
  EXPECT_TRUE(sim.ChildNames(kChassis + "bus/routes/").empty());
  // RemoveAll on an empty collection also succeeds.
  ASSERT_EQ(routes->RemoveAll(), S_OK);
}

TEST_F(Routes, SimulatedRoutesAreNamesOnly) {
  ASSERT_EQ(Initialize("Simulate=true"), S_OK) << TakePostedError().description;
  ComPtr<IQuarnPlatformRoutes> routes = RoutesOf();
  EXPECT_TRUE(Names(routes.Get()).empty());
  ASSERT_EQ(routes->RemoveAll(), S_OK);
  ASSERT_EQ(Add(routes.Get(), "R1"), S_OK);
  ComPtr<IQuarnPlatformRoute> route;
  ASSERT_EQ(routes->get_Item(Bstr("r1").Get(), route.Receive()), S_OK);
  // A simulated route keeps only its name: all four ends read back as empty strings.
  EXPECT_EQ(Ends(route.Get()), (std::vector<std::string>{"", "", "", ""}));

  ASSERT_EQ(Add(routes.Get(), "R2"), S_OK);
  ASSERT_EQ(routes->Remove(Bstr("R1").Get()), S_OK);
  EXPECT_EQ(Names(routes.Get()), (std::vector<std::string>{"R2"}));
  Bstr text;
  // Removing R1 detaches the object the test still holds.
  EXPECT_EQ(route->get_SourceBus(text.Receive()), kNotInitialized);
  EXPECT_EQ(routes->Remove(Bstr("R7").Get()), kUnknownName);
  EXPECT_EQ(TakePostedError().description, "QuarnPlatform: Unknown name in selector.");
  ASSERT_EQ(routes->RemoveAll(), S_OK);
  EXPECT_TRUE(Names(routes.Get()).empty());
  EXPECT_TRUE(sim.Requests().empty());
}

// A simulated session refuses the names the controller's collection refuses, with its codes and
// texts, and a name it already has in any letter case.
TEST_F(Routes, ASimulatedSessionRefusesTheRouteNamesAndDuplicatesTheControllersCollectionDoes) {
  // Each name here must be refused with kInvalidValue and a message quoting the name in full, the
  // megabyte one included.
  const struct {
    std::string behaviour;
    std::string name;
  } kRefused[] = {{"an empty name", ""},
                  {"a name of 256 characters", std::string(256, 'R')},
                  {"a megabyte", std::string(1 << 20, 'R')},
                  {"a control character", "R\x01"},
                  {"a line feed", "R\n1"},
                  {"a comma", "a,b"},
                  {"two points", ".."},
                  {"a slash", "/"},
                  {"a colon", "CHASSIS:R"},
                  {"a blank", "R 1"},
                  {"a byte beyond ASCII", "R\xc3\xa9"}};
  ASSERT_EQ(Initialize("Simulate=true"), S_OK) << TakePostedError().description;
  ComPtr<IQuarnPlatformRoutes> routes = RoutesOf();
  for (const auto& refused : kRefused) {
    EXPECT_EQ(Add(routes.Get(), refused.name), kInvalidValue) << refused.behaviour;
    EXPECT_EQ(TakePostedError().description,
              "QuarnPlatform: Invalid value (" + refused.name +
                  ") for method ImpPlatformRoutes::Add, parameter name.")
        << refused.behaviour;
  }
  // 255 characters is accepted, while the 256-character name above is refused.
  ASSERT_EQ(Add(routes.Get(), std::string(255, 'R')), S_OK) << TakePostedError().description;
  ASSERT_EQ(Add(routes.Get(), "RT0"), S_OK);
  for (const char* again : {"RT0", "rt0", "Rt0"}) {
    // Names are compared without regard to case, and the message quotes the name exactly as the
    // caller passed it.
    EXPECT_EQ(Add(routes.Get(), again), static_cast<HRESULT>(0x80044002)) << again;
    EXPECT_EQ(TakePostedError().description, "QuarnPlatform: The repeated capability identifier " +
                                                 std::string(again) + " already exists.");
  }
  // Refused adds leave the collection as it was: only the two accepted names, in order of adding.
  EXPECT_EQ(Names(routes.Get()), (std::vector<std::string>{std::string(255, 'R'), "RT0"}));

  // Threads adding the same names at once add each of them once.
  constexpr int kThreads = 8;
  // Eight threads each add T0 to T19. Results are ignored because a thread that loses a race gets
  // the duplicate error; the end count must be 2 + 20 = 22.
  constexpr int kNames = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Each thread joins the multithreaded apartment itself before calling the interface, and
      // leaves it when done.
      ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
      for (int n = 0; n < kNames; ++n) Add(routes.Get(), "T" + std::to_string(n));
      CoUninitialize();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(Names(routes.Get()).size(), 2u + kNames);
  EXPECT_TRUE(sim.Requests().empty());
}

TEST_F(Routes, ARouteAddedAfterInitializeIsReleasedByClose) {
  ASSERT_EQ(Initialize("Simulate=true"), S_OK) << TakePostedError().description;
  ComPtr<IQuarnPlatformRoutes> routes = RoutesOf();
  ASSERT_EQ(Add(routes.Get(), "R5"), S_OK);
  ComPtr<IQuarnPlatformRoute> route;
  ASSERT_EQ(routes->get_Item(Bstr("R5").Get(), route.Receive()), S_OK);
  // Close detaches both the route and the collection the test still holds, so both answer
  // kNotInitialized.
  ASSERT_EQ(driver->Close(), S_OK);
  Bstr text;
  EXPECT_EQ(route->get_DestinationLine(text.Receive()), kNotInitialized);
  LONG count = 0;
  EXPECT_EQ(routes->get_Count(&count), kNotInitialized);
  // The fixture's TearDown finds no object left once these are released.
}

// ---- trace records

TEST_F(Routes, TraceRecordsNameTheParametersInTypeLibraryOrderWithTheirDirections) {
  namespace fs = std::filesystem;
  // A directory of its own, named with the process id, removed before and after use.
  const fs::path dir = fs::temp_directory_path() / ("quarn-chassis-trace-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Tracing is turned on through DriverSetup, with the trace files named inside that directory.
  ASSERT_EQ(Initialize("Simulate=true, DriverSetup=Trace=true, TraceName=" + (dir / "calls").string()),
            S_OK)
      << TakePostedError().description;
  ComPtr<IQuarnPlatformChassis> chassis = Chassis();
  Bstr name("EEPROM0"), address("0x50"), write("AB");
  BSTR text = nullptr;
  ASSERT_EQ(chassis->GetEeprom(name.Get(), address.Get(), &text), S_OK);
  SysFreeString(text);
  text = nullptr;
  ASSERT_EQ(chassis->SMBusOperation(name.Get(), address.Get(), QuarnPlatformSMBusProtocolReadWord,
                                    1, 2, VARIANT_FALSE, write.Get(), &text),
            S_OK);
  ComPtr<IQuarnPlatformRoutes> routes = RoutesOf();
  ASSERT_EQ(Add(routes.Get(), "R1"), S_OK);
  ComPtr<IQuarnPlatformRoute> route;
  ASSERT_EQ(routes->get_Item(Bstr("R1").Get(), route.Receive()), S_OK);
  ASSERT_EQ(routes->RemoveAll(), S_OK);
  // Closing the session writes the trace before it is read; if there are several .xml files, the
  // last one found is used.
  ASSERT_EQ(driver->Close(), S_OK);
  std::string records;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".xml") records = wrapper_test::ReadFile(entry.path());
  fs::remove_all(dir);

  // Each method's parameter records, "Name:Direction" in the order written.
  auto parametersOf = [&](const std::string& method, const std::string& interface) {
    // Finds the first record of the method on that interface and cuts it off at the next closing
    // Method tag.
    const size_t begin = records.find("<Method Name=\"" + method + "\" Interface=\"" + interface);
    EXPECT_NE(begin, std::string::npos) << method;
    const size_t end = records.find("</Method>", begin);
    const std::string record = records.substr(begin, end - begin);
    static const std::regex parameter("<Parameter Name=\"(\\w+)\" Direction=\"(\\w+)\"");
    std::vector<std::string> found;
    for (std::sregex_iterator it(record.begin(), record.end(), parameter), done; it != done; ++it)
      found.push_back((*it)[1].str() + ":" + (*it)[2].str());
    return found;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(parametersOf("GetEeprom", "IQuarnPlatformChassis"),
            (Names{"Name:In", "AddressInfo:In", "Eeprom:Out"}));
  EXPECT_EQ(parametersOf("SMBusOperation", "IQuarnPlatformChassis"),
            (Names{"Name:In", "AddressInfo:In", "Protocol:In", "Address:In", "Command:In",
                   "PacketErrorCode:In", "WriteBuffer:In", "ReadBuffer:Out"}));
  EXPECT_EQ(parametersOf("Add", "IQuarnPlatformRoutes"),
            (Names{"RouteName:In", "SourceBus:In", "DestinationBus:In", "SourceLine:In",
                   "DestinationLine:In"}));
  EXPECT_EQ(parametersOf("get_Item", "IQuarnPlatformRoutes"), (Names{"Name:In", "val:Out"}));
  // RemoveAll takes no parameters, so its record lists none.
  EXPECT_EQ(parametersOf("RemoveAll", "IQuarnPlatformRoutes"), Names{});
}

}  // namespace

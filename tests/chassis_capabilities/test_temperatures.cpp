// The temperature sensors of a chassis, end to end against the controller stand-in: the listing
// read from the chassis node, the sensors' nodes, their reads and writes, and the reading of
// numbers in texts whatever the process locale.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chassis_capabilities/chassis_listing.h"
#include "tests/chassis_capabilities/chassis_fixture.h"

namespace {

using chassis_test::ChassisPath;
using chassis_test::Failure;
using chassis_test::List;
using namespace chassis_test;  // NOLINT: the error codes
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Uses the chassis fixture unchanged.
class TemperatureTest : public chassis_test::ChassisFixture {};

TEST_F(TemperatureTest, SensorsAreListedByTheChassisNodesMemberAndLiveBelowIt) {
  Initialize();
  EXPECT_THAT(NamesOf(Temperatures()), ElementsAre("INLET", "EXHAUST", "CONTROLLER"));
  EXPECT_EQ(RequestsTo(sim, "GET", ChassisPath("temperatures/")).size(), 1u);
  // No node of the collection's own; each sensor's path has one "/" at every join.
  EXPECT_EQ(Temperatures().chassisNode, Chassis().node);
  EXPECT_THAT(Addresses(Temperatures().items[1]->node),
              ElementsAre(Address(ChassisPath("temperatures/EXHAUST/"))));
  // A lookup that ignores case returns the very object held in items.
  EXPECT_EQ(Temperatures().Item("inlet"), Temperatures().items[0].get());
  // There are three sensors, so index 4 is out of range. The message names get_Name.
  EXPECT_EQ(Failure([&] { Temperatures().Name(4); }).message,
            "Invalid value (4) for method get_Name, parameter index.");
}

TEST_F(TemperatureTest, ListingThatCannotBeReadLeavesNoSensorsAndAnObjectFailsInitialize) {
  sim.SetFault(ChassisPath("temperatures/"), SimFault{.method = "GET", .status = 404});
  Initialize();
  // A 404 on the sensor listing empties only the sensors; the three fans still load.
  EXPECT_THAT(NamesOf(Temperatures()), IsEmpty());
  EXPECT_EQ(NamesOf(Fans()).size(), 3u);
  ASSERT_EQ(platform->Close(), 0);

  sim.ClearFaults();
  pakt::Object notAList;
  notAList.Member("INLET/") = pakt::Object(true);
  ListUnder(sim, "temperatures/", notAList);
  // A listing that is an object rather than an array makes Initialize fail with kInternal, and the
  // collection ends up with no items.
  const auto failure = Failure([&] { platform->Initialize(host, false, false, ""); });
  EXPECT_EQ(failure.code, kInternal);
  EXPECT_EQ(failure.message,
            "An internal error has occurred: cannot use 'object' type as a 'array'.");
  EXPECT_THAT(Collection().items, IsEmpty());
}

TEST_F(TemperatureTest, SensorReadsTakeARealOrTheNumberAtTheStartOfATextAndRefuseTheRest) {
  Initialize();
  LibPlatformTemperature& sensor = *Temperatures().Item("CONTROLLER");
  struct Case {
    const char* key;
    LibProperty<double>* record;
    pakt::Object stored;
    double value;
    HRESULT error;
  };
  // Leading spaces are skipped and text after the number is ignored: "38.25C" gives 38.25. Texts
  // with no number at their start are refused, as are " x1" and "-". Reals are taken as they are,
  // while integers and booleans are refused.
  const Case cases[] = {
      {"temperature", &sensor.Temperature, "  41.5", 41.5, 0},
      {"temperature", &sensor.Temperature, "38.25C", 38.25, 0},
      {"temperature", &sensor.Temperature, "n/a", 0, kInternal},
      {"temperature", &sensor.Temperature, "", 0, kInternal},
      {"temperature", &sensor.Temperature, " x1", 0, kInternal},
      {"temperature", &sensor.Temperature, "-", 0, kInternal},
      {"limit", &sensor.Limit, 70.0, 70.0, 0},
      {"target", &sensor.Target, "45", 45.0, 0},
      {"target", &sensor.Target, int64_t{45}, 0, kInternal},
      {"limit", &sensor.Limit, false, 0, kInternal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + pakt::ToText(c.stored));
    sim.SetValue(ChassisPath("temperatures/CONTROLLER/") + c.key, c.stored);
    // out starts at -5, so a refused read must leave it at -5.
    double out = -5.0;
    if (c.error == 0) {
      EXPECT_EQ(c.record->Get(&out), 0);
      EXPECT_EQ(out, c.value);
    } else {
      EXPECT_EQ(Failure([&] { c.record->Get(&out); }).code, c.error);
      EXPECT_EQ(out, -5.0);
    }
  }
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformTemperature::get_Target    "));
}

TEST_F(TemperatureTest, LimitAndTargetAreWrittenAsRealsAndTemperatureIsReadOnly) {
  Initialize();
  LibPlatformTemperature& sensor = *Temperatures().Item("INLET");
  EXPECT_EQ(sensor.Limit.Set(75), 0);
  EXPECT_EQ(sensor.Target.Set(40.5), 0);
  // Set(75) is stored as a Real 75.0, and its type is checked separately.
  EXPECT_EQ(sim.GetValue(ChassisPath("temperatures/INLET/limit"))->GetType(), pakt::Type::Real);
  EXPECT_EQ(sim.GetValue(ChassisPath("temperatures/INLET/limit")), pakt::Object(75.0));
  EXPECT_EQ(sim.GetValue(ChassisPath("temperatures/INLET/target")), pakt::Object(40.5));
  EXPECT_TRUE(sensor.Temperature.ReadOnly());
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformTemperature::put_Limit    val = 75"));

  // A 404 when writing Target becomes kPropertyNotSupported, naming the property.
  sim.SetFault(ChassisPath("temperatures/INLET/target"), SimFault{.status = 404});
  const auto refused = Failure([&] { sensor.put_Target(1); });
  EXPECT_EQ(refused.code, kPropertyNotSupported);
  EXPECT_EQ(refused.message, "Does not support this class-compliant feature: property Target");
}

TEST_F(TemperatureTest, SensorOfTwoControllersReadsTheFirstReplyOnly) {
  Initialize();
  ImpPlatformTemperatures sensors(Session());
  // This chassis node is served by both sim and other. Of the two stored values, 30 and 90, only
  // the first reply (30) is read.
  sensors.chassisNode = ChassisOnTwoControllers();
  sensors.Refresh();
  ASSERT_EQ(sensors.items.size(), 3u);
  sim.SetValue(ChassisPath("temperatures/INLET/temperature"), "30.0");
  other.SetValue(ChassisPath("temperatures/INLET/temperature"), "90.0");
  double out = 0;
  EXPECT_EQ(sensors.items[0]->get_Temperature(&out), 0);
  EXPECT_EQ(out, 30.0);

  // Built before Close, so it still exists afterwards. Reads, writes and Count then fail with
  // kNotConnected and leave out at 30.
  ImpPlatformTemperature kept("INLET", Session(), sensors.chassisNode);
  ASSERT_EQ(platform->Close(), 0);
  EXPECT_EQ(Failure([&] { kept.get_Temperature(&out); }).code, kNotConnected);
  EXPECT_EQ(Failure([&] { kept.put_Limit(1); }).code, kNotConnected);
  int32_t count = -1;
  EXPECT_EQ(Failure([&] { sensors.get_Count(&count); }).code, kNotConnected);
  EXPECT_EQ(out, 30.0);
}

// A process locale whose decimal point is "," (German), built from the system's locale sources
// into a private directory, so the test needs no locale installed on the machine.
class GermanLocale {
 public:
  // Any step that fails leaves active_ false. The steps are creating the temporary directory,
  // building the locale into it with localedef, and selecting it through LOCPATH. The test then
  // stops at its ASSERT.
  GermanLocale() {
    char pattern[] = "/tmp/quarn-locale-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    directory_ = pattern;
    const std::string command = "localedef -i de_DE -f UTF-8 " + directory_ +
                                "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    setenv("LOCPATH", directory_.c_str(), 1);
    active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~GermanLocale() {
    // The destructor restores the "C" locale and LOCPATH, and it removes the directory only when
    // one was created.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    if (!directory_.empty()) std::system(("rm -rf " + directory_).c_str());
  }
  GermanLocale(const GermanLocale&) = delete;
  GermanLocale& operator=(const GermanLocale&) = delete;

  bool Active() const { return active_; }

 private:
  std::string directory_;
  bool active_ = false;
};

TEST_F(TemperatureTest, NumbersInTextsUseTheirPointWhateverTheProcessLocale) {
  Initialize();
  LibPlatformTemperature& sensor = *Temperatures().Item("INLET");
  sim.SetValue(ChassisPath("temperatures/INLET/temperature"), "12.5");

  GermanLocale german;
  ASSERT_TRUE(german.Active()) << "localedef could not build de_DE (package locales)";
  // atof follows the process locale, so under a decimal comma "12.5" parses as 12. This confirms
  // the locale really took effect.
  ASSERT_EQ(std::atof("12.5"), 12.0) << "the locale does not use a decimal comma";
  double out = 0;
  // The driver still reads 12.5, so its parser does not use the locale's point.
  EXPECT_EQ(sensor.Temperature.Get(&out), 0);
  EXPECT_EQ(out, 12.5);
  // The exponent is applied, -0.75e1 giving -7.5, and the trailing " V" is ignored.
  EXPECT_EQ(ReadTextAsReal("-0.75e1 V"), -7.5);
  // A comma ends the number, so "12,5" reads as 12.
  EXPECT_EQ(ReadTextAsReal("12,5"), 12.0);
}

}  // namespace

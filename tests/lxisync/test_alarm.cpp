// The LxiSync alarm end to end against the controller stand-in: each property's member and value
// type through its record, Configure's three-step write sequence as the stand-in saw it, and the
// error mappings of the frame.

#include "lxisync/imp_platform_alarm.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/lxisync/platform_fixture.h"

namespace {

using namespace lxisync_test::codes;
using lxisync_test::Failure;
using lxisync_test::Node;
using ::testing::Contains;
using ::testing::UnorderedElementsAreArray;

// The alarm node's path, ending in a slash; AlarmWrites strips exactly this prefix, so a PUT to
// this path plus "period" is listed under the key "period".
const std::string kAlarm = Node("alarms/ALARM0/");

class AlarmTest : public lxisync_test::PlatformFixture {
 protected:
  // The platform object exists from the fixture's construction, so this works before Initialize
  // and after Close, which the connection test needs.
  ImpPlatformAlarm& Alarm() { return *static_cast<ImpPlatformAlarm*>(platform->alarm); }

  // Every PUT that reached the alarm's node, in arrival order: "member = value type".
  std::vector<std::string> AlarmWrites() const {
    std::vector<std::string> writes;
    for (const SimRequest& r : sim.Requests()) {
      if (r.method == "PUT" && r.path.starts_with(kAlarm)) {
        // Each entry joins key, value text and type name: Configure(true, 100, 0.25, 2, 3) yields,
        // among others, "repeat_count = 3 integer" and "period = 2 real".
        writes.push_back(r.path.substr(kAlarm.size()) + " = " + pakt::ToText(r.value) + " " +
                         pakt::TypeName(r.value.GetType()));
      }
    }
    return writes;
  }
};

TEST_F(AlarmTest, EachPropertyWritesAndReadsItsOwnMemberWithItsOwnType) {
  Initialize();
  LibPlatformAlarm& alarm = Alarm();
  bool flag = false;
  double real = 0;
  int32_t number = 0;

  struct Case {
    const char* key;
    std::function<LONG()> write;
    pakt::Object written;  // as the stand-in stored it: the tag counts
    pakt::Object stored;
    std::function<bool()> readsStored;
    const char* callLine;
  };
  // The logged value is the argument as given, negatives included: -3.0 logs "val = -3", and
  // 1700000100.0 logs in short floating form "1.7e+09".
  const Case cases[] = {
      {"enabled", [&] { return alarm.Enabled.Set(true); }, true, false,
       [&] { return alarm.Enabled.Get(&flag) == 0 && !flag; },
       "call ImpPlatformAlarm::put_Enabled    val = true"},
      {"period", [&] { return alarm.Period.Set(0.5); }, 0.5, 2.0,
       [&] { return alarm.Period.Get(&real) == 0 && real == 2.0; },
       "call ImpPlatformAlarm::put_Period    val = 0.5"},
      {"period", [&] { return alarm.Period.Set(-3.0); }, -3.0, -1.5,
       [&] { return alarm.Period.Get(&real) == 0 && real == -1.5; },
       "call ImpPlatformAlarm::put_Period    val = -3"},
      {"repeat_count", [&] { return alarm.RepeatCount.Set(-1); }, int64_t{-1}, int64_t{7},
       [&] { return alarm.RepeatCount.Get(&number) == 0 && number == 7; },
       "call ImpPlatformAlarm::put_RepeatCount    val = -1"},
      // Beyond 32 bits the controller's count comes back cut to its low half.
      {"repeat_count", [&] { return alarm.RepeatCount.Set(INT32_MAX); }, int64_t{INT32_MAX},
       int64_t{0x100000005}, [&] { return alarm.RepeatCount.Get(&number) == 0 && number == 5; },
       "call ImpPlatformAlarm::put_RepeatCount    val = 2147483647"},
      {"time_seconds", [&] { return alarm.TimeSeconds.Set(1700000100.0); }, 1700000100.0, 12.0,
       [&] { return alarm.TimeSeconds.Get(&real) == 0 && real == 12.0; },
       "call ImpPlatformAlarm::put_TimeSeconds    val = 1.7e+09"},
      {"time_fraction", [&] { return alarm.TimeFraction.Set(1.25); }, 1.25, 0.75,
       [&] { return alarm.TimeFraction.Get(&real) == 0 && real == 0.75; },
       "call ImpPlatformAlarm::put_TimeFraction    val = 1.25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callLine);
    EXPECT_EQ(c.write(), 0);
    // The comparison is between pakt objects, so a value written with the wrong tag fails here,
    // for example an integer where a real was expected.
    EXPECT_EQ(sim.GetValue(kAlarm + c.key), c.written);
    sim.SetValue(kAlarm + c.key, c.stored);
    EXPECT_TRUE(c.readsStored());
    // LogLines reads the whole log file again on each call, and Contains ignores where the line
    // sits.
    EXPECT_THAT(LogLines(), Contains(c.callLine));
  }
  // A getter has no parameters, so its log line ends right after the separator.
  EXPECT_THAT(LogLines(), Contains("call ImpPlatformAlarm::get_RepeatCount    "));
}

TEST_F(AlarmTest, ConfigureDisablesWritesTheTimingInOneTransferThenEnables) {
  struct Case {
    const char* behaviour;
    std::function<LONG()> configure;
    std::vector<std::string> timing;
    const char* last;
  };
  const Case cases[] = {
      {"enabled",
       [&] { return Alarm().Configure(true, 100, 0.25, 2, 3); },
       {"time_seconds = 100 real", "time_fraction = 0.25 real", "period = 2 real",
        "repeat_count = 3 integer"},
       "enabled = true boolean"},
      // "enabled" is written on both sides all the same, and values go out unchecked.
      {"disabled",
       [&] { return Alarm().Configure(false, -1, 1.5, -2, -4); },
       {"time_seconds = -1 real", "time_fraction = 1.5 real", "period = -2 real",
        "repeat_count = -4 integer"},
       "enabled = false boolean"},
  };
  // The session is initialized once for both cases; clearing the requests per case leaves
  // AlarmWrites only this Configure's PUTs.
  Initialize();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    sim.ClearRequests();
    EXPECT_EQ(c.configure(), 0);
    // The four timing writes run as one transfer, so they may arrive in any order between the two.
    const std::vector<std::string> writes = AlarmWrites();
    // The six writes are the disabling write, four timing writes and the final enabled write. The
    // ASSERT guards the front, back and slice below.
    ASSERT_EQ(writes.size(), 6u);
    EXPECT_EQ(writes.front(), "enabled = false boolean");
    EXPECT_THAT(std::vector<std::string>(writes.begin() + 1, writes.end() - 1),
                UnorderedElementsAreArray(c.timing));
    // The final write carries the requested state, so in the "disabled" case the first and last
    // writes are identical.
    EXPECT_EQ(writes.back(), c.last);
  }
  // The arguments are enabled, seconds, fraction, period and count, in that order, yet the log
  // lists them as enabled, period, repeat_count, time_seconds, time_fraction.
  EXPECT_THAT(LogLines(),
              Contains("call ImpPlatformAlarm::Configure    enabled = true, period = 2, "
                       "repeat_count = 3, time_seconds = 100, time_fraction = 0.25"));
}

TEST_F(AlarmTest, ConfigureStopsAtTheFirstRefusedStepAndLeavesTheAlarmDisabled) {
  // Configure(true, 1, 0, 1, 0) writes these values. When the last timing member is refused, all
  // four timing writes still arrive, because they travel as one transfer.
  const std::vector<std::string> throughTheTiming = {
      "enabled = false boolean", "time_seconds = 1 real", "time_fraction = 0 real",
      "period = 1 real", "repeat_count = 0 integer"};
  struct Case {
    const char* behaviour;
    const char* refusedMember;
    int status;
    HRESULT code;
    std::vector<std::string> writes;
  };
  // A 404 or 405 on a step maps to method not supported; a 500 maps to the other-refusal code.
  const Case cases[] = {
      {"a timing member the controller does not know", "repeat_count", 404, kMethodNotSupported,
       throughTheTiming},
      {"a timing member failing otherwise", "repeat_count", 500, kOtherRefusal, throughTheTiming},
      {"the disabling write refused",
       "enabled",
       405,
       kMethodNotSupported,
       {"enabled = false boolean"}},
  };
  Initialize();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // Setting "enabled" to true before each case lets the last check show that the disabling write
    // landed and that no enabling write followed.
    sim.SetValue(kAlarm + "enabled", true);
    sim.ClearFaults();
    sim.SetFault(kAlarm + c.refusedMember, SimFault{.method = "PUT", .status = c.status});
    sim.ClearRequests();

    const auto failure = Failure([&] { Alarm().Configure(true, 1, 0, 1, 0); });
    EXPECT_EQ(failure.code, c.code);
    // Only the not-supported code has a fixed message that this test checks.
    if (c.code == kMethodNotSupported) {
      EXPECT_EQ(failure.message,
                "Does not support this class-compliant feature: method Configure.");
    }
    // The order is left open because the timing writes may arrive in any order. Either way, no
    // enabling write follows a refused step.
    EXPECT_THAT(AlarmWrites(), UnorderedElementsAreArray(c.writes));
    EXPECT_EQ(sim.GetValue(kAlarm + "enabled"), pakt::Object(false));
  }
}

TEST_F(AlarmTest, ReadsFailOnTheWrongTypeOrDisagreeingControllersAndKeepTheOutput) {
  Initialize();
  bool enabled = true;
  sim.SetValue(kAlarm + "enabled", int64_t{1});
  const auto wrongType = Failure([&] { Alarm().get_Enabled(&enabled); });
  EXPECT_EQ(wrongType.code, kInternal);
  EXPECT_EQ(wrongType.message,
            "An internal error has occurred: cannot use 'integer' type as a 'boolean'.");
  // The output started as true and stays true: a failed read writes nothing to it.
  EXPECT_TRUE(enabled);

  double period = -9;
  // A real getter refuses an integer, even one holding the same number.
  sim.SetValue(kAlarm + "period", int64_t{2});
  EXPECT_EQ(Failure([&] { Alarm().get_Period(&period); }).code, kInternal);
  EXPECT_EQ(period, -9);

  Alarm().node = NodeOnTwoControllers("alarms/ALARM0/");
  other.SetValue(kAlarm + "period", 3.0);
  EXPECT_EQ(Failure([&] { Alarm().get_Period(&period); }).code, kNotConsistent);
  EXPECT_EQ(period, -9);
}

// The faults set here name no method, and both 404 and 405 map to property not supported. The
// message names the property whether the getter or the setter made the call.
TEST_F(AlarmTest, RefusedMembersNameTheirPropertyForGetterAndSetterAlike) {
  Initialize();
  int32_t count = 0;
  double real = 0;
  struct Case {
    const char* key;
    int status;
    std::function<void()> call;
    const char* message;
  };
  const Case cases[] = {
      {"repeat_count", 404, [&] { Alarm().put_RepeatCount(1); },
       "Does not support this class-compliant feature: property RepeatCount"},
      {"repeat_count", 405, [&] { Alarm().get_RepeatCount(&count); },
       "Does not support this class-compliant feature: property RepeatCount"},
      {"time_fraction", 404, [&] { Alarm().get_TimeFraction(&real); },
       "Does not support this class-compliant feature: property TimeFraction"},
      {"time_seconds", 405, [&] { Alarm().put_TimeSeconds(1); },
       "Does not support this class-compliant feature: property TimeSeconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    sim.ClearFaults();
    sim.SetFault(kAlarm + c.key, SimFault{.status = c.status});
    const auto failure = Failure(c.call);
    EXPECT_EQ(failure.code, kPropertyNotSupported);
    EXPECT_EQ(failure.message, c.message);
    // The same message is written to the call log, after "Error:  ".
    EXPECT_THAT(LogLines(), Contains(std::string("Error:  ") + c.message));
  }
}

TEST_F(AlarmTest, EveryOperationNeedsAConnectionAndSendsNothingWithout) {
  bool flag = false;
  double real = 0;
  int32_t number = 0;
  ExpectEachNeedsAConnection({
      [&] { Alarm().Configure(true, 1, 0, 1, 1); },
      [&] { Alarm().get_Enabled(&flag); },
      [&] { Alarm().put_Enabled(true); },
      [&] { Alarm().get_Period(&real); },
      [&] { Alarm().put_Period(1); },
      [&] { Alarm().get_RepeatCount(&number); },
      [&] { Alarm().put_RepeatCount(1); },
      [&] { Alarm().get_TimeSeconds(&real); },
      [&] { Alarm().put_TimeSeconds(1); },
      [&] { Alarm().get_TimeFraction(&real); },
      [&] { Alarm().put_TimeFraction(1); },
  });
}

}  // namespace

// The inherent driver operation: the option flags as properties, which of them need a connection,
// the refused RecordCoercions and InterchangeCheck, Simulate's rules, and Cache switching the
// response cache of the HTTP transport (seen at the controller stand-in).

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/root/inherent_fixture.h"
#include "transport/http_client_manager.h"

namespace inherent_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using Operation = std::function<LONG(quarnInherentCapabilityDriverOperation&)>;

// One row per driver-operation member: its name as logged, whether it fails without a connection,
// and a call that gives its return code.
struct OperationCase {
  const char* name;
  bool needsConnection;
  Operation call;
};

// text, flag and put wrap member pointers in calls with a throwaway output. The table lists which
// members need a connection: DriverSetup, IoResourceDescriptor, QueryInstrumentStatus and
// Simulate.
std::vector<OperationCase> EveryOperation() {
  auto text = [](LONG (quarnInherentCapabilityDriverOperation::*get)(std::string*)) {
    return [get](quarnInherentCapabilityDriverOperation& d) {
      std::string value;
      return (d.*get)(&value);
    };
  };
  auto flag = [](LONG (quarnInherentCapabilityDriverOperation::*get)(bool*)) {
    return [get](quarnInherentCapabilityDriverOperation& d) {
      bool value = false;
      return (d.*get)(&value);
    };
  };
  // Passes false, which RecordCoercions and InterchangeCheck accept, while true is refused.
  auto put = [](LONG (quarnInherentCapabilityDriverOperation::*set)(bool)) {
    return [set](quarnInherentCapabilityDriverOperation& d) { return (d.*set)(false); };
  };
  using D = quarnInherentCapabilityDriverOperation;
  return {
      {"ClearInterchangeWarnings", false, [](D& d) { return d.ClearInterchangeWarnings(); }},
      {"GetNextCoercionRecord", false, text(&D::GetNextCoercionRecord)},
      {"GetNextInterchangeWarning", false, text(&D::GetNextInterchangeWarning)},
      {"InvalidateAllAttributes", false, [](D& d) { return d.InvalidateAllAttributes(); }},
      {"ResetInterchangeCheck", false, [](D& d) { return d.ResetInterchangeCheck(); }},
      {"get_DriverSetup", true, text(&D::get_DriverSetup)},
      {"get_IoResourceDescriptor", true, text(&D::get_IoResourceDescriptor)},
      {"get_LogicalName", false, text(&D::get_LogicalName)},
      {"get_InterchangeCheck", false, flag(&D::get_InterchangeCheck)},
      {"put_InterchangeCheck", false, put(&D::put_InterchangeCheck)},
      {"get_Cache", false, flag(&D::get_Cache)},
      {"put_Cache", false, [](D& d) { return d.put_Cache(true); }},
      {"get_QueryInstrumentStatus", true, flag(&D::get_QueryInstrumentStatus)},
      {"put_QueryInstrumentStatus", true, put(&D::put_QueryInstrumentStatus)},
      {"get_RangeCheck", false, flag(&D::get_RangeCheck)},
      {"put_RangeCheck", false, [](D& d) { return d.put_RangeCheck(true); }},
      {"get_RecordCoercions", false, flag(&D::get_RecordCoercions)},
      {"put_RecordCoercions", false, put(&D::put_RecordCoercions)},
      {"get_Simulate", true, flag(&D::get_Simulate)},
      {"put_Simulate", true, [](D& d) { return d.put_Simulate(true); }},
  };
}

class DriverOperationTest : public InherentFixture {
 protected:
  // Reads the property record directly through LibProperty::Get rather than through the get_
  // method; a failing Get is reported and gives false.
  bool Flag(LibProperty<bool> quarnInherentCapabilityDriverOperation::*record) {
    bool value = false;
    EXPECT_EQ((DriverOperation().*record).Get(&value), 0);
    return value;
  }
  std::string Text(LibProperty<std::string> quarnInherentCapabilityDriverOperation::*record) {
    // The seed shows whether Get wrote anything.
    std::string value = "untouched";
    EXPECT_EQ((DriverOperation().*record).Get(&value), 0);
    return value;
  }
  // Reads "serial" of "common/" through the root; true when the read reached the controller.
  bool SerialReadReachesTheController() {
    sim.ClearRequests();
    std::string serial;
    EXPECT_EQ(platform->get_SerialNumber(&serial), 0);
    // Exactly one request means this read was not answered from a cache.
    return sim.RequestCount() == 1;
  }
};

TEST_F(DriverOperationTest, OnlySomeOperationsNeedAConnection) {
  auto checkAll = [&](const char* when) {
    SCOPED_TRACE(when);
    for (const OperationCase& c : EveryOperation()) {
      SCOPED_TRACE(c.name);
      // Counted first so that the first new line can be matched to this call.
      const size_t linesBefore = LogLines().size();
      if (c.needsConnection) {
        const Harrowline::QuarnException e = Failure([&] { c.call(DriverOperation()); });
        EXPECT_EQ(e.code, MakeHresult(0x8004701D));
        EXPECT_EQ(e.message, "A connection to the instrument has not been established.");
      } else {
        EXPECT_EQ(c.call(DriverOperation()), 0);
      }
      const std::vector<std::string> lines = LogLines();
      ASSERT_GT(lines.size(), linesBefore);
      // Every call is logged under its own name, even one that then fails.
      EXPECT_THAT(lines[linesBefore],
                  HasSubstr(std::string("ImpQuarnInherentCapabilityDriverOperation::") + c.name));
    }
  };
  // No Initialize has opened a log yet, so it is opened by hand. "w" truncates and the later "a"
  // appends after Connect's lines.
  platform->functionLogger.openFile(logPath, "w");
  checkAll("before Initialize");
  // Closed before Connect, whose DriverSetup opens the log itself.
  platform->functionLogger.closeFile();

  Connect();
  ASSERT_EQ(platform->Close(), 0);
  platform->functionLogger.openFile(logPath, "a");
  checkAll("after Close");
  EXPECT_THAT(Requests(), testing::IsEmpty());
}

TEST_F(DriverOperationTest, AnInitializeWithoutIviOptionsAnswersTheDefaults) {
  // The log path is reported as the log was opened, capitals included.
  logPath = directory + "/Calls.Log";
  ASSERT_EQ(platform->Initialize(host, false, false, "DriverSetup=LogLevel=2,LogFile=" + logPath), 0);
  using D = quarnInherentCapabilityDriverOperation;
  EXPECT_TRUE(Flag(&D::Cache));
  EXPECT_TRUE(Flag(&D::RangeCheck));
  EXPECT_FALSE(Flag(&D::RecordCoercions));
  EXPECT_FALSE(Flag(&D::QueryInstrumentStatus));
  EXPECT_FALSE(Flag(&D::Simulate));
  EXPECT_FALSE(Flag(&D::InterchangeCheck));
  // DriverSetup is reported lowercased, the log path included.
  EXPECT_EQ(Text(&D::DriverSetup), "loglevel=2,logfile=" + logPath);
  EXPECT_EQ(Text(&D::IoResourceDescriptor), host);
  EXPECT_EQ(Text(&D::LogicalName), "");
  for (const auto record : {&D::DriverSetup, &D::IoResourceDescriptor, &D::LogicalName}) {
    EXPECT_TRUE((DriverOperation().*record).ReadOnly());
  }
  // The seed shows that both getters clear their output when no record is queued.
  std::string record = "left over";
  EXPECT_EQ(DriverOperation().GetNextCoercionRecord(&record), 0);
  EXPECT_EQ(record, "");
  record = "left over";
  EXPECT_EQ(DriverOperation().GetNextInterchangeWarning(&record), 0);
  EXPECT_EQ(record, "");
}

TEST_F(DriverOperationTest, SettersKeepTheirValueAndLogIt) {
  // The IVI option QueryInstrStatus=True turns the flag on at Initialize.
  Connect("QueryInstrStatus=True");
  using D = quarnInherentCapabilityDriverOperation;
  EXPECT_TRUE(Flag(&D::QueryInstrumentStatus));
  EXPECT_EQ(DriverOperation().QueryInstrumentStatus.Set(false), 0);
  EXPECT_FALSE(Flag(&D::QueryInstrumentStatus));
  EXPECT_EQ(DriverOperation().RangeCheck.Set(false), 0);
  EXPECT_FALSE(Flag(&D::RangeCheck));
  EXPECT_EQ(DriverOperation().RecordCoercions.Set(false), 0);
  EXPECT_EQ(DriverOperation().InterchangeCheck.Set(false), 0);
  EXPECT_FALSE(Flag(&D::InterchangeCheck));

  EXPECT_THAT(LogLines(),
              testing::IsSupersetOf(
                  {"call ImpQuarnInherentCapabilityDriverOperation::put_QueryInstrumentStatus    "
                   "val = false",
                   "call ImpQuarnInherentCapabilityDriverOperation::put_RangeCheck    val = false",
                   "call ImpQuarnInherentCapabilityDriverOperation::put_RecordCoercions    "
                   "val = false",
                   "call ImpQuarnInherentCapabilityDriverOperation::put_InterchangeCheck    "
                   "val = false"}));
  // Every put here was accepted, so the log holds no error line.
  EXPECT_THAT(LogLines(), Not(Contains(HasSubstr("Error:  "))));
  // None of the setters sends anything to the controller.
  EXPECT_THAT(Requests(), testing::IsEmpty());
}

TEST_F(DriverOperationTest, RecordCoercionsAndInterchangeCheckRefuseTrue) {
  struct Case {
    const char* property;
    std::function<LONG(quarnInherentCapabilityDriverOperation&)> putTrue;
    LibProperty<bool> quarnInherentCapabilityDriverOperation::*record;
  };
  using D = quarnInherentCapabilityDriverOperation;
  const std::vector<Case> cases = {
      {"RecordCoercions", [](D& d) { return d.put_RecordCoercions(true); }, &D::RecordCoercions},
      {"InterchangeCheck", [](D& d) { return d.put_InterchangeCheck(true); }, &D::InterchangeCheck},
  };
  // Refused before Initialize as well as after it.
  platform->functionLogger.openFile(logPath, "w");
  // The unconnected pass writes to the hand-opened log, and the connected pass writes to the log
  // opened by Connect.
  for (bool connected : {false, true}) {
    if (connected) {
      platform->functionLogger.closeFile();
      Connect();
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.property);
      const std::string text =
          std::string("Invalid value (true) for method ") + c.property + ", parameter val.";
      const Harrowline::QuarnException e = Failure([&] { c.putTrue(DriverOperation()); });
      EXPECT_EQ(e.code, MakeHresult(0x80047010));
      EXPECT_EQ(e.message, text);
      // The refused put leaves the flag false.
      EXPECT_FALSE(Flag(c.record));
      // The refusal is written to the call log with its message.
      EXPECT_THAT(LogLines(), Contains("Error:  " + text));
    }
  }
}

TEST_F(DriverOperationTest, SimulateCanBeTurnedOnButNotOffInASimulatedSession) {
  Connect();
  using D = quarnInherentCapabilityDriverOperation;
  EXPECT_EQ(DriverOperation().Simulate.Set(true), 0);
  EXPECT_TRUE(Flag(&D::Simulate));
  // Only the answer changed: member reads still go to the controller.
  EXPECT_TRUE(SerialReadReachesTheController());
  EXPECT_EQ(DriverOperation().put_Simulate(false), 0);
  EXPECT_FALSE(Flag(&D::Simulate));

  // A transport connected in simulation.
  platform->clientManager->simulate = true;
  // With the transport simulating, turning Simulate on is accepted, but turning it off is refused
  // and the flag stays true.
  EXPECT_EQ(DriverOperation().put_Simulate(true), 0);
  const Harrowline::QuarnException e = Failure([&] { DriverOperation().put_Simulate(false); });
  EXPECT_EQ(e.code, MakeHresult(0x80047062));
  EXPECT_EQ(e.message, "The simulation state cannot be changed.");
  EXPECT_TRUE(Flag(&D::Simulate));
  EXPECT_THAT(LogLines(), Contains("Error:  The simulation state cannot be changed."));
  // Clears the flag that the test set directly on the transport.
  platform->clientManager->simulate = false;
}

TEST_F(DriverOperationTest, CacheSwitchesTheResponseCacheOfTheHttpTransport) {
  // Skipped over DDS because only the HTTP transport has a response cache.
  SKIP_OVER_DDS("the response cache");
  Connect();
  auto* http = dynamic_cast<HTTPClientManager*>(platform->clientManager.get());
  ASSERT_NE(http, nullptr);
  ASSERT_TRUE(http->client.UseCache());
  EXPECT_TRUE(SerialReadReachesTheController());
  // The second read of the same value is answered from the cache.
  EXPECT_FALSE(SerialReadReachesTheController());

  EXPECT_EQ(DriverOperation().Cache.Set(false), 0);
  EXPECT_FALSE(http->client.UseCache());
  EXPECT_TRUE(SerialReadReachesTheController());
  // With the cache off, every read reaches the controller.
  EXPECT_TRUE(SerialReadReachesTheController());

  // Turned on again, the cache starts empty.
  EXPECT_EQ(DriverOperation().Cache.Set(true), 0);
  EXPECT_TRUE(SerialReadReachesTheController());
  // Turning the cache back on starts it empty, so one read reaches the controller and the next is
  // cached.
  EXPECT_FALSE(SerialReadReachesTheController());
  bool cache = false;
  EXPECT_EQ(DriverOperation().get_Cache(&cache), 0);
  EXPECT_TRUE(cache);
}

TEST_F(DriverOperationTest, CacheBeforeTheFirstInitializeOnlyChangesTheOption) {
  SKIP_OVER_DDS("the response cache");
  // Before the first Initialize there is no transport, so put_Cache only records the option.
  EXPECT_EQ(platform->clientManager, nullptr);
  EXPECT_EQ(DriverOperation().put_Cache(false), 0);
  EXPECT_FALSE(platform->options.cache);
  EXPECT_EQ(platform->clientManager, nullptr);
}

}  // namespace
}  // namespace inherent_test

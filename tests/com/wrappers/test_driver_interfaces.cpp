// The driver's COM objects end to end: calls through their interfaces pass the entries, the
// wrapper engine and the bodies, and reach the controller stand-in with the same requests as the
// implementation layer's own tests; forwarded IVI calls and simulated nested calls leave their
// nested trace records.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "tests/com/wrappers/driver_fixture.h"
#include "tests/com/wrappers/trace_text.h"

using namespace driver_test;
using framework_test::TakePostedError;
using wrapper_test::Normalised;
using wrapper_test::ReadFile;
namespace fs = std::filesystem;

namespace {

// The result a gated member returns when the device's model is not one the driver supports; both
// traced tests below compare against it by value.
constexpr HRESULT kModelNotSupported = static_cast<HRESULT>(0x80044013);
// The prefix RequestsTo puts before each member path; requests to other nodes, such as the common
// model node that the traced test sets, never match it.
constexpr char kPlatform[] = "card/slot0_1/platform_1_3/";

// Queries object for iid and hands back the new reference in a ComPtr; a failed query is only a
// non-fatal expectation failure, so the test goes on with an empty pointer.
template <class Interface>
ComPtr<Interface> Own(IUnknown* object, REFIID iid) {
  ComPtr<Interface> result;
  // ReceiveVoid gives QueryInterface the void** it needs while the ComPtr keeps ownership of the
  // reference it returns.
  EXPECT_EQ(object->QueryInterface(iid, result.ReceiveVoid()), S_OK);
  return result;
}

// Adds request filtering over the sim that DriverTest provides, so each test checks exactly which
// node a call reached and with which method.
class DriverInterfaces : public DriverTest {
 protected:
  // The requests of one method to one member path below the platform node.
  std::vector<SimRequest> RequestsTo(const std::string& method, const std::string& member) {
    // Paths are compared whole, so a member such as "alarms/ALARM0/enabled" never also matches a
    // longer path below it.
    std::vector<SimRequest> found;
    for (const SimRequest& request : sim.Requests())
      if (request.method == method && request.path == kPlatform + member)
        found.push_back(request);
    return found;
  }
};

TEST_F(DriverInterfaces, AlarmEnabledIsWrittenAsABooleanToTheAlarmNodeAndReadBack) {
  // Streaming the posted error's description makes a failed Initialize show the driver's own
  // message.
  ASSERT_EQ(Initialize(), S_OK) << TakePostedError().description;
  ComPtr<IQuarnPlatformAlarm> alarm;
  ASSERT_EQ(driver->get_Alarm(alarm.Receive()), S_OK);
  ASSERT_EQ(alarm->put_Enabled(VARIANT_TRUE), S_OK) << TakePostedError().description;
  // Exactly one PUT must reach the alarm node, whose body sim decoded as a pakt boolean true.
  const std::vector<SimRequest> puts = RequestsTo("PUT", "alarms/ALARM0/enabled");
  ASSERT_EQ(puts.size(), 1u);
  ASSERT_TRUE(puts[0].bodyDecoded);
  EXPECT_EQ(puts[0].value.GetType(), pakt::Type::Boolean);
  EXPECT_TRUE(puts[0].value.AsBool());

  // Starting from VARIANT_FALSE means only a value the getter wrote can make the check pass.
  VARIANT_BOOL enabled = VARIANT_FALSE;
  ASSERT_EQ(alarm->get_Enabled(&enabled), S_OK);
  EXPECT_EQ(enabled, VARIANT_TRUE);
  // The read costs its own GET, so the getter fetches from the node rather than answering from
  // what the put left behind.
  EXPECT_EQ(RequestsTo("GET", "alarms/ALARM0/enabled").size(), 1u);
  // A successful sequence must leave no error object posted.
  EXPECT_FALSE(TakePostedError().present);
}

TEST_F(DriverInterfaces, IviMembersForwardToTheDriverSpecificOnesOnTheSameObject) {
  ASSERT_EQ(Initialize(), S_OK) << TakePostedError().description;
  // An arm source's detection, through its IVI interface.
  auto sources = Own<IIviLxiSyncArmSources>(driver.Get(), IID_IIviLxiSyncArmSources);
  ComPtr<IIviLxiSyncArmSource> source;
  Bstr name("LAN1");
  ASSERT_EQ(sources->get_Item(name.Get(), source.Receive()), S_OK);
  // Detection 0 lies inside the IVI enumeration and lands as one PUT on the driver-specific
  // detection node.
  ASSERT_EQ(source->put_Detection(0), S_OK) << TakePostedError().description;
  ASSERT_EQ(RequestsTo("PUT", "arm/sources/LAN1/detection").size(), 1u);
  // An IVI value outside its enumeration is refused by the IVI body before the wrapper of the
  // driver-specific member is called.
  EXPECT_EQ(source->put_Detection(9), static_cast<HRESULT>(0x80047010));
  // Still one request, so the refused value never reached sim.
  EXPECT_EQ(RequestsTo("PUT", "arm/sources/LAN1/detection").size(), 1u);
  // Discards the refusal's error object so it cannot be taken by a later check.
  TakePostedError();

  // The event log's Enabled, through the root's IVI interface.
  auto log = Own<IIviLxiSyncEventLog>(driver.Get(), IID_IIviLxiSyncEventLog);
  VARIANT_BOOL enabled = VARIANT_FALSE;
  ASSERT_EQ(log->get_Enabled(&enabled), S_OK);
  // The value arrives through exactly one GET of the event log node.
  EXPECT_EQ(enabled, VARIANT_TRUE);
  EXPECT_EQ(RequestsTo("GET", "event_log/enabled").size(), 1u);
}

// Runs the driver with tracing into a fresh directory per test, so Records reads back only the
// file this test wrote.
class TracedDriver : public DriverInterfaces {
 protected:
  void SetUp() override {
    DriverInterfaces::SetUp();
    // Process id and test name keep concurrent runs and successive tests from sharing a directory.
    dir = fs::temp_directory_path() / ("quarn-wrapper-trace-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clearing first removes files left by a run that ended before its TearDown.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    DriverInterfaces::TearDown();
    fs::remove_all(dir);
  }
  // more goes in front, so callers pass other options with their own trailing separator, as
  // "Simulate=true, ".
  std::string Options(const std::string& more = "") const {
    return more + "DriverSetup=Trace=true, TraceName=" + (dir / "calls").string();
  }
  // The one trace file the driver wrote, once Close ended it.
  std::string Records() {
    // Close ends the trace file, so Records belongs after the last traced call and is called once
    // per test; Close's own record is the last in the file.
    EXPECT_EQ(driver->Close(), S_OK);
    std::string text;
    // Takes the text of the .xml file found in the directory; the test expects exactly one.
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".xml") text = ReadFile(entry.path());
    // The expected texts carry "*" where times, thread ids and timestamps stand, which vary from
    // run to run.
    return Normalised(text);
  }

  fs::path dir;
};

TEST_F(TracedDriver, AForwardedCallOfAPxieModelLeavesTheInnerRecordInsideTheOuter) {
  // Setting the model before Initialize makes every gated member refuse for the whole test.
  sim.SetValue("card/slot0_1/common/model", pakt::Object("HQ-7614"));
  ASSERT_EQ(Initialize(Options()), S_OK) << TakePostedError().description;
  auto trigger = Own<IIviLxiSyncTrigger>(driver.Get(), IID_IIviLxiSyncTrigger);
  Bstr source;
  // The IVI getter forwards to the driver-specific one, whose gate refuses the call.
  EXPECT_EQ(trigger->get_TriggerSource(source.Receive()), kModelNotSupported);
  // The posted error names the inner, driver-specific interface rather than the IVI one the caller
  // used.
  EXPECT_EQ(TakePostedError().iid, IID_IQuarnPlatformTrigger);
  ComPtr<IQuarnPlatformAlarm> alarm;
  ASSERT_EQ(driver->get_Alarm(alarm.Receive()), S_OK);
  // Called directly, the driver-specific member is refused too, leaving a single record with
  // nothing nested.
  EXPECT_EQ(alarm->put_RepeatCount(3), kModelNotSupported);

  // The common tail of each refusal message, closing its HRESULT element.
  const std::string gated = "is not a model supported by this driver.\"/>\r\n";
  // The outer IVI record encloses the inner one, each with its own out parameter and HRESULT;
  // get_Alarm succeeds on the gated model, and Close is recorded last.
  EXPECT_EQ(Records(),
            "<?xml version=\"1.0\"?>\r\n"
            "<TraceRecords>\r\n"
            "\t<Method Name=\"get_TriggerSource\" Interface=\"IIviLxiSyncTrigger\" "
            "StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
            "\t\t<Method Name=\"get_TriggerSource\" Interface=\"IQuarnPlatformTrigger\" "
            "StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
            "\t\t\t<Parameter Name=\"val\" Direction=\"Out\" Value=\"\" DataType=\"String\"/>\r\n"
            "\t\t\t<HRESULT Value=\"0x80044013\" Message=\"QuarnPlatform: The device at the "
            "specified slot (get_TriggerSource) " + gated +
            "\t\t\t<Execution ExecutionTime=\"*\"/>\r\n"
            "\t\t</Method>\r\n"
            "\t\t<Parameter Name=\"val\" Direction=\"Out\" Value=\"\" DataType=\"String\"/>\r\n"
            "\t\t<HRESULT Value=\"0x80044013\" Message=\"QuarnPlatform: The device at the "
            "specified slot (get_TriggerSource) " + gated +
            "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
            "\t</Method>\r\n"
            "\t<Method Name=\"get_Alarm\" Interface=\"IQuarnPlatform\" StartTime=\"*\" "
            "Thread=\"*\" Timestamp=\"*\">\r\n"
            "\t\t<Parameter Name=\"val\" Direction=\"Out\" Value=\"(interface)\" "
            "DataType=\"IUnknown\"/>\r\n"
            "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
            "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
            "\t</Method>\r\n"
            "\t<Method Name=\"put_RepeatCount\" Interface=\"IQuarnPlatformAlarm\" StartTime=\"*\" "
            "Thread=\"*\" Timestamp=\"*\">\r\n"
            "\t\t<Parameter Name=\"val\" Direction=\"In\" Value=\"3\" DataType=\"Int32\"/>\r\n"
            "\t\t<HRESULT Value=\"0x80044013\" Message=\"QuarnPlatform: The device at the "
            "specified slot (put_RepeatCount) " + gated +
            "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
            "\t</Method>\r\n"
            "\t<Method Name=\"Close\" Interface=\"IIviDriver\" StartTime=\"*\" Thread=\"*\" "
            "Timestamp=\"*\">\r\n"
            "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
            "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
            "\t</Method>\r\n"
            "</TraceRecords>\r\n");
}

TEST_F(TracedDriver, ASimulatedAlarmConfigureRunsItsFivePutsAsNestedCalls) {
  // Simulation keeps every call away from sim, which the final check confirms.
  ASSERT_EQ(Initialize(Options("Simulate=true, ")), S_OK) << TakePostedError().description;
  ComPtr<IQuarnPlatformAlarm> alarm;
  ASSERT_EQ(driver->get_Alarm(alarm.Receive()), S_OK);
  // The getters below read period 2.0, repeat count 4 and enabled true back from Configure's
  // third, fifth and first arguments.
  ASSERT_EQ(alarm->Configure(VARIANT_TRUE, 10.0, 0.5, 2.0, 4), S_OK);
  double period = 0;
  LONG repeat = 0;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  EXPECT_EQ(alarm->get_Period(&period), S_OK);
  EXPECT_EQ(alarm->get_RepeatCount(&repeat), S_OK);
  EXPECT_EQ(alarm->get_Enabled(&enabled), S_OK);
  EXPECT_EQ(period, 2.0);
  EXPECT_EQ(repeat, 4);
  EXPECT_EQ(enabled, VARIANT_TRUE);

  const std::string text = Records();
  const size_t configure = text.find("<Method Name=\"Configure\"");
  // A closing tag at one tab after a line break is the end of a top-level record, so this finds
  // the end of Configure's own record, not of any nested one.
  const size_t end = text.find("\r\n\t</Method>", configure);
  ASSERT_NE(configure, std::string::npos) << text;
  // The five puts nest inside Configure's record, each with the value it stored.
  const std::string inner = text.substr(configure, end - configure);
  std::vector<std::string> puts;
  // Two leading tabs match only records directly inside a top-level record; the range already
  // excludes the later getters.
  static const std::regex put("\t\t<Method Name=\"(put_\\w+)\" Interface=\"IQuarnPlatformAlarm\"");
  for (std::sregex_iterator it(inner.begin(), inner.end(), put), done; it != done; ++it)
    puts.push_back((*it)[1]);
  // Five matches, and each name exactly once, so no put is missing or repeated.
  EXPECT_EQ(puts.size(), 5u) << inner;
  for (const char* member :
       {"put_TimeSeconds", "put_TimeFraction", "put_Period", "put_RepeatCount", "put_Enabled"})
    EXPECT_EQ(std::count(puts.begin(), puts.end(), member), 1) << member << "\n" << inner;
  EXPECT_TRUE(sim.Requests().empty());
}

TEST_F(DriverInterfaces, ASimulatedDisableAllSwitchesEveryEventOffThroughItsOwnWrapper) {
  ASSERT_EQ(Initialize("Simulate=true"), S_OK) << TakePostedError().description;
  ComPtr<IQuarnPlatformEvents> events;
  ASSERT_EQ(driver->get_Events(events.Receive()), S_OK);
  LONG count = 0;
  ASSERT_EQ(events->get_Count(&count), S_OK);
  // At least two events are needed for the check that items[0] and items[1] keep separate values.
  ASSERT_GT(count, 1);
  std::vector<ComPtr<IQuarnPlatformEvent>> items;
  // Names come by 1-based index, and each event is then looked up by its name.
  for (LONG i = 1; i <= count; ++i) {
    Bstr name;
    ASSERT_EQ(events->get_Name(i, name.Receive()), S_OK);
    ComPtr<IQuarnPlatformEvent> item;
    ASSERT_EQ(events->get_Item(name.Get(), item.Receive()), S_OK);
    // Every event starts at drive mode 0, so the mode 1 that DisableAll leaves is visible.
    ASSERT_EQ(item->put_DriveMode(static_cast<QuarnPlatformEventDriveModeEnum>(0)), S_OK);
    items.push_back(item);
  }
  // Each event keeps its own values.
  Bstr source("EXT"), other;
  ASSERT_EQ(items[0]->put_Source(source.Get()), S_OK);
  ASSERT_EQ(items[1]->get_Source(other.Receive()), S_OK);
  // The second event still answers "off" after the first one's source was set to EXT.
  EXPECT_EQ(other.Utf8(), "off");

  ASSERT_EQ(events->DisableAll(), S_OK);
  for (const auto& item : items) {
    QuarnPlatformEventDriveModeEnum mode{};
    ASSERT_EQ(item->get_DriveMode(&mode), S_OK);
    // Every event reads mode 1 after DisableAll.
    EXPECT_EQ(static_cast<int>(mode), 1);
  }
  // Also through the IVI interface, which forwards to the same wrapper.
  auto ivi = Own<IIviLxiSyncEvents>(driver.Get(), IID_IIviLxiSyncEvents);
  EXPECT_EQ(ivi->DisableAll(), S_OK);
  // Both DisableAll calls ran simulated, so no request reached sim.
  EXPECT_TRUE(sim.Requests().empty());
}

TEST_F(DriverInterfaces, ASimulatedEventConfigureAnswersOkAndLeavesTheEventsValuesAlone) {
  ASSERT_EQ(Initialize("Simulate=true"), S_OK) << TakePostedError().description;
  ComPtr<IQuarnPlatformEvents> events;
  ASSERT_EQ(driver->get_Events(events.Receive()), S_OK);
  Bstr name;
  ASSERT_EQ(events->get_Name(1, name.Receive()), S_OK);
  ComPtr<IQuarnPlatformEvent> item;
  ASSERT_EQ(events->get_Item(name.Get(), item.Receive()), S_OK);
  Bstr pxi3("PXI3"), lan0("LAN0");
  // Configure answers S_OK, yet every value read below differs from the argument it was given.
  ASSERT_EQ(item->Configure(static_cast<QuarnPlatformEventDriveModeEnum>(0), pxi3.Get(),
                             lan0.Get(), static_cast<QuarnPlatformSourceSlopeEnum>(1)),
            S_OK);
  Bstr source, destination;
  QuarnPlatformSourceSlopeEnum slope{};
  QuarnPlatformEventDriveModeEnum mode{};
  ASSERT_EQ(item->get_Source(source.Receive()), S_OK);
  ASSERT_EQ(item->get_DestinationPath(destination.Receive()), S_OK);
  ASSERT_EQ(item->get_Slope(&slope), S_OK);
  ASSERT_EQ(item->get_DriveMode(&mode), S_OK);
  EXPECT_EQ(source.Utf8(), "off");
  EXPECT_EQ(destination.Utf8(), "");
  EXPECT_EQ(static_cast<int>(slope), 0);
  EXPECT_EQ(static_cast<int>(mode), 1);
  // Simulated, nothing reached sim.
  EXPECT_TRUE(sim.Requests().empty());
}

}  // namespace

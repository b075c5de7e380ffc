// The wrapper engine on small test objects: the order of its checks and what each leaves
// behind (result, error object, trace record, body call), simulated answers and stores, nested
// calls, detached objects, and the trace of a call sequence.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/com/wrappers/engine_fixture.h"

using namespace engine_test;
using framework_test::PostedError;
using framework_test::TakePostedError;

namespace {

// Results of the engine's own refusals; the tests compare them by value.
constexpr HRESULT kNotInitialized = static_cast<HRESULT>(0x8004701D);
constexpr HRESULT kNullPointer = static_cast<HRESULT>(0x80047058);
constexpr HRESULT kModelNotSupported = static_cast<HRESULT>(0x80044013);
constexpr HRESULT kMethodNotSupported = static_cast<HRESULT>(0x80047011);
constexpr HRESULT kPropertyNotSupported = static_cast<HRESULT>(0x80047012);

// One row of the engine's check order: the state to set up, the call to make, and what the call
// must leave behind.
struct ProtocolCase {
  // Also the instantiated test's name through the generator below, so each must be a valid
  // identifier and unique in the table.
  const char* name;
  // "off" (never initialised), "on", "simulating", "PXIe" (a model of that family),
  // "PXIe simulating"
  const char* state;
  const char* method;  // the method literal its record carries
  // Makes one wrapped call on the fixture's driver and returns its HRESULT.
  std::function<HRESULT(EngineDriver*)> call;
  HRESULT result;
  // The bodies that must have run, as Bodies() lists them; unsupported members list
  // "MethodNotSupported" or "PropertyNotSupported".
  std::vector<std::string> bodies;
  // How many trace records carry the method literal; a refusal of the initialisation or null check
  // leaves none.
  size_t records;
  const char* error;  // the posted description, "" for none
};

// Read together, the rows give the order of checks: initialisation first (navigation getters skip
// it), then null outputs, then the model gate, then simulation, then the body.
const ProtocolCase kProtocolCases[] = {
    {"CloseBeforeInitializeReportsNotInitializedUntraced", "off", "Close",
     [](EngineDriver* d) { return Wrap<ComMethod::IIviDriver_Close>(d); }, kNotInitialized, {}, 0,
     "QuarnPlatform: A connection to the instrument has not been established."},
    {"NavigationGetterSkipsTheInitCheck", "off", "get_Arm",
     [](EngineDriver* d) {
       // Only gives the output a non-null starting value, so this row differs from the null-output
       // row below in that pointer alone.
       IQuarnPlatformArm* arm = reinterpret_cast<IQuarnPlatformArm*>(d);
       return Wrap<ComMethod::IQuarnPlatform_get_Arm>(d, &arm);
     },
     S_OK, {"IQuarnPlatform_get_Arm"}, 1, ""},
    {"NullOutputOfANavigationGetterIsRefusedBeforeInitialize", "off", "get_Arm",
     [](EngineDriver* d) {
       // Even before Initialize, a navigation getter refuses a null output, with no record.
       return Wrap<ComMethod::IQuarnPlatform_get_Arm>(d, static_cast<IQuarnPlatformArm**>(nullptr));
     },
     kNullPointer, {}, 0,
     "QuarnPlatform: Null pointer passed for method 'get_Arm', parameter 'val'."},
    {"InitCheckComesBeforeTheNullCheck", "off", "get_Enabled",
     [](EngineDriver* d) {
       return Wrap<ComMethod::IQuarnPlatformAlarm_get_Enabled>(d,
                                                               static_cast<VARIANT_BOOL*>(nullptr));
     },
     kNotInitialized, {}, 0,
     "QuarnPlatform: A connection to the instrument has not been established."},
    {"FirstNullInOutNamesErrorCode", "on", "ErrorQuery",
     [](EngineDriver* d) {
       // Only the first output is null, so the description names ErrorCode; the next row swaps
       // which one is null.
       BSTR message = nullptr;
       return Wrap<ComMethod::IIviDriverUtility_ErrorQuery>(d, static_cast<LONG*>(nullptr),
                                                            &message);
     },
     kNullPointer, {}, 0,
     "QuarnPlatform: Null pointer passed for method 'ErrorQuery', parameter 'ErrorCode'."},
    {"SecondNullInOutNamesErrorMessage", "on", "ErrorQuery",
     [](EngineDriver* d) {
       LONG code = 0;
       return Wrap<ComMethod::IIviDriverUtility_ErrorQuery>(d, &code, static_cast<BSTR*>(nullptr));
     },
     kNullPointer, {}, 0,
     "QuarnPlatform: Null pointer passed for method 'ErrorQuery', parameter 'ErrorMessage'."},
    {"SecondNullOutputOfGetSystemTimeNamesTimeFractional", "on", "GetSystemTime",
     [](EngineDriver* d) {
       // Only the second output is null, so the description names TimeFractional.
       DOUBLE seconds = -1;
       return Wrap<ComMethod::IQuarnPlatformTime_GetSystemTime>(d, &seconds,
                                                                static_cast<DOUBLE*>(nullptr));
     },
     kNullPointer, {}, 0,
     "QuarnPlatform: Null pointer passed for method 'GetSystemTime', parameter 'TimeFractional'."},
    {"GatedGetOfAPxieModelIsRefusedTracedWithoutBody", "PXIe", "get_Enabled",
     [](EngineDriver* d) {
       // The "PXIe" state initialises with model HQ-7614, which the gate refuses: one record, no
       // body.
       VARIANT_BOOL value = VARIANT_TRUE;
       return Wrap<ComMethod::IQuarnPlatformAlarm_get_Enabled>(d, &value);
     },
     kModelNotSupported, {}, 1,
     "QuarnPlatform: The device at the specified slot (get_Enabled) is not a model supported by "
     "this driver."},
    {"GateComesBeforeTheSimulation", "PXIe simulating", "put_Enabled",
     [](EngineDriver* d) { return Wrap<ComMethod::IQuarnPlatformAlarm_put_Enabled>(d, VARIANT_TRUE); },
     kModelNotSupported, {}, 1,
     "QuarnPlatform: The device at the specified slot (put_Enabled) is not a model supported by "
     "this driver."},
    {"UngatedMemberServesAPxieModel", "PXIe", "get_Initialized",
     [](EngineDriver* d) {
       // get_Initialized is not gated, so its body runs; the count of 2 includes the
       // get_Initialized record that each trace ends with.
       VARIANT_BOOL value;
       return Wrap<ComMethod::IIviDriver_get_Initialized>(d, &value);
     },
     S_OK, {"IIviDriver_get_Initialized"}, 2 /* and the closing call's */, ""},
    {"SimulatedGetAnswersWithoutItsBody", "simulating", "get_Enabled",
     [](EngineDriver* d) {
       // A simulated getter answers from its store and never calls its body.
       VARIANT_BOOL value = VARIANT_TRUE;
       return Wrap<ComMethod::IQuarnPlatformAlarm_get_Enabled>(d, &value);
     },
     S_OK, {}, 1, ""},
    {"MemberWithoutSimulationReachesItsBodyWhileSimulating", "simulating", "get_Arm",
     [](EngineDriver* d) {
       // get_Arm has no simulated answer, so it reaches its body while simulating.
       IQuarnPlatformArm* arm = nullptr;
       return Wrap<ComMethod::IQuarnPlatform_get_Arm>(d, &arm);
     },
     S_OK, {"IQuarnPlatform_get_Arm"}, 1, ""},
    {"BodyFailurePassesUnchanged", "on", "put_Enabled",
     [](EngineDriver* d) {
       // d->result is what the test body returns; the engine passes E_ACCESSDENIED on and posts no
       // error object.
       d->result = E_ACCESSDENIED;
       return Wrap<ComMethod::IQuarnPlatformAlarm_put_Enabled>(d, VARIANT_FALSE);
     },
     E_ACCESSDENIED, {"IQuarnPlatformAlarm_put_Enabled"}, 1, ""},
    {"UnsupportedMethodAnswersWithoutErrorObject", "on", "Add",
     [](EngineDriver* d) {
       // Add is unsupported: one record, a "MethodNotSupported" body entry, and
       // kMethodNotSupported with no error object.
       Bstr name("ALARM0");
       return Wrap<ComMethod::IIviLxiSyncTriggerAlarms_Add>(d, name.Get());
     },
     kMethodNotSupported, {"MethodNotSupported"}, 1, ""},
    {"UnsupportedPropertyAnswersWithoutErrorObject", "on", "put_TriggerCount",
     [](EngineDriver* d) { return Wrap<ComMethod::IIviLxiSyncTrigger_put_TriggerCount>(d, 3); },
     kPropertyNotSupported, {"PropertyNotSupported"}, 1, ""},
};

// Makes gtest print a failing row by its name instead of its raw bytes.
void PrintTo(const ProtocolCase& c, std::ostream* out) { *out << c.name; }

class Protocol : public EngineTest, public ::testing::WithParamInterface<ProtocolCase> {};

TEST_P(Protocol, LeavesTheResultErrorRecordAndBodyCallOfItsStep) {
  const ProtocolCase& c = GetParam();
  const std::string state = c.state;
  // "off" rows never initialise, so the initialisation check is reached.
  if (state != "off") {
    // The state words choose simulation and model: any state containing PXIe gets HQ-7614, every
    // other one HQ-7730.
    Initialize(state.find("simulating") != std::string::npos,
               state.find("PXIe") != std::string::npos ? "HQ-7614" : "HQ-7730");
  }
  // A stale error object from an earlier call never survives a call that succeeds.
  ASSERT_EQ(driver->ReportError(MessageId::InvalidValue, {"1", "m", "p"}),
            static_cast<HRESULT>(0x80047010));

  EXPECT_EQ(c.call(driver.Get()), c.result);

  PostedError posted = TakePostedError();
  // An empty expected description means no error object may be present.
  EXPECT_EQ(posted.present, *c.error != '\0');
  EXPECT_EQ(posted.description, c.error);
  EXPECT_EQ(Bodies(), c.bodies);
  // Every body that ran held the node lock and saw the row's method as the innermost call.
  for (const BodyCall& call : driver->calls) {
    EXPECT_TRUE(call.lockHeld);
    EXPECT_EQ(call.innermostMethod, c.method);
  }
  EXPECT_EQ(RecordsOf(c.method), c.records);
}

// Each instantiation is named after its row's name field.
INSTANTIATE_TEST_SUITE_P(Steps, Protocol, ::testing::ValuesIn(kProtocolCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(EngineTest, OutputsAreEmptiedBeforeTheBodyAndInOutValuesKept) {
  Initialize();
  LONG code = 42;
  Bstr message("left by the caller");
  EXPECT_EQ(Wrap<ComMethod::IIviDriverUtility_ErrorQuery>(driver.Get(), &code, message.Receive()),
            S_OK);
  // Receive() freed the text, so the body sees the null it left; an [in,out] long keeps its value.
  EXPECT_EQ(driver->seenCode, 42);

  // An unsupported get leaves the emptied value, not what the caller had.
  LONG count = 9;
  EXPECT_EQ(Wrap<ComMethod::IIviLxiSyncTrigger_get_TriggerCount>(driver.Get(), &count),
            kPropertyNotSupported);
  EXPECT_EQ(count, 0);

  // The body saw the caller's 5.0 and wrote 1.0e9 back into seconds.
  double seconds = 5.0, fraction = 0.5;
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformTime_GetSystemTime>(driver.Get(), &seconds, &fraction),
            S_OK);
  EXPECT_EQ(driver->seenSeconds, 5.0);
  EXPECT_EQ(seconds, 1.0e9);
}

TEST_F(EngineTest, CachedValuesStartAtTheRowDefaultAndKeepWhatWasPutUnchecked) {
  Initialize(/*simulate=*/true);
  EngineDriver* d = driver.Get();
  // Starting TRUE shows that the FALSE returned is the row's default, not the caller's value.
  VARIANT_BOOL enabled = VARIANT_TRUE;
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformAlarm_get_Enabled>(d, &enabled), S_OK);
  EXPECT_EQ(enabled, VARIANT_FALSE);

  // Enumerations are stored unchecked, under the member's qualified name.
  QuarnPlatformEventLogOverflowModeEnum mode{};
  // 1000 is this row's default; the 7 put next is stored and returned as given.
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformEventLog_get_OverflowMode>(d, &mode), S_OK);
  EXPECT_EQ(static_cast<int>(mode), 1000);
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformEventLog_put_OverflowMode>(
                d, static_cast<QuarnPlatformEventLogOverflowModeEnum>(7)),
            S_OK);
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformEventLog_get_OverflowMode>(d, &mode), S_OK);
  EXPECT_EQ(static_cast<int>(mode), 7);
  // The cache key is "Interface.Member", and the entry is valid once a value was put.
  EXPECT_TRUE(d->GetCacheEntry<QuarnPlatformEventLogOverflowModeEnum>(
                   "IQuarnPlatformEventLog.OverflowMode")->IsValid());

  // A text default is a new empty string; a stored text comes back as a new copy each time; a
  // stored null stays null.
  Bstr first, second;
  // Reading an unset text gives a newly allocated empty string, not null.
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformTrigger_get_TriggerSource>(d, first.Receive()), S_OK);
  ASSERT_NE(first.Get(), nullptr);
  EXPECT_EQ(first.Utf8(), "");
  Bstr put("EXT");
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformTrigger_put_TriggerSource>(d, put.Get()), S_OK);
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformTrigger_get_TriggerSource>(d, first.Receive()), S_OK);
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformTrigger_get_TriggerSource>(d, second.Receive()), S_OK);
  EXPECT_EQ(first.Utf8(), "EXT");
  // Each read returns its own allocation, distinct from the stored put string, so every caller
  // frees only its own copy.
  EXPECT_NE(first.Get(), second.Get());
  EXPECT_NE(first.Get(), put.Get());
  // A null BSTR put is stored as null and read back as null, not as an empty string.
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformTrigger_put_TriggerSource>(d, BSTR{}), S_OK);
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformTrigger_get_TriggerSource>(d, first.Receive()), S_OK);
  EXPECT_EQ(first.Get(), nullptr);

  // The driver's attribute invalidation brings the defaults back.
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformEventLog_put_OverflowMode>(
                d, static_cast<QuarnPlatformEventLogOverflowModeEnum>(1001)),
            S_OK);
  // InvalidateAttributes drops the stored 1001, so the next read gives the default 1000 again.
  d->InvalidateAttributes();
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformEventLog_get_OverflowMode>(d, &mode), S_OK);
  EXPECT_EQ(static_cast<int>(mode), 1000);
  // Everything ran simulated, so no body was called.
  EXPECT_TRUE(d->calls.empty());
}

TEST_F(EngineTest, ASimulatedTextThatMemoryCannotCopyEndsWithOutOfMemoryAndKeepsTheStoredOne) {
  Initialize(/*simulate=*/true);
  EngineDriver* d = driver.Get();
  Bstr stored("EXT");
  ASSERT_EQ(Wrap<ComMethod::IQuarnPlatformTrigger_put_TriggerSource>(d, stored.Get()), S_OK);
  {
    // Swaps the text allocator for one that returns null and puts SysAllocString back when the
    // block ends.
    struct FailingCopies {
      FailingCopies() {
        CacheEntryTraits<BSTR>::allocate = [](const OLECHAR*) -> BSTR { return nullptr; };
      }
      ~FailingCopies() { CacheEntryTraits<BSTR>::allocate = SysAllocString; }
    } failing;
    Bstr other("LAN0");
    // The put fails with E_OUTOFMEMORY and the stored EXT is kept.
    EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformTrigger_put_TriggerSource>(d, other.Get()),
              E_OUTOFMEMORY);
    Bstr out("caller's");
    EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformTrigger_get_TriggerSource>(d, out.Receive()),
              E_OUTOFMEMORY);
    // The failed get leaves the caller's output null, not its old text.
    EXPECT_EQ(out.Get(), nullptr);
  }
  Bstr kept;
  // With the allocator restored, the stored EXT is still there.
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformTrigger_get_TriggerSource>(d, kept.Receive()), S_OK);
  EXPECT_EQ(kept.Utf8(), "EXT");
  EXPECT_TRUE(d->calls.empty());
}

TEST_F(EngineTest, ConstantAndIgnoredRowsAnswerWithoutStoring) {
  Initialize(/*simulate=*/true);
  EngineDriver* d = driver.Get();
  Bstr lines("PXI1,PXI2");
  // Lines is ignored on put and answers an empty string on get while simulating.
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformArm_put_Lines>(d, lines.Get()), S_OK);
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformArm_get_Lines>(d, lines.Receive()), S_OK);
  ASSERT_NE(lines.Get(), nullptr);
  EXPECT_EQ(lines.Utf8(), "");

  Bstr sources;
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformEvents_get_ListOfSources>(d, sources.Receive()), S_OK);
  // ListOfSources answers this fixed list while simulating.
  EXPECT_EQ(sources.Utf8(), "0,1,EXT,PXI0,PXI1,PXI2,PXI3,PXI4,PXI5,PXI6,PXI7,1588");

  QuarnPlatformSystemTimeSourceEnum source{};
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformTime_get_SystemTimeSource>(d, &source), S_OK);
  // SystemTimeSource answers its row's fixed value, with no body call.
  EXPECT_EQ(static_cast<int>(source), 1002);
  EXPECT_TRUE(d->calls.empty());

  // The same object calls its bodies again as soon as it no longer simulates.
  d->Options().simulate = false;
  // With simulation off on the same object, the get reaches the body, which answers PXI0.
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformArm_get_Lines>(d, lines.Receive()), S_OK);
  EXPECT_EQ(lines.Utf8(), "PXI0");
}

TEST_F(EngineTest, AForwardedCallNestsItsContextRecordAndGate) {
  // Not simulating, model HQ-7614 makes the gate refuse the forwarded inner call.
  Initialize(/*simulate=*/false, "HQ-7614");
  Bstr source;
  EXPECT_EQ(Wrap<ComMethod::IIviLxiSyncTrigger_get_TriggerSource>(driver.Get(), source.Receive()),
            kModelNotSupported);
  PostedError posted = TakePostedError();
  // The error names the inner, driver-specific interface.
  EXPECT_EQ(posted.iid, IID_IQuarnPlatformTrigger);
  // Only one body ran, and its innermost call context was get_TriggerSource.
  ASSERT_EQ(driver->calls.size(), 1u);
  EXPECT_EQ(driver->calls[0].innermostMethod, "get_TriggerSource");
  // The call context stack is empty again once the nested call has returned.
  EXPECT_EQ(driver->GetCurrentCall(), nullptr);

  // Each trace ends with a get_Initialized record that the test itself never made.
  EXPECT_EQ(Records(),
            "<?xml version=\"1.0\"?>\r\n"
            "<TraceRecords>\r\n"
            "\t<Method Name=\"get_TriggerSource\" Interface=\"IIviLxiSyncTrigger\" "
            "StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
            "\t\t<Method Name=\"get_TriggerSource\" Interface=\"IQuarnPlatformTrigger\" "
            "StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
            "\t\t\t<Parameter Name=\"val\" Direction=\"Out\" Value=\"\" DataType=\"String\"/>\r\n"
            "\t\t\t<HRESULT Value=\"0x80044013\" Message=\"QuarnPlatform: The device at the "
            "specified slot (get_TriggerSource) is not a model supported by this driver.\"/>\r\n"
            "\t\t\t<Execution ExecutionTime=\"*\"/>\r\n"
            "\t\t</Method>\r\n"
            "\t\t<Parameter Name=\"val\" Direction=\"Out\" Value=\"\" DataType=\"String\"/>\r\n"
            "\t\t<HRESULT Value=\"0x80044013\" Message=\"QuarnPlatform: The device at the "
            "specified slot (get_TriggerSource) is not a model supported by this driver.\"/>\r\n"
            "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
            "\t</Method>\r\n"
            "\t<Method Name=\"get_Initialized\" Interface=\"IIviDriver\" StartTime=\"*\" "
            "Thread=\"*\" Timestamp=\"*\">\r\n"
            "\t\t<Parameter Name=\"val\" Direction=\"Out\" Value=\"true\" DataType=\"Boolean\"/>\r\n"
            "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
            "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
            "\t</Method>\r\n"
            "</TraceRecords>\r\n");
}

TEST_F(EngineTest, TheTraceOfACallSequenceShowsInputsOutputsAndResults) {
  Initialize();
  EngineDriver* d = driver.Get();
  Bstr name("ALARM0");
  VARIANT_BOOL enabled;
  LONG code = 3;
  Bstr message("x");
  // The body's E_ACCESSDENIED is recorded without a Message attribute, since no error object was
  // posted.
  d->result = E_ACCESSDENIED;
  Wrap<ComMethod::IQuarnPlatformAlarm_put_Enabled>(d, VARIANT_TRUE);
  d->result = S_OK;
  Wrap<ComMethod::IQuarnPlatformAlarm_get_Enabled>(d, &enabled);
  // Remove is unsupported; its record keeps the input and the result kMethodNotSupported.
  Wrap<ComMethod::IIviLxiSyncTriggerAlarms_Remove>(d, name.Get());
  // ErrorCode keeps the caller's 3 and ErrorMessage is recorded empty.
  Wrap<ComMethod::IIviDriverUtility_ErrorQuery>(d, &code, message.Receive());
  // The null output is refused before tracing, so it leaves no record.
  Wrap<ComMethod::IQuarnPlatformAlarm_get_Enabled>(d, static_cast<VARIANT_BOOL*>(nullptr));
  EXPECT_EQ(Records(),
            "<?xml version=\"1.0\"?>\r\n"
            "<TraceRecords>\r\n"
            "\t<Method Name=\"put_Enabled\" Interface=\"IQuarnPlatformAlarm\" StartTime=\"*\" "
            "Thread=\"*\" Timestamp=\"*\">\r\n"
            "\t\t<Parameter Name=\"val\" Direction=\"In\" Value=\"true\" DataType=\"Boolean\"/>\r\n"
            "\t\t<HRESULT Value=\"0x80070005\"/>\r\n"
            "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
            "\t</Method>\r\n"
            "\t<Method Name=\"get_Enabled\" Interface=\"IQuarnPlatformAlarm\" StartTime=\"*\" "
            "Thread=\"*\" Timestamp=\"*\">\r\n"
            "\t\t<Parameter Name=\"val\" Direction=\"Out\" Value=\"true\" DataType=\"Boolean\"/>\r\n"
            "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
            "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
            "\t</Method>\r\n"
            "\t<Method Name=\"Remove\" Interface=\"IIviLxiSyncTriggerAlarms\" StartTime=\"*\" "
            "Thread=\"*\" Timestamp=\"*\">\r\n"
            "\t\t<Parameter Name=\"AlarmName\" Direction=\"In\" Value=\"ALARM0\" "
            "DataType=\"String\"/>\r\n"
            "\t\t<HRESULT Value=\"0x80047011\"/>\r\n"
            "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
            "\t</Method>\r\n"
            "\t<Method Name=\"ErrorQuery\" Interface=\"IIviDriverUtility\" StartTime=\"*\" "
            "Thread=\"*\" Timestamp=\"*\">\r\n"
            "\t\t<Parameter Name=\"ErrorCode\" Direction=\"Out\" Value=\"3\" DataType=\"Int32\"/>\r\n"
            "\t\t<Parameter Name=\"ErrorMessage\" Direction=\"Out\" Value=\"\" "
            "DataType=\"String\"/>\r\n"
            "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
            "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
            "\t</Method>\r\n"
            "\t<Method Name=\"get_Initialized\" Interface=\"IIviDriver\" StartTime=\"*\" "
            "Thread=\"*\" Timestamp=\"*\">\r\n"
            "\t\t<Parameter Name=\"val\" Direction=\"Out\" Value=\"true\" DataType=\"Boolean\"/>\r\n"
            "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
            "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
            "\t</Method>\r\n"
            "</TraceRecords>\r\n");
}

TEST_F(EngineTest, AnExceptionLeavingABodyBecomesTheCallsResultAfterTheCleanUp) {
  Initialize();
  // put_Period's body throws for these values; -1.0 ends as E_OUTOFMEMORY, 2e6 as E_FAIL.
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformAlarm_put_Period>(driver.Get(), -1.0), E_OUTOFMEMORY);
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformAlarm_put_Period>(driver.Get(), 2e6), E_FAIL);
  // The context is popped and the lock free again.
  EXPECT_EQ(driver->GetCurrentCall(), nullptr);
  bool free = false;
  // Trying from another thread shows that no thread still owns the lock; a try on the owning
  // thread itself could succeed.
  std::thread([&] {
    free = driver->NodeLock().try_lock();
    if (free) driver->NodeLock().unlock();
  }).join();
  EXPECT_TRUE(free);
  const std::string records = Records();
  // Both translated results appear in the trace as records.
  EXPECT_NE(records.find("<HRESULT Value=\"0x8007000E\"/>"), std::string::npos) << records;
  EXPECT_NE(records.find("<HRESULT Value=\"0x80004005\"/>"), std::string::npos) << records;
}

TEST_F(EngineTest, EachRepeatedCapabilityObjectKeepsItsOwnValuesAndLock) {
  Initialize(/*simulate=*/true);
  auto first = Make<EngineChild>();
  auto second = Make<EngineChild>();
  // Both children are attached to the same driver, yet each keeps its own store.
  framework_test::Attach(driver.Get(), driver.Get(), first.Get());
  framework_test::Attach(driver.Get(), driver.Get(), second.Get());

  VARIANT_BOOL value = VARIANT_FALSE;
  // first stores FALSE, while second still holds its default TRUE.
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformArmSource_put_Enabled>(first.Get(), VARIANT_FALSE), S_OK);
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformArmSource_get_Enabled>(first.Get(), &value), S_OK);
  EXPECT_EQ(value, VARIANT_FALSE);
  // Forwarded from the IVI member, the inner wrapper answers from the same object's store.
  EXPECT_EQ(Wrap<ComMethod::IIviLxiSyncArmSource_get_Enabled>(second.Get(), &value), S_OK);
  EXPECT_EQ(value, VARIANT_TRUE);
  // Simulated direct calls run no body; only second's IVI body ran, to forward.
  EXPECT_EQ(first->bodies, 0);
  EXPECT_EQ(second->bodies, 1);
  // The driver's invalidation reaches the children's stores.
  driver->InvalidateAttributes();
  EXPECT_EQ(Wrap<ComMethod::IQuarnPlatformArmSource_get_Enabled>(first.Get(), &value), S_OK);
  EXPECT_EQ(value, VARIANT_TRUE);
  // Four records: first's two direct gets, plus second's IVI get and the inner get it forwarded
  // to.
  EXPECT_EQ(RecordsOf("get_Enabled"), 4u);
  first->FinalRelease();
  second->FinalRelease();
}

TEST_F(EngineTest, ADetachedObjectAnswersNotInitializedWithoutReportOrRecordClearingTheLastError) {
  Initialize();
  auto child = Make<EngineChild>();  // never attached, as after Close
  VARIANT_BOOL value = VARIANT_TRUE;
  // One call with a valid output and one with a null output; both must give kNotInitialized, so
  // the detached check comes before the null check.
  const std::function<HRESULT()> calls[] = {
      [&] { return Wrap<ComMethod::IQuarnPlatformArmSource_get_Enabled>(child.Get(), &value); },
      [&] {
        return Wrap<ComMethod::IQuarnPlatformArmSource_get_Enabled>(
            child.Get(), static_cast<VARIANT_BOOL*>(nullptr));
      },
  };
  for (const auto& call : calls) {
    ASSERT_EQ(driver->ReportError(MessageId::InvalidValue, {"1", "m", "p"}),
              static_cast<HRESULT>(0x80047010));
    EXPECT_EQ(call(), kNotInitialized);
    // Nothing was reported, and the earlier, unrelated error object is gone as after any call.
    EXPECT_FALSE(TakePostedError().present);
  }
  // The detached refusal leaves the caller's TRUE untouched.
  EXPECT_EQ(value, VARIANT_TRUE);
  EXPECT_EQ(child->bodies, 0);
  // Neither call reached a body or left a record.
  EXPECT_EQ(RecordsOf("get_Enabled"), 0u);
}

}  // namespace

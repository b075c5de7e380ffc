// The root object without a controller: creation through COM, its constant identity, simulated
// sessions with their Initialize and Close rules, the failure paths of Initialize, the option
// string the implementation is handed, and the root's bodies that answer from the driver's own
// state while simulating.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "com/framework/method_trace.h"
#include "com/framework/module.h"
#include "com/typelib/type_library.h"
#include "platform/config_store.h"
#include "session/imp_platform_identity.h"
#include "session/internal_exception.h"
#include "tests/com/framework/root_fixture.h"

namespace {

using framework_test::TakePostedError;
using root_test::ErrorText;
using root_test::Initialize;
using root_test::MakeRoot;
using root_test::TestRoot;
using root_test::Text;

// No configuration store: the resource name is the descriptor.
class RootTest : public root_test::ComThreadTest {
 protected:
  // The type library stays loaded once used, so it is loaded here before the baseline is taken.
  // Its live objects then count as part of the baseline, and later leak checks compare against it.
  // TakePostedError clears any error the load left behind.
  void SetUp() override {
    ComThreadTest::SetUp();
    // The type library stays loaded once used; it is not the root's.
    ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadDriverTypeLib(library.Receive()), S_OK);
    TakePostedError();
    baseline = LiveComObjects();
  }
  int64_t baseline = 0;
};

// A created root counts as one live COM object, and while it lives DllCanUnloadNow answers
// S_FALSE.
TEST_F(RootTest, CoCreateInstanceMakesTheRootAndItsLastReleaseFreesIt) {
  ComPtr<IUnknown> root;
  ASSERT_EQ(CoCreateInstance(CLSID_QuarnPlatform, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             root.ReceiveVoid()),
            S_OK);
  EXPECT_EQ(LiveComObjects(), baseline + 1);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);

  ComPtr<ISupportErrorInfo> errors;
  ASSERT_EQ(root->QueryInterface(IID_ISupportErrorInfo, errors.ReceiveVoid()), S_OK);
  // Error info is claimed for the driver's own interfaces and refused for IUnknown.
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IIviLxiSyncArmAlarms), S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IQuarnPlatformTemperature2), S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IUnknown), S_FALSE);
  ComPtr<IProvideClassInfo2> classInfo;
  ASSERT_EQ(root->QueryInterface(IID_IProvideClassInfo2, classInfo.ReceiveVoid()), S_OK);
  ComPtr<ITypeInfo> type;
  EXPECT_EQ(classInfo->GetClassInfo(type.Receive()), S_OK);
  // The interface entries come with the wrappers.
  ComPtr<IUnknown> driver;
  EXPECT_EQ(root->QueryInterface(IID_IIviDriver, driver.ReceiveVoid()), E_NOINTERFACE);

  // Every reference obtained above is released before the root, so the root's last release returns
  // the count to the baseline and lets the DLL unload.
  type.Reset();
  classInfo.Reset();
  errors.Reset();
  root.Reset();
  EXPECT_EQ(LiveComObjects(), baseline);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// A root whose implementation object cannot be made.
template <bool kThrows>
class RootWithoutImplementation : public TestRoot {
 protected:
  // With kThrows the factory throws a QuarnException; otherwise it returns null, the other failure
  // Create has to handle.
  LibPlatform* MakeImplementation() override {
    if (kThrows) throw Harrowline::QuarnException(0x80044001, "The socket library did not start.");
    return nullptr;
  }
};

// A null implementation gives 0x80047056 and a null out pointer. A thrown QuarnException hands its
// own code and text to the caller. In neither case is an object left alive.
TEST_F(RootTest, ARootWhoseImplementationCannotBeMadeIsNotCreated) {
  ComObject<RootWithoutImplementation<false>>* none = nullptr;
  EXPECT_EQ(ComObject<RootWithoutImplementation<false>>::Create(&none),
            static_cast<HRESULT>(0x80047056));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(ErrorText(), "QuarnPlatform: Could not allocate necessary memory.");
  ComObject<RootWithoutImplementation<true>>* failed = nullptr;
  EXPECT_EQ(ComObject<RootWithoutImplementation<true>>::Create(&failed),
            static_cast<HRESULT>(0x80044001));
  EXPECT_EQ(ErrorText(), "QuarnPlatform: The socket library did not start.");
  EXPECT_EQ(LiveComObjects(), baseline);
}

// Identity strings are constants, answered before any Initialize, but the instrument model stays
// empty until a session exists.
TEST_F(RootTest, TheDriversIdentityIsThereBeforeAnyInitialize) {
  ComPtr<TestRoot> root = MakeRoot();
  using Getter = HRESULT (QuarnPlatform::*)(BSTR*);
  const std::pair<Getter, std::string> rows[] = {
      {&QuarnPlatform::IIviDriverIdentity_get_Identifier, "QuarnPlatform"},
      {&QuarnPlatform::IIviComponentIdentity_get_Revision, "1.16.0.0"},
      {&QuarnPlatform::IIviComponentIdentity_get_Vendor, kDriverVendorName},
      {&QuarnPlatform::IIviComponentIdentity_get_Description,
       "Platform driver for Pelk LxiSync and chassis-specific capabilities"},
      {&QuarnPlatform::IIviDriverIdentity_get_SupportedInstrumentModels,
       "HQ-7730,HQ-7730R,HQ-7614,JRW06,LB5511,LB5533,LB5533C,LB5522"},
      {&QuarnPlatform::IIviDriverIdentity_get_GroupCapabilities,
       "IviLxiSyncBase,IviLxiSyncTriggerAlarm,IviLxiSyncArmAlarm,IviLxiSyncEvent,"
       "IviLxiSyncEventLog,IviLxiSyncSyncTime"},
  };
  for (const auto& [get, expected] : rows) EXPECT_EQ(Text(root.Get(), get), expected);
  EXPECT_FALSE(root->IsInitialized());
  EXPECT_FALSE(root->IsSimulating());
  EXPECT_EQ(root->GetInstrumentModel(), "");
}

// A simulated session never initializes the implementation object. Its identity is vendor, serial
// "simulated", firmware "0.0" and the default model HQ-7730, and IdentityText joins these as
// vendor;serial;firmware;model.
TEST_F(RootTest, ASimulatedSessionMakesUpItsIdentityAndLeavesTheImplementationAlone) {
  ComPtr<TestRoot> root = MakeRoot();
  ASSERT_EQ(Initialize(root.Get(), "TCPIP0::nowhere::INSTR", "Simulate=true"), S_OK);
  bool implementationUp = true;
  root->Implementation()->Initialized.Get(&implementationUp);
  EXPECT_FALSE(implementationUp);

  VARIANT_BOOL initialized = VARIANT_FALSE;
  EXPECT_EQ(root->IIviDriver_get_Initialized(&initialized), S_OK);
  EXPECT_EQ(initialized, VARIANT_TRUE);
  EXPECT_EQ(Text(root.Get(), &QuarnPlatform::IIviDriverIdentity_get_InstrumentManufacturer),
            kDriverVendorName);
  EXPECT_EQ(Text(root.Get(), &QuarnPlatform::IIviDriverIdentity_get_InstrumentModel), "HQ-7730");
  EXPECT_EQ(Text(root.Get(), &QuarnPlatform::IIviDriverIdentity_get_InstrumentFirmwareRevision),
            "0.0");
  EXPECT_EQ(root->GetSerialNumber(), "simulated");
  EXPECT_EQ(root->IdentityText(), std::string(kDriverVendorName) + ";simulated;0.0;HQ-7730");
  EXPECT_EQ(Text(root.Get(), &QuarnPlatform::IIviDriverOperation_get_IoResourceDescriptor),
            "TCPIP0::nowhere::INSTR");
  EXPECT_EQ(Text(root.Get(), &QuarnPlatform::IIviDriverOperation_get_LogicalName), "");

  // Close calls nothing of an implementation that was never initialised, and Simulate stays.
  ASSERT_EQ(root->IIviDriver_Close(), S_OK);
  EXPECT_FALSE(root->IsInitialized());
  EXPECT_TRUE(root->IsSimulating());
  EXPECT_EQ(root->IIviDriver_get_Initialized(&initialized), S_OK);
  EXPECT_EQ(initialized, VARIANT_TRUE);
  // Close posts no error object.
  EXPECT_FALSE(TakePostedError().present);
}

// The fourth argument asks for an ID query. The key "model" is matched in any case, and LB5533C is
// in the supported list, so the query passes.
TEST_F(RootTest, ASimulatedModelIsTheDriverSetupModelAndIdQueryChecksIt) {
  ComPtr<TestRoot> root = MakeRoot();
  ASSERT_EQ(Initialize(root.Get(), "x", "Simulate=true, DriverSetup=model=LB5533C", true), S_OK);
  EXPECT_EQ(Text(root.Get(), &QuarnPlatform::IIviDriverIdentity_get_InstrumentModel), "LB5533C");
  ASSERT_EQ(root->IIviDriver_Close(), S_OK);
  // Without a Model the default model passes the query.
  ASSERT_EQ(Initialize(root.Get(), "x", "Simulate=true", true), S_OK);
  EXPECT_EQ(root->GetInstrumentModel(), "HQ-7730");
}

// `simulating` shows how far Initialize got. A failure while the option values are checked leaves
// Simulate off; a later failure, such as InterchangeCheck or the ID query, comes after
// Simulate=true was applied.
struct FailedInitialize {
  const char* name;
  const char* resource;  // null: a null BSTR
  const char* options;
  bool idQuery;
  uint32_t result;
  const char* description;
  bool simulating;  // IsSimulating afterwards
};

class RootInitializeFailure : public RootTest,
                              public ::testing::WithParamInterface<FailedInitialize> {};

// Calls IIviDriver_Initialize directly so a null BSTR can be passed. The third argument (reset) is
// off. RepCapCollections must be empty, meaning no tree was left behind.
TEST_P(RootInitializeFailure, AnswersTheMessageAndStaysUninitialized) {
  const FailedInitialize& row = GetParam();
  ComPtr<TestRoot> root = MakeRoot();
  Bstr resource, options(row.options);
  if (row.resource) resource = Bstr(row.resource);
  EXPECT_EQ(root->IIviDriver_Initialize(resource.Get(), row.idQuery ? VARIANT_TRUE : VARIANT_FALSE,
                                        VARIANT_FALSE, options.Get()),
            static_cast<HRESULT>(row.result));
  EXPECT_EQ(ErrorText(), row.description);
  EXPECT_FALSE(root->IsInitialized());
  EXPECT_EQ(root->IsSimulating(), row.simulating);
  EXPECT_TRUE(root->RepCapCollections().empty());
}

// "Simulate= " has a blank value that is trimmed to nothing and refused as an invalid value, while
// "Simulate=" with nothing after it is not a pair. A DriverSetup Trace value that is not a boolean
// fails before Simulate is applied.
INSTANTIATE_TEST_SUITE_P(
    Rows, RootInitializeFailure,
    ::testing::Values(
        FailedInitialize{"NullResourceName", nullptr, "Simulate=true", false, 0x80047010,
                         "QuarnPlatform: Invalid value '0' for method 'Initialize', parameter "
                         "'ResourceName'.",
                         false},
        FailedInitialize{"InterchangeCheckOn", "x", "Simulate=true, InterchangeCheck=True", false,
                         0x8004704C,
                         "QuarnPlatform: The 'True' value in the option string is unknown.\r\n"
                         "Interchange checking is not supported by the driver.",
                         true},
        FailedInitialize{"UnsupportedModelWithIdQuery", "x",
                         "Simulate=true, DriverSetup=Model=LB9999", true, 0x8004705E,
                         "QuarnPlatform: Instrument ID query failed.\r\nUnrecognized model: LB9999.",
                         true},
        FailedInitialize{"OptionValueNoBoolean", "x", "Simulate=yes", false, 0x8004704C,
                         "QuarnPlatform: The 'yes' value in the option string is unknown.", false},
        FailedInitialize{"OptionWithEmptyValue", "x", "Simulate= , Cache=true", false, 0x80047010,
                         "QuarnPlatform: Invalid value '0' for method 'ProcessInitOption', "
                         "parameter 'strValueIn'.",
                         false},
        FailedInitialize{"TraceValueNoBoolean", "x", "Simulate=true, DriverSetup=Trace=on", false,
                         0x8004704C,
                         "QuarnPlatform: The 'on' value in the option string is unknown.", false}),
    [](const auto& row) { return std::string(row.param.name); });

// A refused second Initialize keeps the first session's model and descriptor.
TEST_F(RootTest, ASecondInitializeIsRefusedAndTheSessionGoesOn) {
  ComPtr<TestRoot> root = MakeRoot();
  ASSERT_EQ(Initialize(root.Get(), "x", "Simulate=true, DriverSetup=Model=LB5511"), S_OK);
  EXPECT_EQ(Initialize(root.Get(), "y", "Simulate=true"), static_cast<HRESULT>(0x80047061));
  EXPECT_EQ(ErrorText(), "QuarnPlatform: The driver is already initialized.");
  EXPECT_TRUE(root->IsInitialized());
  EXPECT_EQ(root->GetInstrumentModel(), "LB5511");
  EXPECT_EQ(root->GetResourceDescriptor(), "x");
}

TEST_F(RootTest, CloseOfAnUninitializedDriverIsRefused) {
  ComPtr<TestRoot> root = MakeRoot();
  EXPECT_EQ(root->IIviDriver_Close(), static_cast<HRESULT>(0x8004701D));
  EXPECT_EQ(ErrorText(), "QuarnPlatform: A connection to the instrument has not been established.");
}

// Close empties the DriverSetup text and invalidates the simulated cache values, so the 7 stored
// before is gone after the next Initialize.
TEST_F(RootTest, CloseForgetsTheRootsSimulatedValuesAndTheDriverSetup) {
  ComPtr<TestRoot> root = MakeRoot();
  ASSERT_EQ(Initialize(root.Get(), "x", "Simulate=true, DriverSetup=Model=HQ-7614"), S_OK);
  root->GetCacheEntry<LONG>("IQuarnPlatformAlarm.RepeatCount")->Store(7);
  EXPECT_EQ(Text(root.Get(), &QuarnPlatform::IIviDriverOperation_get_DriverSetup),
            "Model=HQ-7614");
  ASSERT_EQ(root->IIviDriver_Close(), S_OK);
  EXPECT_EQ(root->DriverSetupText(), "");
  ASSERT_EQ(Initialize(root.Get(), "x", "Simulate=true"), S_OK);
  EXPECT_FALSE(root->GetCacheEntry<LONG>("IQuarnPlatformAlarm.RepeatCount")->IsValid());
}

TEST_F(RootTest, QueryInstrStatusWhileSimulatingNeedsNoStatusClear) {
  ComPtr<TestRoot> root = MakeRoot();
  EXPECT_EQ(Initialize(root.Get(), "x", "Simulate=true, QueryInstrStatus=true"), S_OK);
  EXPECT_TRUE(root->IsQueryInstrStatusEnabled());
}

// The fifth argument asks for a reset. The reset goes through the object's own
// IIviDriverUtility.Reset, which is why TestRoot records it in `calls`.
TEST_F(RootTest, ResetAtInitializeRunsThroughTheObjectsOwnUtilityInterface) {
  ComPtr<TestRoot> root = MakeRoot();
  ASSERT_EQ(Initialize(root.Get(), "x", "Simulate=true", false, true), S_OK);
  EXPECT_EQ(root->calls, std::vector<std::string>{"IIviDriverUtility.Reset"});
  EXPECT_TRUE(root->GetResetFlag());
}

// A failed Initialize releases the repeated-capability tree it built: the children's
// references on the root would otherwise keep the root alive for ever.
TEST_F(RootTest, AFailedInitializeReleasesTheTreeItBuilt) {
  {
    ComPtr<TestRoot> root = MakeRoot();
    // buildChild makes Initialize build a child node, and resetFailure makes that reset fail with
    // E_FAIL, which is reported as 0x8004705F.
    root->buildChild = true;
    root->resetFailure = E_FAIL;
    EXPECT_EQ(Initialize(root.Get(), "x", "Simulate=true", false, true),
              static_cast<HRESULT>(0x8004705F));
    EXPECT_EQ(ErrorText(), "QuarnPlatform: Instrument reset failed.");
    EXPECT_FALSE(root->IsInitialized());
    EXPECT_TRUE(root->RepCapCollections().empty());
  }
  // Back at the baseline once the scope ends: the failed Initialize left no child holding the
  // root.
  EXPECT_EQ(LiveComObjects(), baseline);
}

TEST_F(RootTest, CloseReleasesTheTreeAndTheRootDiesWithItsLastRelease) {
  {
    ComPtr<TestRoot> root = MakeRoot();
    root->buildChild = true;
    ASSERT_EQ(Initialize(root.Get(), "x", "Simulate=true"), S_OK);
    LONG count = -1;
    EXPECT_EQ(root->CollectionCount("TestChild", &count), S_OK);
    EXPECT_EQ(count, 1);
    // baseline + 2 counts the root and its one child.
    EXPECT_EQ(LiveComObjects(), baseline + 2);
    ASSERT_EQ(root->IIviDriver_Close(), S_OK);
    // After Close the "TestChild" collection is gone, so counting it answers E_UNEXPECTED.
    EXPECT_EQ(root->CollectionCount("TestChild", &count), E_UNEXPECTED);
  }
  EXPECT_EQ(LiveComObjects(), baseline);
}

// The trace of Initialize, in a private folder.
class RootTraceTest : public RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    folder = std::filesystem::temp_directory_path() /
             ("quarn-root-trace-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    tracePath = (folder / "trace.xml").string();
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    RootTest::TearDown();
  }

  // `more` lands inside the DriverSetup part, because DriverSetup runs to the end of the string.
  // For example, ", Model=LB9999" becomes the simulated model, which the ID query then rejects.
  std::string TraceOptions(const std::string& more = {}) const {
    return "Simulate=true, DriverSetup=Trace=true, TraceName=" + tracePath + more;
  }
  std::string File() const {
    std::ifstream in(tracePath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Initialize inside a trace record, as its wrapper runs it.
  HRESULT TracedInitialize(QuarnPlatform* root, const std::string& options, bool idQuery) {
    HRESULT hr = S_OK;
    CMethodTrace record(root->GetTraceSession(), "IIviDriver", "Initialize", &hr, {});
    hr = Initialize(root, "x", options, idQuery);
    return hr;
  }

  std::filesystem::path folder;
  std::string tracePath;
};

// A failed Initialize ends the trace it started: the file is complete, its last record the
// failed Initialize, and the next Initialize with a trace opens a new one.
TEST_F(RootTraceTest, AFailedInitializeCompletesTheTraceFileItOpened) {
  ComPtr<TestRoot> root = MakeRoot();
  EXPECT_EQ(TracedInitialize(root.Get(), TraceOptions(", Model=LB9999"), true),
            static_cast<HRESULT>(0x8004705E));
  TakePostedError();
  EXPECT_EQ(root->GetTraceSession()->State(), TraceState::Closed);
  const std::string file = File();
  // No record: the trace opened during the call. The root element is closed.
  EXPECT_NE(file.find("<TraceRecords/>"), std::string::npos) << file;

  EXPECT_EQ(TracedInitialize(root.Get(), TraceOptions(), false), S_OK);
  EXPECT_EQ(root->GetTraceSession()->State(), TraceState::Open);
}

// Without a surrounding trace record, a failed Initialize still leaves the trace in a state where
// the next Initialize can open it again.
TEST_F(RootTraceTest, AFailedInitializeCalledOutsideATraceRecordLetsTheNextOneTrace) {
  ComPtr<TestRoot> root = MakeRoot();
  EXPECT_EQ(Initialize(root.Get(), "x", TraceOptions(", Model=LB9999"), true),
            static_cast<HRESULT>(0x8004705E));
  EXPECT_EQ(Initialize(root.Get(), "x", TraceOptions()), S_OK);
  EXPECT_EQ(root->GetTraceSession()->State(), TraceState::Open);
}

// Trace=false after a traced session was closed switches the trace off and Initialize goes on.
TEST_F(RootTraceTest, TraceFalseWhileNoTraceIsOpenIsNoFailure) {
  ComPtr<TestRoot> root = MakeRoot();
  ASSERT_EQ(TracedInitialize(root.Get(), TraceOptions(), false), S_OK);
  {
    HRESULT hr = S_OK;
    CMethodTrace record(root->GetTraceSession(), "IIviDriver", "Close", &hr, {});
    hr = root->IIviDriver_Close();
    ASSERT_EQ(hr, S_OK);
  }
  ASSERT_EQ(root->GetTraceSession()->State(), TraceState::Closed);
  ASSERT_TRUE(root->GetTraceSession()->TraceFlag());
  EXPECT_EQ(Initialize(root.Get(), "x", "Simulate=true, DriverSetup=Trace=false"), S_OK);
  EXPECT_FALSE(root->GetTraceSession()->TraceFlag());
}

struct OptionStringRow {
  const char* name;
  const char* options;
  const char* handedOn;
};

class ImplementationOptionString : public RootTest,
                                   public ::testing::WithParamInterface<OptionStringRow> {};

// The string handed to the implementation lists Simulate, QueryInstrStatus, Cache and RangeCheck
// in that order. RecordCoercions and InterchangeCheck are added only when true. Then comes "
// DriverSetup = InitializedFromIVI=true", followed by the caller's DriverSetup text.
TEST_P(ImplementationOptionString, IsBuiltFromTheOptionsAndTheDriverSetup) {
  ComPtr<TestRoot> root = MakeRoot();
  ASSERT_EQ(root->ResolveResource("x", GetParam().options), S_OK);
  EXPECT_EQ(root->ImplementationOptionString(), GetParam().handedOn);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ImplementationOptionString,
    ::testing::Values(
        OptionStringRow{"Defaults", "",
                        "Simulate=False,QueryInstrStatus=False,Cache=True,RangeCheck=True, "
                        "DriverSetup = InitializedFromIVI=true"},
        OptionStringRow{"CacheAndRangeCheckOff", "Cache=false, RangeCheck=0",
                        "Simulate=False,QueryInstrStatus=False,Cache=False,RangeCheck=False, "
                        "DriverSetup = InitializedFromIVI=true"},
        OptionStringRow{"EveryFlagOn",
                        "RecordCoercions=true, InterchangeCheck=1, Simulate=VI_TRUE, "
                        "QueryInstrStatus=TRUE",
                        "Simulate=True,QueryInstrStatus=True,Cache=True,RangeCheck=True,"
                        "RecordCoercions=True,InterchangeCheck=True, DriverSetup = "
                        "InitializedFromIVI=true"},
        OptionStringRow{"DriverSetupAppendedUnchanged", "DriverSetup= Model=LB5533, LogMode=1",
                        "Simulate=False,QueryInstrStatus=False,Cache=True,RangeCheck=True, "
                        "DriverSetup = InitializedFromIVI=true, Model=LB5533, LogMode=1"}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- the inherent bodies while simulating

class SimulatedRoot : public RootTest {
 protected:
  // Simulate, with Cache off and RecordCoercions on, as the initial options. `calls` is cleared so
  // each test sees only its own calls.
  void SetUp() override {
    RootTest::SetUp();
    root = MakeRoot();
    ASSERT_EQ(Initialize(root.Get(), "x", "Simulate=true, Cache=false, RecordCoercions=true"),
              S_OK);
    root->calls.clear();
  }
  ComPtr<TestRoot> root;
};

// SelfTest and ErrorQuery write their answer into the caller's BSTR in place of "old text", and
// the same variable carries both answers. Nothing was coerced, so there is no coercion record.
TEST_F(SimulatedRoot, SelfTestAndErrorQueryAnswerFromTheDriverAndReplaceTheCallersText) {
  LONG code = -1;
  BSTR message = BstrFromUtf8("old text");
  EXPECT_EQ(root->IIviDriverUtility_SelfTest(&code, &message), S_OK);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Utf8FromBstr(message), "Selftest passed");
  code = -1;
  EXPECT_EQ(root->IIviDriverUtility_ErrorQuery(&code, &message), S_OK);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Utf8FromBstr(message), "No error.");
  SysFreeString(message);
  EXPECT_EQ(Text(root.Get(), &QuarnPlatform::IIviDriverOperation_GetNextCoercionRecord), "");
}

// Each of the four methods gives 0x80047011 with its own name in the message, and
// GetNextInterchangeWarning leaves its out value untouched.
TEST_F(SimulatedRoot, UnsupportedInherentMethodsAnswerMessageNine) {
  using Call = std::function<HRESULT()>;
  BSTR warning = nullptr;
  const std::pair<const char*, Call> rows[] = {
      {"LockObject", [&] { return root->IIviDriverUtility_LockObject(); }},
      {"UnlockObject", [&] { return root->IIviDriverUtility_UnlockObject(); }},
      {"ClearInterchangeWarnings",
       [&] { return root->IIviDriverOperation_ClearInterchangeWarnings(); }},
      {"GetNextInterchangeWarning",
       [&] { return root->IIviDriverOperation_GetNextInterchangeWarning(&warning); }},
  };
  for (const auto& [method, call] : rows) {
    SCOPED_TRACE(method);
    EXPECT_EQ(call(), static_cast<HRESULT>(0x80047011));
    EXPECT_EQ(ErrorText(), std::string("QuarnPlatform: Does not support this class-compliant "
                                       "feature: method '") +
                               method + "'.");
  }
  EXPECT_EQ(warning, nullptr);
}

// InterchangeCheck can only be set false; VARIANT_TRUE is refused with 0x80047013 and the option
// stays off.
TEST_F(SimulatedRoot, OptionPutsKeepTheirRules) {
  EXPECT_EQ(root->IIviDriverOperation_put_InterchangeCheck(VARIANT_FALSE), S_OK);
  EXPECT_EQ(root->IIviDriverOperation_put_InterchangeCheck(VARIANT_TRUE),
            static_cast<HRESULT>(0x80047013));
  EXPECT_EQ(ErrorText(),
            "QuarnPlatform: Does not support this class-compliant feature: Enumeration value "
            "'VARIANT_TRUE' passed as the value for parameter 'val' in method "
            "'put_InterchangeCheck'.");
  EXPECT_FALSE(root->IsInterchangeCheckEnabled());

  // Simulate=True at Initialize cannot be taken back.
  EXPECT_EQ(root->IIviDriverOperation_put_Simulate(VARIANT_FALSE),
            static_cast<HRESULT>(0x80047062));
  EXPECT_EQ(ErrorText(), "QuarnPlatform: The simulation state cannot be changed.");
  EXPECT_EQ(root->IIviDriverOperation_put_Simulate(VARIANT_TRUE), S_OK);
  EXPECT_TRUE(root->IsSimulating());

  // QueryInstrumentStatus is an ordinary option whose put is read back by its get.
  EXPECT_EQ(root->IIviDriverOperation_put_QueryInstrumentStatus(VARIANT_TRUE), S_OK);
  VARIANT_BOOL flag = VARIANT_FALSE;
  EXPECT_EQ(root->IIviDriverOperation_get_QueryInstrumentStatus(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
}

// Turning Cache on keeps the stored 3. Turning it off invalidates every simulated value.
TEST_F(SimulatedRoot, CacheOffForgetsEverySimulatedValueAndCacheOnNone) {
  CCacheEntry<LONG>* entry = root->GetCacheEntry<LONG>("IQuarnPlatformAlarm.RepeatCount");
  entry->Store(3);
  EXPECT_EQ(root->IIviDriverOperation_put_Cache(VARIANT_TRUE), S_OK);
  EXPECT_TRUE(entry->IsValid());
  EXPECT_EQ(root->IIviDriverOperation_put_Cache(VARIANT_FALSE), S_OK);
  EXPECT_FALSE(entry->IsValid());
}

// The initial options are put back through the object's own interface, in the order shown. -1 is
// VARIANT_TRUE: Cache=false at Initialize gives put_Cache(0), and RangeCheck, RecordCoercions and
// Simulate give -1.
TEST_F(SimulatedRoot, ResetWithDefaultsPutsTheInitialOptionsBackThroughTheObjectsOwnInterface) {
  ASSERT_EQ(root->IIviDriverOperation_put_Cache(VARIANT_TRUE), S_OK);
  ASSERT_EQ(root->IIviDriverOperation_put_RangeCheck(VARIANT_FALSE), S_OK);
  EXPECT_EQ(root->IIviDriverUtility_ResetWithDefaults(), S_OK);
  EXPECT_FALSE(root->IsCacheEnabled());
  EXPECT_TRUE(root->IsRangeCheckEnabled());
  EXPECT_TRUE(root->IsRecordCoercionsEnabled());
  EXPECT_EQ(root->calls,
            (std::vector<std::string>{"IIviDriverOperation.put_Cache(0)",
                                      "IIviDriverOperation.put_InterchangeCheck(0)",
                                      "IIviDriverOperation.put_QueryInstrumentStatus(0)",
                                      "IIviDriverOperation.put_RangeCheck(-1)",
                                      "IIviDriverOperation.put_RecordCoercions(-1)",
                                      "IIviDriverOperation.put_Simulate(-1)"}));
}

// ---- the root's capability bodies

TEST_F(SimulatedRoot, NavigationHandsOutInterfacesOfTheSameObject) {
  ComPtr<IUnknown> self;
  ASSERT_EQ(root->QueryInterface(IID_IUnknown, self.ReceiveVoid()), S_OK);
  // Each getter's pointer is released here, and its IUnknown is compared with the root's own, the
  // COM test for the same object.
  auto same = [&](IUnknown* got) {
    ComPtr<IUnknown> identity;
    EXPECT_EQ(got->QueryInterface(IID_IUnknown, identity.ReceiveVoid()), S_OK);
    got->Release();
    return identity.Get() == self.Get();
  };
  IIviLxiSyncArm* arm = nullptr;
  ASSERT_EQ(root->IIviLxiSync_get_Arm(&arm), S_OK);
  EXPECT_TRUE(same(arm));
  IIviLxiSyncTriggerAlarms* alarms = nullptr;
  ASSERT_EQ(root->IIviLxiSyncTrigger_get_Alarms(&alarms), S_OK);
  EXPECT_TRUE(same(alarms));
  IQuarnPlatformTemperature2* temperature = nullptr;
  ASSERT_EQ(root->IQuarnPlatform_get_Temperature(&temperature), S_OK);
  EXPECT_TRUE(same(temperature));
  IQuarnPlatformTriggerSources* sources = nullptr;
  ASSERT_EQ(root->IQuarnPlatformTrigger_get_Sources(&sources), S_OK);
  EXPECT_TRUE(same(sources));
}

TEST_F(RootTest, NavigationOfARootWithoutThatInterfaceAnswersNoInterface) {
  // QuarnPlatformBasePositions lacks the alarm interface, so get_Alarm answers E_NOINTERFACE, sets
  // the out pointer to null and posts no error.
  ComObject<QuarnPlatformObject<QuarnPlatformBasePositions>>* made = nullptr;
  ASSERT_EQ(ComObject<QuarnPlatformObject<QuarnPlatformBasePositions>>::Create(&made), S_OK);
  ComPtr<QuarnPlatform> root(made);
  IQuarnPlatformAlarm* alarm = nullptr;
  EXPECT_EQ(root->IQuarnPlatform_get_Alarm(&alarm), E_NOINTERFACE);
  EXPECT_EQ(alarm, nullptr);
  EXPECT_FALSE(TakePostedError().present);
}

TEST_F(SimulatedRoot, UnsupportedMembersReportTheirCodeAndCountsAnswerWithoutAnErrorObject) {
  // An unsupported property gives 0x80047012 with an empty property name. An unsupported method
  // gives 0x80047011.
  EXPECT_EQ(root->PropertyNotSupported(), static_cast<HRESULT>(0x80047012));
  EXPECT_EQ(TakePostedError().description,
            "QuarnPlatform: Does not support this class-compliant feature: property ''.");
  EXPECT_EQ(root->MethodNotSupported(), static_cast<HRESULT>(0x80047011));
  EXPECT_TRUE(TakePostedError().present);
  // A null Count pointer gives E_POINTER. A collection that was never built gives E_UNEXPECTED and
  // leaves the count at -1. Neither posts an error object.
  EXPECT_EQ(root->IIviLxiSyncArmSources_get_Count(nullptr), E_POINTER);
  LONG count = -1;
  EXPECT_EQ(root->IQuarnPlatformChassiss_get_Count(&count), E_UNEXPECTED);
  EXPECT_EQ(count, -1);
  EXPECT_FALSE(TakePostedError().present);
}

TEST_F(SimulatedRoot, IviLxiSyncMembersGoThroughTheDriverSpecificMembersWrapper) {
  EXPECT_EQ(root->IIviLxiSyncEventLog_Clear(), S_OK);
  // The IviLxiSync member reaches the driver-specific IQuarnPlatformEventLog.Clear, as `calls`
  // records.
  EXPECT_EQ(root->calls, std::vector<std::string>{"IQuarnPlatformEventLog.Clear"});
}

TEST_F(SimulatedRoot, SimulatedMethodsNeverReachTheImplementation) {
  // The implementation is not initialised: a call that reached it would fail with 0x8004701D.
  Bstr path("ALL");
  const std::pair<const char*, std::function<HRESULT()>> rows[] = {
      {"SendSoftwareArm", [&] { return root->IQuarnPlatformArm_SendSoftwareArm(); }},
      {"ArmSources.DisableAll", [&] { return root->IQuarnPlatformArmSources_DisableAll(); }},
      {"EventLog.Clear", [&] { return root->IQuarnPlatformEventLog_Clear(); }},
      {"SendSoftwareTrigger", [&] { return root->IQuarnPlatformTrigger_SendSoftwareTrigger(); }},
      {"SetSystemTime", [&] { return root->IQuarnPlatformTime_SetSystemTime(1.0, 0.5); }},
      {"SendSoftwareEvent",
       [&] {
         return root->IQuarnPlatformEvents_SendSoftwareEvent(
             path.Get(), QuarnPlatformSourceSlopeEnum{}, 0.0, 0.0);
       }},
      {"Reset", [&] { return root->IIviDriverUtility_Reset(); }},
      {"Disable", [&] { return root->IIviDriverUtility_Disable(); }},
  };
  // Each simulated call answers S_OK without touching the implementation.
  for (const auto& [name, call] : rows) EXPECT_EQ(call(), S_OK) << name;
  BSTR entry = nullptr;
  EXPECT_EQ(root->IQuarnPlatformEventLog_GetNextEntry(&entry), S_OK);
  EXPECT_EQ(entry, nullptr);
  DOUBLE seconds = 5, fraction = 5;
  // The simulated time overwrites both outputs, set to 5, with 0.
  EXPECT_EQ(root->IQuarnPlatformTime_GetSystemTime(&seconds, &fraction), S_OK);
  EXPECT_EQ(seconds, 0.0);
  EXPECT_EQ(fraction, 0.0);
}

TEST_F(RootTest, ASimulatedEventsDisableAllSwitchesEveryEventObjectOff) {
  ComPtr<TestRoot> root = MakeRoot();
  // `events` sets how many event objects TestRoot builds at Initialize. DisableAll records drive
  // mode 1 once on each of the three.
  root->events = 3;
  ASSERT_EQ(Initialize(root.Get(), "x", "Simulate=true"), S_OK);
  EXPECT_EQ(root->IQuarnPlatformEvents_DisableAll(), S_OK);
  std::vector<CNode*> events = root->RepCapCollections()["QuarnPlatformEvent"];
  ASSERT_EQ(events.size(), 3u);
  for (CNode* event : events)
    EXPECT_EQ(static_cast<root_test::TestEvent*>(event)->driveModes, std::vector<LONG>{1});
  ASSERT_EQ(root->IIviDriver_Close(), S_OK);

  // Without event objects there is nothing to count.
  root->events = 0;
  ASSERT_EQ(Initialize(root.Get(), "x", "Simulate=true"), S_OK);
  EXPECT_EQ(root->IQuarnPlatformEvents_DisableAll(), E_UNEXPECTED);
}

// Configure becomes its five puts in parameter order. VARIANT_TRUE shows as -1 and the doubles
// print with six decimals.
TEST_F(SimulatedRoot, ASimulatedAlarmConfigureIsItsFivePutsInOrder) {
  EXPECT_EQ(root->IQuarnPlatformAlarm_Configure(VARIANT_TRUE, 12, 0.25, 2.5, 4), S_OK);
  EXPECT_EQ(root->calls, (std::vector<std::string>{
                             "IQuarnPlatformAlarm.put_Enabled(-1)",
                             "IQuarnPlatformAlarm.put_TimeSeconds(12.000000)",
                             "IQuarnPlatformAlarm.put_TimeFraction(0.250000)",
                             "IQuarnPlatformAlarm.put_Period(2.500000)",
                             "IQuarnPlatformAlarm.put_RepeatCount(4)"}));
}

}  // namespace

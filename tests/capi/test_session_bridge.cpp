// Opening, using and closing IVI-C sessions through the exports: the driver object each session
// owns, what a failing open or close leaves behind, the session lock and COM on the calling
// thread. Real sessions run on the controller stand-in; a stand-in driver class only injects the
// answers of Initialize and Close that the real driver does not give on demand.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QuarnPlatform/QuarnPlatform.h"
#include "capi/session_bridge.h"
#include "capi/status_map.h"
#include "com/wrappers/driver_classes.h"
#include "platform/bstr.h"
#include "platform/builtin_classes.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/config_store.h"
#include "platform/ivi_session/ivi_session.h"
#include "platform/ivi_session/ivi_session_test.h"
#include "platform/registry.h"
#include "tests/support/apartment.h"
#include "tools/controller-sim/chassis_behaviour.h"
#include "tools/controller-sim/controller_behaviour.h"
#include "tools/controller-sim/controller_sim.h"

namespace {

// Tests of the C session exports, run against a live controller simulator. SetUp registers the
// driver classes, starts the simulator, clears the calling thread's error and records the live COM
// object count, so each test can check that every object it caused is gone again.
// UseScriptedDriver registers a factory for ScriptedDriver under the real driver's class id; later
// opens then build that driver, whose static fields hold the scripted results and a count of Close
// calls. LastError reads back the status and text recorded for a handle, so tests can compare both
// with one pair. TearDown revokes any registration still held, so the next test reaches the real
// driver.
constexpr ViStatus kInvalidHandle = IVI_SESSION_ERROR_INVALID_HANDLE;

// A driver whose Initialize and Close answer what the test sets, with an error object for
// failures and mapped warnings.
class ScriptedDriver : public ComObjectRoot<ScriptedDriver>,
                       public IIviDriver,
                       public IIviDriverUtility {
 public:
  // The array has static storage, so the returned span stays valid after the call.
  static std::span<const InterfaceEntry<ScriptedDriver>> InterfaceMap() {
    static constexpr InterfaceEntry<ScriptedDriver> map[] = {
        {&IID_IIviDriver, CastTo<ScriptedDriver, IIviDriver>},
        {&IID_IIviDriverUtility, CastTo<ScriptedDriver, IIviDriverUtility>}};
    return map;
  }
  // Not scripted: each of these answers E_NOTIMPL.
  HRESULT Reset() override { return E_NOTIMPL; }
  HRESULT ResetWithDefaults() override { return E_NOTIMPL; }
  HRESULT Disable() override { return E_NOTIMPL; }
  // A result wider than 16 bits, and the message.
  HRESULT SelfTest(LONG* result, BSTR* message) override {
    *result = 0x00052345;
    *message = BstrFromUtf8("self test passed");
    return S_OK;
  }
  // A warning with the next queued error.
  HRESULT ErrorQuery(LONG* code, BSTR* message) override {
    *code = *code + 1;
    *message = BstrFromUtf8("queued error");
    // Answer posts error info for any HRESULT except S_OK, so this warning carries its own text,
    // and the test expects that text from GetError.
    return Answer(static_cast<HRESULT>(0x00044003u), "QuarnPlatform: read slowly");
  }
  HRESULT LockObject() override { return E_NOTIMPL; }
  HRESULT UnlockObject() override { return E_NOTIMPL; }
  HRESULT get_DriverOperation(IIviDriverOperation**) override { return E_NOTIMPL; }
  HRESULT get_Identity(IIviDriverIdentity**) override { return E_NOTIMPL; }
  HRESULT get_Utility(IIviDriverUtility**) override { return E_NOTIMPL; }
  // The arguments are ignored. The result is whatever UseScriptedDriver stored, and any answer
  // other than S_OK posts the text "initialised so".
  HRESULT Initialize(BSTR, VARIANT_BOOL, VARIANT_BOOL, BSTR) override {
    return Answer(initializeResult, "QuarnPlatform: initialised so");
  }
  // This reports true whatever happened, because the scripted driver keeps no state of its own.
  HRESULT get_Initialized(VARIANT_BOOL* val) override {
    *val = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT Close() override {
    // The call is counted before the answer, so a test can see that Close was reached even when it
    // fails.
    ++closes;
    return Answer(closeResult, "QuarnPlatform: close failed");
  }

  // These are shared by every instance the factory makes, so they must be set before the open that
  // creates the driver.
  static inline HRESULT initializeResult = S_OK;
  static inline HRESULT closeResult = S_OK;
  // This is atomic because tests read it while driver calls may come from other threads.
  static inline std::atomic<int> closes = 0;

 private:
  // For any hr other than S_OK, including S_FALSE and warnings, this builds an error object with
  // the text and sets it as the thread's error info. The bridge can then pick up the description.
  // hr is returned unchanged.
  static HRESULT Answer(HRESULT hr, const char* text) {
    if (hr != S_OK) {
      ComPtr<ICreateErrorInfo> create;
      CreateErrorInfo(create.Receive());
      Bstr description(text);
      create->SetDescription(description.Get());
      ComPtr<IErrorInfo> info;
      // SetErrorInfo takes an IErrorInfo, while CreateErrorInfo hands out ICreateErrorInfo, hence
      // the query.
      create->QueryInterface(IID_IErrorInfo, info.ReceiveVoid());
      SetErrorInfo(0, info.Get());
    }
    return hr;
  }
};

// The buffer is zeroed, so a GetError that writes nothing yields an empty string. EXPECT_EQ flags
// a failing GetError without aborting the calling test.
std::pair<ViStatus, std::string> LastError(ViSession vi) {
  ViStatus code = 0;
  char text[512] = {};
  EXPECT_EQ(QuarnPlatform_GetError(vi, &code, sizeof text, text), VI_SUCCESS);
  return {code, text};
}

class SessionBridge : public ::testing::Test {
 protected:
  // Clearing the two variables keeps the caller's environment from steering the config store and
  // the registry. The controller behaviour is attached before Start. The thread's VI_NULL error is
  // cleared so an earlier test's text cannot be read here. The baseline is taken last, after every
  // setup object exists.
  void SetUp() override {
    unsetenv(kConfigStoreVariable);
    unsetenv(kRegistryDirVariable);
    RegisterDriverClasses();
    sim.LoadDefaultTree();
    controller = std::make_unique<SimControllerBehaviour>(sim);
    sim.Start();
    QuarnPlatform_ClearError(VI_NULL);
    baseline = LiveComObjects();
  }
  void TearDown() override {
    // scripted is nonzero only while a registration is held; tests that revoke it themselves zero
    // it first.
    if (scripted) CoRevokeClassObject(scripted);
    sim.Stop();
  }

  // Puts the scripted driver in place of the real one for the opens that follow.
  void UseScriptedDriver(HRESULT initialize, HRESULT close = S_OK) {
    // The counter is reset per call, so a test that scripts twice counts only the closes after the
    // second call.
    ScriptedDriver::initializeResult = initialize;
    ScriptedDriver::closeResult = close;
    ScriptedDriver::closes = 0;
    // There is one factory for the whole run, made on the first call and reused by later tests; it
    // is never released.
    static IClassFactory* factory = MakeFunctionFactory(&CreateComInstance<ScriptedDriver>);
    // COM must be initialised on this thread before the class object can be registered. The
    // returned cookie is stored in scripted for revocation.
    ASSERT_EQ(InitComForThread(), S_OK);
    ASSERT_EQ(CoRegisterClassObject(CLSID_QuarnPlatform, factory, CLSCTX_INPROC_SERVER, 0,
                                    &scripted),
              S_OK);
  }

  ViStatus Open(ViSession* vi, const std::string& options = "") {
    // The resource is copied because InitWithOptions takes a non-const char pointer.
    std::string resource = sim.BaseUrl();
    return QuarnPlatform_InitWithOptions(resource.data(), VI_FALSE, VI_FALSE, options.c_str(),
                                         vi);
  }

  ControllerSim sim;
  std::unique_ptr<SimControllerBehaviour> controller;
  int64_t baseline = 0;
  DWORD scripted = 0;
};

// Both entry points must refuse before creating any COM object or sending any request to the
// simulator.
TEST_F(SessionBridge, ANullSessionPointerIsRefusedBeforeAnythingIsMade) {
  std::string resource = sim.BaseUrl();
  EXPECT_EQ(QuarnPlatform_init(resource.data(), VI_FALSE, VI_FALSE, nullptr),
            capi_status::kNullPointer);
  EXPECT_EQ(QuarnPlatform_InitWithOptions(resource.data(), VI_FALSE, VI_FALSE, "", nullptr),
            capi_status::kNullPointer);
  EXPECT_EQ(LiveComObjects(), baseline);
  EXPECT_EQ(sim.Requests().size(), 0u);
}

TEST_F(SessionBridge, ASessionOwnsOneDriverObjectThatItsCloseDestroys) {
  ViSession vi = VI_NULL;
  ASSERT_EQ(Open(&vi), VI_SUCCESS) << LastError(VI_NULL).second;
  ASSERT_NE(vi, VI_NULL);
  EXPECT_GT(LiveComObjects(), baseline);

  // Both accessors must hand out the same object. The test releases its own references before
  // closing, so the count can fall back to baseline.
  ComPtr<IUnknown> first, second;
  ASSERT_EQ(GetDriverObject(vi, first.Receive()), VI_SUCCESS);
  ASSERT_EQ(GetSessionDriver(vi, second.Receive()), VI_SUCCESS);
  EXPECT_EQ(first.Get(), second.Get());
  first.Reset();
  second.Reset();

  EXPECT_EQ(QuarnPlatform_close(vi), VI_SUCCESS);
  EXPECT_EQ(LiveComObjects(), baseline);
  // After a close, the handle no longer names a session, and later calls on it are refused.
  EXPECT_EQ(QuarnPlatform_close(vi), kInvalidHandle) << "a second close finds no session";
  EXPECT_EQ(QuarnPlatform_reset(vi), kInvalidHandle);
}

// Without a session, a new driver is made and left uninitialised. initialised starts true, so the
// check proves get_Initialized wrote false.
TEST_F(SessionBridge, GetDriverObjectWithoutASessionMakesAFreshUninitialisedDriver) {
  ComPtr<IUnknown> object;
  ASSERT_EQ(GetDriverObject(VI_NULL, object.Receive()), VI_SUCCESS);
  ComPtr<IIviDriver> driver;
  ASSERT_EQ(object->QueryInterface(IID_IIviDriver, driver.ReceiveVoid()), S_OK);
  VARIANT_BOOL initialised = VARIANT_TRUE;
  EXPECT_EQ(driver->get_Initialized(&initialised), S_OK);
  EXPECT_EQ(initialised, VARIANT_FALSE);
}

TEST_F(SessionBridge, AFailingInitializeLeavesNoSessionNoDriverAndTheTextForVI_NULL) {
  // vi starts nonzero, so the test proves a failed open writes VI_NULL.
  ViSession vi = 12345;
  std::string resource = "127.0.0.1:1";  // nothing listens there
  const ViStatus status = QuarnPlatform_init(resource.data(), VI_FALSE, VI_FALSE, &vi);
  EXPECT_LT(status, 0);
  EXPECT_EQ(vi, VI_NULL);
  EXPECT_EQ(LiveComObjects(), baseline);
  auto [code, text] = LastError(VI_NULL);
  EXPECT_EQ(code, status);
  // rfind with position 0 checks only that the text starts with the prefix.
  EXPECT_EQ(text.rfind("QuarnPlatform: ", 0), 0u) << text;
}

// The usual cleanup after a failed open calls close, and maybe more, with the VI_NULL it was left
// with: the reason the open failed must still be there for GetError(VI_NULL).
TEST_F(SessionBridge, CallsWithVI_NULLLeaveTheReasonOfAFailedOpenForGetError) {
  // The expected status is the map's translation of the scripted failure, and the text is the one
  // Answer posted.
  UseScriptedDriver(static_cast<HRESULT>(0x800440FDu));
  ViSession vi = 12345;
  const ViStatus failed = Open(&vi);
  ASSERT_EQ(failed, static_cast<ViStatus>(0xBFFA40FDu));
  ASSERT_EQ(vi, VI_NULL);
  const std::pair<ViStatus, std::string> reason{failed, "QuarnPlatform: initialised so"};
  ASSERT_EQ(LastError(VI_NULL), reason);

  ViInt32 domain = 0;
  ViBoolean hasLock = VI_FALSE;
  char name[64];
  // Each of these calls with VI_NULL is refused with the invalid-handle status. The check at the
  // end shows that none of them replaced the recorded reason.
  EXPECT_EQ(QuarnPlatform_close(vi), kInvalidHandle);
  EXPECT_EQ(QuarnPlatform_reset(vi), kInvalidHandle);
  EXPECT_EQ(QuarnPlatform_GetAttributeViInt32(vi, "", QUARNPLATFORM_ATTR_LXI_DOMAIN, &domain),
            kInvalidHandle);
  EXPECT_EQ(QuarnPlatform_SetAttributeViInt32(vi, "", QUARNPLATFORM_ATTR_LXI_DOMAIN, 3),
            kInvalidHandle);
  EXPECT_EQ(QuarnPlatform_GetFanName(vi, "CHASSIS", 1, sizeof name, name), kInvalidHandle);
  EXPECT_EQ(QuarnPlatform_RouteRemoveAll(vi, "CHASSIS"), kInvalidHandle);
  EXPECT_EQ(QuarnPlatform_LockSession(vi, &hasLock), kInvalidHandle);
  EXPECT_EQ(LastError(VI_NULL), reason);

  // A handle that was open once is not VI_NULL: its refusal may be recorded for the thread.
  UseScriptedDriver(S_OK);
  ASSERT_EQ(Open(&vi), VI_SUCCESS);
  ASSERT_EQ(QuarnPlatform_close(vi), VI_SUCCESS);
  EXPECT_EQ(QuarnPlatform_close(vi), kInvalidHandle);
  EXPECT_EQ(LastError(VI_NULL),
            std::make_pair(kInvalidHandle, std::string("Invalid session handle.")));
}

// The accessors check no session: their own refusals, and a getter's refusal of a null value
// pointer, reach the caller as they are whatever the handle; only finding the session answers
// the invalid-session status.
TEST_F(SessionBridge, RefusalsMadeBeforeTheSessionIsLookedUpAreReturnedAsTheyAreForAnyHandle) {
  // closed is a handle that was valid once, and 0x7FFF1234 was never opened. number and real start
  // at 42, so the final checks prove no refused getter wrote a value.
  ViSession closed = VI_NULL;
  ASSERT_EQ(Open(&closed, "Simulate=true"), VI_SUCCESS);
  ASSERT_EQ(QuarnPlatform_close(closed), VI_SUCCESS);
  struct Refusal {
    const char* what;
    std::function<ViStatus(ViSession)> call;
    ViStatus status;
  };
  ViInt32 number = 42;
  ViReal64 real = 42;
  const std::vector<Refusal> refusals = {
      {"an unknown id",
       [&](ViSession vi) { return QuarnPlatform_GetAttributeViInt32(vi, "", 0, &number); },
       capi_status::kAttributeNotRecognized},
      {"an unknown id, set",
       [](ViSession vi) { return QuarnPlatform_SetAttributeViString(vi, "", 1150000, "x"); },
       capi_status::kAttributeNotRecognized},
      {"the wrong type",
       [&](ViSession vi) {
         return QuarnPlatform_GetAttributeViReal64(vi, "", QUARNPLATFORM_ATTR_LXI_DOMAIN, &real);
       },
       capi_status::kWrongAttributeType},
      {"the session accessor",
       [&](ViSession vi) {
         ViSession value = 0;
         return QuarnPlatform_GetAttributeViSession(vi, "", QUARNPLATFORM_ATTR_LXI_DOMAIN, &value);
       },
       capi_status::kWrongAttributeType},
      {"a set of a read-only attribute",
       [](ViSession vi) {
         return QuarnPlatform_SetAttributeViInt32(vi, "", QUARNPLATFORM_ATTR_CHASSIS_COUNT, 1);
       },
       capi_status::kAttributeReadOnly},
      {"a null value pointer",
       [](ViSession vi) {
         return QuarnPlatform_GetAttributeViInt32(vi, "", QUARNPLATFORM_ATTR_LXI_DOMAIN, nullptr);
       },
       capi_status::kNullPointer},
      {"a null value pointer of a repeated capability",
       [](ViSession vi) {
         return QuarnPlatform_GetAttributeViInt32(vi, "CHASSIS", QUARNPLATFORM_ATTR_ROUTE_COUNT,
                                                  nullptr);
       },
       capi_status::kNullPointer},
      {"a read whose selector names nothing",
       [&](ViSession vi) {
         // A selector of a single space names no item, so it is refused as badly formed before any
         // lookup.
         return QuarnPlatform_GetAttributeViInt32(vi, " ", QUARNPLATFORM_ATTR_ROUTE_COUNT, &number);
       },
       capi_status::kBadlyFormedSelector},
      {"a function on the first item, with a selector that names nothing",
       [](ViSession vi) {
         ViChar name[16] = "untouched";
         // "[]" is an empty selector list, refused the same way for a function call.
         return QuarnPlatform_GetFanName(vi, "[]", 1, sizeof name, name);
       },
       capi_status::kBadlyFormedSelector},
      {"a valid read, which looks the session up",
       [&](ViSession vi) {
         // This is the only entry whose arguments all pass the early checks, so only it reaches
         // the session lookup and the invalid-handle status.
         return QuarnPlatform_GetAttributeViInt32(vi, "", QUARNPLATFORM_ATTR_LXI_DOMAIN, &number);
       },
       kInvalidHandle},
  };
  // Each refusal is tried on both handles; the trace names the case and the handle in any failure.
  for (ViSession vi : {closed, ViSession{0x7FFF1234}}) {
    for (const Refusal& refusal : refusals) {
      SCOPED_TRACE(std::string(refusal.what) + " on " + std::to_string(vi));
      EXPECT_EQ(refusal.call(vi), refusal.status);
    }
  }
  EXPECT_EQ(number, 42);
  EXPECT_EQ(real, 42);
}

// A step of the open after a successful Initialize fails: nothing may stay connected.
struct LateFailure {
  const char* behaviour;
  IviSessionTestOperation operation;
};

TEST_F(SessionBridge, AnOpenFailingAfterInitializeClosesAndReleasesTheDriverAndDisposesTheSession) {
  // Each round injects a failure into one session-library step after the scripted Initialize
  // succeeded. It expects the injected status, VI_NULL, one driver Close, no leftover objects and
  // the status recorded for VI_NULL.
  for (LateFailure failure : {LateFailure{"IviSession_New", IVI_SESSION_TEST_NEW},
                              LateFailure{"IviSession_SetDataPtr", IVI_SESSION_TEST_SET_DATA_PTR}}) {
    SCOPED_TRACE(failure.behaviour);
    UseScriptedDriver(S_OK);
    const auto injected = static_cast<ViStatus>(0xBFFA0056u);
    IviSessionTest_FailNext(failure.operation, injected);
    ViSession vi = 99;
    EXPECT_EQ(Open(&vi), injected);
    EXPECT_EQ(vi, VI_NULL);
    EXPECT_EQ(ScriptedDriver::closes, 1);
    EXPECT_EQ(LiveComObjects(), baseline) << "the driver is released, nothing is registered";
    EXPECT_EQ(LastError(VI_NULL).first, injected);
    // std::exchange zeroes scripted, so TearDown does not revoke the same cookie a second time.
    CoRevokeClassObject(std::exchange(scripted, 0));
  }
  // The real driver the same way: its controller connection is closed and the object freed.
  IviSessionTest_FailNext(IVI_SESSION_TEST_SET_DATA_PTR, capi_status::kOutOfMemory);
  ViSession vi = 99;
  EXPECT_EQ(Open(&vi), capi_status::kOutOfMemory);
  EXPECT_EQ(vi, VI_NULL);
  EXPECT_EQ(LiveComObjects(), baseline);
}

// In a process of its own, as it uses up the process's session handles.
void OpenWithNoHandleLeft(const std::string& resource) {
  // The child exits with 0 only if the status, handle, recorded code and text prefix all match. A
  // death test reports only the exit code, so the conditions are folded into it.
  ivi_session_test::LeaveHandles(0);
  ViSession vi = 99;
  std::string name = resource;
  const ViStatus status = QuarnPlatform_InitWithOptions(name.data(), VI_FALSE, VI_FALSE, "", &vi);
  const auto [code, text] = LastError(VI_NULL);
  std::exit(status == capi_status::kCannotRecover && vi == VI_NULL && code == status &&
                    text.find("No session handle is left") == 0
                ? 0
                : 1);
}

TEST_F(SessionBridge, AnOpenWithNoSessionHandleLeftFailsWithTheSessionLibrarysText) {
  // The threadsafe style starts the child by running the test binary again, rather than forking a
  // process in which the simulator's threads are already running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(OpenWithNoHandleLeft(sim.BaseUrl()), ::testing::ExitedWithCode(0), "");
}

TEST_F(SessionBridge, AnInitializeSucceedingWithACodeTheMapDoesNotKnowIsASuccess) {
  // The test expects S_FALSE, a success code the map does not know, to open the session with
  // VI_SUCCESS. The close still calls the driver's Close exactly once.
  UseScriptedDriver(S_FALSE);
  ViSession vi = VI_NULL;
  EXPECT_EQ(Open(&vi), VI_SUCCESS);
  EXPECT_NE(vi, VI_NULL);
  EXPECT_EQ(QuarnPlatform_close(vi), VI_SUCCESS);
  EXPECT_EQ(ScriptedDriver::closes, 1);
}

TEST_F(SessionBridge, AnInitializeWithAMappedWarningOpensTheSessionWithTheWarningAndItsText) {
  // The warning opens the session, so its status and text are recorded for the new handle, not for
  // VI_NULL.
  UseScriptedDriver(static_cast<HRESULT>(0x00044002u));
  ViSession vi = VI_NULL;
  EXPECT_EQ(Open(&vi), static_cast<ViStatus>(0x3FFA4002u));
  ASSERT_NE(vi, VI_NULL);
  EXPECT_EQ(LastError(vi),
            std::make_pair(static_cast<ViStatus>(0x3FFA4002u),
                           std::string("QuarnPlatform: initialised so")));
  EXPECT_EQ(QuarnPlatform_close(vi), VI_SUCCESS);
}

TEST_F(SessionBridge, SelfTestKeepsTheLow16BitsAndAWarningOfErrorQueryWinsOverItsCopy) {
  UseScriptedDriver(S_OK);
  ViSession vi = VI_NULL;
  ASSERT_EQ(Open(&vi), VI_SUCCESS);
  ViInt16 result = 0;
  char message[256] = "";
  EXPECT_EQ(QuarnPlatform_self_test(vi, &result, message), VI_SUCCESS);
  // 0x00052345 does not fit a ViInt16, and the test expects 0x2345, its low 16 bits.
  EXPECT_EQ(result, 0x2345);
  EXPECT_STREQ(message, "self test passed");

  ViInt32 code = 41;
  // The driver answered a warning, so the call returns the mapped warning rather than VI_SUCCESS,
  // while the code and message are still copied out.
  EXPECT_EQ(QuarnPlatform_error_query(vi, &code, message), static_cast<ViStatus>(0x3FFA4003u));
  EXPECT_EQ(code, 42) << "the code goes in with the caller's value";
  EXPECT_STREQ(message, "queued error");
  EXPECT_EQ(LastError(vi), std::make_pair(static_cast<ViStatus>(0x3FFA4003u),
                                          std::string("QuarnPlatform: read slowly")));
  EXPECT_EQ(QuarnPlatform_close(vi), VI_SUCCESS);
}

TEST_F(SessionBridge, ACloseWhoseDriverCloseFailsStillRevokesAndDisposesAndAnswersTheDriver) {
  // The driver's Close is scripted to fail. The session must still be gone afterwards, and its
  // driver released, while the close returns the mapped failure.
  UseScriptedDriver(S_OK, static_cast<HRESULT>(0x800440FDu));
  ViSession vi = VI_NULL;
  ASSERT_EQ(Open(&vi), VI_SUCCESS);
  EXPECT_EQ(QuarnPlatform_close(vi), static_cast<ViStatus>(0xBFFA40FDu));
  EXPECT_EQ(LiveComObjects(), baseline);
  EXPECT_EQ(QuarnPlatform_close(vi), kInvalidHandle);
}

TEST_F(SessionBridge, ACloseWhoseLookupFailsClosesAndDisposesNothing) {
  ViSession vi = VI_NULL;
  ASSERT_EQ(Open(&vi, "Simulate=true"), VI_SUCCESS);
  const auto injected = static_cast<ViStatus>(0xBFFA0056u);
  // The injected failure hits the close's own lookup, so nothing is closed or disposed. The reset
  // and the second close show that the session is intact.
  IviSessionTest_FailNext(IVI_SESSION_TEST_GET_DATA_PTR, injected);
  EXPECT_EQ(QuarnPlatform_close(vi), injected);
  EXPECT_EQ(QuarnPlatform_reset(vi), VI_SUCCESS) << "the session and its driver are still there";
  EXPECT_EQ(QuarnPlatform_close(vi), VI_SUCCESS);
  EXPECT_EQ(LiveComObjects(), baseline);
}

TEST_F(SessionBridge, ALookupWhoseLockFailsDoesNotReleaseTheCallersOwnLevel) {
  ViSession vi = VI_NULL;
  ASSERT_EQ(Open(&vi, "Simulate=true"), VI_SUCCESS);
  ViBoolean hasLock = VI_FALSE;
  ASSERT_EQ(QuarnPlatform_LockSession(vi, &hasLock), VI_SUCCESS);
  EXPECT_EQ(hasLock, VI_TRUE);
  // The injected lock failure hits reset's lookup while this thread already holds the session
  // lock, and the test expects reset to succeed all the same.
  IviSessionTest_FailNext(IVI_SESSION_TEST_LOCK, kInvalidHandle);
  EXPECT_EQ(QuarnPlatform_reset(vi), VI_SUCCESS);

  // The caller still holds its level: another thread cannot take the lock.
  std::atomic<bool> otherLocked = false;
  std::thread other([&] {
    QuarnPlatform_LockSession(vi, nullptr);
    otherLocked = true;
    QuarnPlatform_UnlockSession(vi, nullptr);
  });
  // This gives the other thread time to take the lock if it could; it shows nothing if the thread
  // had not yet run, but it cannot pass a wrong implementation falsely.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(otherLocked);
  // Unlocking drops this thread's level, which lets the waiting thread through; join then proves
  // that it locked.
  EXPECT_EQ(QuarnPlatform_UnlockSession(vi, &hasLock), VI_SUCCESS);
  EXPECT_EQ(hasLock, VI_FALSE);
  other.join();
  EXPECT_TRUE(otherLocked);
  EXPECT_EQ(QuarnPlatform_close(vi), VI_SUCCESS);
}

TEST_F(SessionBridge, ALockThatAnEndedThreadHeldPassesOnAndTheCloseEnds) {
  ViSession vi = VI_NULL;
  ASSERT_EQ(Open(&vi, "Simulate=true"), VI_SUCCESS);
  // The caller runs on a thread of its own, so that a lock that never comes fails the test instead
  // of hanging it; it starts before the locking thread, so that it cannot get that thread's id.
  auto go = std::make_shared<std::promise<void>>();
  auto outcome = std::make_shared<std::promise<std::pair<ViStatus, ViStatus>>>();
  std::future<std::pair<ViStatus, ViStatus>> done = outcome->get_future();
  // This thread is detached and shares only shared_ptr state, so if it hangs past the ten-second
  // wait, the test can end without it touching freed stack.
  std::thread([vi, go, outcome] {
    go->get_future().wait();
    const ViStatus reset = QuarnPlatform_reset(vi);
    outcome->set_value({reset, QuarnPlatform_close(vi)});
  }).detach();
  // This thread takes the lock and ends without unlocking, so the lock is left with a thread that
  // no longer exists.
  std::thread([&] {
    ViBoolean hasLock = VI_FALSE;
    ASSERT_EQ(QuarnPlatform_LockSession(vi, &hasLock), VI_SUCCESS);
  }).join();
  // The signal comes only after join, so the lock holder has ended before reset runs.
  go->set_value();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the session's lock stayed with the ended thread";
  EXPECT_EQ(done.get(), std::make_pair(VI_SUCCESS, VI_SUCCESS));
  EXPECT_EQ(LiveComObjects(), baseline);
}

TEST_F(SessionBridge, AThreadInASingleThreadedApartmentOpensAndUsesSessionsAndStaysThere) {
  // A second CoInitializeEx with the same model returns S_FALSE, showing the library left the
  // thread's apartment unchanged. The two CoUninitialize calls balance the two successful
  // initialisations, after which the thread must be out of any apartment.
  std::thread([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ViSession vi = VI_NULL;
    EXPECT_EQ(Open(&vi, "Simulate=true"), VI_SUCCESS);
    EXPECT_EQ(QuarnPlatform_reset(vi), VI_SUCCESS);
    EXPECT_EQ(QuarnPlatform_close(vi), VI_SUCCESS);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE) << "still single";
    CoUninitialize();
    CoUninitialize();
    EXPECT_FALSE(ThreadInApartment());
  }).join();
}

// The first thread initialises COM itself. Once its single CoUninitialize has run, the thread must
// be out of the apartment, proving any library initialisation was balanced. The second thread
// never initialises COM, and it is expected to remain initialised after the library's calls.
TEST_F(SessionBridge, AThreadWhoseCallerInitialisedComKeepsTheBalanceOfItsCount) {
  std::thread([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ViSession vi = VI_NULL;
    EXPECT_EQ(Open(&vi, "Simulate=true"), VI_SUCCESS);
    EXPECT_EQ(QuarnPlatform_close(vi), VI_SUCCESS);
    CoUninitialize();
    EXPECT_FALSE(ThreadInApartment()) << "the library added nothing to the count";
  }).join();
  std::thread([&] {
    ViSession vi = VI_NULL;
    EXPECT_EQ(Open(&vi, "Simulate=true"), VI_SUCCESS);
    EXPECT_EQ(QuarnPlatform_close(vi), VI_SUCCESS);
    EXPECT_TRUE(ThreadInApartment()) << "a thread the library initialised stays so";
  }).join();
}

TEST_F(SessionBridge, InterfacesOfTheDriverAreFetchedByTypeAndAMissingOneIsUnmapped) {
  ViSession vi = VI_NULL;
  ASSERT_EQ(Open(&vi, "Simulate=true"), VI_SUCCESS);
  ComPtr<IQuarnPlatformAlarm> alarm;
  // The interface wanted is chosen by the type of the pointer passed in. The alarm interface is
  // reachable from the driver itself.
  EXPECT_EQ(GetSessionInterface(vi, alarm.Receive()), VI_SUCCESS);
  EXPECT_TRUE(alarm);
  ComPtr<IQuarnPlatformFan> fan;  // a chassis's fan, not the root's
  // The fan interface belongs to a chassis, not the root, so the lookup answers kUnmapped and
  // leaves the pointer empty.
  EXPECT_EQ(GetSessionInterface(vi, fan.Receive()), capi_status::kUnmapped);
  EXPECT_FALSE(fan);
  alarm.Reset();
  EXPECT_EQ(QuarnPlatform_close(vi), VI_SUCCESS);
}

TEST_F(SessionBridge, RevisionQueryWhoseSecondReadFailsFillsOnlyTheDriverRevision) {
  ViSession vi = VI_NULL;
  // Cache=false sends every read to the simulator, so the fault set later takes effect on the next
  // read.
  ASSERT_EQ(Open(&vi, "Cache=false"), VI_SUCCESS);
  char driverRev[256] = "", instrRev[256] = "";
  ASSERT_EQ(QuarnPlatform_revision_query(vi, driverRev, instrRev), VI_SUCCESS);
  // This is the version the default simulator tree reports.
  EXPECT_STREQ(instrRev, "1.16.0");
  const std::string revision = driverRev;
  ASSERT_FALSE(revision.empty());

  // With GET on the version path failing, a direct read of the attribute gives the status that
  // revision_query must return as well.
  sim.SetFault("card/slot0_1/common/version", SimFault{.method = "GET", .status = 500});
  char attribute[256] = "";
  const ViStatus expected = QuarnPlatform_GetAttributeViString(
      vi, "", QUARNPLATFORM_ATTR_INSTRUMENT_FIRMWARE_REVISION, sizeof attribute, attribute);
  ASSERT_LT(expected, VI_SUCCESS);
  std::strcpy(driverRev, "untouched");
  std::strcpy(instrRev, "untouched");
  // The driver revision is written again, and the instrument revision is left untouched because
  // its read fails.
  EXPECT_EQ(QuarnPlatform_revision_query(vi, driverRev, instrRev), expected);
  EXPECT_EQ(driverRev, revision);
  EXPECT_STREQ(instrRev, "untouched");
  ViStatus code = 0;
  char text[512] = "";
  EXPECT_EQ(QuarnPlatform_GetError(vi, &code, sizeof text, text), VI_SUCCESS);
  EXPECT_EQ(code, expected);
  EXPECT_NE(std::string(text).find("A network error has occurred"), std::string::npos) << text;
}

// Calls, and a second close, racing the close of their session: each either succeeds or answers
// the invalid-session status with its text for the calling thread, whether the session was
// closing or already closed; exactly one close succeeds.
TEST_F(SessionBridge, CallsAndClosesRacingACloseAnswerTheInvalidSessionStatusWithItsText) {
  const ViStatus invalid = capi_status::kInvalidSession;
  const std::pair<ViStatus, std::string> invalidError{invalid, "Invalid session handle."};
  // Each round runs against both the real connection and simulation. Slots 0 to 2 of outcomes
  // belong to the readers and 3 and 4 to the closers. Each thread writes only its own slot, and
  // all are joined before the slots are read.
  for (const char* options : {"", "Simulate=true"}) {
    SCOPED_TRACE(options);
    for (int round = 0; round < 15; ++round) {
      ViSession vi = VI_NULL;
      ASSERT_EQ(Open(&vi, options), VI_SUCCESS);
      std::atomic<int> started = 0;
      std::vector<std::pair<ViStatus, std::pair<ViStatus, std::string>>> outcomes(5);
      std::vector<std::thread> threads;
      for (int reader = 0; reader < 3; ++reader) {
        threads.emplace_back([&, reader] {
          ++started;
          // A reader stops only at its first failure, so the loop ends only because the close
          // makes calls fail. Calls alternate between a repeated-capability read and a root read.
          for (int call = 0;; ++call) {
            ViInt32 value = 0;
            const ViStatus status =
                call % 2 ? QuarnPlatform_GetAttributeViInt32(vi, "CHASSIS",
                                                             QUARNPLATFORM_ATTR_ROUTE_COUNT, &value)
                         : QuarnPlatform_GetAttributeViInt32(vi, "", QUARNPLATFORM_ATTR_LXI_DOMAIN,
                                                             &value);
            if (status != VI_SUCCESS) {
              outcomes[reader] = {status, LastError(VI_NULL)};
              return;
            }
          }
        });
      }
      for (int closer = 3; closer < 5; ++closer) {
        threads.emplace_back([&, closer] {
          while (started < 3) std::this_thread::yield();
          const ViStatus status = QuarnPlatform_close(vi);
          outcomes[closer] = {status, status == VI_SUCCESS ? std::make_pair(0, std::string())
                                                           : LastError(VI_NULL)};
        });
      }
      for (std::thread& thread : threads) thread.join();
      for (int reader = 0; reader < 3; ++reader) {
        EXPECT_EQ(outcomes[reader].first, invalid) << "round " << round;
        EXPECT_EQ(outcomes[reader].second, invalidError) << "round " << round;
      }
      // Exactly one closer must succeed; the other must be refused with the invalid-session status
      // and its text.
      const bool firstClosed = outcomes[3].first == VI_SUCCESS;
      const auto& other = outcomes[firstClosed ? 4 : 3];
      EXPECT_EQ(outcomes[firstClosed ? 3 : 4].first, VI_SUCCESS) << "round " << round;
      EXPECT_EQ(other.first, invalid) << "round " << round;
      EXPECT_EQ(other.second, invalidError) << "round " << round;
    }
  }
  EXPECT_EQ(LiveComObjects(), baseline);
}

// A read of a route that another thread adds and removes meanwhile either reads it or fails
// with a text; it never reaches the removed route's implementation object (the sanitizer build
// sees that).
TEST_F(SessionBridge, AReadRacingTheRemovalOfItsRouteFailsWithAText) {
  // Buses 1 and 2 of the chassis and the first line of bus 1 give the changer a valid route to add
  // and remove.
  SimChassisBehaviour chassis(sim);
  ViSession vi = VI_NULL;
  ASSERT_EQ(Open(&vi), VI_SUCCESS);
  char bus0[64], bus1[64], line[64];
  ASSERT_EQ(QuarnPlatform_GetBusName(vi, "CHASSIS", 1, sizeof bus0, bus0), VI_SUCCESS);
  ASSERT_EQ(QuarnPlatform_GetBusName(vi, "CHASSIS", 2, sizeof bus1, bus1), VI_SUCCESS);
  const std::string bus = std::string("CHASSIS:") + bus0;
  ASSERT_EQ(QuarnPlatform_GetLineName(vi, bus.c_str(), 1, sizeof line, line), VI_SUCCESS);
  std::atomic<bool> done = false;
  std::thread changer([&] {
    for (int i = 0; i < 500; ++i) {
      EXPECT_EQ(QuarnPlatform_RouteAdd(vi, "CHASSIS", "R9", bus0, bus1, line, line), VI_SUCCESS);
      EXPECT_EQ(QuarnPlatform_RouteRemove(vi, "CHASSIS", "R9"), VI_SUCCESS);
    }
    done = true;
  });
  std::vector<std::pair<ViStatus, std::string>> textless;
  int failures = 0;
  // The read runs until the changer finishes. Each failure must record a nonempty text and the
  // same status for the session.
  while (!done) {
    char source[64];
    const ViStatus status = QuarnPlatform_GetAttributeViString(
        vi, "CHASSIS:R9", QUARNPLATFORM_ATTR_ROUTE_SOURCE_BUS, sizeof source, source);
    if (status < 0) {
      ++failures;
      auto error = LastError(vi);
      if (error.second.empty() || error.first != status) textless.emplace_back(status, error.second);
    }
  }
  changer.join();
  // At least one read must have hit a moment when R9 did not exist.
  EXPECT_GT(failures, 0);
  // gtest streams the message only when the expectation fails, so front() is reached only with a
  // nonempty vector.
  EXPECT_TRUE(textless.empty()) << textless.size() << " failures without their text, first "
                                << std::hex << textless.front().first;
  EXPECT_EQ(QuarnPlatform_close(vi), VI_SUCCESS);
}

}  // namespace

#pragma once
// Small objects for the wrapper engine's tests: EngineDriver is a driver node whose state the
// tests set directly and whose bodies only record that they ran (some forward to another wrapper
// of the same object, as the IVI members do); EngineChild is a repeated-capability stand-in with
// its own lock and simulated values. Each test gets a trace file of its own, so it can read the
// records the calls left.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "com/wrappers/com_method_wrapper.h"
#include "tests/com/framework/framework_fixture.h"
#include "tests/com/wrappers/trace_text.h"
#include "tests/support/registry_folder.h"

namespace engine_test {

using framework_test::Make;

// Calls member M's wrapper on `object`, as its interface entry does.
template <ComMethod M, class Object, class... Args>
HRESULT Wrap(Object* object, Args... args) {
  return ComMethodWrapper<M, Object>::Call(object, args...);
}

// What a body saw when it ran.
struct BodyCall {
  std::string body;
  std::string innermostMethod;  // the call context's method at that moment
  bool lockHeld;
};

class EngineDriver : public framework_test::TestDriver {
 public:
  using TestDriver::TestDriver;

  HRESULT Ran(const char* body) {
    // Another thread cannot take the lock while a wrapper holds it for this call.
    bool held = false;
    std::thread([&] { held = !NodeLock().try_lock() || (NodeLock().unlock(), false); }).join();
    const MethodDescriptor* current = GetCurrentCall();
    calls.push_back({body, current ? current->MethodName() : "", held});
    return result;
  }

  HRESULT IIviDriver_get_Initialized(VARIANT_BOOL* val) {
    *val = IsInitialized() ? VARIANT_TRUE : VARIANT_FALSE;
    return Ran("IIviDriver_get_Initialized");
  }
  HRESULT IIviDriver_Close() { return Ran("IIviDriver_Close"); }
  HRESULT IQuarnPlatform_get_Arm(IQuarnPlatformArm** val) {
    *val = nullptr;
    return Ran("IQuarnPlatform_get_Arm");
  }
  HRESULT IIviDriverUtility_ErrorQuery(LONG* code, BSTR* message) {
    seenCode = *code;
    seenMessage = Utf8FromBstr(*message);
    return Ran("IIviDriverUtility_ErrorQuery");
  }
  HRESULT IQuarnPlatformAlarm_get_Enabled(VARIANT_BOOL* val) {
    *val = VARIANT_TRUE;
    return Ran("IQuarnPlatformAlarm_get_Enabled");
  }
  HRESULT IQuarnPlatformAlarm_put_Enabled(VARIANT_BOOL) {
    return Ran("IQuarnPlatformAlarm_put_Enabled");
  }
  // Throws what it is given: a body that fails to convert an exception.
  HRESULT IQuarnPlatformAlarm_put_Period(DOUBLE period) {
    Ran("IQuarnPlatformAlarm_put_Period");
    if (period < 0) throw std::bad_alloc();
    if (period > 1e6) throw std::runtime_error("unconverted");
    return S_OK;
  }
  HRESULT IQuarnPlatformTrigger_get_TriggerSource(BSTR* val) {
    *val = SysAllocString(u"LAN0");
    return Ran("IQuarnPlatformTrigger_get_TriggerSource");
  }
  HRESULT IQuarnPlatformTrigger_put_TriggerSource(BSTR) {
    return Ran("IQuarnPlatformTrigger_put_TriggerSource");
  }
  // The IVI member forwards to the driver-specific one on this object, through its wrapper.
  HRESULT IIviLxiSyncTrigger_get_TriggerSource(BSTR* val) {
    Ran("IIviLxiSyncTrigger_get_TriggerSource");
    return Wrap<ComMethod::IQuarnPlatformTrigger_get_TriggerSource>(this, val);
  }
  HRESULT IQuarnPlatformArm_get_Lines(BSTR* val) {
    *val = SysAllocString(u"PXI0");
    return Ran("IQuarnPlatformArm_get_Lines");
  }
  HRESULT IQuarnPlatformArm_put_Lines(BSTR) { return Ran("IQuarnPlatformArm_put_Lines"); }
  HRESULT IQuarnPlatformTime_GetSystemTime(DOUBLE* seconds, DOUBLE* fraction) {
    seenSeconds = *seconds;
    *seconds = 1.0e9;
    *fraction = 0.25;
    (void)seenSeconds;
    return Ran("IQuarnPlatformTime_GetSystemTime");
  }
  HRESULT IQuarnPlatformTime_get_SystemTimeSource(QuarnPlatformSystemTimeSourceEnum* val) {
    *val = static_cast<QuarnPlatformSystemTimeSourceEnum>(1000);
    return Ran("IQuarnPlatformTime_get_SystemTimeSource");
  }
  HRESULT IQuarnPlatformEventLog_get_OverflowMode(QuarnPlatformEventLogOverflowModeEnum* val) {
    *val = static_cast<QuarnPlatformEventLogOverflowModeEnum>(1001);
    return Ran("IQuarnPlatformEventLog_get_OverflowMode");
  }
  HRESULT IQuarnPlatformEventLog_put_OverflowMode(QuarnPlatformEventLogOverflowModeEnum) {
    return Ran("IQuarnPlatformEventLog_put_OverflowMode");
  }
  HRESULT IQuarnPlatformEvents_get_ListOfSources(BSTR* val) {
    *val = SysAllocString(u"0,1");
    return Ran("IQuarnPlatformEvents_get_ListOfSources");
  }
  HRESULT MethodNotSupported() {
    Ran("MethodNotSupported");
    return static_cast<HRESULT>(0x80047011);
  }
  HRESULT PropertyNotSupported() {
    Ran("PropertyNotSupported");
    return static_cast<HRESULT>(0x80047012);
  }

  std::vector<BodyCall> calls;
  HRESULT result = S_OK;
  LONG seenCode = 0;
  std::string seenMessage;
  double seenSeconds = 0;
};

class EngineChild : public framework_test::TestChild {
 public:
  HRESULT IQuarnPlatformArmSource_get_Enabled(VARIANT_BOOL* val) {
    *val = VARIANT_FALSE;
    ++bodies;
    return S_OK;
  }
  HRESULT IQuarnPlatformArmSource_put_Enabled(VARIANT_BOOL) {
    ++bodies;
    return S_OK;
  }
  HRESULT IIviLxiSyncArmSource_get_Enabled(VARIANT_BOOL* val) {
    ++bodies;
    return Wrap<ComMethod::IQuarnPlatformArmSource_get_Enabled>(this, val);
  }
  int bodies = 0;
};

using wrapper_test::Normalised;
using wrapper_test::ReadFile;

class EngineTest : public RegistryFolderTest {
 protected:
  void SetUp() override {
    RegistryFolderTest::SetUp();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    driver = Make<EngineDriver>();
    std::filesystem::create_directories(folder / "traces");
    driver->GetTraceSession()->SetTraceFlag(true);
    driver->GetTraceSession()->SetTraceName((folder / "traces" / "run").string());
    ASSERT_EQ(driver->StartTrace(), S_OK);
  }
  void TearDown() override {
    driver.Reset();
    framework_test::TakePostedError();
    CoUninitialize();
    RegistryFolderTest::TearDown();
  }

  void Initialize(bool simulate = false, std::string model = "HQ-7730") {
    driver->SetInitialized(true, std::move(model));
    driver->Options().simulate = simulate;
  }

  // The records written so far: the trace is closed by one more call (get_Initialized, whose
  // record is the last one) and its file read.
  std::string Records() {
    driver->GetTraceSession()->RequestClose();
    VARIANT_BOOL initialized;
    Wrap<ComMethod::IIviDriver_get_Initialized>(driver.Get(), &initialized);
    return Normalised(ReadFile(driver->GetTraceSession()->FilePath()));
  }
  // How many records of member `method` the trace holds.
  size_t RecordsOf(std::string_view method) {
    const std::string text = Records();
    const std::string key = "<Method Name=\"" + std::string(method) + "\"";
    size_t count = 0;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
      ++count;
    return count;
  }
  std::vector<std::string> Bodies() const {
    std::vector<std::string> names;
    for (const BodyCall& call : driver->calls) names.push_back(call.body);
    return names;
  }

  ComPtr<EngineDriver> driver;
};

}  // namespace engine_test

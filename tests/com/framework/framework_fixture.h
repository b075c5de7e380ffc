/*
 * Provides the nodes that the framework tests run against. TestDriver is a CDriver whose connect,
 * identity, disconnect, initialize and close hooks all succeed. Its accessors and setters reach
 * the driver state, so a test can stage what Initialize would produce. TestChild forwards
 * driver-wide questions to the driver that Attach gives it, and answers empty, false or E_FAIL
 * when it has none. Make creates either through ComObject, and TakePostedError reads back what an
 * error reporter posted on the thread.
 */
#pragma once
// Small node classes for the framework's tests: TestDriver is a driver node whose state the
// tests set directly (the root object that will carry it is built elsewhere), TestChild a
// repeated-capability stand-in that answers the driver-wide questions from its driver link.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuarnPlatform/QuarnPlatformLib.h"
#include "com/framework/driver.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

namespace framework_test {

// An instrument I/O object that answers one text.
class FixedResponseIo final : public IInstrumentIo {
 public:
  explicit FixedResponseIo(std::string response) : response_(std::move(response)) {}
  // Each call returns the same text cut to maxLength characters, so "ABCDEF" read with 3 gives
  // "ABC". Nothing is consumed between calls.
  HRESULT ReadText(size_t maxLength, std::string* text) override {
    *text = response_.substr(0, maxLength);
    return S_OK;
  }

 private:
  std::string response_;
};

class TestDriver : public CDriver, public ComObjectRoot<TestDriver> {
 public:
  static std::span<const InterfaceEntry<TestDriver>> InterfaceMap() {
    // Only IUnknown is exposed, reached by casting through CNode.
    static constexpr InterfaceEntry<TestDriver> map[] = {
        {&IID_IUnknown, CastTo<TestDriver, CNode>}};
    return map;
  }
  explicit TestDriver(CTraceSession::Clock clock = nullptr)
      : CDriver(clock), reporter_(CLSID_QuarnPlatform, this) {
    identity_.identifier = "QuarnPlatform";
  }

  using CDriver::FinalConstruct;
  using CDriver::FinalRelease;
  // The node lock is the COM object's recursive lock, so Attach's lock_guard and the object's own
  // locking share one mutex.
  std::recursive_mutex& NodeLock() override { return ObjectLock(); }
  HRESULT CreateImplementation() override { return S_OK; }
  void DestroyImplementation() override {}
  HRESULT Connect() override { return S_OK; }
  HRESULT QueryIdentity() override { return S_OK; }
  HRESULT Disconnect() override { return S_OK; }
  HRESULT OnInitialize() override { return S_OK; }
  HRESULT OnClose() override { return S_OK; }
  // Hands back the raw pointer given to SetIo without adding a reference, so that object must
  // outlive its use. E_FAIL means no I/O was set.
  HRESULT GetIo(IInstrumentIo** io) override {
    *io = io_;
    return io_ ? S_OK : E_FAIL;
  }
  CErrorReporter* GetErrorReporter() override { return &reporter_; }
  std::string_view GetClassName() override { return "QuarnPlatform"; }
  RepCapChildTable GetRepCapChildTable() override { return {}; }

  // The state that Initialize would set.
  void SetInitialized(bool on, std::string model = "HQ-7730") {
    initialized_ = on;
    instrumentModel_ = std::move(model);
  }
  IviOptions& Options() { return options_; }
  TextMap& OptionMap() { return optionMap_; }
  TextMap& DriverSetupMap() { return driverSetupMap_; }
  TextMap& VirtualToPhysical() { return virtualToPhysical_; }
  TextMap& PhysicalToVirtual() { return physicalToVirtual_; }
  TextMap& PhysicalNames() { return physicalNames_; }
  void SetInitialSetting(const std::string& name, const VARIANT& value) {
    // insert_or_assign replaces an earlier setting of the same name.
    initialSettings_.insert_or_assign(name, VariantValue(value));
  }
  void SetIo(IInstrumentIo* io) { io_ = io; }

 private:
  CQuarnPlatformErrorReporter reporter_;
  IInstrumentIo* io_ = nullptr;
};

class TestChild : public CNode, public ComObjectRoot<TestChild> {
 public:
  static std::span<const InterfaceEntry<TestChild>> InterfaceMap() {
    static constexpr InterfaceEntry<TestChild> map[] = {{&IID_IUnknown, CastTo<TestChild, CNode>}};
    return map;
  }
  using CNode::FinalConstruct;
  using CNode::FinalRelease;
  std::recursive_mutex& NodeLock() override { return ObjectLock(); }

  CNode* Driver() { return GetDriver(); }
  HRESULT OnInitialize() override { return S_OK; }
  HRESULT OnClose() override { return S_OK; }
  // Every forward checks Driver() first, so a child that is not attached answers nullptr, empty or
  // E_FAIL.
  CDriver* GetDriverNode() override { return Driver() ? Driver()->GetDriverNode() : nullptr; }
  CTraceSession* GetTraceSession() override {
    return Driver() ? Driver()->GetTraceSession() : nullptr;
  }
  HRESULT GetIo(IInstrumentIo** io) override { return Driver() ? Driver()->GetIo(io) : E_FAIL; }
  CErrorReporter* GetErrorReporter() override {
    return Driver() ? Driver()->GetErrorReporter() : nullptr;
  }
  std::string_view GetClassName() override { return "TestChild"; }
  std::string GetInstrumentModel() override {
    return Driver() ? Driver()->GetInstrumentModel() : std::string();
  }
  std::string GetResourceDescriptor() override { return {}; }
  std::string GetOptionValue(std::string_view) override { return {}; }
  std::string GetDriverSetupValue(std::string_view) override { return {}; }
  bool GetInitialSetting(std::string_view, bool*) override { return false; }
  bool GetInitialSetting(std::string_view, double*) override { return false; }
  bool GetInitialSetting(std::string_view, LONG*) override { return false; }
  bool GetInitialSetting(std::string_view, std::string*) override { return false; }
  bool GetInitialSetting(std::string_view, VARIANT*) override { return false; }
  std::string VirtualToPhysicalName(std::string_view name) override { return std::string(name); }
  std::string PhysicalToVirtualName(std::string_view name) override { return std::string(name); }
  std::string QualifyPhysicalName(std::string_view, std::string_view name) override {
    return std::string(name);
  }
  // Counts as initialized as soon as a driver is attached, whatever that driver's own state.
  bool IsInitialized() override { return Driver() != nullptr; }
  bool IsCacheEnabled() override { return false; }
  bool IsInterchangeCheckEnabled() override { return false; }
  bool IsQueryInstrStatusEnabled() override { return false; }
  bool IsRangeCheckEnabled() override { return false; }
  bool IsRecordCoercionsEnabled() override { return false; }
  bool IsSimulating() override { return Driver() && Driver()->IsSimulating(); }
  std::deque<std::string>* GetCoercionRecords() override { return nullptr; }
  RepCapChildTable GetRepCapChildTable() override { return {}; }
  const MethodDescriptor* GetCurrentCall() override {
    return Driver() ? Driver()->GetCurrentCall() : nullptr;
  }
  HRESULT PollInstrumentStatus() override { return S_OK; }
};

// A new object with one reference held by the returned pointer.
template <class T, class... Args>
ComPtr<T> Make(Args&&... args) {
  ComObject<T>* object = nullptr;
  // The test is marked failed when Create does not return S_OK.
  EXPECT_EQ(ComObject<T>::Create(&object, std::forward<Args>(args)...), S_OK);
  return ComPtr<T>(object);
}

// Attaches `child` below `parent` as the tree builder does, and keeps it in the parent's
// children of its class.
inline void Attach(CNode* driver, CNode* parent, CNode* child) {
  child->SetDriver(driver);
  child->SetParent(parent);
  std::lock_guard lock(parent->NodeLock());
  // The reference added here belongs to the parent's collection, keyed by the child's class name,
  // for example "TestChild".
  child->AddRef();
  parent->RepCapCollections()[std::string(child->GetClassName())].push_back(child);
}

// The thread's error object as the reporter left it.
struct PostedError {
  bool present = false;
  GUID iid = GUID_NULL;
  std::string source, description, helpFile;
  DWORD helpContext = 0;
};

inline PostedError TakePostedError() {
  PostedError posted;
  ComPtr<IErrorInfo> info;
  // Anything but S_OK, including S_FALSE when no error object exists, returns present false.
  // GetErrorInfo also clears the thread's error object, so a second call finds nothing.
  if (GetErrorInfo(0, info.Receive()) != S_OK) return posted;
  posted.present = true;
  Bstr source, description, helpFile;
  info->GetGUID(&posted.iid);
  info->GetSource(source.Receive());
  info->GetDescription(description.Receive());
  info->GetHelpFile(helpFile.Receive());
  info->GetHelpContext(&posted.helpContext);
  // The BSTR fields are converted to UTF-8 strings for comparison.
  posted.source = source.Utf8();
  posted.description = description.Utf8();
  posted.helpFile = helpFile.Utf8();
  return posted;
}

}  // namespace framework_test
